/*
 * Drives the duplicates window over a temporary tree with three equal files of 1000 bytes, two of
 * 500 and two empty ones. A test sets the minimum size, starts a search by Return or toggle, and
 * waits on the main queue until it ends. It then compares the groups, the table rows and what
 * reached the recording host. Results arrive only while the main queue runs, so nothing about a
 * finished search may be checked before waitForEnd returns.
 */
#include "search/ui/DuplicatesWindowController.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "search/ui/DuplicatesWindowControllerTestAccess.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Stands in for the main window. A new result list replaces the one before it, while revealed
// files add up, so a test can tell that no reveal happened at all.
class RecordingHost final : public DuplicatesWindowHost {
public:
    void showResultList(std::vector<FileItem> items, const std::string& title) override {
        shownTitle = title;
        shown.clear();
        for (const FileItem& item : items) shown.push_back(item.url);
    }
    void revealInActivePanel(const fs::path& file) override { revealed.push_back(file); }

    std::string shownTitle;
    std::vector<fs::path> shown;
    std::vector<fs::path> revealed;
};

class DuplicatesWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        tree.file("a/one", std::string(1000, 'x'));
        tree.file("b/one", std::string(1000, 'x'));
        tree.file("c/one", std::string(1000, 'x'));
        tree.file("half-1", std::string(500, 'y'));
        tree.file("half-2", std::string(500, 'y'));
        tree.file("empty-1");
        tree.file("empty-2");
        window = std::make_shared<DuplicatesWindowController>(tree.root(), host);
        window->present();
    }
    void TearDown() override {
        window.reset();
        test::resetUi();
    }
    // Until the search reports its end on the main queue.
    bool waitForEnd() {
        // The condition also pumps Qt's events, so key presses, repaints and queued signals go on
        // while the main queue is being run. The result is false if the search is still running at
        // the limit, which is why callers assert it.
        return Dispatch::main().runUntil(
            [&] {
                QCoreApplication::processEvents();
                return !window->isSearching();
            },
            20);
    }
    void pressReturn() {
        QTest::keyClick(DuplicatesWindowControllerTestAccess::minimumSizeField(*window), Qt::Key_Return);
    }
    // Enough files of one size that a search is still reading when the next key comes.
    void addSlowWork() {
        // Each file has 8006 bytes, since 100000 to 102999 all have six digits, and the files
        // differ only in those last digits. Size cannot tell them apart, so their contents must be
        // read, yet they add no group to the result.
        for (int i = 0; i < 3000; ++i)
            tree.file("slow/" + std::to_string(i), std::string(8000, 'a') + std::to_string(100000 + i));
    }

    TempTree tree;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<DuplicatesWindowController> window;
};

TEST_F(DuplicatesWindowControllerTest, ReturnSearchesAndListsGroupRowsBeforeTheirFiles) {
    EXPECT_EQ(DuplicatesWindowControllerTestAccess::rootField(*window)->text().toStdString(), tree.root().string());
    EXPECT_EQ(DuplicatesWindowControllerTestAccess::minimumSizeField(*window)->text(), "1 KB");
    DuplicatesWindowControllerTestAccess::minimumSizeField(*window)->setText("100");
    pressReturn();
    EXPECT_EQ(DuplicatesWindowControllerTestAccess::startButton(*window)->text(), "Stop");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(DuplicatesWindowControllerTestAccess::startButton(*window)->text(), "Start");
    ASSERT_EQ(window->groups().size(), 2u);
    EXPECT_TRUE(DuplicatesWindowControllerTestAccess::statusLabel(*window)->text().startsWith("2 groups, "))
        << DuplicatesWindowControllerTestAccess::statusLabel(*window)->text().toStdString();
    // Each group takes one row for itself and one for each file: 1 + 3 for the large files and 1 +
    // 2 for the half-size ones make 7. The empty files stay below the minimum of 100 bytes.
    ASSERT_EQ(DuplicatesWindowControllerTestAccess::table(*window)->rowCount(), 7);
    const std::vector<bool> groupRows{true, false, false, false, true, false, false};
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(!window->rows()[static_cast<std::size_t>(row)].file, groupRows[static_cast<std::size_t>(row)]) << row;
    auto* groupLabel = qobject_cast<QLabel*>(DuplicatesWindowControllerTestAccess::table(*window)->cellWidget(0, 0));
    ASSERT_NE(groupLabel, nullptr);
    const std::string hash12 = window->groups()[0].hash.substr(0, 12);
    EXPECT_TRUE(groupLabel->text().startsWith("3 identical files · ")) << groupLabel->text().toStdString();
    EXPECT_TRUE(groupLabel->text().endsWith(QString::fromStdString("SHA-256 " + hash12 + "…")));
    auto* fileLabel = qobject_cast<QLabel*>(DuplicatesWindowControllerTestAccess::table(*window)->cellWidget(1, 0));
    ASSERT_NE(fileLabel, nullptr);
    EXPECT_EQ(fileLabel->text().toStdString(), tree.path("a/one").string());

    // A screen reader reads the same texts from the table's cells.
    QAccessibleInterface* table =
        QAccessible::queryAccessibleInterface(DuplicatesWindowControllerTestAccess::table(*window));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    const auto cellName = [&](int row, int column) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column);
        return cell ? cell->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(cellName(0, 0), groupLabel->text());
    EXPECT_EQ(cellName(1, 0), fileLabel->text());
    EXPECT_EQ(cellName(1, 1),
              qobject_cast<QLabel*>(DuplicatesWindowControllerTestAccess::table(*window)->cellWidget(1, 1))->text());
    // Two empty texts would also have passed the comparison above, because cellName gives an empty
    // string for a cell it cannot find.
    EXPECT_FALSE(cellName(1, 1).isEmpty());
}

