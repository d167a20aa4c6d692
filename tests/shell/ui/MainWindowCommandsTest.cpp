/*
 * Runs the main window's command dispatcher against two real panels in a small test window. A key,
 * a menu item or a direct call reaches MainWindowCommands, which tells the perform observer and
 * then, if the observer returns true, carries the command out through the MainWindowParts
 * interface. The tests compare the recorded commands with what happened to panels, menus, beeps
 * and tool windows. Settings, the beep handler and the context help are shared by the process, so
 * tests that change them put them back.
 */
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "panels/ui/FileTableView.h"
#include "panels/ui/PanelView.h"
#include "platform/Feedback.h"
#include "preferences/ui/SettingsWindowController.h"
#include "preferences/ui/SettingsWindowControllerTestAccess.h"
#include "settings/ui/ContextHelpWindowController.h"
#include "settings/ui/ContextHelpWindowControllerTestAccess.h"
#include "settings/ui/QtKeyShortcut.h"
#include "shell/ShellTestSupport.h"
#include "shell/ui/DialogTesting.h"
#include "shell/ui/MainMenuBuilderTestAccess.h"
#include "shell/ui/MainWindowCommands.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "viewers/ui/TextReportWindow.h"
#include "viewers/ui/TextReportWindowTestAccess.h"

namespace skerro {
namespace {

using C = CommandID;
namespace fs = std::filesystem;

// A main window of two real panels with their widgets, the command field and a function-key bar.
class TestWindowParts : public MainWindowParts, public test::FakeHost {
public:
    // The panels are made first because the views are built on them, and this object serves as
    // host of both. The layout and the central widget pass the views, field and bar to the window,
    // which deletes them.
    TestWindowParts(const fs::path& left, const fs::path& right) {
        leftPanel = test::makeListedPanel(left, this, 0);
        rightPanel = test::makeListedPanel(right, this, 1);
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        PanelController* panels[2] = {leftPanel.get(), rightPanel.get()};
        for (int side = 0; side < 2; ++side) {
            views[side] = new PanelView(*panels[side]);
            tables[side] = &views[side]->table();
            layout->addWidget(views[side]);
        }
        field = new QLineEdit;
        layout->addWidget(field);
        bar = new QWidget;
        // An empty widget has no height of its own, so the bar gets one for the menu that is
        // placed above it.
        bar->setMinimumHeight(30);
        layout->addWidget(bar);
        window.setCentralWidget(central);
    }

    QMainWindow& mainWindow() override { return window; }
    std::vector<PanelController*> panels() const override { return {leftPanel.get(), rightPanel.get()}; }
    int activeIndex() const override { return active; }
    // Focus moves on request alone, so a caller can switch the active panel without taking the
    // keyboard from the widget that has it.
    void activatePanel(int index, bool focus) override {
        active = index;
        if (focus) tables[index]->setFocus();
    }
    void refreshPreview() override {}
    AppSettings& settings() override { return FakeHost::settings(); }
    QLineEdit& commandField() override { return *field; }
    QWidget* functionBar() override { return bar; }
    std::vector<std::string>& commandHistory() override { return history; }
    void saveCommandHistory() override {}
    void requestQuit() override { ++quits; }
    bool runFileCommand(CommandID) override { return false; }
    void showDriveMenu(int index) override { views[index]->showDriveMenu(); }
    FileCommands* fileCommands() override { return nullptr; }

    // PanelHost
    void panelDidBecomeActive(PanelController& panel) override { active = &panel == leftPanel.get() ? 0 : 1; }
    // Commands raised by a panel go back through the same dispatcher as menu keys. The pointer is
    // set in SetUp(), so no panel may raise a command before that.
    void perform(CommandID command) override { commands->perform(command); }

