/*
 * Checks how a user command is built and run: names are quoted as shell words, placeholders are
 * replaced, and the result is either run in a folder or written to a script for a terminal. Text
 * flows from expandPlaceholders into runShellCommand or writeTerminalScript, and the tests with
 * hostile names follow that path against real files. The fish test changes the SHELL variable of
 * the whole process and puts it back near its end.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "commands/UserCommandRunner.h"

#include "core/DuvaneError.h"
#include "core/ProcessRunner.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Dereferences the lookup directly, so the callers build the file in their tree first.
FileItem itemAt(const fs::path& path) { return *FileItem::fromLocalPath(path); }

// A single quote cannot stand inside single quotes in sh, so the text closes them, adds an escaped
// quote and opens them again. Empty text still gives '', which keeps it an argument instead of
// letting it vanish.
TEST(UserCommandRunnerTest, QuotesEveryTextAsOneShellWord) {
    EXPECT_EQ(UserCommandRunner::shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(UserCommandRunner::shellQuoted(""), "''");
    EXPECT_EQ(UserCommandRunner::shellQuoted("$(x) `y` \"z\" \\n"), "'$(x) `y` \"z\" \\n'");
}

TEST(UserCommandRunnerTest, ExpandsThePlaceholdersInOnePass) {
    const fs::path folder = "/tmp/a %N b";
    const std::vector<FileItem> selection = {FileItem{"/tmp/x y"}, FileItem{"/tmp/it's"}};
    FileItem cursor{"/tmp/c.txt"};
    cursor.name = "c.txt";
    FileItem dashed{"/tmp/--files0-from=list"};
    dashed.name = "--files0-from=list";
    struct Case {
        const char* command;
        std::optional<FileItem> cursor;
        std::vector<FileItem> selection;
        const char* expanded;
    };
    // One pass means that inserted text is not scanned again: the folder's own %N survives in
    // '/tmp/a %N b'. Without a cursor item %N becomes an empty quoted word, while an empty
    // selection makes %S vanish. %%, %n and a lone % stay as typed. A name that starts with a dash
    // gets ./ in front, so wc cannot take it for an option.
    for (const Case& c : std::initializer_list<Case>{
             {"cd %P", cursor, selection, "cd '/tmp/a %N b'"},
             {"ls %N", std::nullopt, {}, "ls ''"},
             {"du -sh %S", cursor, {}, "du -sh "},
             {"cp %S %T", cursor, selection, "cp '/tmp/x y' '/tmp/it'\\''s' '/target'"},
             {"100%% %n %", cursor, {}, "100%% %n %"},
             {"%N%N", cursor, {}, "'c.txt''c.txt'"},
             {"wc -l %N", dashed, {}, "wc -l './--files0-from=list'"},
         }) {
        EXPECT_EQ(UserCommandRunner::expandPlaceholders(c.command, folder, c.cursor, c.selection, "/target"),
                  c.expanded)
            << c.command;
    }
}

// A file name built to break out of its quotes must reach the command as one plain argument.
TEST(UserCommandRunnerTest, AHostileFileNameRunsNothing) {
    TempTree tree{{"work/"}, {"work/a'b$(touch x)", "data"}, {"work/c`touch y`;touch z", "data"}};
    const fs::path folder = tree.path("work");
    const std::vector<FileItem> selection = {itemAt(tree.path("work/a'b$(touch x)")),
                                             itemAt(tree.path("work/c`touch y`;touch z"))};
    // The first file is both cursor item and selected, so its name passes through %N as well as
    // %S.
    const std::string command =
        UserCommandRunner::expandPlaceholders("ls -1 %N %S; echo %P", folder, selection.front(), selection, folder);
    const UserCommandRunner::Report report = UserCommandRunner::runShellCommand(command, folder);
    EXPECT_EQ(report.status, 0) << report.text;
    EXPECT_NE(report.text.find("a'b$(touch x)"), std::string::npos) << report.text;
    // A touch that got through would write into the folder the command ran in, or into the test's
    // own working directory if the folder was not applied, so both are searched.
    for (const char* name : {"x", "y", "z"}) {
        EXPECT_FALSE(tree.exists(std::string("work/") + name)) << name << " was created";
        EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name << " was created";
    }
    EXPECT_EQ(tree.listing(), "work/\nwork/a'b$(touch x)\nwork/c`touch y`;touch z\n");
}

TEST(UserCommandRunnerTest, ReportsOutputAndStatusOfTheLoginShell) {
    TempTree tree{{"here/"}};
    struct Case {
        const char* command;
        std::int32_t status;
        std::string text;
        bool shown;
    };
    // Standard error follows standard output after a newline and loses its own final one, so
    // "oops" with no other output gives "\noops", while "hello\n" keeps its newline. A report is
    // worth showing when the status is not 0 or the text holds more than white space: "false" is
    // shown without any text, " \n" with status 0 is not.
    for (const Case& c : std::initializer_list<Case>{
             {"true", 0, "", false},
             {"false", 1, "", true},
             {"echo hello", 0, "hello\n", true},
             {"echo oops >&2", 0, "\noops", true},
             {"pwd", 0, tree.path("here").string() + "\n", true},
             {"printf ' \\n'", 0, " \n", false},
         }) {
        const UserCommandRunner::Report report = UserCommandRunner::runShellCommand(c.command, tree.path("here"));
        EXPECT_EQ(report.status, c.status) << c.command;
        EXPECT_EQ(report.text, c.text) << c.command;
        EXPECT_EQ(report.isWorthShowing(), c.shown) << c.command;
    }
}

TEST(UserCommandRunnerTest, ACommandPastItsTimeOutIsStoppedWithTheTimeOutText) {
    TempTree tree{{"here/"}};
    try {
        UserCommandRunner::runShellCommand("sleep 30", tree.path("here"), 1);
        // Reached only if the call returns normally, although the limit is 1 second and the sleep
        // takes 30.
        ADD_FAILURE() << "the command ran past its time-out";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(errorDescription(error), "Timeout after 1 seconds.");
    }
}

TEST(UserCommandRunnerTest, WritesAnExecutableTerminalScriptThatStartsInTheQuotedFolder) {
    const fs::path script = UserCommandRunner::writeTerminalScript("du -sh 'x'", "/tmp/a b");
    struct stat info {};
    ASSERT_EQ(stat(script.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: the owner may read, write and
    // run the script, others nothing.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(script.filename().string().starts_with("ostrel-"));
    EXPECT_EQ(script.extension(), ".command");
    // The script deletes itself before it does anything else, so no copy stays behind even if the
    // command fails. It ends by replacing itself with a login shell, which keeps the terminal
    // usable, and sets SHELL only when it is empty.
    EXPECT_EQ(test::readFile(script),
              "#!/bin/sh\nrm -f -- \"$0\"\ncd '/tmp/a b'\ndu -sh 'x'\nif [ -z \"$SHELL\" ]; then SHELL='" +
                  UserCommandRunner::loginShell() + "'; fi\nexec \"$SHELL\" -l\n");
    // The script removes itself only when run, and this test does not run it.
    fs::remove(script);
}

// The user's shell may read quotes otherwise than POSIX sh does: for fish, \' inside single quotes
// is a quote. Names reach a command and the terminal script's cd line as plain words all the same.
TEST(UserCommandRunnerTest, AHostileNameRunsNothingWhenTheUsersShellIsFish) {
    if (::access("/usr/bin/fish", X_OK) != 0) SKERRO_SKIP_WITHOUT_FIXTURE("fish", "fish is not installed");
    // Quoted for sh alone, this name becomes '\'\'';touch PWNED;#'. Fish would take both \' as
    // escaped quotes, close at the next quote and run touch PWNED, with # hiding the rest.
    const std::string hostile = "\\';touch PWNED;#";
    TempTree tree{{"work/"}, {"work/" + hostile + "/"}, {"work/" + hostile + "/" + hostile, "data"}};
    const char* savedShell = std::getenv("SHELL");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = savedShell != nullptr ? savedShell : "";
    ::setenv("SHELL", "/usr/bin/fish", 1);
    const fs::path folder = tree.path("work/" + hostile);
    const std::vector<FileItem> selection = {itemAt(folder / hostile)};

    const UserCommandRunner::Report listed = UserCommandRunner::runShellCommand(
        UserCommandRunner::expandPlaceholders("ls -l %S", folder, selection.front(), selection, folder), folder);
    EXPECT_EQ(listed.status, 0) << listed.text;
    EXPECT_NE(listed.text.find(hostile), std::string::npos) << listed.text;

    const fs::path script = UserCommandRunner::writeTerminalScript(
        UserCommandRunner::expandPlaceholders("ls %N", folder, selection.front(), selection, folder), folder);
    // Started in work and not in the hostile folder, so ls finds the bare name only if the
    // script's cd line worked.
    const ProcessRunner::Output ran = ProcessRunner::run(script.string(), {}, tree.path("work"), {}, std::nullopt, 60);
    EXPECT_EQ(ran.status, 0) << ran.stderrText();
    EXPECT_NE(ran.stdoutText().find(hostile), std::string::npos)
        << "the command ran in the folder: " << ran.stdoutText();
    EXPECT_FALSE(fs::exists(script)) << "the script removes itself";
    // A variable that was unset is unset again; setting it to "" would leave a different
    // environment for later tests.
    if (savedShell != nullptr)
        ::setenv("SHELL", saved.c_str(), 1);
    else
        ::unsetenv("SHELL");
    EXPECT_EQ(tree.listing(), "work/\nwork/" + hostile + "/\nwork/" + hostile + "/" + hostile + "\n")
        << "no PWNED anywhere";
    EXPECT_FALSE(fs::exists(fs::current_path() / "PWNED"));
}

}  // namespace
}  // namespace skerro
