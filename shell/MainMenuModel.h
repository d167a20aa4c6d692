#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/CommandID.h"
#include "settings/KeyShortcut.h"

namespace skerro {

class AppSettings;
struct UserCommand;

// What choosing a menu item does.
enum class MenuAction {
    none,            // a submenu's own item, the Start Menu's placeholder, a separator
    performCommand,  // runs `command` through the dispatcher
    showAbout,
    checkForUpdates,
    showLegalPrivacy,
    showRecoveryCenter,
    hideApplication,
    terminate,
    undo,
    redo,
    cut,        // the focused text field's, else the command cutToClipboard
    copy,       // the focused text field's, else copyToClipboard
    paste,      // the focused text field's, else pasteFromClipboard
    selectAll,  // the focused text field's, else markAll
    find,
    minimize,
    zoom,
    toggleFullScreen,
    showHelpTopic,   // `helpTopic`
    runUserCommand,  // the user command whose id's text is `representedObject`
    editStartMenu,
};

// One entry of the main menu, built without any toolkit; the window turns it into real menus.
struct MenuItem {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    std::string title;  // localized
    MenuAction action = MenuAction::none;
    std::optional<CommandID> command;          // with performCommand
    std::string representedObject;             // a command's raw value, a user command's id text
    std::optional<KeyShortcut> keyEquivalent;  // shown beside the title, and what the key press runs
    std::string toolTip;
    int tag = 0;
    std::string helpTopic;
    bool isStartMenu = false;     // a submenu refilled from the user commands each time it opens
    std::vector<MenuItem> items;  // a submenu's entries

    static MenuItem separator() {
        MenuItem item;
        item.kind = Kind::separator;
        return item;
    }
};

// The twelve top-level menus of the menu bar, from the settings: command items carry the command's
// raw value and take their key equivalent and tool tip from the user's shortcuts. Built afresh after
// every save of the settings. The menus that only a Mac has (Services, Hide Others, Show All) are not
// built.
class MainMenuModel {
public:
    static constexpr int commandsMenuTag = 4711;  // the menuBar command pops this menu up
    static constexpr int findItemTag = 1;

    // Commands whose items never show a key equivalent: the Edit menu's own Cut, Copy, Paste and
    // Select All hold those keys and reach the commands when no text field takes them.
    static const std::set<CommandID>& editMenuCommands();

    // `preferredLanguages` are the system's, most preferred first; they choose the language of the
    // help topics' titles while the settings name no language.
    static std::vector<MenuItem> build(const AppSettings& settings, const std::vector<std::string>& preferredLanguages);

    static MenuItem commandItem(CommandID command, const AppSettings& settings);
    // The first of the command's shortcuts a menu can show as its key: a function key F1 to F19 with
    // any modifiers, or a shortcut with Ctrl (the command modifier) on an arrow, Backspace, Return,
    // Delete or a single character.
    static std::optional<KeyShortcut> keyEquivalent(CommandID command, const AppSettings& settings);

    // The Start Menu's entries as it opens: one per user command in settings order, a separator and
    // "Change Start Menu…".
    static std::vector<MenuItem> startMenuItems(const AppSettings& settings);
    // The user command whose id's text is `idText`, or null (the list changed meanwhile).
    static const UserCommand* userCommand(const AppSettings& settings, std::string_view idText);

    // The first item, in menu order, whose key equivalent is `shortcut`; null when none has it.
    static const MenuItem* itemForKey(const std::vector<MenuItem>& menus, const KeyShortcut& shortcut);
    // The top-level item with a tag, or null.
    static const MenuItem* topLevelItem(const std::vector<MenuItem>& menus, int tag);
};

}  // namespace skerro
