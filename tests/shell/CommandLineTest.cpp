/*
 * Checks the command line below the panels, from the typed text to its effect. Parsing sorts a
 * line into nothing, a change of folder or a shell command; executing it records the line, then
 * moves the panel or hands the text to a runner, unless the panel is outside local folders. The
 * history is a plain list, newest first, that the caller owns and passes in. The execute tests use
 * a recording runner, so no shell is started.
 */
#include <pwd.h>

#include <gtest/gtest.h>

#include "platform/Feedback.h"
#include "platform/StandardPaths.h"
#include "shell/CommandLine.h"
#include "shell/ShellTestSupport.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Kind = CommandLineRequest::Kind;

TEST(CommandLineParseTest, ReadsCdAndShellLines) {
    const fs::path home = StandardPaths::home();
    const fs::path active = "/Users/someone";
    struct Case {
        std::string typed;
        Kind kind;
        fs::path folder;
    };
    // A change of folder needs lower-case cd, alone or followed by a space; a tab after it makes
    // the line a shell command. Double quotes around the folder are removed, while single quotes
    // and backslashes stay in the name. Steps above the root stay there: from /Users/someone, two
    // steps up reach / and the third changes nothing.
    for (const Case& c : std::initializer_list<Case>{
             {"", Kind::none, {}},
             {" \t\u00A0", Kind::none, {}},
             {"cd", Kind::changeFolder, home},
             {"cd    ", Kind::changeFolder, home},
             {"  cd ~/Documents", Kind::changeFolder, home / "Documents"},
             {"cd /", Kind::changeFolder, "/"},
             {"cd ..", Kind::changeFolder, "/Users"},
             {"cd ../Shared", Kind::changeFolder, "/Users/Shared"},
             {"cd ../../..", Kind::changeFolder, "/"},
             {"cd Music/./Rock/", Kind::changeFolder, "/Users/someone/Music/Rock"},
             {"cd \"My Files\"", Kind::changeFolder, "/Users/someone/My Files"},
             {"cd 'My Files'", Kind::changeFolder, "/Users/someone/'My Files'"},
             {"cd a\\ b", Kind::changeFolder, "/Users/someone/a\\ b"},
             {"cdx", Kind::shellCommand, {}},
             {"CD /", Kind::shellCommand, {}},
             {"cd\t/", Kind::shellCommand, {}},
             {"  ls -l  ", Kind::shellCommand, {}},
         }) {
        const CommandLineRequest request = CommandLine::parse(c.typed, active);
        EXPECT_EQ(request.kind, c.kind) << "'" << c.typed << "'";
        EXPECT_EQ(request.folder, c.folder) << "'" << c.typed << "'";
    }
    EXPECT_EQ(CommandLine::parse("  ls -l  ", active).line, "ls -l");
    EXPECT_EQ(CommandLine::parse("echo a\n", active).line, "echo a\n") << "line breaks are not trimmed";
}

TEST(CommandLineParseTest, ATildeWithAUserNameIsThatUsersHome) {
    // The expected home comes from the system's user database, so the test holds wherever root's
    // home is. The pointer is null for an unknown user, hence the ASSERT before it is used.
    const passwd* root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CommandLine::changeFolderTarget("~root", "/tmp"), fs::path(root->pw_dir));
}

TEST(CommandLineHistoryTest, KeepsOneEntryPerLineNewestFirstAndAtMostFifty) {
    std::vector<std::string> history;
    CommandLine::record(history, "ls");
    CommandLine::record(history, "pwd");
    // A line already in the history moves to the front and is not added again.
    CommandLine::record(history, "ls");
    EXPECT_EQ(history, (std::vector<std::string>{"ls", "pwd"}));
    CommandLine::record(history, "LS");
    EXPECT_EQ(history.size(), 3u) << "the comparison keeps the case";

    history.clear();
    // With 51 lines and room for 50, the oldest one, echo 1, falls out and echo 2 becomes the
    // last.
    for (int n = 1; n <= 51; ++n) CommandLine::record(history, "echo " + std::to_string(n));
    EXPECT_EQ(history.size(), 50u);
    EXPECT_EQ(history.front(), "echo 51");
    EXPECT_EQ(history.back(), "echo 2");
}

