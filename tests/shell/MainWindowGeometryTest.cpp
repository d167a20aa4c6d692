#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "shell/MainWindowGeometry.h"

using namespace skerro;
using namespace skerro::MainWindowGeometry;
using nlohmann::json;

namespace {

std::string text(const LayoutRect& rect) {
    return "(" + std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", " + std::to_string(rect.width) + ", " +
           std::to_string(rect.height) + ")";
}

}  // namespace

TEST(MainWindowGeometryTest, AStoredRatioIsUsedOnlyFromPoint12ToPoint88) {
    struct Case {
        std::optional<json> stored;
        double ratio;
    };
    for (const Case& c : std::initializer_list<Case>{
             {json(0.3), 0.3},
             {json(0.12), 0.12},
             {json(0.88), 0.88},
             {json(0.1), 0.5},  // the layout would accept it, the start does not
             {json(0.9), 0.5},
             {json(1), 0.5},
             {json("0.3"), 0.5},
             {json(true), 0.5},
             {json(std::numeric_limits<double>::quiet_NaN()), 0.5},
             {std::nullopt, 0.5},
         }) {
        EXPECT_DOUBLE_EQ(storedSplitRatio(c.stored), c.ratio) << (c.stored ? c.stored->dump() : "missing");
    }
}

TEST(MainWindowGeometryTest, TheMainAreaGivesTheCentreWhatTheSideColumnsLeave) {
    // The narrowest window: sidebar 258, two 1-point separators, preview 320, centre 240.
    MainAreaFrames frames = layoutMainArea(820, 600, true, true);
    EXPECT_EQ(frames.sidebar, (LayoutRect{0, 0, 258, 600}));
    EXPECT_EQ(frames.preview, (LayoutRect{500, 0, 320, 600}));
    EXPECT_EQ(frames.center, (LayoutRect{259, 0, 240, 600}));

    // A narrow main area still gives the sidebar 160 points.
    frames = layoutMainArea(400, 300, true, false);
    EXPECT_EQ(frames.sidebar, (LayoutRect{0, 0, 160, 300}));
    EXPECT_EQ(frames.center, (LayoutRect{161, 0, 239, 300}));

    // Hiding the sidebar gives its width and separator to the centre.
    frames = layoutMainArea(820, 600, false, true);
    EXPECT_FALSE(frames.sidebar);
    EXPECT_EQ(frames.center, (LayoutRect{0, 0, 499, 600}));
    EXPECT_EQ(layoutMainArea(100, 50, true, true).center.width, 0) << "never negative";
}

TEST(MainWindowGeometryTest, TheWorkspaceBottomSlotHoldsTheInspectorOrAQueueThatHasRoom) {
    struct Case {
        double height;
        bool inspector;
        bool queue;
        double queueHeight;
        double inspectorHeight;
        double panels;
    };
    for (const Case& c : std::initializer_list<Case>{
             {350, false, true, 0, 0, 350},    // the queue needs more than 350 points
             {600, false, true, 180, 0, 419},  // 30 % of the height: 600 - 180 - 1
             {800, false, true, 216, 0, 583},  // room for four rows: 800 - 216 - 1
             {400, false, true, 120, 0, 279},  // 30 % of the height
             {600, false, false, 0, 0, 600},
             {500, true, true, 0, 235, 264},  // the inspector hides the queue
             {1000, true, false, 0, 330, 669},
             {300, true, false, 0, 190, 109},
         }) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        const WorkspaceFrames frames = layoutWorkspace(1000, c.height, c.inspector, c.queue, 0.5);
        EXPECT_DOUBLE_EQ(frames.queue.height, c.queueHeight);
        EXPECT_DOUBLE_EQ(frames.inspector.height, c.inspectorHeight);
        EXPECT_DOUBLE_EQ(frames.split.height, c.panels);
        if (c.queueHeight + c.inspectorHeight > 0) {
            EXPECT_DOUBLE_EQ(frames.queue.y, c.panels + 1);
        }
    }
}

