/*
 * Checks the main menu as plain data, without any user interface. MainMenuModel::build turns the
 * settings and the system's language list into a tree of MenuItem values, and the other functions
 * search that tree or make single items. The tree reflects the settings at the moment of the call,
 * so tests change the settings first and build afterwards. The fixture gives each test its own
 * settings file in a temporary folder, so saved shortcuts and user commands do not leak from one
 * test into the next.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "settings/AppSettings.h"
#include "shell/MainMenuModel.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using C = CommandID;

// Only for texts known to parse, because the optional is dereferenced without a check.
KeyShortcut shortcut(std::string_view text) { return *KeyShortcut::fromText(text); }

// Every command item of the menus, in menu order, with the top-level title it sits under.
void collect(const std::vector<MenuItem>& items, const std::string& menu,
             std::vector<std::pair<std::string, const MenuItem*>>& found) {
    // An empty menu name marks the top level. Below it the name is handed down unchanged, so an
    // item in a nested submenu is filed under the outermost title.
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::submenu)
            collect(item.items, menu.empty() ? item.title : menu, found);
        else
            found.emplace_back(menu, &item);
    }
}

class MainMenuModelTest : public ::testing::Test {
protected:
    // Order matters: members are constructed as declared, and defaults needs the folder from tree
    // just as settings needs defaults. Destruction runs in reverse, so the folder outlives both.
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    AppSettings settings{defaults};

    // The result points into menus, so the caller must keep that vector alive and unchanged while
    // using it; a temporary would leave dangling pointers.
    std::vector<std::pair<std::string, const MenuItem*>> items(const std::vector<MenuItem>& menus) {
        std::vector<std::pair<std::string, const MenuItem*>> found;
        collect(menus, "", found);
        return found;
    }
};

// Every command has a menu item that carries its raw value, except the nine a keyboard or a bar
// starts; of those the clipboard commands are reached through the Edit menu's own items.
TEST_F(MainMenuModelTest, EveryCommandHasItsMenuItemExceptTheKeyboardOnes) {
    const std::vector<MenuItem> menus = MainMenuModel::build(settings, {"en"});
    std::map<CommandID, int> counts;
    std::set<MenuAction> actions;
    for (const auto& [menu, item] : items(menus)) {
        // Recorded before the filter below, as cut, copy, paste and selectAll are actions of their
        // own and would otherwise be skipped.
        actions.insert(item->action);
        if (item->action != MenuAction::performCommand) continue;
        ASSERT_TRUE(item->command);
        EXPECT_EQ(item->representedObject, rawValue(*item->command));
        EXPECT_EQ(item->title, title(*item->command));
        ++counts[*item->command];
    }
    const std::set<CommandID> inNoMenu = {C::menuBar,        C::switchPanel,        C::openItem,
                                          C::toggleMark,     C::markAndDown,        C::copyToClipboard,
                                          C::cutToClipboard, C::pasteFromClipboard, C::quickView};
    for (CommandID command : allCommands()) {
        // settings and customizeToolbar are expected in two places. For a command that was not
        // met, counts[command] creates an entry of 0, which is just what the commands in inNoMenu
        // need.
        const int expected = inNoMenu.count(command)                                      ? 0
                             : (command == C::settings || command == C::customizeToolbar) ? 2
                                                                                          : 1;
        EXPECT_EQ(counts[command], expected) << rawValue(command);
    }
    for (MenuAction edit : {MenuAction::cut, MenuAction::copy, MenuAction::paste, MenuAction::selectAll})
        EXPECT_EQ(actions.count(edit), 1u);
}

TEST_F(MainMenuModelTest, TwelveMenusInOrderWithTheCommandsMenuTaggedAndNoMacOnlyItems) {
    const std::vector<MenuItem> menus = MainMenuModel::build(settings, {"en"});
    std::vector<std::string> titles;
    for (const MenuItem& menu : menus) titles.push_back(menu.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Skerro Duvane", "Files", "Edit", "Mark", "Commands", "Net", "Show",
                                                "Tabs", "Configuration", "Start Menu", "Window", "Help"}));
    // The Commands menu is looked up by its tag, so the search does not depend on the title.
    const MenuItem* commands = MainMenuModel::topLevelItem(menus, MainMenuModel::commandsMenuTag);
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(commands->title, "Commands");
    // Index 9 is the Start Menu in the list above, counting from 0.
    EXPECT_TRUE(menus[9].isStartMenu);
    for (const auto& [menu, item] : items(menus))
        for (const char* macOnly : {"Services", "Hide Others", "Show All"}) EXPECT_NE(item->title, macOnly);
}

TEST_F(MainMenuModelTest, KeyEquivalentsComeFromTheFirstShortcutAMenuCanShow) {
    // Commands not listed here keep their default shortcuts, which is why markAll further down
    // still shows Ctrl+A.
    settings.setKeyBindings({
        {"newTab", {shortcut("Tab"), shortcut("⌘t")}},
        {"copy", {shortcut("F5")}},
        {"move", {shortcut("F20")}},
        {"view", {shortcut("v")}},
        {"parentDirectory", {shortcut("⌘Up")}},
        {"rootDirectory", {shortcut("Up")}},
        {"refresh", {shortcut("⌥F3")}},
    });
    struct Case {
        CommandID command;
        std::optional<KeyShortcut> keyEquivalent;
        std::string toolTip;
    };
    // The tooltip always names the first shortcut, while the key equivalent is the first one a
    // menu can show. For newTab, Tab is passed over and ⌘t is shown, yet the tooltip says "Tab".
    // F20, a plain letter and a plain arrow cannot be shown; F5 can, and so can an arrow or
    // function key with a modifier. Tooltips write ⌘ as Ctrl and ⌥ as Alt, and put letters in
    // capitals.
    for (const Case& c : std::initializer_list<Case>{
             {C::newTab, shortcut("⌘t"), "Tab"},
             {C::copy, shortcut("F5"), "F5"},
             {C::move, std::nullopt, "F20"},
             {C::view, std::nullopt, "V"},
             {C::parentDirectory, shortcut("⌘Up"), "Ctrl+Up"},
             {C::rootDirectory, std::nullopt, "Up"},
             {C::refresh, shortcut("⌥F3"), "Alt+F3"},
             {C::markAll, std::nullopt, "Ctrl+A"},  // the Edit menu's Select All keeps Ctrl+A
             {C::copyToClipboard, std::nullopt, "Ctrl+C"},
             {C::toggleCommandLine, std::nullopt, ""},  // no shortcut at all
         }) {
        const MenuItem item = MainMenuModel::commandItem(c.command, settings);
        EXPECT_EQ(item.keyEquivalent, c.keyEquivalent) << rawValue(c.command);
        EXPECT_EQ(item.toolTip, c.toolTip) << rawValue(c.command);
    }
}

TEST_F(MainMenuModelTest, AKeyPressFindsTheFirstItemInMenuOrder) {
    const std::vector<MenuItem> menus = MainMenuModel::build(settings, {"en"});
    struct Case {
        const char* key;
        MenuAction action;
        std::optional<CommandID> command;
    };
    // The first three keys reach built-in actions that carry no command, so command must be empty
    // there. ⌘q gives terminate, while ⌥F4 gives the quit command. The settings command has two
    // menu items, but either of them satisfies the last row.
    for (const Case& c : std::initializer_list<Case>{
             {"⌘c", MenuAction::copy, std::nullopt},
             {"⌘a", MenuAction::selectAll, std::nullopt},
             {"⌘q", MenuAction::terminate, std::nullopt},
             {"F5", MenuAction::performCommand, C::copy},
             {"⇧⌘g", MenuAction::performCommand, C::goToPath},
             {"⌥F4", MenuAction::performCommand, C::quit},
             {"⌘,", MenuAction::performCommand, C::settings},
         }) {
        const MenuItem* item = MainMenuModel::itemForKey(menus, shortcut(c.key));
        ASSERT_NE(item, nullptr) << c.key;
        EXPECT_EQ(item->action, c.action) << c.key;
        EXPECT_EQ(item->command, c.command) << c.key;
    }
    EXPECT_EQ(MainMenuModel::itemForKey(menus, shortcut("Tab")), nullptr) << "a panel key, not a menu key";
    EXPECT_EQ(MainMenuModel::itemForKey(menus, shortcut("Space")), nullptr);
}

TEST_F(MainMenuModelTest, ASavedShortcutShowsInTheNextBuild) {
    // Saving a binding replaces the default and does not add to it, so the old ⇧⌘g must find
    // nothing.
    settings.setKeyBindings({{"goToPath", {shortcut("⌘j")}}});
    const std::vector<MenuItem> menus = MainMenuModel::build(settings, {"en"});
    const MenuItem* item = MainMenuModel::itemForKey(menus, shortcut("⌘j"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->command, C::goToPath);
    EXPECT_EQ(MainMenuModel::itemForKey(menus, shortcut("⇧⌘g")), nullptr);
}

TEST_F(MainMenuModelTest, HelpTopicsSpeakTheChosenLanguage) {
    struct Case {
        std::string languageOverride;
        std::vector<std::string> system;
        const char* firstTitle;
    };
    // A language named by the override beats the system list: de with en-GB gives German.
    // Otherwise the first system language decides, so en-GB followed by de gives English. Regional
    // forms count by their language, as de-AT gives German, and an empty list falls back to
    // English.
    for (const Case& c : std::initializer_list<Case>{
             {"de", {"en-GB"}, "Synchronisierung verständlich erklärt"},
             {"en", {"de-DE"}, "Understanding synchronization"},
             {"", {"en-GB", "de"}, "Understanding synchronization"},
             {"", {"de-AT"}, "Synchronisierung verständlich erklärt"},
             {"", {}, "Understanding synchronization"},  // the C locale names no language
         }) {
        settings.setLanguageOverride(c.languageOverride);
        const std::vector<MenuItem> menus = MainMenuModel::build(settings, c.system);
        const MenuItem& help = menus.back();
        // The size must hold before the fixed positions below are read: 0 is the help command, 2
        // the first topic and 4 the sftp topic.
        ASSERT_EQ(help.items.size(), 6u);
        EXPECT_EQ(help.items[0].command, C::help);
        EXPECT_EQ(help.items[2].title, c.firstTitle) << "override '" << c.languageOverride << "'";
        EXPECT_EQ(help.items[4].helpTopic, "sftp");
    }
}

TEST_F(MainMenuModelTest, TheStartMenuListsTheUserCommandsAndFindsThemById) {
    settings.setUserCommands({});
    std::vector<MenuItem> items = MainMenuModel::startMenuItems(settings);
    // The separator and the edit item are there even without user commands. Two commands therefore
    // make four items, 2 + 2.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, MenuItem::Kind::separator);
    EXPECT_EQ(items[1].title, "Change Start Menu…");
    EXPECT_EQ(items[1].action, MenuAction::editStartMenu);

    // Both commands share one name on purpose, so a lookup by title could not tell them apart.
    UserCommand first{Uuid::random(), "Same", "echo one", false};
    UserCommand second{Uuid::random(), "Same", "echo two", true};
    settings.setUserCommands({first, second});
    items = MainMenuModel::startMenuItems(settings);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].toolTip, "echo two");
    // representedObject carries the command's id as text. Position 1 is the second command, as its
    // tooltip shows.
    const UserCommand* found = MainMenuModel::userCommand(settings, items[1].representedObject);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->command, "echo two") << "matched by id, not by title";
    // An id that belongs to no command gives a null pointer, so callers have to check before using
    // the result.
    EXPECT_EQ(MainMenuModel::userCommand(settings, Uuid::random().uuidString()), nullptr);
}

}  // namespace
}  // namespace skerro
