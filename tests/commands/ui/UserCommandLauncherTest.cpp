/*
 * Runs shell lines and stored user commands for real and checks what the user gets to see: a
 * report window, an alert, nothing at all, or output in a terminal. The shell works in the
 * background, so after a launch the tests keep the main queue and Qt's events going until the
 * result turns up or a limit is reached. Each test has its own TempTree as working area, where a
 * file created by accident can be found.
 */
#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "commands/ui/UserCommandLauncher.h"
#include "platform/Dispatch.h"
#include "settings/UserCommand.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "viewers/ui/TextReportWindow.h"
#include "viewers/ui/TextReportWindowTestAccess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// The reset matters to waitForReport(), which takes the first report window it finds and would
// accept one left by an earlier test.
class UserCommandLauncherTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }

    // Waits for the background shell and its report on the main queue.
    TextReportWindow* waitForReport() {
        // Stays null when the limit passes without a report, so callers assert on it before use.
        // The window remains owned by the list in openWindows().
        TextReportWindow* report = nullptr;
        Dispatch::main().runUntil(
            [&] {
                QCoreApplication::processEvents();
                for (const auto& window : ToolWindowController::openWindows())
                    if ((report = dynamic_cast<TextReportWindow*>(window.get()))) return true;
                return false;
            },
            20);
        return report;
    }
};

TEST_F(UserCommandLauncherTest, ShowsTheOutputOfAShellLineUnderItsExitCode) {
    TempTree tree{{"here/"}};
    // The report puts a blank line between the two streams: "hello\n" from stdout, another "\n",
    // then "oops" without its final line end.
    UserCommandLauncher::runShellCommand("echo hello; echo oops >&2; exit 3", tree.path("here"));
    TextReportWindow* report = waitForReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->window()->windowTitle(), "echo hello; echo oops >&2; exit 3");
    EXPECT_EQ(TextReportWindowTestAccess::headingLabel(*report)->text(), "Exit code 3");
    EXPECT_EQ(TextReportWindowTestAccess::textView(*report)->toPlainText(), "hello\n\noops");
    EXPECT_TRUE(TextReportWindowTestAccess::textView(*report)->isReadOnly());
}

TEST_F(UserCommandLauncherTest, ASilentSuccessShowsNothingAndAFailureToStartAnAlert) {
    TempTree tree{{"here/"}};
    UserCommandLauncher::runShellCommand("true", tree.path("here"));
    // That no window opens cannot be waited for, so the queue runs for a fixed time before the
    // look.
    Dispatch::main().runFor(1.0);
    EXPECT_TRUE(ToolWindowController::openWindows().empty());

    std::string message;
    // A repeating timer, since the moment the alert opens depends on the background work.
    // Accepting the box ends its modal loop, and the stored text ends the wait below.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text().toStdString();
            box->accept();
        }
    });
    poll.start(10);
    UserCommandLauncher::runShellCommand("true", tree.path("no such folder"));
    Dispatch::main().runUntil(
        [&] {
            QCoreApplication::processEvents();
            return !message.empty();
        },
        20);
    EXPECT_EQ(message, "The operation could not be completed.");
}

// The user command's placeholders keep a hostile name one word, in the background and in a terminal.
TEST_F(UserCommandLauncherTest, AHostileFileNameRunsNothingInTheBackgroundOrInATerminal) {
    TempTree tree{{"work/"}, {"work/a'b$(touch x)", "data"}};
    const fs::path folder = tree.path("work");
    // Pasted unquoted, this name would run touch and leave "x" in the working folder, and its
    // apostrophe would end a plain single-quoted word. The checks for work/x look for exactly that
    // trace.
    const FileItem item = *FileItem::fromLocalPath(tree.path("work/a'b$(touch x)"));

    UserCommandLauncher::executeUserCommand(UserCommand{Uuid::random(), "List", "ls -1 %S", false}, folder, item,
                                            {item}, folder);
    TextReportWindow* report = waitForReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->window()->windowTitle(), "ls -1 %S") << "the command as stored, not its quoted expansion";
    EXPECT_EQ(TextReportWindowTestAccess::textView(*report)->toPlainText().toStdString(),
              tree.path("work/a'b$(touch x)").string() + "\n");
    EXPECT_FALSE(tree.exists("work/x"));

    // A terminal that runs what it is given, as a real one would.
    const fs::path terminal = tree.file(
        "bin/term", "#!/bin/sh\nshift\nexec \"$@\" > '" + tree.path("terminal.out").string() + "' 2>&1 < /dev/null\n",
        0755);
    // The script drops its first argument and runs the rest with the output sent to terminal.out.
    // TERMINAL makes the launcher pick it.
    setenv("TERMINAL", terminal.c_str(), 1);
    UserCommandLauncher::executeUserCommand(UserCommand{Uuid::random(), "Name", "echo %N; exit", true}, folder, item,
                                            {item}, folder);
    // The redirection creates the file before the command writes to it, so existence alone would
    // let the read come too early.
    Dispatch::main().runUntil([&] { return tree.exists("terminal.out") && !tree.read("terminal.out").empty(); }, 20);
    unsetenv("TERMINAL");
    EXPECT_EQ(tree.read("terminal.out"), "a'b$(touch x)\n");
    EXPECT_FALSE(tree.exists("work/x"));
}

}  // namespace
}  // namespace skerro
