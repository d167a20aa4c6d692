/*
 * Checks how SQLiteListerReader lists the tables of a database file and reads pages of rows, also
 * when the file is damaged, hostile or changed during the read. Each test writes its files with a
 * separate sqlite3 connection, closes it, and then calls the reader's static functions with a
 * path. Refusals are mostly compared as text, which failureOf takes from the thrown error. Hooks
 * let a test act at a set point of a read, such as just before the open or while SQLite is
 * working. They are static and outlive a test, so the fixture clears them after each one.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "core/DuvaneError.h"
#include "support/TempTree.h"
#include "viewers/SQLiteListerReader.h"

using namespace skerro;
using skerro::test::TempTree;
using Reader = SQLiteListerReader;

namespace {

// Makes a database with the test's own writable connection.
void makeDatabase(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* connection = nullptr;
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
    char* error = nullptr;
    // Runs all statements in the text in order and stops at the first that fails.
    const int result = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << " in " << sql.substr(0, 200);
    // SQLite allocated the message, so SQLite has to free it. Null is allowed here.
    sqlite3_free(error);
    // Closed before the reader comes in, so the test holds no connection of its own to the file
    // during a read.
    sqlite3_close(connection);
}

// The message of the DuvaneError `body` throws; "" when it throws nothing.
template <typename Body>
std::string failureOf(Body body) {
    // Other exceptions get the prefix "other: ", which lets a test tell the reader's own errors
    // from those of the system or the standard library.
    try {
        body();
    } catch (const DuvaneError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "";
}

// Row n holds the number n, so a value tells its own position. One transaction around the inserts
// spares a commit for each row. A count of 0 gives an empty transaction, which is valid.
std::string rowsOf(int count) {
    std::string sql = "BEGIN;";
    for (int row = 1; row <= count; ++row) sql += "INSERT INTO t VALUES(" + std::to_string(row) + ");";
    return sql + "COMMIT;";
}

class SQLiteListerReaderTest : public ::testing::Test {
protected:
    // The hooks capture local variables of a test by reference. One left in place would be called
    // in a later test, after those variables are gone.
    void TearDown() override {
        Reader::setAfterReadHookForTesting(nullptr);
        Reader::setBeforeOpenHookForTesting(nullptr);
        Reader::setProgressHookForTesting(nullptr);
    }
    TempTree tree;
};

}  // namespace

TEST_F(SQLiteListerReaderTest, ListsOrdinaryTablesByNameWithTheirStatements) {
    const auto path = tree.path("db.sqlite");
    // AUTOINCREMENT makes SQLite add sqlite_sequence, and the rtree adds r_node, r_parent and
    // r_rowid. That is where the expected names not written here come from.
    makeDatabase(path,
                 "CREATE TABLE zeta(a);"
                 "CREATE TABLE \"Alpha\"(id INTEGER PRIMARY KEY AUTOINCREMENT, b);"
                 "INSERT INTO Alpha(b) VALUES(1);"
                 "CREATE VIEW v AS SELECT 1;"
                 "CREATE INDEX i ON zeta(a);"
                 "CREATE TRIGGER tr AFTER INSERT ON zeta BEGIN SELECT 1; END;"
                 "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1);");
    const std::vector<Reader::Table> tables = Reader::tables(path);
    std::vector<std::string> names;
    for (const auto& table : tables) names.push_back(table.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "r_node", "r_parent", "r_rowid", "sqlite_sequence", "zeta"}))
        << "views, indexes, triggers and virtual tables are not listed; shadow and own tables are";
    // The list is sorted by name, so zeta is last. Its schema is the statement's text without the
    // semicolon.
    EXPECT_EQ(tables.back().schema, "CREATE TABLE zeta(a)");

    // A database with nothing to list gives an empty result and no error.
    const auto empty = tree.path("empty.sqlite");
    makeDatabase(empty, "CREATE VIEW only AS SELECT 1;");
    EXPECT_TRUE(Reader::tables(empty).empty());
}

TEST_F(SQLiteListerReaderTest, PagesHold200RowsAndSayWhetherMoreFollow) {
    struct Case {
        int rows;
        std::int64_t offset;
        std::size_t expected;
        bool hasMore;
    };
    // 200 rows fill a page exactly and nothing follows, while one more row sets hasMore. From
    // offset 200, 201 rows leave a single one.
    for (const Case& c : {Case{200, 0, 200, false}, Case{201, 0, 200, true}, Case{201, 200, 1, false},
                          Case{0, 0, 0, false}, Case{450, 400, 50, false}}) {
        // The offset is part of the name because 201 rows occur twice, and CREATE TABLE would fail
        // in a file that already has the table.
        const auto path = tree.path("rows" + std::to_string(c.rows) + "_" + std::to_string(c.offset));
        makeDatabase(path, "CREATE TABLE t(n INTEGER);" + rowsOf(c.rows));
        const Reader::Page page = Reader::rows(path, "t", c.offset);
        // The column names must be there even for the table without rows.
        EXPECT_EQ(page.columns, std::vector<std::string>{"n"}) << c.rows;
        EXPECT_EQ(page.rows.size(), c.expected) << c.rows << " at " << c.offset;
        EXPECT_EQ(page.hasMore, c.hasMore) << c.rows << " at " << c.offset;
        // Numbering starts at 1, so the row at offset 400 holds "401". The empty page has no first
        // row to look at.
        if (!page.rows.empty()) {
            EXPECT_EQ(page.rows[0][0], std::to_string(c.offset + 1));
        }
    }
}

TEST_F(SQLiteListerReaderTest, RendersEveryKindOfValueAsDisplayText) {
    const auto path = tree.path("values.sqlite");
    // printf with '%.*c' repeats a character the given number of times. char(233) takes two bytes
    // in UTF-8, so the last value is 1025 bytes long, although it has 1024 characters.
    makeDatabase(path,
                 "CREATE TABLE \"we\"\"ird\"(v);"
                 "INSERT INTO \"we\"\"ird\" VALUES(x'000102030405060708090A0B'), (NULL), (''), (42), (1.5),"
                 "(printf('%.*c', 1024, 'a')), (printf('%.*c', 1025, 'b')),"
                 "(printf('%.*c', 1023, 'c') || char(233));");
    ASSERT_EQ(Reader::tables(path)[0].name, "we\"ird");
    const Reader::Page page = Reader::rows(path, "we\"ird", 0);
    ASSERT_EQ(page.rows.size(), 8u);
    EXPECT_EQ(page.rows[0][0], "BLOB (12 bytes)");
    EXPECT_EQ(page.rows[1][0], "NULL");
    // Empty text stays empty and so differs from a NULL, which is spelled out.
    EXPECT_EQ(page.rows[2][0], "");
    EXPECT_EQ(page.rows[3][0], "42");
    EXPECT_EQ(page.rows[4][0], "1.5");
    EXPECT_EQ(page.rows[5][0], std::string(1024, 'a')) << "exactly 1024 bytes are shown whole";
    // The bytes E2 80 A6 are the ellipsis that marks a cut value. It is added after the 1024 bytes
    // kept.
    EXPECT_EQ(page.rows[6][0], std::string(1024, 'b') + "\xE2\x80\xA6");
    // The 1023 letters leave room for only the first byte of the last character. That half becomes
    // U+FFFD, bytes EF BF BD, and the ellipsis follows.
    EXPECT_EQ(page.rows[7][0], std::string(1023, 'c') + "\xEF\xBF\xBD\xE2\x80\xA6")
        << "a cut inside a character leaves a replacement character";
}

TEST_F(SQLiteListerReaderTest, RefusesWhatItDoesNotReadWithTheMessageOfEachLimit) {
    // Creates t0 to t1000, which is 1001 tables, and leaves the transaction open. One use drops
    // t1000 before the commit to land exactly on the limit, the other commits all of them.
    std::string many = "BEGIN;";
    for (int table = 0; table < 1001; ++table) many += "CREATE TABLE t" + std::to_string(table) + "(a);";
    std::string columns = "CREATE TABLE wide(c0";
    // Together with c0 this makes 201 columns, one above the limit.
    for (int column = 1; column < 201; ++column) columns += ", c" + std::to_string(column);
    columns += ");";
    const auto thousand = tree.path("thousand.sqlite");
    makeDatabase(thousand, many + "DROP TABLE t1000; COMMIT;");
    EXPECT_EQ(Reader::tables(thousand).size(), 1000u);

    const auto tooMany = tree.path("many.sqlite");
    makeDatabase(tooMany, many + "COMMIT;");
    EXPECT_EQ(failureOf([&] { Reader::tables(tooMany); }), "More than 1000 tables are not supported by this viewer.");

    const auto wide = tree.path("wide.sqlite");
    makeDatabase(wide, columns);
    EXPECT_EQ(failureOf([&] { Reader::rows(wide, "wide", 0); }),
              "More than 200 columns are not supported by this viewer.");

    const auto sidecar = tree.path("wal.sqlite");
    makeDatabase(sidecar, "CREATE TABLE t(a);");
    // An empty file with the right name is enough for the refusal; what it contains does not
    // matter.
    tree.file("wal.sqlite-wal");
    EXPECT_EQ(failureOf([&] { Reader::tables(sidecar); }),
              "This database has journal or WAL sidecars. Close its writer and open a consistent offline copy.");

    tree.folder("folder.sqlite");
    EXPECT_EQ(failureOf([&] { Reader::tables(tree.path("folder.sqlite")); }),
              "Only regular local files can be opened in the database viewer.");
    EXPECT_EQ(failureOf([&] { Reader::tables(tree.path("missing.sqlite")); }).rfind("other: ", 0), 0u)
        << "a file that is not there gives the system's error";
    // The name is looked up in the main database, as the "main." in SQLite's message shows.
    EXPECT_EQ(failureOf([&] { Reader::rows(thousand, "absent", 0); }), "no such table: main.absent");
}

// A virtual table runs its module's code on every read, whatever its CREATE text looks like; the
// kind is SQLite's own answer. Its shadow tables are plain tables and are listed.
TEST_F(SQLiteListerReaderTest, VirtualTablesAreKnownByTheirKindNotByTheirText) {
    // A comment, a line break or lower case between the keywords would each get past a search for
    // the text "CREATE VIRTUAL TABLE".
    for (const std::string create :
         {"CREATE /**/ VIRTUAL TABLE v USING fts5(body)", "CREATE\nVIRTUAL TABLE v USING fts5(body)",
          "CREATE VIRTUAL/* */TABLE v USING fts5(body)", "create virtual table v using fts5(body)"}) {
        SCOPED_TRACE(create);
        const auto path = tree.path("virtual.sqlite");
        // All rounds use the same path. Removing a file that is not there, as in the first round,
        // is no error.
        std::filesystem::remove(path);
        makeDatabase(path, "CREATE TABLE plain(a); " + create + "; INSERT INTO v VALUES('hidden words');");
        std::vector<std::string> names;
        for (const auto& table : Reader::tables(path)) names.push_back(table.name);
        EXPECT_EQ(names, (std::vector<std::string>{"plain", "v_config", "v_content", "v_data", "v_docsize", "v_idx"}));
        // SQLite ignores case in table names, so "V" reaches the same virtual table and must be
        // refused as well.
        for (const char* name : {"v", "V"})
            EXPECT_EQ(failureOf([&] { Reader::rows(path, name, 0); }), "SQLite database could not be read.") << name;
        // Column 0 of this fts5 shadow table is the row's id, so the text is in column 1.
        EXPECT_EQ(Reader::rows(path, "v_content", 0).rows.at(0).at(1), "hidden words");
    }
}

