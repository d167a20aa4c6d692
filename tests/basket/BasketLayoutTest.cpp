// The sidebar column's stacking and the grip's rules as numbers.
#include "basket/BasketLayout.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace skerro {
namespace {

using BasketLayout::Rect;

// Each row checks one clamp. Expanded, the basket gets the stored height, capped at the column
// less 125 and raised to at least 54, and the tree gets what is left after the 8 of the grip. At
// 400 that is min(300, 275) = 275, and 400 - 8 - 275 = 117 for the tree. At 100 the cap would be
// -25, so the floor of 54 wins. Collapsed, the basket takes 46 or the whole column if that is
// shorter.
TEST(BasketLayoutTest, StacksTreeGripAndBasket) {
    struct Case {
        const char* name;
        double height;
        bool expanded;
        double expandedHeight;
        double tree, grip, basket;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"400 high: capped at H - 125", 400, true, 300, 117, 8, 275},
             {"tall column: the stored height", 1000, true, 300, 692, 8, 300},
             {"tiny column: at least 54", 100, true, 300, 38, 8, 54},
             {"smaller than the basket: the tree gets nothing", 50, true, 300, 0, 8, 54},
             {"collapsed: 46, no grip", 400, false, 300, 354, 0, 46},
             {"collapsed in a short column", 30, false, 300, 0, 0, 30},
             {"negative height is none", -5, false, 300, 0, 0, 0},
         }) {
        const BasketLayout::Stack stack = BasketLayout::stack(200, c.height, c.expanded, c.expandedHeight);
        EXPECT_EQ(stack.tree, (Rect{0, 0, 200, c.tree})) << c.name;
        EXPECT_EQ(stack.grip, (Rect{0, c.tree, 200, c.grip})) << c.name;
        // The basket is inset by 4 on both sides, so a column of 200 leaves 192, while tree and
        // grip span the full width.
        EXPECT_EQ(stack.basket, (Rect{4, c.tree + c.grip, 192, c.basket})) << c.name;
        EXPECT_EQ(stack.gripHidden, !c.expanded) << c.name;
    }
}

// The floor of 190 is applied after the upper bound. In a column of 250 the bound is 250 - 130 =
// 120, which is below the floor, so 190 comes out.
TEST(BasketLayoutTest, DragsBetweenTheFloorAndTheColumn) {
    struct Case {
        const char* name;
        double height, upwards, column, result;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"up by 50", 300, 50, 1000, 350},
             {"down by 50", 300, -50, 1000, 250},
             {"down below the floor", 200, -100, 1000, 190},
             {"up past the column less 130", 800, 100, 1000, 870},
             {"small column keeps the floor", 300, 100, 250, 190},
         }) {
        EXPECT_EQ(BasketLayout::draggedHeight(c.height, c.upwards, c.column), c.result) << c.name;
    }
}

TEST(BasketLayoutTest, IgnoresStoredValuesOfOtherTypes) {
    EXPECT_EQ(BasketLayout::storedHeight(nlohmann::json(420.5)), 420.5);
    EXPECT_EQ(BasketLayout::storedHeight(nlohmann::json(250)), 250);
    EXPECT_EQ(BasketLayout::storedHeight(nlohmann::json("420")), 300);
    EXPECT_EQ(BasketLayout::storedHeight(nlohmann::json(true)), 300);
    EXPECT_EQ(BasketLayout::storedHeight(std::nullopt), 300);
    EXPECT_FALSE(BasketLayout::storedExpanded(nlohmann::json(false)));
    // Only a real boolean counts: the number 0 and the text "false" both leave the basket
    // expanded.
    EXPECT_TRUE(BasketLayout::storedExpanded(nlohmann::json(0)));
    EXPECT_TRUE(BasketLayout::storedExpanded(nlohmann::json("false")));
    EXPECT_TRUE(BasketLayout::storedExpanded(std::nullopt));
}

}  // namespace
}  // namespace skerro
