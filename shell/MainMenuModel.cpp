/*
 * Builds the menu bar as a tree of plain values from the settings and the preferred languages.
 * build() lists the menus; submenu() turns the command ids in a list into items through
 * commandItem(), which adds title, key equivalent and tool tip, and takes ready-made items as they
 * are. Items carry an action plus a text or tag, which userCommand() and topLevelItem() resolve
 * later. Titles and shortcuts are read while building, so changed settings show only in a newly
 * built tree.
 */
#include "shell/MainMenuModel.h"

#include <initializer_list>
#include <variant>

#include "platform/Localizer.h"
#include "settings/AppSettings.h"
#include "settings/ContextHelp.h"
#include "settings/UserCommand.h"

namespace skerro {

namespace {

using C = CommandID;
using Modifiers = KeyShortcut::Modifiers;

// A shortcut on a higher function key is no key equivalent by itself; keyEquivalent() then goes on
// to the command's next shortcut.
constexpr int largestMenuFunctionKey = 19;

// Both titles stand in the table because these items do not go through localized(); build() picks
// one of the two.
struct HelpTopic {
    const char* germanTitle;
    const char* englishTitle;
    const char* topic;
};

constexpr HelpTopic helpTopics[] = {
    {"Synchronisierung verständlich erklärt", "Understanding synchronization", "synchronization"},
    {"Löschen und Datensicherheit", "Deletion and data safety", "sync-delete"},
    {"Netzwerk und SFTP", "Network and SFTP", "sftp"},
    {"Berechtigungen und Zugriff", "Permissions and access", "permissions"},
};

// Gives the number of a function key, or 0 for other keys: "F5" gives 5, "F12" gives 12, while "F"
// and "F1a" give 0. The length limit allows two digits at most, so the number cannot overflow.
int functionKeyNumber(const std::string& key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return 0;
    int number = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

// A function key from 1 to 19 qualifies with any modifiers or none. Every other key needs the
// command modifier and must be one of the named keys or a plain character.
bool qualifiesAsKeyEquivalent(const KeyShortcut& shortcut) {
    if (int number = functionKeyNumber(shortcut.key); number >= 1 && number <= largestMenuFunctionKey) return true;
    if (!shortcut.modifiers.contains(Modifiers::command())) return false;
    for (const char* name : {"Up", "Down", "Left", "Right", "Backspace", "Return", "Delete"})
        if (shortcut.key == name) return true;
    return shortcut.keyEquivalent().has_value() && shortcut.keyEquivalent()->key.code == KeyCode::character;
}

// The result is dereferenced without a test, so the text must be a valid shortcut. Use it for
// literals as in build(), not for text from the settings.
KeyShortcut key(std::string_view text) { return *KeyShortcut::fromText(text); }

// The title is the English text that localized() looks up. These items carry no command, so their
// key equivalent is fixed and does not follow the shortcuts in the settings.
MenuItem actionItem(const char* title, MenuAction action, std::optional<KeyShortcut> keyEquivalent = std::nullopt) {
    MenuItem item;
    item.title = localized(title);
    item.action = action;
    item.keyEquivalent = std::move(keyEquivalent);
    return item;
}

// A top-level menu from commands and ready-made items.
using Entry = std::variant<CommandID, MenuItem>;

// The entries of an initializer list are constant, so ready-made items are copied. A tag or flag
// on such an item must therefore be set before it goes into the list.
MenuItem submenu(const char* title, std::initializer_list<Entry> entries, const AppSettings& settings) {
    MenuItem menu;
    menu.kind = MenuItem::Kind::submenu;
    menu.title = localized(title);
    for (const Entry& entry : entries) {
        if (const auto* command = std::get_if<CommandID>(&entry))
            menu.items.push_back(MainMenuModel::commandItem(*command, settings));
        else
            menu.items.push_back(std::get<MenuItem>(entry));
    }
    return menu;
}

// Searches depth first in menu order, so when two items share a shortcut the first one is found. A
// submenu is only searched, never returned itself. The pointer leads into the caller's vector and
// holds only while that vector is unchanged.
const MenuItem* findKey(const std::vector<MenuItem>& items, const KeyShortcut& shortcut) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::submenu) {
            if (const MenuItem* found = findKey(item.items, shortcut)) return found;
        } else if (item.keyEquivalent && *item.keyEquivalent == shortcut) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace

// commandItem() gives these commands no key equivalent. markAll in the Mark menu thus leaves its
// keys to the Edit menu, where Select All has ⌘a, and one shortcut is not claimed by two items.
const std::set<CommandID>& MainMenuModel::editMenuCommands() {
    static const std::set<CommandID> commands = {C::copyToClipboard, C::cutToClipboard, C::pasteFromClipboard,
                                                 C::markAll};
    return commands;
}

std::optional<KeyShortcut> MainMenuModel::keyEquivalent(CommandID command, const AppSettings& settings) {
    // The order in the settings decides. With Alt+Return first and F5 second the result is F5,
    // since Alt+Return lacks the command modifier.
    for (const KeyShortcut& shortcut : settings.shortcuts(command))
        if (qualifiesAsKeyEquivalent(shortcut)) return shortcut;
    return std::nullopt;
}

MenuItem MainMenuModel::commandItem(CommandID command, const AppSettings& settings) {
    MenuItem item;
    item.title = title(command);
    item.action = MenuAction::performCommand;
    item.command = command;
    item.representedObject = std::string(rawValue(command));
    if (editMenuCommands().count(command) == 0) item.keyEquivalent = keyEquivalent(command, settings);
    const std::vector<KeyShortcut> shortcuts = settings.shortcuts(command);
    // The tool tip shows the first shortcut even when it cannot be a key equivalent, so the two
    // may differ. The edit menu commands also keep theirs.
    if (!shortcuts.empty()) item.toolTip = shortcuts.front().menuText();
    return item;
}

std::vector<MenuItem> MainMenuModel::build(const AppSettings& settings,
                                           const std::vector<std::string>& preferredLanguages) {
    // One separator serves all menus, as each list takes a copy.
    const MenuItem separator = MenuItem::separator();
    std::vector<MenuItem> menus;

    // The application's own menu; a Linux menu bar shows no untitled menu, so it carries the name.
    menus.push_back(submenu("Skerro Duvane",
                            {actionItem("About Skerro Duvane", MenuAction::showAbout),
                             actionItem("Check for Updates…", MenuAction::checkForUpdates),
                             actionItem("Legal & Privacy", MenuAction::showLegalPrivacy), separator, C::settings,
                             actionItem("Open Skerro Recovery Center", MenuAction::showRecoveryCenter), separator,
                             actionItem("Hide Skerro Duvane", MenuAction::hideApplication, key("⌘h")), separator,
                             actionItem("Quit Skerro Duvane", MenuAction::terminate, key("⌘q"))},
                            settings));

    menus.push_back(submenu("Files",
                            {C::view,
                             C::edit,
                             C::hexEditor,
                             C::newFile,
                             separator,
                             C::copy,
                             C::duplicate,
                             C::move,
                             C::renameInPlace,
                             C::makeDirectory,
                             C::delete_,
                             C::deletePermanently,
                             separator,
                             C::properties,
                             C::changeAttributes,
                             C::calculateSizes,
                             C::makeSymlink,
                             separator,
                             C::pack,
                             C::unpack,
                             C::testArchive,
                             separator,
                             C::compareByContent,
                             C::multiRename,
                             C::createChecksums,
                             C::verifyChecksums,
                             separator,
                             C::showInFinder,
                             C::quit},
                            settings));

    // Built ahead of the list so that the tag is part of the copy. topLevelItem() does not find
    // this tag, because the item stands inside the Edit menu.
    MenuItem find = actionItem("Find…", MenuAction::find, key("⌥⌘f"));
    find.tag = findItemTag;
    menus.push_back(submenu(
        "Edit",
        {actionItem("Undo", MenuAction::undo, key("⌘z")), actionItem("Redo", MenuAction::redo, key("⇧⌘z")), separator,
         actionItem("Cut", MenuAction::cut, key("⌘x")), actionItem("Copy", MenuAction::copy, key("⌘c")),
         actionItem("Paste", MenuAction::paste, key("⌘v")), actionItem("Select All", MenuAction::selectAll, key("⌘a")),
         separator, C::copyNames, C::copyFullPaths, find},
        settings));

    menus.push_back(submenu("Mark",
                            {C::markGroup, C::unmarkGroup, C::markAll, C::unmarkAll, C::invertMarks,
                             C::markSameExtension, C::restoreSelection, separator, C::compareDirectories},
                            settings));

    // Kept in a variable because submenu() sets no tag; with the tag, topLevelItem() can find this
    // menu whatever its translated title.
    MenuItem commands =
        submenu("Commands",
                {C::search, C::findDuplicates, C::synchronizeDirectories, separator, C::hotlist, C::addToHotlist,
                 C::historyList, C::goToPath, separator, C::driveListLeft, C::driveListRight, C::swapPanels,
                 C::targetEqualsSource, C::openInOtherPanel, separator, C::focusCommandLine, C::openTerminal},
                settings);
    commands.tag = commandsMenuTag;
    menus.push_back(std::move(commands));

    menus.push_back(submenu("Net", {C::connect, C::newConnection, C::disconnect}, settings));

    menus.push_back(submenu(
        "Show", {C::viewBrief,       C::viewFull,          C::viewThumbnails, separator,        C::sortByName,
                 C::sortByExtension, C::sortByDate,        C::sortBySize,     separator,        C::toggleHidden,
                 C::quickFilter,     C::refresh,           separator,         C::toggleSidebar, C::togglePreview,
                 C::toggleQueue,     C::toggleCommandLine, C::quickLook,      separator,        C::customizeToolbar},
        settings));

    menus.push_back(submenu("Tabs",
                            {C::newTab, C::closeTab, C::nextTab, C::previousTab, C::duplicateTabInOtherPanel, separator,
                             C::back, C::forward, C::parentDirectory, C::rootDirectory, C::homeDirectory},
                            settings));

    menus.push_back(submenu("Configuration", {C::settings, C::customizeToolbar}, settings));

    // Holds just an item without action. The entries for the user's commands come from
    // startMenuItems(), and the flag marks the submenu they belong to.
    MenuItem start = submenu("Start Menu", {actionItem("…", MenuAction::none)}, settings);
    start.isStartMenu = true;
    menus.push_back(std::move(start));

    menus.push_back(
        submenu("Window",
                {actionItem("Minimize", MenuAction::minimize, key("⌘m")), actionItem("Zoom", MenuAction::zoom),
                 actionItem("Enter Full Screen", MenuAction::toggleFullScreen)},
                settings));

    MenuItem help = submenu("Help", {C::help, separator}, settings);
    // The choice is between two languages only: when German is not preferred the topics have
    // English titles, even if the rest of the menu is in another language.
    const bool german = helpPrefersGerman(settings.languageOverride(), preferredLanguages);
    for (const HelpTopic& topic : helpTopics) {
        MenuItem item;
        item.title = german ? topic.germanTitle : topic.englishTitle;
        item.action = MenuAction::showHelpTopic;
        item.helpTopic = topic.topic;
        help.items.push_back(std::move(item));
    }
    menus.push_back(std::move(help));
    return menus;
}

std::vector<MenuItem> MainMenuModel::startMenuItems(const AppSettings& settings) {
    std::vector<MenuItem> items;
    // The title is the user's own text and is not translated. The item stores the command's id and
    // not its position, so it still leads to the right command after the list is reordered.
    for (const UserCommand& command : settings.userCommands()) {
        MenuItem item;
        item.title = command.title;
        item.action = MenuAction::runUserCommand;
        item.representedObject = command.id.uuidString();
        item.toolTip = command.command;
        items.push_back(std::move(item));
    }
    // Added without a condition, so the menu offers its editing entry even when there are no user
    // commands.
    items.push_back(MenuItem::separator());
    items.push_back(actionItem("Change Start Menu…", MenuAction::editStartMenu));
    return items;
}

// Takes the id text that startMenuItems() stored in the item. The result is null when the command
// has been removed since the menu was built, so callers must test it.
const UserCommand* MainMenuModel::userCommand(const AppSettings& settings, std::string_view idText) {
    for (const UserCommand& command : settings.userCommands())
        if (command.id.uuidString() == idText) return &command;
    return nullptr;
}

const MenuItem* MainMenuModel::itemForKey(const std::vector<MenuItem>& menus, const KeyShortcut& shortcut) {
    return findKey(menus, shortcut);
}

// Compares the tags of the top-level menus alone and does not descend into them. The pointer
// belongs to the caller's vector and ends with it.
const MenuItem* MainMenuModel::topLevelItem(const std::vector<MenuItem>& menus, int tag) {
    for (const MenuItem& menu : menus)
        if (menu.tag == tag) return &menu;
    return nullptr;
}

}  // namespace skerro
