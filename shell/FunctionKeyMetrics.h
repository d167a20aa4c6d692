#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace skerro {

// Sizes, shapes and caption texts of the function-key bar and its tiles, by chrome style (ChromeStyle)
// and tile width. Lengths are in pixels.

// The bar: its height and the gap between tiles; the row of tiles sits `inset` inside all four edges.
struct FunctionKeyBarMetrics {
    int barHeight = 66;
    int tileSpacing = 5;
    static constexpr int inset = 5;
    static FunctionKeyBarMetrics forStyle(int chromeStyle);
};

// A tile's symbol: its gap below the tile's top, its square size, and the gap down to the caption.
struct FunctionKeyTileMetrics {
    int symbolTop = 6;
    int symbolSize = 22;
    int captionTop = 3;
    // The caption runs from 4 inside the leading edge to 15 inside the trailing edge, which leaves room
    // for the 10 x 10 corner arrow standing 5 inside the trailing edge and 4 above the bottom.
    static constexpr int captionLeading = 4;
    static constexpr int captionTrailing = 15;
    static constexpr int captionBottomMinimum = 3;
    static constexpr int arrowSize = 10;
    static constexpr int arrowTrailing = 5;
    static constexpr int arrowBottom = 4;
    static FunctionKeyTileMetrics forStyle(int chromeStyle);
};

// A tile's outline and glow in a style, hovered (and enabled) or not.
struct FunctionKeyTileShape {
    double cornerRadius = 6;
    double borderWidth = 1;
    bool gradient = false;  // the Kaleido gradient over the fill
    double glowRadius = 0;  // a shadow of the accent colour around the tile
    double glowOpacity = 0;
    int bevelWidth = 0;  // the 3D bevel of the flat styles; 0: none
    static FunctionKeyTileShape forStyle(int chromeStyle, bool hoverCounts);
};

// The caption a tile shows at a width, and its font size on the scale of a 13-point system font.
struct FunctionKeyCaption {
    std::string text;
    double pointSize = 12;
    friend bool operator==(const FunctionKeyCaption&, const FunctionKeyCaption&) = default;

    // `label` is the key ("F5", "Alt+F4"), `narrowTitle` the short caption (or the command's title when
    // the key has none), `primaryTitle` the command's title (empty without command). Narrow F-key tiles
    // show the key alone, middle widths the key and the short caption, wide tiles the key, two spaces
    // and the full title.
    static FunctionKeyCaption forWidth(double width, std::string_view label, std::string_view narrowTitle,
                                       std::string_view primaryTitle);

    // The caption forWidth gives when its text fits the tile's caption room (the width less the
    // leading and trailing margins) as `textWidth` measures it; else the next shorter form that fits:
    // the key and the short caption at 11, then at 10 points, then the key alone. A caption is never
    // cut inside a word.
    using TextWidth = std::function<double(std::string_view text, double pointSize)>;
    static FunctionKeyCaption fitting(double width, std::string_view label, std::string_view narrowTitle,
                                      std::string_view primaryTitle, const TextWidth& textWidth);
};

// Where a tile's "More actions" menu opens, in the tile's coordinates (origin top-left, y down): near
// the corner arrow, and never closer than 8 to the leading edge.
struct FunctionKeyMenuOrigin {
    double x = 8;
    double y = 16;
    static FunctionKeyMenuOrigin forTileWidth(double width);
};

}  // namespace skerro
