/*
 * Turns the stored toolbar list into bar entries and gives the bar its look and texts. The list is
 * parsed into commands and separators; a command can then be asked for its tint and its tool tip,
 * while the measurements depend on the chrome style alone. The functions keep no state, so a
 * changed setting, style or shortcut shows only when the caller asks again.
 */
#include "shell/ButtonBarItems.h"

#include "settings/AppSettings.h"
#include "settings/ChromeStyle.h"

namespace skerro {

std::vector<ButtonBarItem> ButtonBarItem::fromToolbarItems(const std::vector<std::string>& toolbarItems) {
    std::vector<ButtonBarItem> items;
    items.reserve(toolbarItems.size());
    for (const std::string& value : toolbarItems) {
        // The separator is tested before the command lookup, so "-" never reaches
        // commandFromRawValue.
        if (value == separatorValue)
            items.push_back({});
        else if (std::optional<CommandID> command = commandFromRawValue(value))
            items.push_back({command});
    }
    return items;
}

ToolbarTint toolbarTint(CommandID command) {
    using C = CommandID;
    switch (command) {
        case C::copy:
        case C::move:
        case C::pack:
        case C::unpack:
        case C::testArchive: return ToolbarTint::orange;
        case C::delete_:
        case C::deletePermanently:
        case C::disconnect: return ToolbarTint::red;
        case C::parentDirectory:
        case C::rootDirectory:
        case C::homeDirectory:
        case C::back:
        case C::forward:
        case C::refresh: return ToolbarTint::green;
        case C::markAll:
        case C::invertMarks:
        case C::markGroup:
        case C::unmarkGroup:
        case C::multiRename: return ToolbarTint::purple;
        case C::hotlist:
        case C::addToHotlist: return ToolbarTint::yellow;
        case C::compareByContent:
        case C::search:
        case C::synchronizeDirectories:
        case C::compareDirectories:
        case C::findDuplicates: return ToolbarTint::blue;
        case C::connect:
        case C::newConnection: return ToolbarTint::teal;
        // Commands without a group above take the accent tint, so a new command needs no case
        // here.
        default: return ToolbarTint::accent;
    }
}

// Starts from the member defaults and overrides them in two independent passes, first the sizes,
// then the frame. A style missing from one pass keeps the defaults there: `kaleido` gets the
// rounded bezel but stays at 36, 46 and 4.
ButtonBarMetrics ButtonBarMetrics::forStyle(int chromeStyle) {
    ButtonBarMetrics metrics;
    switch (chromeStyle) {
        case ChromeStyle::retro31: metrics.buttonSize = 26, metrics.barHeight = 32, metrics.spacing = 2; break;
        case ChromeStyle::retro95: metrics.buttonSize = 34, metrics.barHeight = 40, metrics.spacing = 4; break;
        default: break;
    }
    switch (chromeStyle) {
        case ChromeStyle::kaleido:
        case ChromeStyle::linuxDesktop:
            metrics.bezel = ButtonBarBezel::rounded, metrics.bordered = true,
            metrics.borderOnlyWhileMouseInside = false;
            break;
        case ChromeStyle::bea:
            metrics.bezel = ButtonBarBezel::smallSquare, metrics.bordered = true,
            metrics.borderOnlyWhileMouseInside = false;
            break;
        case ChromeStyle::retro95:
        case ChromeStyle::retro31:
            metrics.bordered = false, metrics.borderOnlyWhileMouseInside = false, metrics.retroFace = true;
            break;
        default: break;
    }
    return metrics;
}

std::string buttonBarToolTip(CommandID command, const AppSettings& settings) {
    std::string tip = title(command);
    const std::vector<KeyShortcut> shortcuts = settings.shortcuts(command);
    // Only the first shortcut is shown, so the order of the settings' list decides which one.
    if (!shortcuts.empty()) tip += " (" + shortcuts.front().menuText() + ")";
    return tip;
}

}  // namespace skerro
