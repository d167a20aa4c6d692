#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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
    ASSERT_EQ(sqlite3_open(path.c_str(), &connection), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << " in " << sql.substr(0, 200);
    sqlite3_free(error);
    sqlite3_close(connection);
}

// The message of the DuvaneError `body` throws; "" when it throws nothing.
template <typename Body>
std::string failureOf(Body body) {
    try {
        body();
    } catch (const DuvaneError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "";
}

std::string rowsOf(int count) {
    std::string sql = "BEGIN;";
    for (int row = 1; row <= count; ++row) sql += "INSERT INTO t VALUES(" + std::to_string(row) + ");";
    return sql + "COMMIT;";
}

class SQLiteListerReaderTest : public ::testing::Test {
protected:
    void TearDown() override { Reader::setAfterReadHookForTesting(nullptr); }
    TempTree tree;
};

}  // namespace

TEST_F(SQLiteListerReaderTest, ListsOrdinaryTablesByNameWithTheirStatements) {
    const auto path = tree.path("db.sqlite");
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
    EXPECT_EQ(tables.back().schema, "CREATE TABLE zeta(a)");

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
    for (const Case& c : {Case{200, 0, 200, false}, Case{201, 0, 200, true}, Case{201, 200, 1, false},
                          Case{0, 0, 0, false}, Case{450, 400, 50, false}}) {
        const auto path = tree.path("rows" + std::to_string(c.rows) + "_" + std::to_string(c.offset));
        makeDatabase(path, "CREATE TABLE t(n INTEGER);" + rowsOf(c.rows));
        const Reader::Page page = Reader::rows(path, "t", c.offset);
        EXPECT_EQ(page.columns, std::vector<std::string>{"n"}) << c.rows;
        EXPECT_EQ(page.rows.size(), c.expected) << c.rows << " at " << c.offset;
        EXPECT_EQ(page.hasMore, c.hasMore) << c.rows << " at " << c.offset;
        if (!page.rows.empty()) {
            EXPECT_EQ(page.rows[0][0], std::to_string(c.offset + 1));
        }
    }
}

TEST_F(SQLiteListerReaderTest, RendersEveryKindOfValueAsDisplayText) {
    const auto path = tree.path("values.sqlite");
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
    EXPECT_EQ(page.rows[2][0], "");
    EXPECT_EQ(page.rows[3][0], "42");
    EXPECT_EQ(page.rows[4][0], "1.5");
    EXPECT_EQ(page.rows[5][0], std::string(1024, 'a')) << "exactly 1024 bytes are shown whole";
    EXPECT_EQ(page.rows[6][0], std::string(1024, 'b') + "\xE2\x80\xA6");
    EXPECT_EQ(page.rows[7][0], std::string(1023, 'c') + "\xEF\xBF\xBD\xE2\x80\xA6")
        << "a cut inside a character leaves a replacement character";
}

TEST_F(SQLiteListerReaderTest, RefusesWhatItDoesNotReadWithTheMessageOfEachLimit) {
    std::string many = "BEGIN;";
    for (int table = 0; table < 1001; ++table) many += "CREATE TABLE t" + std::to_string(table) + "(a);";
    std::string columns = "CREATE TABLE wide(c0";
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
    tree.file("wal.sqlite-wal");
    EXPECT_EQ(failureOf([&] { Reader::tables(sidecar); }),
              "This database has journal or WAL sidecars. Close its writer and open a consistent offline copy.");

    tree.folder("folder.sqlite");
    EXPECT_EQ(failureOf([&] { Reader::tables(tree.path("folder.sqlite")); }),
              "Only regular local files can be opened in the database viewer.");
    EXPECT_EQ(failureOf([&] { Reader::tables(tree.path("missing.sqlite")); }).rfind("other: ", 0), 0u)
        << "a file that is not there gives the system's error";
    EXPECT_EQ(failureOf([&] { Reader::rows(thousand, "absent", 0); }), "no such table: main.absent");
}

