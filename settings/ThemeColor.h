#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace skerro {

// An opaque sRGB colour, each component between 0 and 1.
struct RGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

// The platform colours a theme can name with "system:" and a name; the UI resolves each to its
// toolkit's colour for the current light or dark appearance.
enum class SystemColor {
    background,         // "system:background": the background of lists and controls
    alternate,          // "system:alternate": the second alternating row background
    label,              // "system:label"
    secondaryLabel,     // "system:secondaryLabel"
    tertiaryLabel,      // "system:tertiaryLabel"
    red,                // "system:red"
    selection,          // "system:selection": the selected-row background
    selectionText,      // "system:selectionText": text on a selected row
    accent,             // "system:accent"
    controlBackground,  // "system:controlBackground": the window background, not a control's
};

// A colour text read: a fixed sRGB colour or a platform colour.
using ThemeColor = std::variant<RGBColor, SystemColor>;

// "#" and three or six hexadecimal digits (either case), blanks and tabs around ignored; each of three
// digits stands for itself doubled. Nothing for any other text.
std::optional<RGBColor> parseHexColor(std::string_view text);

// A hexadecimal colour, else one of the ten "system:" names compared exactly (untrimmed, case-sensitive),
// else nothing: the caller then uses its fallback colour.
std::optional<ThemeColor> parseThemeColor(std::string_view text);

// The colour text of a colour: "#RRGGBB" in upper case, each component times 255 rounded half away from
// zero and clamped to 0 to 255.
std::string hexColorString(const RGBColor& color);

// "system:" and the name.
std::string_view colorText(SystemColor color);

}  // namespace skerro
