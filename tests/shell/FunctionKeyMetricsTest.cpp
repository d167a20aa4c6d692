/*
 * Pins the numbers behind the function-key bar: sizes and tile shapes per chrome style, the
 * caption chosen for a tile width, and where a tile's menu opens. Each test runs a table of cases
 * through a static function that computes its result from the arguments alone, so a case can be
 * added or moved without affecting the others. Captions are tested in two stages: forWidth chooses
 * by width only, while fitting also measures the text and falls back to shorter forms.
 */
#include <gtest/gtest.h>

#include "settings/ChromeStyle.h"
#include "shell/FunctionKeyMetrics.h"

using namespace skerro;

TEST(FunctionKeyMetricsTest, BarAndTileSizesFollowTheChromeStyle) {
    struct Case {
        int style;
        int barHeight, spacing, symbolTop, symbolSize, captionTop;
    };
    // Only the two retro styles have sizes of their own; the other four listed share one set. The
    // bea style is among them here, although its tile shape below is bevelled like retro95.
    for (const Case& c : std::initializer_list<Case>{
             {ChromeStyle::retro31, 48, 1, 2, 16, 1},
             {ChromeStyle::retro95, 60, 2, 6, 24, 3},
             {ChromeStyle::system, 66, 5, 6, 22, 3},
             {ChromeStyle::nc, 66, 5, 6, 22, 3},
             {ChromeStyle::bea, 66, 5, 6, 22, 3},
             {ChromeStyle::kaleido, 66, 5, 6, 22, 3},
         }) {
        SCOPED_TRACE(c.style);
        const auto bar = FunctionKeyBarMetrics::forStyle(c.style);
        EXPECT_EQ(bar.barHeight, c.barHeight);
        EXPECT_EQ(bar.tileSpacing, c.spacing);
        const auto tile = FunctionKeyTileMetrics::forStyle(c.style);
        EXPECT_EQ(tile.symbolTop, c.symbolTop);
        EXPECT_EQ(tile.symbolSize, c.symbolSize);
        EXPECT_EQ(tile.captionTop, c.captionTop);
    }
}

TEST(FunctionKeyMetricsTest, TileShapesSquareTheFlatStylesAndGlowOnHover) {
    struct Case {
        int style;
        bool hover;
        double radius, border;
        bool gradient;
        double glowRadius, glowOpacity;
        int bevel;
    };
    // Hovering thickens the border from 1 to 2 and strengthens the glow in the rounded styles. The
    // square, bevelled styles must not react: retro95 has the same values in both rows. Kaleido is
    // the one style here with a gradient and with a glow even when not hovered.
    for (const Case& c : std::initializer_list<Case>{
             {ChromeStyle::system, false, 6, 1, false, 0, 0, 0},
             {ChromeStyle::system, true, 6, 2, false, 12, 0.66, 0},
             {ChromeStyle::nc, true, 6, 2, false, 12, 0.66, 0},
             {ChromeStyle::linuxDesktop, false, 5, 1, false, 0, 0, 0},
             {ChromeStyle::kaleido, false, 9, 1, true, 4, 0.16, 0},
             {ChromeStyle::kaleido, true, 9, 2, true, 14, 0.52, 0},
             {ChromeStyle::retro95, false, 0, 2, false, 0, 0, 2},
             {ChromeStyle::retro95, true, 0, 2, false, 0, 0, 2},
             {ChromeStyle::bea, true, 0, 2, false, 0, 0, 2},
             {ChromeStyle::retro31, false, 0, 2, false, 0, 0, 1},
         }) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << (c.hover ? " hovered" : ""));
        const auto shape = FunctionKeyTileShape::forStyle(c.style, c.hover);
        EXPECT_EQ(shape.cornerRadius, c.radius);
        EXPECT_EQ(shape.borderWidth, c.border);
        EXPECT_EQ(shape.gradient, c.gradient);
        EXPECT_EQ(shape.glowRadius, c.glowRadius);
        // Opacity is a fraction such as 0.66 that may not be exact in binary, so it is compared
        // with a small tolerance; the other values are whole numbers and can be compared exactly.
        EXPECT_DOUBLE_EQ(shape.glowOpacity, c.glowOpacity);
        EXPECT_EQ(shape.bevelWidth, c.bevel);
    }
}

