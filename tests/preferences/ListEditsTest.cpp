/*
 * Exercises the helpers that move and remove list entries by position. Each edits the list in
 * place and returns whether it changed, so positions outside the list give false and leave it
 * alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preferences/ListEdits.h"

using namespace skerro;

TEST(ListEditsTest, MovesCountTheDestinationBeforeTheMove) {
    using List = std::vector<std::string>;
    struct Case {
        std::set<std::size_t> sources;
        std::size_t destination;
        List expected;
        bool changed;
    };
    // Moving rows 0 and 2 to 4 shows the counting: "-" and "viewFull" remain, two of the moved
    // rows stood before position 4, so they go in at 4 - 2 = 2, in their old order.
    const List start = {"refresh", "-", "viewBrief", "viewFull"};
    for (const Case& c : std::initializer_list<Case>{
             {{0}, 2, {"-", "refresh", "viewBrief", "viewFull"}, true},  // first row below the second
             {{3}, 0, {"viewFull", "refresh", "-", "viewBrief"}, true},  // last row to the top
             {{0}, 4, {"-", "viewBrief", "viewFull", "refresh"}, true},  // to the end
             {{0, 2}, 4, {"-", "viewFull", "refresh", "viewBrief"}, true},
             {{1}, 1, start, false},  // onto itself
             {{1}, 2, start, false},  // just below itself
             {{9}, 0, start, false},  // outside the list
         }) {
        List list = start;
        EXPECT_EQ(ListEdits::move(list, c.sources, c.destination), c.changed) << c.destination;
        EXPECT_EQ(list, c.expected) << "to " << c.destination;
    }
}

TEST(ListEditsTest, RemovalsOutsideTheListChangeNothing) {
    std::vector<int> list;
    EXPECT_FALSE(ListEdits::removeLast(list));
    EXPECT_FALSE(ListEdits::removeAt(list, 0));
    list = {1, 2, 3};
    EXPECT_FALSE(ListEdits::removeAt(list, 3));
    EXPECT_TRUE(ListEdits::removeAt(list, 0));
    EXPECT_EQ(list, (std::vector<int>{2, 3}));
    EXPECT_TRUE(ListEdits::removeLast(list));
    EXPECT_EQ(list, (std::vector<int>{2}));
}

TEST(ListEditsTest, RemovesTheChosenPositionsAndKeepsTheOrder) {
    std::vector<int> list = {1, 2, 3, 4};
    EXPECT_FALSE(ListEdits::removeAll(list, {}));
    EXPECT_FALSE(ListEdits::removeAll(list, {4, 9}));
    EXPECT_EQ(list, (std::vector<int>{1, 2, 3, 4}));
    // Positions refer to the list before any removal: 0 and 2 name the values 1 and 3. The 7 is
    // skipped without spoiling the rest.
    EXPECT_TRUE(ListEdits::removeAll(list, {0, 2, 7}));
    EXPECT_EQ(list, (std::vector<int>{2, 4}));
}
