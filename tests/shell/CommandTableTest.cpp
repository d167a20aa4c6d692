#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/BoundedRead.h"
#include "platform/MessageCatalogue.h"
#include "settings/AppSettings.h"
#include "shell/FunctionKeyTable.h"
#include "shell/MainMenuModel.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using CommandMenu = CommandDescriptor::Category;

// The top-level menu of each category, by its English title.
const std::map<CommandMenu, std::string> menuTitles{
    {CommandMenu::files, "Files"}, {CommandMenu::edit, "Edit"},
    {CommandMenu::mark, "Mark"},   {CommandMenu::commands, "Commands"},
    {CommandMenu::net, "Net"},     {CommandMenu::show, "Show"},
    {CommandMenu::tabs, "Tabs"},   {CommandMenu::configuration, "Configuration"},
    {CommandMenu::help, "Help"},
};

// The English titles of the top-level menus each command's item sits in.
void menusOfCommands(const std::vector<MenuItem>& items, const std::string& menu,
                     std::map<CommandID, std::set<std::string>>& found) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::submenu)
            menusOfCommands(item.items, menu.empty() ? item.title : menu, found);
        else if (item.action == MenuAction::performCommand && item.command)
            found[*item.command].insert(menu);
    }
}

// A command is written once; this walks its rows and names each one that leaves a user without a
// title, a German title, or a place to find the command: the menu its row names, or, for a command
// marked keys-only, a default key or a function-key tile (and then no menu item that its row hides).
TEST(CommandTableTest, EveryCommandHasATitleAPlaceAndAGermanEntry) {
    const auto german = parseMessageCatalogue(readOwnFile(SKERRO_GERMAN_CATALOGUE, largestMessageCatalogue));
    ASSERT_TRUE(german.has_value()) << SKERRO_GERMAN_CATALOGUE;
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    AppSettings settings{defaults};
    std::map<CommandID, std::set<std::string>> menus;
    menusOfCommands(MainMenuModel::build(settings, {"en"}), "", menus);
    std::set<CommandID> onTiles;
    for (int key : functionKeyNumbers()) {
        if (auto command = functionKeyInfo(key).command) onTiles.insert(*command);
    }

    for (const CommandDescriptor& row : commandDescriptors()) {
        SCOPED_TRACE(std::string(row.rawValue));
        EXPECT_EQ(row.command, commandFromRawValue(row.rawValue));
        EXPECT_FALSE(row.title.empty());
        EXPECT_EQ(german->count(std::string(row.title)), 1u) << "no German entry for \"" << row.title << "\"";
        const std::set<std::string>& inMenus = menus[row.command];
        if (row.category == CommandMenu::keysOnly) {
            EXPECT_TRUE(inMenus.empty()) << "marked keys-only, yet in the menu " << *inMenus.begin();
            EXPECT_TRUE(!row.defaultKeys[0].empty() || onTiles.count(row.command) != 0) << "no key and no tile";
        } else {
            EXPECT_EQ(inMenus.count(menuTitles.at(row.category)), 1u)
                << "not in its menu " << menuTitles.at(row.category);
        }
        for (std::string_view key : row.defaultKeys) {
            if (!key.empty()) {
                EXPECT_TRUE(KeyShortcut::fromText(key).has_value()) << "default key " << key;
            }
        }
    }
}

}  // namespace
}  // namespace skerro