// A generated column's expression may take any time for each row (or build any string); its cells
// are never computed, whatever it is.
TEST_F(SQLiteListerReaderTest, GeneratedColumnsAreNamedButNeverComputed) {
    const auto path = tree.path("generated.sqlite");
    // Computing slow would search some four million letters for a pattern whose final 'b' never
    // occurs, and huge would build 100 million bytes for each row. twice is STORED, so its value
    // already lies in the file, yet it is hidden like the others.
    makeDatabase(path,
                 "CREATE TABLE t(a INTEGER, "
                 "slow AS (instr(printf('%.*c', 4000000 + a, 'a'), printf('%.*c', 4000, 'a') || 'b')), "
                 "huge AS (zeroblob(100000000)) VIRTUAL, twice AS (a * 2) STORED, \"we\"\"ird\" TEXT);"
                 "INSERT INTO t(a, \"we\"\"ird\") VALUES(1, 'x'), (2, 'y'), (3, 'z');"
                 "CREATE TABLE only(a, b AS (a + 1));");
    const Reader::Page page = Reader::rows(path, "t", 0);
    EXPECT_EQ(page.columns, (std::vector<std::string>{"a", "slow", "huge", "twice", "we\"ird"}));
    const std::string hidden = Reader::generatedCellText();
    ASSERT_EQ(page.rows.size(), 3u);
    // The placeholder keeps every generated column in its place, so ordinary values stay under
    // their own names. twice would have been 6 in this row.
    EXPECT_EQ(page.rows[2], (std::vector<std::string>{"3", hidden, hidden, hidden, "z"}));
    EXPECT_EQ(Reader::rows(path, "only", 0).columns, (std::vector<std::string>{"a", "b"}));
}