    // Members are destroyed in reverse order, so the window and the panel views in it go before
    // the two panels they were built on.
    std::unique_ptr<PanelController> leftPanel;
    std::unique_ptr<PanelController> rightPanel;
    QMainWindow window;
    PanelView* views[2] = {};
    QWidget* tables[2] = {};
    QLineEdit* field = nullptr;
    QWidget* bar = nullptr;
    int active = 0;
    std::vector<std::string> history;
    int quits = 0;
    // Not owned. It is filled in afterwards because the dispatcher takes the parts in its
    // constructor and so has to be created second.
    MainWindowCommands* commands = nullptr;
};

class MainWindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        parts.commands = &commands;
        // Returning true lets the command run after it is recorded; a test that wants the record
        // alone installs an observer that returns false.
        commands.setPerformObserver([this](CommandID command) {
            performed.push_back(command);
            return true;
        });
        parts.window.resize(900, 600);
        parts.window.show();
        parts.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&parts.window));
        // Gives the left table the keyboard, so every test starts with panel 0 active.
        parts.activatePanel(0, true);
    }
    void TearDown() override {
        // Tests install handlers that capture local counters by reference. The handler must be
        // dropped here, since those counters are gone once the test body ends.
        Feedback::setBeepHandler({});
        test::resetUi();
    }

    // A key press where the keyboard focus is, as the user gives it.
    void press(const KeyShortcut& shortcut) {
        // Goes from the program's shortcut to Qt's key sequence and sends its first key
        // combination. An empty sequence means the shortcut has no Qt form and fails with its
        // display text. Without a focused widget the window itself gets the key.
        const QKeySequence sequence = keySequence(shortcut);
        ASSERT_FALSE(sequence.isEmpty()) << shortcut.displayText();
        const QKeyCombination combination = sequence[0];
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &parts.window;
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
    }

    // Two files on the left and an empty folder on the right; the counts of 2 in the tests below
    // are a.txt and b.txt. The tree comes first because the parts list its folders while they are
    // being constructed.
    test::TempTree tree{{"left/"}, {"left/a.txt", "a"}, {"left/b.txt", "b"}, {"right/"}};
    TestWindowParts parts{tree.path("left"), tree.path("right")};
    MainWindowCommands commands{parts};
    std::vector<CommandID> performed;
};

// Every command has its menu item (but the nine the keyboard and the bars start; the clipboard ones
// are the Edit menu's Cut, Copy and Paste), and every default shortcut, pressed in the active panel,
// reaches the dispatcher as that command.
TEST_F(MainWindowCommandsTest, EveryCommandIsInTheMenuAndItsShortcutsReachTheDispatcher) {
    // The commands are only recorded: none runs, so no dialog, menu or alert waits for an answer.
    commands.setPerformObserver([this](CommandID command) {
        performed.push_back(command);
        return false;
    });
    // These commands must have no item at all, so the check below expects a null action for them
    // and a real one for the rest.
    const std::set<CommandID> inNoMenu = {C::menuBar,        C::switchPanel,        C::openItem,
                                          C::toggleMark,     C::markAndDown,        C::copyToClipboard,
                                          C::cutToClipboard, C::pasteFromClipboard, C::quickView};
    int shortcutsPressed = 0;
    for (CommandID command : allCommands()) {
        SCOPED_TRACE(std::string(rawValue(command)));
        QAction* action = commands.menuBar().commandAction(command);
        if (inNoMenu.count(command)) {
            EXPECT_EQ(action, nullptr);
        } else {
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->data().toString().toStdString(), rawValue(command));
        }
        const auto defaults = defaultKeyBindings().find(command);
        // A command without a default key has had its menu item checked by now, and there is
        // nothing to press.
        if (defaults == defaultKeyBindings().end()) continue;
        for (const KeyShortcut& shortcut : defaults->second) {
            SCOPED_TRACE(shortcut.displayText());
            parts.tables[0]->setFocus();
            // Cleared before each press, so the comparison demands exactly one record: a key bound
            // both to the window and to a panel would show up as two.
            performed.clear();
            press(shortcut);
            ++shortcutsPressed;
            // The Edit menu's Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+A reach the clipboard commands and markAll.
            EXPECT_EQ(performed, std::vector<CommandID>{command});
        }
    }
    // Pins the number of default shortcuts, so the loop cannot pass by skipping bindings. Adding
    // or removing a default key means changing this number.
    EXPECT_EQ(shortcutsPressed, 117);
}

TEST_F(MainWindowCommandsTest, ARefusedShortcutBeepsOnceEvenWithItsMenuItemDisabled) {
    int beeps = 0;
    Feedback::setBeepHandler([&] { ++beeps; });
    QMenu* tabs = commands.menuBar().menus()[7];
    // Refreshes the item states, so closeTab becomes disabled while its key stays live.
    emit tabs->aboutToShow();
    ASSERT_FALSE(commands.menuBar().commandAction(C::closeTab)->isEnabled()) << "one tab: nothing to close";

    QTest::keyClick(parts.tables[0], Qt::Key_W, Qt::ControlModifier);  // Ctrl+W, the menu's key
    EXPECT_EQ(beeps, 1);
    // The new panel has no folder to go back to, so this command is refused as well.
    QTest::keyClick(parts.tables[0], Qt::Key_Left, Qt::AltModifier);  // back, a panel key
    EXPECT_EQ(beeps, 2);
    // Both refused commands are still recorded, which shows that the refusal comes from the
    // dispatcher and not from the key being swallowed earlier.
    EXPECT_EQ(performed, (std::vector<CommandID>{C::closeTab, C::back}));
    EXPECT_EQ(parts.leftPanel->tabs().size(), 1u);
}

