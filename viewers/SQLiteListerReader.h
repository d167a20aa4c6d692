#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace skerro {

// Reads an SQLite database strictly read-only for the viewer's Database mode: the ordinary tables with
// their CREATE statements, and one page of at most 200 rows of a table as display texts. Each call
// opens its own connection and closes it again; nothing is kept between calls, so two calls may run
// on two threads at once. A damaged or hostile file ends in a DuvaneError with a message, quickly: the
// length of strings and BLOBs, the statements' work and the counts of tables, columns and rows are
// bounded, and a file that changed while it was read gives no data at all.
class SQLiteListerReader {
public:
    static constexpr int maximumTables = 1000;
    static constexpr int maximumNameBytes = 65536;
    static constexpr int maximumSchemaBytes = 65536;
    static constexpr int maximumColumns = 200;
    static constexpr int pageRows = 200;
    static constexpr int maximumCellBytes = 1024;
    static constexpr int lengthLimit = 8388608;
    static constexpr int progressPeriod = 1000;
    static constexpr int progressBudget = 20000;

    struct Table {
        std::string name;    // UTF-8, invalid sequences replaced
        std::string schema;  // the CREATE statement, cut at 65536 bytes with "…"
        friend bool operator==(const Table&, const Table&) = default;
    };

    // The file at one moment; two stamps are equal when all four fields are.
    struct Stamp {
        std::uint64_t size = 0;
        struct timespec modified {};
        std::uint64_t inode = 0;
        std::uint64_t device = 0;

        // Also refuses what the reader does not open: anything but a regular file (the final link is
        // not followed; callers pass a resolved path), and a database with a "-wal", "-shm" or
        // "-journal" file beside it. Throws DuvaneError (or std::system_error when lstat fails).
        static Stamp capture(const std::filesystem::path& path);
        friend bool operator==(const Stamp& a, const Stamp& b) {
            return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
                   a.modified.tv_nsec == b.modified.tv_nsec && a.inode == b.inode && a.device == b.device;
        }
    };

    struct Page {
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
        bool hasMore = false;
    };

    // The ordinary tables in bytewise order of their names (no views, indexes, triggers or virtual tables).
    static std::vector<Table> tables(const std::filesystem::path& file);
    // The rows after `offset` of a table as tables() named it, at most 200.
    static Page rows(const std::filesystem::path& file, const std::string& table, std::int64_t offset);

    // The connection's URI for a resolved path: every byte outside the unreserved set and "/" is
    // percent-encoded, so no name can add or change an option.
    static std::string connectionURI(const std::filesystem::path& resolved);

    // Runs between the read and the second stamp; tests change the file there.
    static void setAfterReadHookForTesting(std::function<void()> hook);
};

}  // namespace skerro
