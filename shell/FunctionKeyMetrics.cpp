/*
 * Turns a chrome style and a tile width into the sizes, outline and caption of the function-key
 * tiles, from fixed values and without state. The forStyle() methods choose by style alone, or by
 * style and hover. For captions, forWidth() chooses by width only, and fitting() takes that choice
 * as its upper bound and measures shorter forms until one fits.
 */
#include "shell/FunctionKeyMetrics.h"

#include <algorithm>
#include <vector>

#include "settings/ChromeStyle.h"

namespace skerro {

FunctionKeyBarMetrics FunctionKeyBarMetrics::forStyle(int chromeStyle) {
    switch (chromeStyle) {
        case ChromeStyle::retro31: return {48, 1};
        case ChromeStyle::retro95: return {60, 2};
        default: return {66, 5};
    }
}

FunctionKeyTileMetrics FunctionKeyTileMetrics::forStyle(int chromeStyle) {
    switch (chromeStyle) {
        case ChromeStyle::retro31: return {2, 16, 1};
        case ChromeStyle::retro95: return {6, 24, 3};
        default: return {6, 22, 3};
    }
}

// Apart from Kaleido, a flat style looks the same hovered or not: border 2, a bevel and no glow.
// Kaleido glows faintly even at rest.
FunctionKeyTileShape FunctionKeyTileShape::forStyle(int chromeStyle, bool hoverCounts) {
    FunctionKeyTileShape shape;
    const bool flat = ChromeStyle::isFlat(chromeStyle);
    shape.cornerRadius = flat                                       ? 0
                         : chromeStyle == ChromeStyle::kaleido      ? 9
                         : chromeStyle == ChromeStyle::linuxDesktop ? 5
                                                                    : 6;
    shape.borderWidth = (hoverCounts || flat) ? 2 : 1;
    shape.gradient = chromeStyle == ChromeStyle::kaleido;
    if (chromeStyle == ChromeStyle::kaleido) {
        shape.glowRadius = hoverCounts ? 14 : 4;
        shape.glowOpacity = hoverCounts ? 0.52 : 0.16;
    } else if (!flat && hoverCounts) {
        shape.glowRadius = 12;
        shape.glowOpacity = 0.66;
    }
    if (flat) shape.bevelWidth = chromeStyle == ChromeStyle::retro31 ? 1 : 2;
    return shape;
}

FunctionKeyCaption FunctionKeyCaption::forWidth(double width, std::string_view label, std::string_view narrowTitle,
                                                std::string_view primaryTitle) {
    const std::string key(label);
    const bool hasTitle = !primaryTitle.empty();
    // Without a primary title the separator is dropped as well, so the key has no trailing spaces.
    auto withTitle = [&](std::string_view separator, std::string_view title) {
        return hasTitle ? key + std::string(separator) + std::string(title) : key;
    };
    // "Alt+F4" does not start with "F": at width 80 "F5" shows alone at 11 points, while the quit
    // tile goes on to the next line and keeps its title at 10.
    if (width < 84 && label.starts_with("F")) return {key, 11};
    if (width < 105) return {withTitle(" ", narrowTitle), 10};
    if (width < 130) return {withTitle(" ", narrowTitle), 11};
    return {withTitle("  ", primaryTitle), 12};
}

FunctionKeyCaption FunctionKeyCaption::fitting(double width, std::string_view label, std::string_view narrowTitle,
                                               std::string_view primaryTitle, const TextWidth& textWidth) {
    const FunctionKeyCaption preferred = forWidth(width, label, narrowTitle, primaryTitle);
    // A tile 100 wide leaves 100 - 4 - 15 = 81 for the text; one narrower than 19 leaves 0, not a
    // negative width.
    const double room =
        std::max(0.0, width - FunctionKeyTileMetrics::captionLeading - FunctionKeyTileMetrics::captionTrailing);
    const std::string key(label);
    const std::string withShort = primaryTitle.empty() ? key : key + " " + std::string(narrowTitle);
    // From the longest form down; only the preferred one and the shorter ones after it are tried.
    const std::vector<FunctionKeyCaption> forms = {
        preferred, {withShort, 11}, {withShort, 10}, {key, 11}, {key, 10},
    };
    for (const FunctionKeyCaption& form : forms) {
        // Skips forms larger than the preferred one. At width 90 the preferred form is "F5 Copy"
        // at 10 points, so "F5 Copy" at 11 is passed over.
        if (form.text.size() > preferred.text.size() ||
            (form.text == preferred.text && form.pointSize > preferred.pointSize))
            continue;
        if (textWidth(form.text, form.pointSize) <= room) return form;
    }
    // Nothing fitted: the smallest form is returned although it is wider than the room.
    return {key, 10};
}

// A width of 66 gives x = 48; from 26 down x stays 8.
FunctionKeyMenuOrigin FunctionKeyMenuOrigin::forTileWidth(double width) { return {std::max(width - 18, 8.0), 16}; }

}  // namespace skerro
