/*
 * Converts theme colours from text to values and back. parseThemeColor tries parseHexColor first
 * and then the systemColors table, while hexColorString and colorText write the two kinds of
 * colour in forms it can read again.
 */
#include "settings/ThemeColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace skerro {

namespace {

struct NamedColor {
    SystemColor color;
    std::string_view text;
};

// Used for both reading and writing, so a new SystemColor needs a row here; without one it cannot
// be parsed and colorText returns an empty text for it.
constexpr NamedColor systemColors[] = {
    {SystemColor::background, "system:background"},
    {SystemColor::alternate, "system:alternate"},
    {SystemColor::label, "system:label"},
    {SystemColor::secondaryLabel, "system:secondaryLabel"},
    {SystemColor::tertiaryLabel, "system:tertiaryLabel"},
    {SystemColor::red, "system:red"},
    {SystemColor::selection, "system:selection"},
    {SystemColor::selectionText, "system:selectionText"},
    {SystemColor::accent, "system:accent"},
    {SystemColor::controlBackground, "system:controlBackground"},
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<RGBColor> parseHexColor(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.starts_with('#')) return std::nullopt;
    text.remove_prefix(1);
    std::string digits;
    if (text.size() == 3) {
        // Doubling each digit brings the short form to six, so "#f80" is read on as "ff8800".
        for (char c : text) digits.append(2, c);
    } else if (text.size() == 6) {
        digits = text;
    } else {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Six digits fill the low 24 bits, red uppermost. For 0xFF8800 the shifts give 255, 136 and 0,
    // thus 1.0, about 0.533 and 0.0.
    return RGBColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

std::optional<ThemeColor> parseThemeColor(std::string_view text) {
    if (auto rgb = parseHexColor(text)) return ThemeColor{*rgb};
    for (const NamedColor& named : systemColors)
        if (named.text == text) return ThemeColor{named.color};
    return std::nullopt;
}

std::string hexColorString(const RGBColor& color) {
    auto component = [](double value) {
        double scaled = std::round(value * 255.0);  // std::round rounds half away from zero
        // Written as a negation because each comparison with NaN is false; a plain "scaled < 0"
        // would let NaN through to the cast. Infinity is brought down to 255 by the next line.
        if (!(scaled >= 0)) scaled = 0;             // also NaN
        return static_cast<unsigned>(std::min(scaled, 255.0));
    };
    // Holds "#", six digits and the terminating null. The clamping above keeps each component to
    // two digits, so nothing is cut off.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", component(color.red), component(color.green),
                  component(color.blue));
    return text;
}

// The view points to a string literal and so stays valid for the whole run.
std::string_view colorText(SystemColor color) {
    for (const NamedColor& named : systemColors)
        if (named.color == color) return named.text;
    return {};
}

}  // namespace skerro