TEST(MainWindowGeometryTest, PanelsShareTheWidthByTheRatioKeepingEachUsable) {
    struct Case {
        double width;
        double ratio;
        LayoutRect left;
        LayoutRect right;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1007, 0.5, {0, 0, 500, 100}, {507, 0, 500, 100}},
             {1007, 0.3, {0, 0, 300, 100}, {307, 0, 700, 100}},
             {1007, 0.05, {0, 0, 280, 100}, {287, 0, 720, 100}},  // 0.1 at least, then 280 points
             {407, 0.1, {0, 0, 200, 100}, {207, 0, 200, 100}},    // narrow: half the room each
             {5, 0.5, {0, 0, 0, 100}, {7, 0, 0, 100}},
         }) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " ratio " + std::to_string(c.ratio));
        const WorkspaceFrames frames = layoutWorkspace(c.width, 100, false, false, c.ratio, 7);
        EXPECT_EQ(frames.leftPanel, c.left) << text(frames.leftPanel);
        EXPECT_EQ(frames.rightPanel, c.right) << text(frames.rightPanel);
    }
}

TEST(MainWindowGeometryTest, TheDividerStopsAMinimumFromEitherSideAndStoresAClampedRatio) {
    // Wide: 280 points from either edge.
    EXPECT_DOUBLE_EQ(dragPosition(10, 1993, 7), 280);
    EXPECT_DOUBLE_EQ(dragPosition(1990, 1993, 7), 1993 - 280);
    EXPECT_DOUBLE_EQ(dragPosition(703.5, 1993, 7), 700);
    // Narrow: half the room, so the divider cannot leave the centre.
    EXPECT_DOUBLE_EQ(dragPosition(10, 400, 7), 200);
    EXPECT_DOUBLE_EQ(dragPosition(390, 400, 7), 200);
    // A drag that ends with the left pane at 90 % stores 0.88; one at 5 % stores 0.12.
    EXPECT_DOUBLE_EQ(storableRatio(2700, 3000), 0.88);
    EXPECT_DOUBLE_EQ(storableRatio(150, 3000), 0.12);
    EXPECT_DOUBLE_EQ(storableRatio(1200, 3000), 0.4);
    EXPECT_DOUBLE_EQ(positionForRatio(0.5, 1000), 500);
    EXPECT_DOUBLE_EQ(positionForRatio(0.12, 1000), 280);
    EXPECT_DOUBLE_EQ(positionForRatio(0.3, 400), 200);
}

TEST(MainWindowGeometryTest, TheDividerBandIsAtLeast18PointsWide) {
    EXPECT_EQ(dividerHitRect(500, 7, 600), (LayoutRect{494.5, 0, 18, 600}));
    EXPECT_EQ(dividerHitRect(500, 20, 600), (LayoutRect{497, 0, 26, 600}));
}

TEST(MainWindowGeometryTest, AWindowMostlyOffScreenIsBroughtBackAndShrunkToFit) {
    const LayoutRect screen{0, 0, 1920, 1080};
    const LayoutRect second{1920, 0, 1280, 1024};
    struct Case {
        LayoutRect frame;
        LayoutRect expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{100, 100, 1400, 860}, {100, 100, 1400, 860}},    // on screen
             {{3000, 100, 1400, 860}, {260, 110, 1400, 860}},   // 200 x 860 on the second screen: 14 %
             {{2900, 100, 1400, 860}, {2900, 100, 1400, 860}},  // 300 x 860: 21 %, left alone
             {{1500, 100, 1000, 500}, {1500, 100, 1000, 500}},  // split over two screens
             {{5000, 5000, 2000, 1200}, {24, 24, 1872, 1032}},  // nowhere, and larger than the screen
         }) {
        SCOPED_TRACE(text(c.frame));
        const LayoutRect result = ensureVisible(c.frame, {screen, second}, screen);
        EXPECT_EQ(result, c.expected) << text(result);
    }
}
