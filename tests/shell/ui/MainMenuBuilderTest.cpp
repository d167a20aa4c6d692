/*
 * Builds the main menu on a bare window and checks how it talks to its host. Opening a menu asks
 * the host for states and for the start menu's entries; triggering an item or pressing its key
 * hands a MenuItem back, which RecordingMenuHost keeps in a list. The tests emit aboutToShow
 * themselves, so the menus refresh without popping up. Key tests need the window active and the
 * focus on a chosen widget, since the focus decides who gets the key.
 */
#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "settings/AppSettings.h"
#include "shell/ui/MainMenuBuilder.h"
#include "shell/ui/MainMenuBuilderTestAccess.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

// A host whose answers the test sets through its public fields. Chosen items are appended in
// order, so the size of the list also shows whether one key press arrived twice.
class RecordingMenuHost : public MainMenuHost {
public:
    void menuItemChosen(const MenuItem& item) override { chosen.push_back(item); }
    bool isCommandEnabled(CommandID command) override { return disabled.count(command) == 0; }
    // The result has three states: true or false makes the item checkable with that mark, and an
    // empty value leaves it without a check box.
    std::optional<bool> commandCheckMark(CommandID command) override {
        if (command == CommandID::toggleHidden) return true;
        return std::nullopt;
    }
    bool isActionEnabled(MenuAction) override { return true; }
    std::vector<MenuItem> startMenuItems() override { return startItems; }

    std::vector<MenuItem> chosen;
    std::set<CommandID> disabled;
    std::vector<MenuItem> startItems;
};

class MainMenuBuilderTest : public ::testing::Test {
protected:
    // The plain central widget needs a focus policy before it can take the keyboard. The menu is
    // built before the window shows, and the wait at the end matters because key clicks rely on an
    // active window.
    void SetUp() override {
        test::resetUi();
        window.setCentralWidget(central);
        central->setFocusPolicy(Qt::StrongFocus);
        field->setParent(central);
        builder.build(MainMenuModel::build(settings, {"en"}));
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The order of these members matters: defaults needs a path from the tree, settings needs
    // defaults, and the builder needs the window and host, so each is built after what it uses and
    // destroyed before it.
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    AppSettings settings{defaults};
    QMainWindow window;
    // Both widgets are plain pointers because SetUp() hands them to Qt: the window owns central,
    // and central owns the field.
    QWidget* central = new QWidget;
    QLineEdit* field = new QLineEdit;
    RecordingMenuHost host;
    MainMenuBuilder builder{window, host};
};

TEST_F(MainMenuBuilderTest, CommandItemsCarryTheRawValueAndShowTheirKey) {
    QAction* goTo = builder.commandAction(CommandID::goToPath);
    ASSERT_NE(goTo, nullptr);
    EXPECT_EQ(goTo->data().toString(), "goToPath");
    // The key is part of the item's text, after a tab, which Qt draws in the shortcut column.
    EXPECT_TRUE(goTo->text().endsWith("\tCtrl+Shift+G")) << goTo->text().toStdString();
    EXPECT_TRUE(goTo->shortcut().isEmpty()) << "the key is bound to the window, never to the item";
    EXPECT_EQ(builder.commandAction(CommandID::switchPanel), nullptr);
    EXPECT_EQ(window.menuBar()->actions().size(), 12);
    ASSERT_NE(builder.menuWithTag(MainMenuModel::commandsMenuTag), nullptr);
    EXPECT_EQ(builder.menuWithTag(MainMenuModel::commandsMenuTag)->title(), "Commands");
}

TEST_F(MainMenuBuilderTest, OpeningAMenuAsksForEachItemsStateAndCheckMark) {
    host.disabled = {CommandID::refresh};
    QMenu* show = builder.menus()[6];
    // Emitting the signal stands for opening the menu, so the item states read below are fresh.
    emit show->aboutToShow();
    EXPECT_FALSE(builder.commandAction(CommandID::refresh)->isEnabled());
    EXPECT_TRUE(builder.commandAction(CommandID::toggleHidden)->isChecked());
    EXPECT_FALSE(builder.commandAction(CommandID::sortByName)->isCheckable());

    builder.commandAction(CommandID::sortByDate)->trigger();
    ASSERT_EQ(host.chosen.size(), 1u);
    EXPECT_EQ(host.chosen[0].command, CommandID::sortByDate);
}

// A key reaches the host even while its item is disabled, so the dispatcher can refuse it aloud.
TEST_F(MainMenuBuilderTest, AKeyOfADisabledItemStillReachesTheHost) {
    host.disabled = {CommandID::goToPath};
    emit builder.menus()[4]->aboutToShow();
    ASSERT_FALSE(builder.commandAction(CommandID::goToPath)->isEnabled());
    central->setFocus();
    // Ctrl+Shift+G is the key of goToPath, whose item was just disabled.
    QTest::keyClick(central, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(host.chosen.size(), 1u);
    EXPECT_EQ(host.chosen[0].command, CommandID::goToPath);
    QTest::keyClick(central, Qt::Key_F5);
    ASSERT_EQ(host.chosen.size(), 2u);
    EXPECT_EQ(host.chosen[1].command, CommandID::copy);
}

TEST_F(MainMenuBuilderTest, AFocusedTextFieldKeepsItsEditingKeys) {
    field->setText("some text");
    field->setFocus();
    // With the text selected, Ctrl+C has something to copy in the field, so the key is the field's
    // to use.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(host.chosen.empty()) << "the field copies and selects its own text";

    central->setFocus();
    QTest::keyClick(central, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(host.chosen.size(), 1u);
    // Ctrl+C arrives as the Edit menu's copy action, which is distinct from CommandID::copy, the
    // file copy that F5 starts.
    EXPECT_EQ(host.chosen[0].action, MenuAction::copy);
}

TEST_F(MainMenuBuilderTest, TheStartMenuIsFilledEachTimeItOpens) {
    MenuItem item;
    item.title = "Disk usage";
    item.action = MenuAction::runUserCommand;
    item.representedObject = "ID";
    item.toolTip = "du -sh %S";
    host.startItems = {item, MenuItem::separator()};
    ASSERT_NE(MainMenuBuilderTestAccess::startMenu(builder), nullptr);
    emit MainMenuBuilderTestAccess::startMenu(builder)->aboutToShow();
    // The separator counts as an action too, so two entries give two actions.
    ASSERT_EQ(MainMenuBuilderTestAccess::startMenu(builder)->actions().size(), 2);
    QAction* run = MainMenuBuilderTestAccess::startMenu(builder)->actions()[0];
    EXPECT_EQ(run->text(), "Disk usage");
    EXPECT_EQ(run->toolTip(), "du -sh %S");
    run->trigger();
    ASSERT_EQ(host.chosen.size(), 1u);
    EXPECT_EQ(host.chosen[0].representedObject, "ID");

    host.startItems = {};
    // Opening the menu again with no entries must leave it empty, which shows that the old actions
    // are cleared and not added to.
    emit MainMenuBuilderTestAccess::startMenu(builder)->aboutToShow();
    EXPECT_TRUE(MainMenuBuilderTestAccess::startMenu(builder)->actions().isEmpty());
}

}  // namespace
}  // namespace skerro