TEST_F(DuplicatesWindowControllerTest, AnUnreadableMinimumSearchesFromOneByte) {
    for (const char* minimum : {"abc", "", "0"}) {
        SCOPED_TRACE(minimum);
        DuplicatesWindowControllerTestAccess::minimumSizeField(*window)->setText(minimum);
        window->toggle();
        ASSERT_TRUE(waitForEnd());
        // A minimum of 0 lets the two empty files form a third group. Text that gives no number
        // counts as 1 byte, which leaves only the groups of 1000 and 500 bytes.
        EXPECT_EQ(window->groups().size(), std::string(minimum) == "0" ? 3u : 2u);
    }
}

TEST_F(DuplicatesWindowControllerTest, ReturnAgainStopsAndKeepsTheGroupsShownBefore) {
    window->toggle();
    ASSERT_TRUE(waitForEnd());
    // The field still holds its default of 1 KB, which means 1000 bytes here: the large files just
    // reach it and the 500-byte pair does not.
    ASSERT_EQ(window->groups().size(), 1u);
    addSlowWork();
    pressReturn();
    // The first Return starts the second search and this one stops it. The events are sent
    // directly, with no wait between them, so the search has no time to finish.
    pressReturn();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(DuplicatesWindowControllerTestAccess::statusLabel(*window)->text(), "Stopped");
    EXPECT_EQ(window->groups().size(), 1u);
    EXPECT_EQ(DuplicatesWindowControllerTestAccess::table(*window)->rowCount(), 4);
}

TEST_F(DuplicatesWindowControllerTest, FeedsThePanelLeavingOutFirstsAndVanishedFiles) {
    window->feedCopies();
    EXPECT_TRUE(host->shownTitle.empty()) << "no groups: nothing to show";
    DuplicatesWindowControllerTestAccess::minimumSizeField(*window)->setText("1 B");
    window->toggle();
    ASSERT_TRUE(waitForEnd());

    QTest::mouseClick(DuplicatesWindowControllerTestAccess::feedCopiesButton(*window), Qt::LeftButton);
    EXPECT_EQ(host->shownTitle, "Duplicate copies");
    // The first file of each group, a/one and half-1, counts as the one to keep and is left out of
    // the copies.
    EXPECT_EQ(host->shown, (std::vector<fs::path>{tree.path("b/one"), tree.path("c/one"), tree.path("half-2")}));

    // The file goes after the search, so the group still lists it. Whether it exists has to be
    // looked at when the panel is fed.
    fs::remove(tree.path("b/one"));
    QTest::mouseClick(DuplicatesWindowControllerTestAccess::feedAllButton(*window), Qt::LeftButton);
    EXPECT_EQ(host->shownTitle, "Duplicates");
    EXPECT_EQ(host->shown, (std::vector<fs::path>{tree.path("a/one"), tree.path("c/one"), tree.path("half-1"),
                                                  tree.path("half-2")}));
}

TEST_F(DuplicatesWindowControllerTest, RevealsFileRowsOnlyAndNothingWithoutTheMainWindow) {
    window->toggle();
    ASSERT_TRUE(waitForEnd());
    // Row 0 is the group's own row, and 99 and -1 lie outside the table. Row 2 below is the
    // group's second file, because the files start at row 1.
    window->reveal(0);
    window->reveal(99);
    window->reveal(-1);
    EXPECT_TRUE(host->revealed.empty());
    window->reveal(2);
    EXPECT_EQ(host->revealed, (std::vector<fs::path>{tree.path("b/one")}));

    host.reset();
    window->reveal(1);
    window->feedAll();  // the host is gone: nothing happens, nothing crashes
}

TEST_F(DuplicatesWindowControllerTest, ClosingTheWindowStopsTheSearch) {
    addSlowWork();
    window->toggle();
    ASSERT_TRUE(window->isSearching());
    window->window()->close();
    EXPECT_TRUE(ToolWindowController::openWindows().empty());
    // The weak pointer is taken before the fixture lets go. That it expires shows that neither the
    // list of open windows nor the stopped search still holds the controller.
    std::weak_ptr<DuplicatesWindowController> weak = window;
    window.reset();
    // The stopped search finds no window and changes nothing.
    Dispatch::main().runFor(0.5);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace skerro
