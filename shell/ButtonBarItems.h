#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/CommandID.h"

namespace skerro {

class AppSettings;

// What the button bar across the top of the main window shows, from the `toolbarItems` setting, and
// how its buttons look in each chrome style (ChromeStyle). Lengths are in pixels.

// One entry of the bar: a command's button, or a separator.
struct ButtonBarItem {
    std::optional<CommandID> command;  // nothing: a separator
    bool isSeparator() const { return !command; }
    friend bool operator==(const ButtonBarItem&, const ButtonBarItem&) = default;

    static constexpr const char* separatorValue = "-";
    // The entries of a `toolbarItems` list in order: "-" is a separator, a raw value a command's button;
    // a value that names no command is left out without a gap. Repeats stay.
    static std::vector<ButtonBarItem> fromToolbarItems(const std::vector<std::string>& toolbarItems);
};

// The colour a command's symbol takes in the Kaleido style, by kind of command.
enum class ToolbarTint { orange, red, green, purple, yellow, blue, teal, accent };
ToolbarTint toolbarTint(CommandID command);

// The frame around a button in a style.
enum class ButtonBarBezel { unchanged, rounded, smallSquare };

struct ButtonBarMetrics {
    int buttonSize = 36;
    int barHeight = 46;
    int spacing = 4;
    static constexpr int edgeInset = 4;  // the buttons start 4 inside the leading edge
    static constexpr int separatorHeight = 28;
    static constexpr int symbolPointSize = 19;  // the symbol's size before the style scales it down
    ButtonBarBezel bezel = ButtonBarBezel::unchanged;
    bool bordered = false;
    bool borderOnlyWhileMouseInside = true;
    bool retroFace = false;  // the button draws its own bevelled tile face
    static ButtonBarMetrics forStyle(int chromeStyle);
};

// A button's tool tip: the command's title, then its first shortcut in parentheses when it has one
// ("Refresh (Ctrl+R)").
std::string buttonBarToolTip(CommandID command, const AppSettings& settings);

}  // namespace skerro
