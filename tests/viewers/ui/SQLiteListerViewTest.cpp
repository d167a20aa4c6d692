/*
 * Runs the database lister view on real SQLite files and checks its status line, grid, schema text
 * and buttons. A test builds a file with makeDatabase, asks the view for a read, and calls settle,
 * which pumps events until the view is no longer busy; what the widgets show counts only after
 * that. Where a test changes the picker or the display tabs in code, it then calls tableChanged or
 * updateDisplay itself. The reader's hooks are set through static functions and so outlive a view,
 * which is why the fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>

#include <sqlite3.h>

#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "viewers/ui/SQLiteListerView.h"
#include "viewers/ui/SQLiteListerViewTestAccess.h"
#include "viewers/ui/ViewerUiTesting.h"

namespace skerro {
namespace {

using test::TempTree;

// Opening creates a missing file and keeps an existing one, so a second call with the same path
// adds to the database. The refresh test relies on this to add row 202. A failed ASSERT here
// leaves only this helper, and the calling test goes on.
void makeDatabase(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
    // An EXPECT, so that a failing statement still reaches the close below.
    EXPECT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(connection);
}

// Fills a one-column table t, which must already exist, with the numbers 1 to `count`. The single
// transaction matters for speed: without it SQLite would commit every INSERT on its own. rowsOf(2)
// gives "BEGIN;INSERT INTO t VALUES(1);INSERT INTO t VALUES(2);COMMIT;".
std::string rowsOf(int count) {
    std::string sql = "BEGIN;";
    for (int row = 1; row <= count; ++row) sql += "INSERT INTO t VALUES(" + std::to_string(row) + ");";
    return sql + "COMMIT;";
}

// Searches the view's children by caption, as the test access struct has no accessor for this
// button. Returns null when no caption matches, so the caller asserts on the result before
// clicking.
QPushButton* refreshButton(SQLiteListerView& view) {
    for (QPushButton* button : view.findChildren<QPushButton*>())
        if (button->text() == "Refresh") return button;
    return nullptr;
}

class SQLiteListerViewTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ended the test early. Some hooks capture locals of the test body by
    // reference, so one left in place would reach into a finished test.
    void TearDown() override {
        SQLiteListerReader::setAfterReadHookForTesting(nullptr);
        SQLiteListerReader::setBeforeOpenHookForTesting(nullptr);
        SQLiteListerReader::setProgressHookForTesting(nullptr);
        test::resetUi();
    }
    // Call this after each request whose result is to be read. Its ASSERT ends only this function,
    // so after a timeout the test goes on and its own checks fail as well.
    static void settle(SQLiteListerView& view) {
        ASSERT_TRUE(test::pumpUntil([&] { return !view.isBusy(); }, 20));
    }
    TempTree tree;
};

TEST_F(SQLiteListerViewTest, PagesThroughATableAndBack) {
    // Table b is created first, yet "a" must be the first entry of the picker. The 450 rows make
    // three pages of 200, 200 and 50, so the last one reads 401–450.
    std::string sql = "CREATE TABLE b(x); CREATE TABLE a(n INTEGER, label); BEGIN;";
    for (int row = 1; row <= 450; ++row) sql += "INSERT INTO a VALUES(" + std::to_string(row) + ", 'row');";
    makeDatabase(tree.path("pages.db"), sql + "COMMIT;");
    SQLiteListerView view(tree.path("pages.db"));
    // Nothing has been read before the first reload, so there is no table to pick.
    EXPECT_FALSE(SQLiteListerViewTestAccess::picker(view)->isEnabled());
    view.reload();
    settle(view);
    ASSERT_EQ(SQLiteListerViewTestAccess::picker(view)->count(), 2);
    EXPECT_EQ(SQLiteListerViewTestAccess::picker(view)->currentText(), "a");
    EXPECT_EQ(SQLiteListerViewTestAccess::grid(view)->columnCount(), 2);
    EXPECT_EQ(SQLiteListerViewTestAccess::grid(view)->horizontalHeaderItem(1)->text(), "label");
    EXPECT_EQ(SQLiteListerViewTestAccess::schema(view)->toPlainText(), "CREATE TABLE a(n INTEGER, label)");
    EXPECT_EQ(SQLiteListerViewTestAccess::status(view)->text(), "Rows 1–200 · 2 columns · Offline / read-only");
    EXPECT_FALSE(SQLiteListerViewTestAccess::previousButton(view)->isEnabled());
    EXPECT_TRUE(SQLiteListerViewTestAccess::nextButton(view)->isEnabled());

    view.nextPage();
    settle(view);
    view.nextPage();
    settle(view);
    EXPECT_EQ(SQLiteListerViewTestAccess::status(view)->text(), "Rows 401–450 · 2 columns · Offline / read-only");
    EXPECT_EQ(SQLiteListerViewTestAccess::grid(view)->item(0, 0)->text(), "401");
    EXPECT_FALSE(SQLiteListerViewTestAccess::nextButton(view)->isEnabled());
    EXPECT_TRUE(SQLiteListerViewTestAccess::previousButton(view)->isEnabled());
    // Two steps back with no settle between them: the second is asked for while the first may
    // still be reading, and both must count. The offset goes 400, 200, 0.
    view.previousPage();
    view.previousPage();
    settle(view);
    EXPECT_EQ(view.offset(), 0);
    EXPECT_FALSE(SQLiteListerViewTestAccess::previousButton(view)->isEnabled());

    // Index 1 is table b, which has one column and no rows, hence "Rows 0–0".
    SQLiteListerViewTestAccess::picker(view)->setCurrentIndex(1);
    view.tableChanged();
    settle(view);
    EXPECT_EQ(SQLiteListerViewTestAccess::status(view)->text(), "Rows 0–0 · 1 columns · Offline / read-only");
    SQLiteListerViewTestAccess::display(view)->setCurrentIndex(1);
    view.updateDisplay();
    EXPECT_TRUE(SQLiteListerViewTestAccess::grid(view)->isHidden());
    EXPECT_FALSE(SQLiteListerViewTestAccess::schema(view)->isHidden());
}

TEST_F(SQLiteListerViewTest, SaysWhenThereIsNothingToShowOrTheReadFailed) {
    // The only object is an SQL view, which the lister does not count as an ordinary table.
    makeDatabase(tree.path("views.db"), "CREATE VIEW v AS SELECT 1;");
    SQLiteListerView empty(tree.path("views.db"));
    empty.reload();
    settle(empty);
    EXPECT_EQ(SQLiteListerViewTestAccess::status(empty)->text(), "No ordinary tables found.");
    EXPECT_FALSE(SQLiteListerViewTestAccess::picker(empty)->isEnabled());

    // The blob is 20 × 1024 × 1024 bytes. The connection in makeDatabase accepts it, while the
    // reader must refuse it and pass on SQLite's message.
    makeDatabase(tree.path("blob.db"), "CREATE TABLE t(a); INSERT INTO t VALUES(zeroblob(20971520));");
    SQLiteListerView hostile(tree.path("blob.db"));
    hostile.reload();
    settle(hostile);
    EXPECT_EQ(SQLiteListerViewTestAccess::status(hostile)->text(), "string or blob too big");
    EXPECT_EQ(SQLiteListerViewTestAccess::grid(hostile)->rowCount(), 0);
    EXPECT_EQ(SQLiteListerViewTestAccess::schema(hostile)->toPlainText(), "CREATE TABLE t(a)")
        << "the schema shows although the rows failed";
}

// A FIFO put in the file's place after the check: the view says why at once, and closing it does not
// wait for a reader stuck in open().
TEST_F(SQLiteListerViewTest, AFileSwappedForAFIFOFailsAtOnceAndTheViewCloses) {
    const auto path = tree.path("swapped.db");
    makeDatabase(path, "CREATE TABLE t(a);" + rowsOf(3));
    // The rename puts the FIFO over the database in one step, so the path always names something
    // when the reader opens it.
    SQLiteListerReader::setBeforeOpenHookForTesting([&] {
        const auto fifo = tree.path("fifo");
        if (::mkfifo(fifo.c_str(), 0600) == 0) std::filesystem::rename(fifo, path);
    });
    auto view = std::make_unique<SQLiteListerView>(path);
    view->reload();
    // The result is kept instead of asserted at once, because a stuck reader has to be let go
    // before the test may end.
    const bool ended = test::pumpUntil([&] { return !view->isBusy(); }, 20);
    if (!ended) {
        // Lets a reader waiting in open() for a writer go on, so the test can end.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A non-blocking open for writing fails when nobody has the FIFO open for reading, so
        // there may be nothing to close.
        if (writer >= 0) ::close(writer);
    }
    ASSERT_TRUE(ended) << "the read waited in open()";
    EXPECT_EQ(SQLiteListerViewTestAccess::status(*view)->text().toStdString(),
              "Only regular local files can be opened in the database viewer.");
    // Destroys the view inside the test body, so a close that hangs shows up in this test.
    view.reset();
}

TEST_F(SQLiteListerViewTest, ANewerRequestDropsTheOlderAnswer) {
    makeDatabase(tree.path("two.db"),
                 "CREATE TABLE a(x); INSERT INTO a VALUES('from a');"
                 "CREATE TABLE b(y); INSERT INTO b VALUES('from b');");
    SQLiteListerView view(tree.path("two.db"));
    view.reload();
    settle(view);
    // Asks for table b and then for table a without pumping events in between, so the answer for b
    // is outdated by the time it could be delivered.
    SQLiteListerViewTestAccess::picker(view)->setCurrentIndex(1);
    view.tableChanged();
    SQLiteListerViewTestAccess::picker(view)->setCurrentIndex(0);
    view.tableChanged();
    settle(view);
    // Gives a late answer for b one more chance to arrive; it must not replace the rows of a.
    test::pumpEvents();
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0][0], "from a");
}

TEST_F(SQLiteListerViewTest, RefreshReadsTheFileAgainAfterAnotherProgramChangedIt) {
    const auto path = tree.path("growing.db");
    // One row more than a page holds, so the second page starts with a single row and has two
    // after the insert below.
    makeDatabase(path, "CREATE TABLE t(n INTEGER);" + rowsOf(201));
    SQLiteListerView view(path);
    view.reload();
    settle(view);
    view.nextPage();
    settle(view);
    ASSERT_EQ(SQLiteListerViewTestAccess::status(view)->text().toStdString(),
              "Rows 201–201 · 1 columns · Offline / read-only");

    makeDatabase(path, "INSERT INTO t VALUES(202);");
    QPushButton* refresh = refreshButton(view);
    ASSERT_NE(refresh, nullptr);
    // Clicks the button instead of calling reload, so its connection is tested too.
    refresh->click();
    settle(view);
    EXPECT_EQ(SQLiteListerViewTestAccess::status(view)->text().toStdString(),
              "Rows 1–200 · 1 columns · Offline / read-only")
        << "Refresh returns to the first page of the first table";
    view.nextPage();
    settle(view);
    EXPECT_EQ(SQLiteListerViewTestAccess::status(view)->text().toStdString(),
              "Rows 201–202 · 1 columns · Offline / read-only");
    ASSERT_EQ(view.rows().size(), 2u);
    EXPECT_EQ(view.rows()[1][0], "202");

    // A change while Refresh reads is said as such, with no rows at all.
    SQLiteListerReader::setAfterReadHookForTesting([&] {
        // The first entry is the access time, the second the modification time, set here to a
        // moment long past. The contents stay the same, so the reader has to notice the change
        // from the file's metadata.
        const struct timespec times[2] = {{0, UTIME_NOW}, {1234567, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    });
    refresh->click();
    settle(view);
    SQLiteListerReader::setAfterReadHookForTesting(nullptr);
    EXPECT_EQ(SQLiteListerViewTestAccess::status(view)->text().toStdString(),
              "The database changed while reading. Open a consistent offline copy.");
    EXPECT_EQ(SQLiteListerViewTestAccess::grid(view)->rowCount(), 0);
    EXPECT_TRUE(view.rows().empty());
}

TEST_F(SQLiteListerViewTest, APageThatRunsOutOfTimeSaysSo) {
    const auto path = tree.path("slow.db");
    makeDatabase(path, "CREATE TABLE t(n INTEGER);" + rowsOf(1000));
    SQLiteListerView view(path);
    view.reload();
    settle(view);
    // Set only after the first page has loaded, so that just the next read has its time used up
    // from the start. The rows of the first page must be gone afterwards as well.
    view.setReadTimeLimitForTesting(std::chrono::steady_clock::duration::zero());
    view.nextPage();
    settle(view);
    EXPECT_EQ(SQLiteListerViewTestAccess::status(view)->text().toStdString(),
              "Reading the database took too long and was stopped.");
    EXPECT_EQ(SQLiteListerViewTestAccess::grid(view)->rowCount(), 0);
}

// A read still running is stopped inside SQLite when the view goes or starts another read, so a slow
// file never keeps a core busy for an answer nobody will see.
TEST_F(SQLiteListerViewTest, ClosingOrRefreshingStopsTheReadRunningNow) {
    const auto path = tree.path("held.db");
    makeDatabase(path, "CREATE TABLE t(n INTEGER);" + rowsOf(1000));
    for (const bool closing : {true, false}) {
        SCOPED_TRACE(closing ? "closing" : "refreshing");
        auto view = std::make_unique<SQLiteListerView>(path);
        view->reload();
        settle(*view);
        // Shared with the hook, which may still run on a worker after this pass ends.
        struct Hold {
            // Guards both counters. They tell the test how far the worker has come: `held` becomes
            // 1 once a read is stopped in the hook, `released` becomes 1 once that read has seen
            // its interruption.
            std::mutex mutex;
            std::condition_variable changed;
            int held = 0;
            int released = 0;
        };
        auto hold = std::make_shared<Hold>();
        SQLiteListerReader::setProgressHookForTesting([hold](const SQLiteListerReader::Interruption* read) {
            std::unique_lock lock(hold->mutex);
            // Only the first call is held. Later ones, such as those of the read that reload
            // starts, pass straight through.
            if (hold->held > 0) return;
            ++hold->held;
            hold->changed.notify_all();
            // Waiting gives up the mutex, so the test can take it meanwhile. If the interruption
            // never comes, the wait ends after 60 seconds with `released` still 0, and the check
            // below fails.
            if (hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return read && read->interrupted(); }))
                ++hold->released;
            hold->changed.notify_all();
        });
        view->nextPage();
        {
            // Goes on only when the worker is inside the hook, so that the close or refresh is
            // sure to meet a running read.
            std::unique_lock lock(hold->mutex);
            ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold->held > 0; }));
        }
        if (closing)
            view.reset();
        else
            view->reload();
        { std::lock_guard lock(hold->mutex); }
        // Interrupting a read does not signal this condition variable, so the test does. Taking
        // the mutex just before closes a gap: the worker is then either asleep and gets woken, or
        // has yet to check and will see the interruption. Otherwise the signal could fall between
        // its check and its sleep and be lost.
        hold->changed.notify_all();
        {
            std::unique_lock lock(hold->mutex);
            EXPECT_TRUE(hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold->released > 0; }))
                << "the held read was not interrupted";
        }
        SQLiteListerReader::setProgressHookForTesting(nullptr);
        // After closing there is no view left to look at. After refreshing, the new read must
        // finish normally despite the interrupted one.
        if (!closing) {
            settle(*view);
            EXPECT_EQ(SQLiteListerViewTestAccess::status(*view)->text().toStdString(),
                      "Rows 1–200 · 1 columns · Offline / read-only");
        }
    }
}

}  // namespace
}  // namespace skerro