TEST(CommandLineHistoryTest, UpAndDownStepThroughTheHistoryAndBackToAnEmptyLine) {
    const std::vector<std::string> history = {"newest", "second", "oldest"};
    // An index of -1 stands for the empty line, in front of the newest entry at 0.
    int index = -1;
    std::vector<int> shown;
    // Up adds 1 and down takes 1 away, held between -1 and the last index, here 2. From 0 two
    // steps down give -1 and -1 again, and the fourth step up at the end stays at 2.
    for (int step : {+1, +1, -1, -1, -1, +1, +1, +1, +1}) {
        index = *CommandLine::step(history, index, step);
        shown.push_back(index);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 0, -1, -1, 0, 1, 2, 2}));
    // With no history there is no index to show, so the result is empty; the loop above may
    // dereference it because its history has entries.
    EXPECT_EQ(CommandLine::step({}, -1, +1), std::nullopt);
}

class CommandLineExecuteTest : public ::testing::Test {
protected:
    test::TempTree tree{{"work/"}, {"work/sub/"}, {"work/sub/inner/"}, {"work/file.txt", "x"}};
    test::FakeHost host;
    // Members are initialised in the order they are declared, so the tree and the host must stay
    // above the panel, which uses both.
    std::unique_ptr<PanelController> panel = test::makeListedPanel(tree.path("work/sub"), &host);
    std::vector<std::string> history;
    std::vector<std::pair<std::string, fs::path>> shellRuns;

    CommandLine::Outcome run(std::string_view text) {
        const auto outcome = CommandLine::execute(
            text, *panel, history,
            [&](const std::string& line, const fs::path& folder) { shellRuns.emplace_back(line, folder); });
        // A cd starts a listing in the background; the wait lets tests read the panel's folder or
        // its alerts straight after run.
        test::waitForListing(*panel);
        return outcome;
    }
};

TEST_F(CommandLineExecuteTest, CdMovesThePanelRelativeToItsOwnFolder) {
    // The program's working folder is elsewhere: a relative path must not be taken from it.
    ASSERT_NE(fs::current_path(), tree.path("work/sub"));
    EXPECT_EQ(run("cd inner"), CommandLine::Outcome::changedFolder);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("work/sub/inner"));
    // Counted from inner, where the line before has led: one step up is sub, the second is work.
    run("cd ../..");
    EXPECT_EQ(panel->tabs().current().directory, tree.path("work"));
    run("cd ~");
    EXPECT_EQ(panel->tabs().current().directory, StandardPaths::home());
    EXPECT_EQ(history, (std::vector<std::string>{"cd ~", "cd ../..", "cd inner"}));
    EXPECT_TRUE(shellRuns.empty());
}

TEST_F(CommandLineExecuteTest, CdToAMissingFolderIsReportedAndThePanelStays) {
    run("cd no-such-folder");
    EXPECT_EQ(panel->tabs().current().directory, tree.path("work/sub"));
    EXPECT_EQ(host.alerts.size(), 1u) << "the panel reports the folder it cannot open";
    // The line is recorded although the folder could not be opened, so it can be called back and
    // corrected.
    EXPECT_EQ(history, std::vector<std::string>{"cd no-such-folder"});
}

TEST_F(CommandLineExecuteTest, OtherLinesGoToTheShellInTheActiveFolder) {
    EXPECT_EQ(run("  ls -la "), CommandLine::Outcome::ranShellCommand);
    // The runner gets the line without its outer blanks, together with the folder the panel shows.
    EXPECT_EQ(shellRuns, (std::vector<std::pair<std::string, fs::path>>{{"ls -la", tree.path("work/sub")}}));

    EXPECT_EQ(run("   "), CommandLine::Outcome::empty);
    EXPECT_EQ(history, std::vector<std::string>{"ls -la"}) << "an empty line is not recorded";
}

TEST_F(CommandLineExecuteTest, OutsideALocalFolderALineIsRecordedAndOnlyBeeps) {
    test::showOnProvider(*panel, std::make_shared<test::SFTPTestProvider>(), tree.path("work"));
    const auto beeps = Feedback::beepCount();
    // Refused although / exists locally: on a server even cd does not move the panel. Both lines
    // still enter the history, and each gives one beep.
    EXPECT_EQ(run("cd /"), CommandLine::Outcome::refused);
    EXPECT_EQ(run("ls"), CommandLine::Outcome::refused);
    EXPECT_EQ(Feedback::beepCount(), beeps + 2);
    EXPECT_TRUE(shellRuns.empty());
    EXPECT_EQ(panel->tabs().current().directory, tree.path("work"));
    EXPECT_EQ(history, (std::vector<std::string>{"ls", "cd /"}));
}

}  // namespace
}  // namespace skerro
