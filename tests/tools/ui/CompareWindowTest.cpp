/*
 * Drives a compare window over temporary files and reads back what its user would notice: summary
 * text, table rows, selection, title and beeps. Comparisons end asynchronously, so a test runs the
 * event loop until the window is no longer comparing before it reads a result. The closing test
 * skips that wait on purpose. Beeps are counted outside the window, so each check is relative to a
 * count taken earlier in the same test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include "platform/Feedback.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "tools/ui/CompareWindowController.h"
#include "tools/ui/CompareWindowControllerTestAccess.h"

using namespace skerro;
using namespace skerro::test;

namespace {

class CompareWindowTest : public ::testing::Test {
protected:
    TempTree tree;

    void SetUp() override {
        resetUi();
        Feedback::setBeepHandler({});
    }
    void TearDown() override { resetUi(); }

    // Waits for the first result before returning, so callers start from a finished comparison.
    // The fixed file names are what the window title is checked against.
    std::shared_ptr<CompareWindowController> open(const std::string& left, const std::string& right) {
        auto window =
            std::make_shared<CompareWindowController>(tree.file("left.txt", left), tree.file("right.txt", right));
        window->present();
        window->compare();
        settle(*window);
        return window;
    }
    // Kept apart from open because ASSERT_TRUE needs a function returning void. A time-out after
    // 20 seconds leaves only this function: the failure is recorded, but the calling test goes on.
    static void settle(const CompareWindowController& window) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isComparing(); }, 20000));
    }
    static int selectedRow(const CompareWindowController& window) {
        const QModelIndexList rows = CompareWindowControllerTestAccess::table(window)->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
};

TEST_F(CompareWindowTest, IdenticalFilesSayItAndBeepForWantOfADifference) {
    // Taken before open, because the beep expected below comes from the comparison itself when it
    // finds no row to select.
    const std::uint64_t beeps = Feedback::beepCount();
    auto window = open("a\nb\n", "a\nb\n");
    EXPECT_EQ(CompareWindowControllerTestAccess::summaryLabel(*window)->text().toStdString(),
              "The files are identical.");
    EXPECT_EQ(CompareWindowControllerTestAccess::table(*window)->model()->rowCount(), 2);
    EXPECT_EQ(Feedback::beepCount(), beeps + 1);
    EXPECT_EQ(window->window()->windowTitle().toStdString(), "Compare – left.txt ↔ right.txt");
}

TEST_F(CompareWindowTest, StepsLandOnBlockStartsForwardsAndRowByRowBackwards) {
    // Rows: equal, changed, changed, equal, removed, equal.
    auto window = open("s\nA\nB\nm\nGONE\ne\n", "s\nx\ny\nm\ne\n");
    ASSERT_EQ(window->rows().size(), 6u);
    // Counts rows, not blocks: rows 1 and 2 are changed and row 4 is removed, which makes 3 lines
    // in two blocks.
    EXPECT_EQ(CompareWindowControllerTestAccess::summaryLabel(*window)->text().toStdString(), "3 different lines.");
    EXPECT_EQ(selectedRow(*window), 1) << "the comparison selects the first difference";
    EXPECT_EQ(CompareWindowControllerTestAccess::table(*window)->model()->index(1, 1).data().toString().toStdString(),
              "A");
    // Column 1 shows the left text and column 2 the right, so the removed row 4 has an empty right
    // cell.
    EXPECT_EQ(CompareWindowControllerTestAccess::table(*window)->model()->index(4, 2).data().toString().toStdString(),
              "");

    const std::uint64_t beeps = Feedback::beepCount();
    // From row 1 the step passes row 2, which belongs to the same block, and lands on row 4.
    window->nextDifference();
    EXPECT_EQ(selectedRow(*window), 4);
    window->nextDifference();
    EXPECT_EQ(selectedRow(*window), 4) << "no block further down";
    EXPECT_EQ(Feedback::beepCount(), beeps + 1);
    window->previousDifference();
    EXPECT_EQ(selectedRow(*window), 2) << "backwards goes row by row inside a block";
    window->previousDifference();
    EXPECT_EQ(selectedRow(*window), 1);
    CompareWindowControllerTestAccess::table(*window)->clearSelection();
    window->previousDifference();
    EXPECT_EQ(Feedback::beepCount(), beeps + 2) << "no selection: nothing above";
    CompareWindowControllerTestAccess::table(*window)->selectRow(5);
    window->nextDifference();
    EXPECT_EQ(Feedback::beepCount(), beeps + 3) << "the last row selected";
}

// The lines differ only in case, so ignoring whitespace alone would still give 2 different lines.
// A stale first result would therefore show in the summary.
TEST_F(CompareWindowTest, TogglingAnOptionComparesAgainAndShowsOnlyTheLatestResult) {
    auto window = open("Hello\nWorld\n", "hello\nWORLD\n");
    EXPECT_EQ(CompareWindowControllerTestAccess::summaryLabel(*window)->text().toStdString(), "2 different lines.");
    // Two starts in a row: the first is cancelled, and only the second may reach the window.
    CompareWindowControllerTestAccess::ignoreSpaceBox(*window)->setChecked(true);
    CompareWindowControllerTestAccess::ignoreCaseBox(*window)->setChecked(true);
    // Read before any events are processed: the toggle must set this text at once.
    EXPECT_EQ(CompareWindowControllerTestAccess::summaryLabel(*window)->text().toStdString(), "Comparing…");
    settle(*window);
    EXPECT_EQ(CompareWindowControllerTestAccess::summaryLabel(*window)->text().toStdString(),
              "The files are identical.");
    EXPECT_EQ(window->rows().size(), 2u);
    QTest::qWait(50);  // a late result of the first start would land now
    EXPECT_EQ(CompareWindowControllerTestAccess::summaryLabel(*window)->text().toStdString(),
              "The files are identical.");
}

TEST_F(CompareWindowTest, ClosingDuringAComparisonDropsItsResult) {
    std::string left, right;
    for (int line = 0; line < 20000; ++line) {
        left += std::to_string(line) + "\n";
        right += std::to_string(line * 7) + "\n";
    }
    // Built by hand because open would wait for the result. The long, mostly different texts give
    // the comparison enough work to be under way when the window closes.
    auto window = std::make_shared<CompareWindowController>(tree.file("l", left), tree.file("r", right));
    window->present();
    window->compare();
    window->window()->close();
    EXPECT_FALSE(window->isComparing());
    // Gives a late result time to arrive; the empty rows and the unchanged summary then show that
    // it was dropped.
    QTest::qWait(100);
    pumpEvents();
    EXPECT_TRUE(window->rows().empty());
    EXPECT_EQ(CompareWindowControllerTestAccess::summaryLabel(*window)->text().toStdString(), "Comparing…");
}

TEST_F(CompareWindowTest, ANonTextFileGetsTheByteVerdictAndAnEmptyTable) {
    // The explicit length 5 keeps the bytes after the NUL; without it both strings would be "ab".
    // Counting from 0, d and x stand at offset 4.
    auto window = open(std::string("ab\0cd", 5), std::string("ab\0cx", 5));
    EXPECT_EQ(CompareWindowControllerTestAccess::summaryLabel(*window)->text().toStdString(),
              "First difference at offset 4 (0x4).");
    EXPECT_EQ(CompareWindowControllerTestAccess::table(*window)->model()->rowCount(), 0);
}

}  // namespace