// Each read has a time limit checked as it runs, and another thread can stop it.
TEST_F(SQLiteListerReaderTest, AReadOutOfTimeOrInterruptedEndsAtOnceAndSaysWhy) {
    const auto path = tree.path("long.sqlite");
    makeDatabase(path, "CREATE TABLE t(n INTEGER);" + rowsOf(1000));

    Reader::ReadOptions none;
    // With a limit of zero the time is already up when the read first checks it.
    none.timeLimit = std::chrono::steady_clock::duration::zero();
    try {
        Reader::rows(path, "t", 0, none);
        ADD_FAILURE() << "a read without time finished";
    } catch (const DuvaneError& error) {
        // Running out of time is not a cancellation. Its kind is general and the code says
        // timed_out, whereas the interrupted read below ends with kind cancelled.
        EXPECT_EQ(error.kind(), DuvaneError::Kind::general);
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::timed_out)) << error.description();
    }

    // The read is held inside SQLite until the interruption comes from this thread.
    auto interruption = std::make_shared<Reader::Interruption>();
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    // Called on the reading thread while SQLite works. It reports that the read has begun and then
    // sleeps until the interruption is set; waiting releases the mutex, so the main thread can go
    // on. The 60 seconds keep a lost interruption from blocking for good.
    Reader::setProgressHookForTesting([&](const Reader::Interruption* held) {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return held && held->interrupted(); });
    });
    // Written by the reading thread and looked at only after join(). It stays empty if the read
    // finishes without a DuvaneError.
    std::optional<DuvaneError::Kind> outcome;
    std::thread reader([&] {
        Reader::ReadOptions options;
        options.interruption = interruption;
        try {
            Reader::rows(path, "t", 0, options);
        } catch (const DuvaneError& error) {
            std::lock_guard lock(mutex);
            outcome = error.kind();
        }
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return inside; }));
    }
    // The flag is not guarded by the test's mutex. Taking the mutex once after setting it makes
    // sure that the hook is either asleep or has yet to check; otherwise the notification could
    // fall between its check and its sleep and be lost.
    interruption->interrupt();
    { std::lock_guard lock(mutex); }
    changed.notify_all();
    reader.join();
    Reader::setProgressHookForTesting(nullptr);
    EXPECT_EQ(outcome, DuvaneError::Kind::cancelled);

    // Once interrupted, a later read through the same interruption does not start.
    Reader::ReadOptions stopped;
    // An interruption stays set after use, so a new read needs a new object.
    stopped.interruption = interruption;
    try {
        Reader::tables(path, stopped);
        ADD_FAILURE() << "a read through a used interruption ran";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
}

