#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "settings/CommandID.h"
#include "settings/KeyShortcut.h"

namespace skerro {

class AppSettings;

// The entries of the menu a right-click in a panel opens for the panel's selected items, in menu
// order: mostly the commands of the command table, which run exactly as their keys do, and a few
// entries of the menu's own. Decided without a widget; the window turns it into a menu.
struct ItemContextMenuEntry {
    enum class Kind {
        command,  // runs `command` through the window's dispatcher
        separator,
        showPackageContents,  // enters the one package or ".app" folder in the same panel
        openWith,             // a submenu of the desktop's applications for the one file
        addToBasket,          // puts the items' paths into the basket and shows the sidebar
        share,                // a submenu handing the items to the desktop's mail client
    };
    Kind kind = Kind::command;
    std::optional<CommandID> command;
    std::string title;       // localized
    std::string symbolName;  // system symbol of the entry's image; empty for none
    // The first of the user's shortcuts for the command, when a menu can show it ...
    std::optional<KeyShortcut> keyEquivalent;
    // ... else that shortcut's text as the tool tip.
    std::string toolTip;

    friend bool operator==(const ItemContextMenuEntry&, const ItemContextMenuEntry&) = default;
};

// The entries for the items (the panel's selected items; empty for none) of a local or other panel.
std::vector<ItemContextMenuEntry> itemContextMenuEntries(const std::vector<FileItem>& items, bool providerIsLocal,
                                                         const AppSettings& settings);

// The path extension of a name, without the dot: none for a name without a dot, a name ending in a
// dot, and a name whose only dot is its first character.
std::string pathExtension(const std::string& name);

}  // namespace skerro
