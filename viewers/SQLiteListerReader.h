#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace skerro {

class SQLiteListerConnection;

// Reads an SQLite database strictly read-only for the viewer's Database mode: the ordinary tables with
// their CREATE statements, and one page of at most 200 rows of a table as display texts. Each call
// opens its own connection and closes it again; nothing is kept between calls, so two calls may run
// on two threads at once. A damaged or hostile file ends in a DuvaneError with a message, quickly: the
// length of strings and BLOBs, the statements' work, each read's time and the counts of tables,
// columns and rows are bounded, generated columns are never computed, and a file that changed while it
// was read gives no data at all. The file is opened once, without following a final link or waiting
// on a FIFO, checked as the regular file its stamp saw, and SQLite reads that descriptor through a
// small read-only VFS, never the name again. What a table is (ordinary, view, virtual) is SQLite's own answer,
// never a reading of its CREATE text.
class SQLiteListerReader {
public:
    static constexpr int maximumTables = 1000;
    static constexpr int maximumNameBytes = 65536;
    static constexpr int maximumSchemaBytes = 65536;
    static constexpr int maximumColumns = 200;
    static constexpr int pageRows = 200;
    static constexpr int maximumCellBytes = 1024;
    // Cells are cut at 1 KiB, so no value the viewer shows needs more; a longer string or BLOB ends
    // the read instead of being built.
    static constexpr int lengthLimit = 1048576;
    // The handler runs often enough to look at the clock between rows: 20,000,000 instructions in all.
    static constexpr int progressPeriod = 100;
    static constexpr int progressBudget = 200000;
    static constexpr std::chrono::milliseconds defaultTimeLimit{10'000};

    // Lets another thread stop a read: interrupt() ends the statement running now (sqlite3_interrupt)
    // and makes every later read through this object fail at once. The read then fails as cancelled.
    class Interruption {
    public:
        void interrupt();
        bool interrupted() const { return interrupted_; }

    private:
        friend class SQLiteListerConnection;
        std::mutex mutex_;
        sqlite3* connection_ = nullptr;  // the open connection of the read running now
        std::atomic<bool> interrupted_ = false;
    };

    struct ReadOptions {
        // A read still running after this long is stopped and fails with ETIMEDOUT as its code.
        std::chrono::steady_clock::duration timeLimit = defaultTimeLimit;
        std::shared_ptr<Interruption> interruption;
    };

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

    // The ordinary tables in bytewise order of their names (no views, indexes, triggers or virtual
    // tables; the shadow tables of a virtual table are ordinary tables and are listed).
    static std::vector<Table> tables(const std::filesystem::path& file);
    static std::vector<Table> tables(const std::filesystem::path& file, const ReadOptions& options);
    // The rows after `offset` of a table as tables() named it, at most 200. A generated column keeps
    // its place, but its cells read `generatedCellText` rather than its value.
    static Page rows(const std::filesystem::path& file, const std::string& table, std::int64_t offset);
    static Page rows(const std::filesystem::path& file, const std::string& table, std::int64_t offset,
                     const ReadOptions& options);
    // The text of every cell of a generated column (localized).
    static std::string generatedCellText();

    // The connection's URI for a resolved path: every byte outside the unreserved set and "/" is
    // percent-encoded, so no name can add or change an option.
    static std::string connectionURI(const std::filesystem::path& resolved);

    // Runs between the first stamp and the open; tests swap the file there.
    static void setBeforeOpenHookForTesting(std::function<void()> hook);
    // Runs between the read and the second stamp; tests change the file there.
    static void setAfterReadHookForTesting(std::function<void()> hook);
    // Runs in each call of the progress handler, on the reading thread, with the read's interruption
    // (null without one); tests hold a read there.
    static void setProgressHookForTesting(std::function<void(const Interruption*)> hook);
};

}  // namespace skerro
