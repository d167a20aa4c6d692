/*
 * Drives the command line with real key events on a line edit and checks the effects on the panel,
 * the history and the focus requests. The fixture wires a CommandLineController to that field and
 * to a fake host, which counts the calls it gets and hands out a panel listed from a temporary
 * tree. A folder change is read from the panel after its listing has finished, while a shell line
 * really runs and its output is awaited in a report window.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "commands/ui/UserCommandLauncher.h"
#include "platform/StandardPaths.h"
#include "shell/ShellTestSupport.h"
#include "shell/ui/CommandLineController.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "viewers/ui/TextReportWindow.h"
#include "viewers/ui/TextReportWindowTestAccess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

// Focus requests and saves are only counted, and the history lives in memory where a test can
// preset it. Shell lines go on to the real launcher, so the output test covers the whole path from
// field to report window.
class FakeCommandLineHost : public CommandLineHost {
public:
    PanelController* activePanel() override { return panel; }
    void focusActivePanel() override { ++panelFocuses; }
    std::vector<std::string>& commandHistory() override { return history; }
    void saveCommandHistory() override { ++saves; }
    void runShellCommand(const std::string& line, const fs::path& folder) override {
        UserCommandLauncher::runShellCommand(line, folder);
    }

    PanelController* panel = nullptr;
    int panelFocuses = 0;
    int saves = 0;
    std::vector<std::string> history;
};

class CommandLineControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        // The host starts with a null panel and must get one before the first line is typed.
        host.panel = panel.get();
        window.resize(400, 60);
        window.show();
        field->setFocus();
    }
    void TearDown() override { test::resetUi(); }

    // Return runs the line, and the wait for the listing lets callers read the panel's directory
    // right after the call.
    void type(const QString& text) {
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        test::waitForListing(*panel);
    }

    test::TempTree tree{{"home/"}, {"home/someone/"}, {"home/Shared/"}};
    test::FakeHost panelHost;
    std::unique_ptr<PanelController> panel = test::makeListedPanel(tree.path("home/someone"), &panelHost);
    FakeCommandLineHost host;
    QWidget window;
    // The window owns the field, so nothing here deletes it. Members are destroyed in reverse
    // order, so the controller declared after it goes first, while the field and the host it was
    // given still exist.
    QLineEdit* field = new QLineEdit(&window);
    CommandLineController controller{*field, host};
};

TEST_F(CommandLineControllerTest, CdChangesTheActivePanelsFolderAndReturnsToThePanel) {
    // The panel starts in home/someone, so ".." leads to home, and the relative "cd Shared" is
    // then resolved from there.
    type("cd ..");
    EXPECT_EQ(panel->tabs().current().directory, tree.path("home"));
    type("cd Shared");
    EXPECT_EQ(panel->tabs().current().directory, tree.path("home/Shared"));
    type("cd ~");
    EXPECT_EQ(panel->tabs().current().directory, StandardPaths::home());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(host.panelFocuses, 3);
    EXPECT_EQ(host.saves, 3);
    // The newest line comes first, the order that the Up key relies on.
    EXPECT_EQ(host.history, (std::vector<std::string>{"cd ~", "cd Shared", "cd .."}));

    type("cd no-such-folder");
    EXPECT_EQ(panel->tabs().current().directory, StandardPaths::home()) << "the panel stays where it was";
    EXPECT_EQ(panelHost.alerts.size(), 1u);
}

TEST_F(CommandLineControllerTest, AShellLinesOutputIsShown) {
    // The substitution works only if a shell expands the line, and the name it prints proves that
    // the command ran in the panel's folder.
    type("echo hello from $(basename \"$PWD\")");
    TextReportWindow* report = nullptr;
    Dispatch::main().runUntil(
        [&] {
            // Qt's own events are handled between checks, so the report window can appear during
            // the wait. If it never does, report stays null and the assertion below stops the
            // test.
            QCoreApplication::processEvents();
            for (const auto& open : ToolWindowController::openWindows())
                if ((report = dynamic_cast<TextReportWindow*>(open.get()))) return true;
            return false;
        },
        20);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(TextReportWindowTestAccess::headingLabel(*report)->text(), "Exit code 0");
    EXPECT_EQ(TextReportWindowTestAccess::textView(*report)->toPlainText(), "hello from someone\n");
}

TEST_F(CommandLineControllerTest, EscapeTabUpAndDownEditTheLine) {
    host.history = {"newest", "second", "oldest"};
    std::vector<std::string> shown;
    // The walk starts below the newest entry: Up gives "newest", Up "second", Down "newest", and
    // Down again leaves the history with an empty line. One more Down changes nothing.
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(field, key);
        shown.push_back(field->text().toStdString());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"newest", "second", "newest", "", ""}));

    QTest::keyClicks(field, "ls -l");
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(field->text(), "ls -l") << "Tab keeps the text";
    // The count stood at 0 because moving through the history leaves the focus alone. Tab, Escape
    // and Return on an empty line then add one each.
    EXPECT_EQ(host.panelFocuses, 1);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(host.panelFocuses, 2);

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(host.history.size(), 3u) << "an empty line is not recorded";
    EXPECT_EQ(host.panelFocuses, 3);

    controller.append("abc");
    controller.append("d");
    EXPECT_EQ(field->text(), "abcd");
    // The cursor ends up behind the appended text, so typing continues there.
    EXPECT_EQ(field->cursorPosition(), 4);
}

}  // namespace
}  // namespace skerro
