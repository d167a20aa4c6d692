/*
 * Runs the launcher against a shell script posing as a terminal, which records its working
 * directory and arguments in a temporary tree for the test to read back. Environment variables
 * steer which terminal is found and are restored when each test ends. The argument table needs no
 * process, as it only asks which arguments a given terminal would get.
 */
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "platform/TerminalLauncher.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv, which may invalidate the pointer from getenv. A variable that was
        // not set leaves old_ empty, so the destructor unsets it instead of leaving an empty
        // value.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Not copied, so the name must outlive the object; the callers pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A stand-in terminal that writes where it started and what it was given, then ends.
fs::path makeRecordingTerminal(test::TempTree& tree, const std::string& name) {
    const fs::path record = tree.path("record.txt");
    return tree.file("bin/" + name,
                     "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" + record.string() + "'\n", 0755);
}

std::string waitForRecord(const test::TempTree& tree) {
    // An existing file is not enough: the shell creates it empty for the redirection before the
    // commands write to it.
    Dispatch::main().runUntil([&] { return tree.exists("record.txt") && !tree.read("record.txt").empty(); }, 10);
    return tree.exists("record.txt") ? tree.read("record.txt") : std::string();
}

TEST(TerminalLauncherTest, OpensTheChosenTerminalInTheFolderAndHandsItTheScriptAsOneArgument) {
    test::TempTree tree;
    const fs::path terminal = makeRecordingTerminal(tree, "my-terminal");
    // Spaces, quotes, a semicolon and $(...) would change the recorded path if a shell ever
    // interpreted it.
    const fs::path folder = tree.folder("a folder; with $(odd) 'name'");
    ScopedVariable chosen("TERMINAL", terminal.string());
    ASSERT_EQ(TerminalLauncher::terminalProgram(), terminal);

    TerminalLauncher::openFolder(folder);
    EXPECT_EQ(waitForRecord(tree), folder.string() + "\n");

    // Without this the next wait would end at once on the first launch's record.
    fs::remove(tree.path("record.txt"));
    const fs::path script = tree.file("run me.command", "#!/bin/sh\n", 0700);
    TerminalLauncher::runScript(script, folder);
    // One line per argument: a script path split at its space would give "run" and "me.command" on
    // separate lines.
    EXPECT_EQ(waitForRecord(tree), folder.string() + "\n-e\n" + script.string() + "\n");
}

TEST(TerminalLauncherTest, FindsANamedTerminalOnThePathAndReportsWhenThereIsNone) {
    test::TempTree tree;
    const fs::path terminal = makeRecordingTerminal(tree, "xterm");
    // PATH holds just the tree's bin folder, so a terminal installed on the machine cannot be
    // found in its place.
    ScopedVariable path("PATH", tree.path("bin").string());
    ScopedVariable chosen("TERMINAL", "no-such-terminal");
    EXPECT_EQ(TerminalLauncher::terminalProgram(), terminal);

    fs::remove(terminal);
    EXPECT_EQ(TerminalLauncher::terminalProgram(), std::nullopt);
    try {
        TerminalLauncher::openFolder(tree.root());
        ADD_FAILURE() << "a missing terminal must be reported";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Terminal could not be opened.");
    }
}

TEST(TerminalLauncherTest, GivesEachTerminalTheArgumentsThatRunAProgram) {
    struct Case {
        const char* terminal;
        std::vector<std::string> arguments;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/usr/bin/gnome-terminal", {"--", "/tmp/s"}},
             {"/usr/bin/mate-terminal", {"--", "/tmp/s"}},
             {"/usr/bin/xfce4-terminal", {"-x", "/tmp/s"}},
             {"/usr/bin/kitty", {"/tmp/s"}},
             {"/usr/bin/x-terminal-emulator", {"-e", "/tmp/s"}},
             {"/usr/bin/xterm", {"-e", "/tmp/s"}},
         }) {
        EXPECT_EQ(TerminalLauncher::scriptArguments(c.terminal, "/tmp/s"), c.arguments) << c.terminal;
    }
}

}  // namespace
}  // namespace skerro