TEST_F(SQLiteListerReaderTest, ReadsThroughALinkAndNamesThatLookLikeURIOptions) {
    // In a URI "?" starts the options, "#" the fragment and "%" an escape, so an unescaped name
    // would open another file or change how it is opened. The lone byte E9 is not valid UTF-8 and
    // must still reach the file system unchanged.
    for (const std::string name : {"x?immutable=0#.db", "100%.db", "caf\xE9.db", "sp ace&mode=rw.db"}) {
        const auto path = tree.path(name);
        // Each file holds the length of its own name, 7 for "100%.db", so the value read back ties
        // the result to that file.
        makeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES('" + std::to_string(name.size()) + "');");
        EXPECT_EQ(Reader::tables(path).size(), 1u) << name;
        EXPECT_EQ(Reader::rows(path, "t", 0).rows.at(0).at(0), std::to_string(name.size())) << name;
    }
    tree.symlink("link.db", tree.path("100%.db"));
    EXPECT_EQ(Reader::tables(tree.path("link.db")).size(), 1u);
    // Slashes stay as they are, while a space, "?", "#" and "%" become %20, %3F, %23 and %25.
    EXPECT_EQ(Reader::connectionURI("/a b/x?y#z%.db"), "file:///a%20b/x%3Fy%23z%25.db");
}