TEST_F(MainWindowCommandsTest, EditKeysGoToTheFocusedTextFieldFirst) {
    parts.field->setText("cd /tmp");
    parts.field->setFocus();
    // Starts without a selection, so the selected text below can only come from Ctrl+A.
    parts.field->deselect();
    QTest::keyClick(parts.field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(parts.field->selectedText(), "cd /tmp");
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(parts.leftPanel->selection().markedCount(), 0);

    // The same key now goes to the file table, where it marks the files instead of selecting text.
    parts.tables[0]->setFocus();
    QTest::keyClick(parts.tables[0], Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(performed, std::vector<CommandID>{C::markAll});
    EXPECT_EQ(parts.leftPanel->selection().markedCount(), 2);
}

TEST_F(MainWindowCommandsTest, TheDriveListsOpenTheVolumeMenuAtTheirPanel) {
    // The right side comes first because SetUp() leaves the left one active. That way both rounds
    // have to change the active panel: 0 to 1, then 1 to 0.
    for (const CommandID command : {C::driveListRight, C::driveListLeft}) {
        const int side = command == C::driveListLeft ? 0 : 1;
        commands.perform(command);
        EXPECT_EQ(parts.active, side) << "the panel becomes active";
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "a volume menu pops up";
        QStringList texts;
        for (QAction* action : menu->actions()) texts << action->text();
        EXPECT_TRUE(texts.contains("Home")) << texts.join(", ").toStdString();
        EXPECT_TRUE(texts.contains("/")) << texts.join(", ").toStdString();
        // Qt's isAncestorOf() is false across window borders, and a popup menu is a window of its
        // own, so a menu whose direct parent is the view has to be accepted separately.
        EXPECT_TRUE(parts.views[side]->isAncestorOf(menu) || menu->parentWidget() == parts.views[side])
            << "at its own panel";
        // The popup is closed and its events handled before the next round, which looks at the
        // active popup again.
        menu->close();
        QApplication::processEvents();
    }
}

TEST_F(MainWindowCommandsTest, TheStartMenuRunsAUserCommandForTheActivePanelOnlyWhenItIsLocal) {
    AppSettings& settings = AppSettings::shared();
    // The user commands live in the shared settings, so the old list is kept and put back at the
    // end.
    const std::vector<UserCommand> saved = settings.userCommands();
    // %S stands for the marked files. With a.txt and b.txt marked, ls prints two lines into the
    // pipe and wc counts them, hence the report text "2".
    settings.setUserCommands({UserCommand{Uuid::random(), "Count", "ls %S | wc -l", false}});
    QMenu* start = MainMenuBuilderTestAccess::startMenu(commands.menuBar());
    ASSERT_NE(start, nullptr);
    emit start->aboutToShow();
    // The user's command comes first and Change Start Menu… last, so the tests can reach them by
    // position.
    ASSERT_EQ(start->actions().size(), 3);
    EXPECT_EQ(start->actions()[2]->text(), "Change Start Menu…");

    PanelControllerTestAccess::markAll(*parts.leftPanel);
    start->actions()[0]->trigger();
    TextReportWindow* report = nullptr;
    // The command's output arrives later in a tool window, so the wait handles Qt events and
    // searches the open windows in turn. If the limit passes first, report stays null and the next
    // check stops the test.
    Dispatch::main().runUntil(
        [&] {
            QCoreApplication::processEvents();
            for (const auto& open : ToolWindowController::openWindows())
                if ((report = dynamic_cast<TextReportWindow*>(open.get()))) return true;
            return false;
        },
        20);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(TextReportWindowTestAccess::textView(*report)->toPlainText().trimmed(), "2");

    int beeps = 0;
    Feedback::setBeepHandler([&] { ++beeps; });
    // The panel shows the same path through an SFTP provider, so the provider is the one thing
    // that differs from the run that worked.
    test::showOnProvider(*parts.leftPanel, std::make_shared<test::SFTPTestProvider>(), tree.path("left"));
    // Opening the menu again refills it, so the action is fetched anew for the second run.
    emit start->aboutToShow();
    start->actions()[0]->trigger();
    EXPECT_EQ(beeps, 1);
    settings.setUserCommands(saved);
}

TEST_F(MainWindowCommandsTest, F9PopsUpTheCommandsMenuAboveTheFunctionKeyBar) {
    QTest::keyClick(parts.tables[0], Qt::Key_F9);
    QMenu* menu = commands.menuBar().menuWithTag(MainMenuModel::commandsMenuTag);
    // The menu is waited for because it may appear after the key press has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    const QPoint barTop = parts.bar->mapToGlobal(QPoint(0, 0));
    // The menu starts 20 points to the right of the bar's left edge and ends no lower than the
    // bar's top, so it covers none of the function keys.
    EXPECT_EQ(menu->geometry().left(), barTop.x() + 20);
    EXPECT_LE(menu->geometry().bottom(), barTop.y());
    menu->close();
}

TEST_F(MainWindowCommandsTest, TheMenuFollowsASavedShortcut) {
    AppSettings& settings = AppSettings::shared();
    const KeyBindings saved = settings.keyBindings();
    // The ⌘ in the stored text is shown as Ctrl here. The item is read straight after the setter
    // with no events handled in between, so the menu has to update during the call.
    settings.setKeyBindings({{"goToPath", {*KeyShortcut::fromText("⌘j")}}});
    EXPECT_TRUE(commands.menuBar().commandAction(C::goToPath)->text().endsWith("\tCtrl+J"));
    settings.setKeyBindings(saved);
    EXPECT_TRUE(commands.menuBar().commandAction(C::goToPath)->text().endsWith("\tCtrl+Shift+G"));
}

// Settings and Change Start Menu… open the settings window at the page last shown; Customize Toolbar
// (also the button bar's customize action, which dispatches it) opens it at Layout.
TEST_F(MainWindowCommandsTest, SettingsCommandsOpenTheSettingsWindowAtTheirPage) {
    // Gives the page on display, or null when the settings window does not exist or is hidden.
    // That lets one comparison check both that the window is open and which page it shows.
    auto shownPage = [] {
        SettingsWindowController* controller = SettingsWindowController::existing();
        return controller != nullptr && controller->window()->isVisible()
                   ? SettingsWindowControllerTestAccess::tabs(*controller)->currentWidget()
                   : nullptr;
    };
    // Sets the page last shown, so C::settings has something other than the Layout page to return
    // to.
    SettingsNavigation::shared().setTab(SettingsTab::keyboard);
    commands.perform(C::settings);
    ASSERT_NE(shownPage(), nullptr);
    EXPECT_EQ(shownPage(), SettingsWindowController::existing()->page(SettingsTab::keyboard));

    commands.perform(C::customizeToolbar);
    EXPECT_EQ(shownPage(), SettingsWindowController::existing()->page(SettingsTab::layout));

    // The window already shows Layout here. Closing it first means the last check needs the menu
    // item to open it again.
    SettingsWindowController::existing()->window()->close();
    QMenu* start = MainMenuBuilderTestAccess::startMenu(commands.menuBar());
    ASSERT_NE(start, nullptr);
    emit start->aboutToShow();
    start->actions().back()->trigger();  // Change Start Menu…
    EXPECT_EQ(shownPage(), SettingsWindowController::existing()->page(SettingsTab::layout));
}

TEST_F(MainWindowCommandsTest, F1AndTheHelpMenuOpenTheOneHelpWindowAtTheirTopics) {
    ContextHelpWindowController::installAsContextHelp();
    QTest::keyClick(parts.tables[0], Qt::Key_F1);
    // Kept so that the later comparison can show the menu reusing this window instead of opening a
    // second one.
    auto help = ContextHelpWindowController::sharedHelpWindow();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->state().selectedTopic(), "overview") << "over the main window";

    MenuItem item;
    item.action = MenuAction::showHelpTopic;
    item.helpTopic = "sftp";
    commands.menuItemChosen(item);
    EXPECT_EQ(ContextHelpWindowController::sharedHelpWindow(), help);
    EXPECT_EQ(help->state().selectedTopic(), "sftp");

    // F1 over a tool window asks for that window's topic.
    help->window()->activateWindow();
    // Which topic F1 asks for depends on the window in front, so the help window has to be active
    // before the key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(help->window()));
    // Moves away from "overview", so finding that topic again afterwards proves that F1 chose it.
    help->select("copy");
    QTest::keyClick(ContextHelpWindowControllerTestAccess::searchField(*help), Qt::Key_F1);
    EXPECT_EQ(help->state().selectedTopic(), "overview") << "the help window's own topic";
    // The context help hook is shared by all tool windows and would otherwise still answer F1 in
    // later tests.
    ToolWindowController::setContextHelp(nullptr, nullptr);
}

}  // namespace
}  // namespace skerro