TEST(FunctionKeyMetricsTest, CaptionsShortenWithTheTileWidth) {
    struct Case {
        double width;
        const char* label;
        const char* narrow;
        const char* title;
        FunctionKeyCaption expected;
    };
    // Wider tiles move through four forms: label alone at 11 points, label and short name at 10,
    // the same at 11, then label, two spaces and the full title at 12. The pair 83.9 and 84 pins
    // the first switch exactly; the others lie between 100 and 105 and between 120 and 130. Alt+F4
    // is the exception, keeping its short name even at 80.
    for (const Case& c : std::initializer_list<Case>{
             {80, "F5", "Copy", "Copy", {"F5", 11}},
             {83.9, "F5", "Copy", "Copy", {"F5", 11}},
             {80, "Alt+F4", "Quit", "Quit", {"Alt+F4 Quit", 10}},
             {84, "F5", "Copy", "Copy", {"F5 Copy", 10}},
             {100, "F5", "Copy", "Copy", {"F5 Copy", 10}},
             {105, "F8", "Delete", "Move to Trash", {"F8 Delete", 11}},
             {120, "F5", "Copy", "Copy", {"F5 Copy", 11}},
             {130, "F8", "Delete", "Move to Trash", {"F8  Move to Trash", 12}},
             {140, "F5", "Copy", "Copy", {"F5  Copy", 12}},
             {140, "F1", "Help", "Help", {"F1  Help", 12}},
             // Without a command the label stands alone, at the row's size.
             {80, "", "", "", {"", 10}},
             {100, "F13", "", "", {"F13", 10}},
             {120, "F13", "", "", {"F13", 11}},
             {140, "F13", "", "", {"F13", 12}},
         }) {
        EXPECT_EQ(FunctionKeyCaption::forWidth(c.width, c.label, c.narrow, c.title), c.expected)
            << c.label << " at " << c.width;
    }
}

// Measured as a font would (7 pixels a character at 12 points, in proportion at other sizes), a
// caption too long for its tile falls back to a shorter form instead of being cut inside a word.
TEST(FunctionKeyMetricsTest, ACaptionThatDoesNotFitTakesTheNextShorterForm) {
    // The estimate counts bytes, so the ellipsis in "Synchronize Folders…" weighs three characters
    // in UTF-8. That does not change the outcome, since the title is far too long for its tile
    // either way.
    const auto textWidth = [](std::string_view text, double pointSize) {
        return static_cast<double>(text.size()) * 7 * pointSize / 12;
    };
    struct Case {
        double width;
        const char* label;
        const char* narrow;
        const char* title;
        FunctionKeyCaption expected;
    };
    // "F10  Compare Folders" has 20 characters and measures 140 at 12 points. It is accepted at
    // width 160 but not at 150, so the tile keeps some margin around the text. "Alt+F10 Compare"
    // shows the same at 10 points: 15 characters measure 87.5, which is too much for 100, and the
    // label alone remains. At width 10 even "F5" is too wide, but the last form is returned
    // anyway, so a caption never comes back empty for lack of room.
    for (const Case& c : std::initializer_list<Case>{
             {160, "F10", "Compare", "Compare Folders", {"F10  Compare Folders", 12}},
             {150, "F10", "Compare", "Compare Folders", {"F10 Compare", 11}},
             {150, "F11", "Sync", "Synchronize Folders…", {"F11 Sync", 11}},
             {150, "F12", "Terminal", "Open Terminal Here", {"F12 Terminal", 11}},
             {100, "F12", "Terminal", "Open Terminal Here", {"F12 Terminal", 10}},
             {60, "F12", "Terminal", "Open Terminal Here", {"F12", 11}},
             {100, "Alt+F10", "Compare", "Compare Folders", {"Alt+F10", 11}},
             {140, "F5", "Copy", "Copy", {"F5  Copy", 12}},
             {10, "F5", "Copy", "Copy", {"F5", 10}},
         }) {
        const FunctionKeyCaption caption = FunctionKeyCaption::fitting(c.width, c.label, c.narrow, c.title, textWidth);
        EXPECT_EQ(caption, c.expected) << c.label << " at " << c.width;
    }
}

// The menu starts 18 pixels left of the tile's right edge, 100 - 18 = 82, but no further left than
// 8. A tile of 20 would give 2 and one of 0 would give -18, so both are raised to 8.
TEST(FunctionKeyMetricsTest, TheMenuOpensNearTheCornerArrowButNeverAtTheEdge) {
    EXPECT_EQ(FunctionKeyMenuOrigin::forTileWidth(100).x, 82);
    EXPECT_EQ(FunctionKeyMenuOrigin::forTileWidth(100).y, 16);
    EXPECT_EQ(FunctionKeyMenuOrigin::forTileWidth(20).x, 8);
    EXPECT_EQ(FunctionKeyMenuOrigin::forTileWidth(0).x, 8);
}