TEST_F(SQLiteListerReaderTest, ReadsThroughALinkAndNamesThatLookLikeURIOptions) {
    for (const std::string name : {"x?immutable=0#.db", "100%.db", "caf\xE9.db", "sp ace&mode=rw.db"}) {
        const auto path = tree.path(name);
        makeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES('" + std::to_string(name.size()) + "');");
        EXPECT_EQ(Reader::tables(path).size(), 1u) << name;
        EXPECT_EQ(Reader::rows(path, "t", 0).rows.at(0).at(0), std::to_string(name.size())) << name;
    }
    tree.symlink("link.db", tree.path("100%.db"));
    EXPECT_EQ(Reader::tables(tree.path("link.db")).size(), 1u);
    EXPECT_EQ(Reader::connectionURI("/a b/x?y#z%.db"), "file:///a%20b/x%3Fy%23z%25.db");
}

TEST_F(SQLiteListerReaderTest, AFileChangedDuringTheReadGivesNoData) {
    const auto path = tree.path("changing.sqlite");
    makeDatabase(path, "CREATE TABLE t(a);" + rowsOf(3));
    long touches = 0;
    Reader::setAfterReadHookForTesting([&] {
        const struct timespec times[2] = {{0, UTIME_NOW}, {12345 + ++touches, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    });
    const std::string changed = "The database changed while reading. Open a consistent offline copy.";
    EXPECT_EQ(failureOf([&] { Reader::rows(path, "t", 0); }), changed);
    EXPECT_EQ(failureOf([&] { Reader::tables(path); }), changed);

    Reader::setAfterReadHookForTesting([&] { test::writeFile(tree.path("changing.sqlite-journal"), ""); });
    EXPECT_EQ(failureOf([&] { Reader::tables(path); }),
              "This database has journal or WAL sidecars. Close its writer and open a consistent offline copy.");
}

TEST_F(SQLiteListerReaderTest, HostileDatabasesEndQuicklyWithAClearMessage) {
    const auto blob = tree.path("blob.sqlite");
    makeDatabase(blob, "CREATE TABLE t(a); INSERT INTO t VALUES(zeroblob(20971520));");
    EXPECT_EQ(failureOf([&] { Reader::rows(blob, "t", 0); }), "string or blob too big");

    const auto generated = tree.path("generated.sqlite");
    makeDatabase(generated, "CREATE TABLE t(a, b AS (zeroblob(100000000))); INSERT INTO t(a) VALUES(1);");
    EXPECT_EQ(failureOf([&] { Reader::rows(generated, "t", 0); }), "string or blob too big");

    // A view that never ends, listed as a table: the progress budget interrupts it.
    const auto retyped = tree.path("retyped.sqlite");
    makeDatabase(retyped,
                 "CREATE VIEW endless AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                 "SELECT i FROM n WHERE i < 0;"
                 "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET type='table' WHERE name='endless';");
    std::string message = failureOf([&] {
        const auto tables = Reader::tables(retyped);
        ASSERT_EQ(tables.size(), 1u);
        Reader::rows(retyped, "endless", 0);
    });
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.rfind("other: ", 0), std::string::npos) << message;

    // A page of garbage in the middle of a table.
    const auto garbage = tree.path("garbage.sqlite");
    std::string fill = "PRAGMA page_size=4096; CREATE TABLE t(a); BEGIN;";
    for (int row = 0; row < 200; ++row) fill += "INSERT INTO t VALUES(printf('%.*c', 100, 'x'));";
    makeDatabase(garbage, fill + "COMMIT;");
    {
        const int descriptor = ::open(garbage.c_str(), O_WRONLY);
        ASSERT_GE(descriptor, 0);
        const std::string noise(4096, '\xA7');
        ASSERT_EQ(::pwrite(descriptor, noise.data(), noise.size(), 3 * 4096), 4096);
        ::close(descriptor);
    }
    message = failureOf([&] { Reader::rows(garbage, "t", 0); });
    EXPECT_NE(message.find("malformed"), std::string::npos) << message;
}
