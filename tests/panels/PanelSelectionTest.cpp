// The cursor and marks of a panel on their own, without a listing or a window.
#include <gtest/gtest.h>

#include "panels/PanelSelection.h"

namespace skerro {
namespace {

// Lists the marked rows in ascending order, so they can be compared with a plain list.
std::vector<int> markedRows(const PanelSelection& selection) {
    std::vector<int> rows;
    for (int row = 0; row < selection.rowCount(); ++row)
        if (selection.isMarked(row)) rows.push_back(row);
    return rows;
}

TEST(PanelSelectionTest, TheCursorStaysOnARowAndReportsTheRowItLeft) {
    PanelSelection selection;
    EXPECT_EQ(selection.moveCursor(3), std::nullopt) << "no rows, no cursor";
    EXPECT_EQ(selection.cursor(), -1);

    // The list holds one mark flag for each row and so also sets the row count; the second value
    // is the wanted cursor row.
    selection.reset({0, 0, 0, 0, 0}, 9);
    EXPECT_EQ(selection.cursor(), 4) << "a remembered row past the end lands on the last";
    struct Case {
        int to;
        std::optional<int> left;
        int cursor;
    };
    // The cases build on each other, starting from row 4: to 1 leaves 4, to 1 again leaves
    // nothing, -7 is held at 0 and leaves 1, 99 is held at 4 and leaves 0.
    for (const Case& c : {Case{1, 4, 1}, Case{1, std::nullopt, 1}, Case{-7, 1, 0}, Case{99, 0, 4}}) {
        EXPECT_EQ(selection.moveCursor(c.to), c.left) << c.to;
        EXPECT_EQ(selection.cursor(), c.cursor) << c.to;
    }
    selection.clear();
    EXPECT_EQ(selection.cursor(), -1);
    EXPECT_EQ(selection.rowCount(), 0);
}

TEST(PanelSelectionTest, MarksCountAndReportTheRowsThatChanged) {
    PanelSelection selection;
    // Rows 1 and 3 start marked, so toggling row 2 gives 1, 2, 3.
    selection.reset({0, 1, 0, 1, 0}, 0);
    EXPECT_EQ(selection.markedCount(), 2);
    EXPECT_TRUE(selection.toggle(2));
    EXPECT_FALSE(selection.toggle(5)) << "out of range";
    EXPECT_FALSE(selection.toggle(-1));
    EXPECT_EQ(markedRows(selection), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(selection.markedCount(), 3);

    // Rows this function accepts are passed over by setWhere, so inverting does not mark row 0.
    const auto parentIsRowZero = [](std::size_t row) { return row == 0; };
    struct Case {
        const char* label;
        std::function<bool(std::size_t, bool)> marked;
        std::optional<PanelSelection::RowRange> changed;
        std::vector<int> rows;
    };
    // Each case starts from the marks the one before left. Marking all changes row 4 alone, since
    // 1 to 3 are marked already, hence the range 4 to 4. Both ends of a range are included, and no
    // change gives no range.
    const std::vector<Case> cases{
        {"all, never the parent", [](std::size_t, bool) { return true; }, PanelSelection::RowRange{4, 4}, {1, 2, 3, 4}},
        {"the same again", [](std::size_t, bool) { return true; }, std::nullopt, {1, 2, 3, 4}},
        {"invert", [](std::size_t, bool now) { return !now; }, PanelSelection::RowRange{1, 4}, {}},
        {"a range",
         [](std::size_t row, bool now) { return now || (row >= 2 && row <= 3); },
         PanelSelection::RowRange{2, 3},
         {2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selection.setWhere(parentIsRowZero, c.marked), c.changed) << c.label;
        EXPECT_EQ(markedRows(selection), c.rows) << c.label;
        EXPECT_EQ(selection.markedCount(), static_cast<int>(c.rows.size())) << c.label;
    }
}

}  // namespace
}  // namespace skerro