TEST_F(SQLiteListerReaderTest, AFileChangedDuringTheReadGivesNoData) {
    const auto path = tree.path("changing.sqlite");
    makeDatabase(path, "CREATE TABLE t(a);" + rowsOf(3));
    long touches = 0;
    Reader::setAfterReadHookForTesting([&] {
        // The second entry is the modification time. It gets a new value on every call, 12346 and
        // then 12347, because a fixed one would look unchanged to the second read.
        const struct timespec times[2] = {{0, UTIME_NOW}, {12345 + ++touches, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    });
    const std::string changed = "The database changed while reading. Open a consistent offline copy.";
    EXPECT_EQ(failureOf([&] { Reader::rows(path, "t", 0); }), changed);
    EXPECT_EQ(failureOf([&] { Reader::tables(path); }), changed);

    // The journal appears only after the data was read, so the reader has to look for sidecars
    // again at the end.
    Reader::setAfterReadHookForTesting([&] { test::writeFile(tree.path("changing.sqlite-journal"), ""); });
    EXPECT_EQ(failureOf([&] { Reader::tables(path); }),
              "This database has journal or WAL sidecars. Close its writer and open a consistent offline copy.");
}

// Whatever takes the database's place between the check and the open is not what is read: a FIFO
// above all, which would hold the reading thread in open() for good, out of reach of the time limit
// and of an interruption.
TEST_F(SQLiteListerReaderTest, AFileSwappedBeforeTheOpenFailsAtOnceWithTheReason) {
    const auto path = tree.path("swapped.sqlite");
    const auto other = tree.path("other.sqlite");
    makeDatabase(other, "CREATE TABLE other(a);");
    const std::string notRegular = "Only regular local files can be opened in the database viewer.";
    // make creates the replacement at the path it is given, and message is what the read must then
    // report.
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::string message;
    } cases[] = {
        {"a FIFO", [](const std::filesystem::path& place) { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); }, notRegular},
        {"a link to another database",
         [&](const std::filesystem::path& place) { std::filesystem::create_symlink(other, place); }, notRegular},
        {"another database", [&](const std::filesystem::path& place) { std::filesystem::copy_file(other, place); },
         "The database changed while reading. Open a consistent offline copy."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // After a round this path may be a FIFO or a link. It is removed first, because SQLite
        // would otherwise open that in place of a new file. For a link only the link goes, not the
        // database behind it.
        std::filesystem::remove(path);
        makeDatabase(path, "CREATE TABLE t(a);" + rowsOf(3));
        // The replacement is built under another name and renamed over the database. The rename
        // swaps it in one step, so the path is never missing and the reader cannot fail for that
        // reason.
        Reader::setBeforeOpenHookForTesting([&] {
            const auto swap = tree.path("swap");
            std::filesystem::remove(swap);
            c.make(swap);
            std::filesystem::rename(swap, path);
        });
        std::promise<std::string> message;
        std::future<std::string> answer = message.get_future();
        // The read runs on a thread of its own, so one stuck in open() shows as a missed deadline
        // and does not hang the test.
        std::thread reader([&] { message.set_value(failureOf([&] { Reader::tables(path); })); });
        const bool ended = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!ended) {
            // A reader waiting in open() for a FIFO's writer goes on once one comes.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        reader.join();
        EXPECT_TRUE(ended) << "the read waited in open()";
        if (ended) {
            EXPECT_EQ(answer.get(), c.message);
        }
    }
}

TEST_F(SQLiteListerReaderTest, HostileDatabasesEndQuicklyWithAClearMessage) {
    // Cells are cut at 1 KiB: no value above 1 MiB is ever built.
    for (const char* value : {"zeroblob(20971520)", "zeroblob(1048577)", "printf('%.*c', 2097152, 'x')"}) {
        // 1048577 is one byte more than 1 MiB. The test's own connection can store all three
        // values, so the refusal comes from the limit that the reader sets.
        const auto blob = tree.path("blob.sqlite");
        std::filesystem::remove(blob);
        makeDatabase(blob, std::string("CREATE TABLE t(a); INSERT INTO t VALUES(") + value + ");");
        EXPECT_EQ(failureOf([&] { Reader::rows(blob, "t", 0); }), "string or blob too big") << value;
    }

    // A view that never ends, its schema row claiming a table: SQLite knows it as a view, so it is
    // neither listed nor read.
    const auto retyped = tree.path("retyped.sqlite");
    // The recursion counts up from 1 and the filter wants a negative number, so the view would run
    // on without giving a single row. writable_schema lets the UPDATE change the type stored for
    // it.
    makeDatabase(retyped,
                 "CREATE VIEW endless AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                 "SELECT i FROM n WHERE i < 0;"
                 "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET type='table' WHERE name='endless';");
    std::vector<std::string> listed;
    // tables() may throw here or give an empty list. Both leave listed empty, and a message is
    // kept only to explain a failure.
    const std::string listing = failureOf([&] {
        for (const auto& table : Reader::tables(retyped)) listed.push_back(table.name);
    });
    EXPECT_TRUE(listed.empty()) << listing;
    const std::string reading = failureOf([&] { Reader::rows(retyped, "endless", 0); });
    EXPECT_FALSE(reading.empty());
    // The error has to be the reader's own, not some other exception.
    EXPECT_EQ(reading.rfind("other: ", 0), std::string::npos) << reading;

    // A page of garbage in the middle of a table.
    const auto garbage = tree.path("garbage.sqlite");
    std::string fill = "PRAGMA page_size=4096; CREATE TABLE t(a); BEGIN;";
    // 200 rows of 100 letters make at least 20,000 bytes, so the table covers five pages of 4096
    // bytes or more.
    for (int row = 0; row < 200; ++row) fill += "INSERT INTO t VALUES(printf('%.*c', 100, 'x'));";
    makeDatabase(garbage, fill + "COMMIT;");
    {
        const int descriptor = ::open(garbage.c_str(), O_WRONLY);
        ASSERT_GE(descriptor, 0);
        const std::string noise(4096, '\xA7');
        // Overwrites the fourth page, bytes 12288 to 16383, in place. The first page with the file
        // header and the schema stays intact, so the fault is met only while reading rows.
        ASSERT_EQ(::pwrite(descriptor, noise.data(), noise.size(), 3 * 4096), 4096);
        ::close(descriptor);
    }
    const std::string message = failureOf([&] { Reader::rows(garbage, "t", 0); });
    EXPECT_NE(message.find("malformed"), std::string::npos) << message;
}
