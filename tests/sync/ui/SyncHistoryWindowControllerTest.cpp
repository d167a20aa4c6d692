/*
 * Drives the sync history window through its table, its alert and its two exports. Runs are saved
 * to the shared storage first, because the window loads them while it is being constructed. A
 * DialogScript answers modal dialogs from a timer, so each answer has to be queued before the call
 * that opens its dialog. The storage folder is deleted before each test.
 */
#include "sync/ui/SyncHistoryWindowController.h"

#include <QTableWidget>

#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "sync/SyncStore.h"
#include "sync/ui/SyncHistoryWindowControllerTestAccess.h"
#include "sync/ui/SyncUiTesting.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::DialogScript;
using test::TempTree;

SyncRunRecord run(const std::string& profile, const std::string& state, double started) {
    SyncRunRecord record;
    record.id = Uuid::random();
    record.profile = profile;
    record.left = "/l";
    record.right = "/r";
    record.mode = "mirror";
    record.started = dateFromSecondsSince1970(started);
    record.state = state;
    record.plannedCopies = 2;
    return record;
}

class SyncHistoryWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        std::error_code ignored;
        fs::remove_all(SyncEngine::syncFolder(), ignored);
    }
    void TearDown() override { test::resetUi(); }
    TempTree tree;
};

TEST_F(SyncHistoryWindowControllerTest, NoRunsYetShowsNoAlertAndExportsEmptyLists) {
    DialogScript dialogs;
    auto window = std::make_shared<SyncHistoryWindowController>();
    window->present();
    EXPECT_EQ(SyncHistoryWindowControllerTestAccess::table(*window)->rowCount(), 0);
    EXPECT_EQ(SyncHistoryWindowControllerTestAccess::table(*window)->columnCount(), 8);
    dialogs.choose(tree.path("h.json"));
    window->exportJSON();
    dialogs.choose(tree.path("h.csv"));
    window->exportCSV();
    // Cancelling the panel leaves the h.csv written just before untouched.
    dialogs.choose(std::nullopt);
    window->exportCSV();
    // With no runs the JSON is an empty list and the CSV is its header line alone, without a line
    // feed at the end.
    EXPECT_EQ(test::readFile(tree.path("h.json")), "[]");
    EXPECT_EQ(test::readFile(tree.path("h.csv")),
              "id,date,profile,left,right,mode,state,plannedCopies,plannedDeletions,processed,skipped,errors");
    EXPECT_EQ(dialogs.unexpected, 0);
}

TEST_F(SyncHistoryWindowControllerTest, ADamagedFileIsNamedWhileTheOthersList) {
    SyncEngine::prepareStorage();
    SyncEngine::saveRunRecord(run("Older", "completed", 1700000000));
    SyncEngine::saveRunRecord(run("=Newer", "running", 1800000000));
    test::writeFile(SyncEngine::runsFolder() / "broken.json", "{");
    DialogScript dialogs;
    dialogs.press("OK");
    // The alert appears inside the constructor, so the press had to be queued above; otherwise it
    // would count as an unexpected dialog.
    auto window = std::make_shared<SyncHistoryWindowController>();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    // Said in the program's words with the file's name, never in the JSON parser's.
    EXPECT_EQ(dialogs.boxes[0],
              "Some of the sync history could not be read.|“broken.json” could not be read and is shown as damaged.");
    ASSERT_EQ(SyncHistoryWindowControllerTestAccess::table(*window)->rowCount(), 3);
    // Readable runs come first, newest at the top, and the damaged file follows with its name in
    // the profile column.
    EXPECT_EQ(SyncHistoryWindowControllerTestAccess::table(*window)->item(2, 1)->text(), "broken.json");
    EXPECT_EQ(SyncHistoryWindowControllerTestAccess::table(*window)->item(2, 2)->text(), "Damaged");
    EXPECT_EQ(SyncHistoryWindowControllerTestAccess::table(*window)->item(0, 1)->text(), "=Newer");
    // The stored state "running" alone cannot tell a live run from one that was cut off, so the
    // table names both.
    EXPECT_EQ(SyncHistoryWindowControllerTestAccess::table(*window)->item(0, 2)->text(), "Interrupted or running");
    EXPECT_EQ(SyncHistoryWindowControllerTestAccess::table(*window)->item(1, 2)->text(), "Completed");
    EXPECT_EQ(SyncHistoryWindowControllerTestAccess::table(*window)->item(0, 3)->text(), "2");
    EXPECT_FALSE(SyncHistoryWindowControllerTestAccess::table(*window)->isSortingEnabled());

    dialogs.choose(tree.path("h.csv"));
    window->exportCSV();
    const std::string csv = test::readFile(tree.path("h.csv"));
    // The apostrophe before "=Newer" stops a spreadsheet from reading the name as a formula. The
    // state is exported as stored, not in the wording of the table.
    EXPECT_NE(csv.find(",\"'=Newer\",\"/l\",\"/r\",\"mirror\",\"running\","), std::string::npos) << csv;
    EXPECT_NE(csv.back(), '\n');
}

}  // namespace
}  // namespace skerro
