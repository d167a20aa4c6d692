#include "viewers/SQLiteListerReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include <sqlite3.h>

#include "core/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

std::mutex hookMutex;
std::function<void()> afterReadHook;

const std::string ellipsis = "\xE2\x80\xA6";

DuvaneError failure(const std::string& english) { return DuvaneError::general(localized(english)); }

DuvaneError sqliteFailure(sqlite3* connection) {
    const char* message = connection ? sqlite3_errmsg(connection) : nullptr;
    if (message && *message) return DuvaneError::general(sanitizedUTF8(message));
    return failure("SQLite database could not be read.");
}

// The first `limit` bytes of a value as UTF-8 text, "…" after it when the value was longer.
std::string displayText(const unsigned char* text, int length, int limit) {
    if (!text || length <= 0) return {};
    const int kept = std::min(length, limit);
    std::string result = sanitizedUTF8(std::string_view(reinterpret_cast<const char*>(text), kept));
    if (length > limit) result += ellipsis;
    return result;
}

int progressHandler(void* context) {
    auto* remaining = static_cast<int*>(context);
    if (!remaining) return 1;
    return --*remaining <= 0 ? 1 : 0;
}

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

// One call's connection: opened read-only and immutable, hardened against a hostile file, closed in
// every outcome. The before-stamp is taken first; finish() compares the after-stamp.
class Connection {
public:
    explicit Connection(const std::filesystem::path& file) {
        std::error_code error;
        std::filesystem::path resolved = std::filesystem::canonical(file, error);
        if (error) resolved = std::filesystem::absolute(file).lexically_normal();
        path_ = resolved;
        before_ = SQLiteListerReader::Stamp::capture(path_);

        const std::string uri = SQLiteListerReader::connectionURI(path_) + "?immutable=1";
        const int opened = sqlite3_open_v2(uri.c_str(), &connection_,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        if (opened != SQLITE_OK || !connection_) throw sqliteFailure(connection_);
        // SQLite's advice for files from elsewhere: no writes to the schema through any path, pages
        // checked as they are read, no memory map of a file that could change under it.
        sqlite3_db_config(connection_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        if (sqlite3_db_readonly(connection_, "main") != 1) throw sqliteFailure(connection_);
        if (sqlite3_exec(connection_,
                         "PRAGMA query_only=ON; PRAGMA trusted_schema=OFF; PRAGMA cell_size_check=ON; "
                         "PRAGMA mmap_size=0;",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            throw sqliteFailure(connection_);
        sqlite3_limit(connection_, SQLITE_LIMIT_LENGTH, SQLiteListerReader::lengthLimit);
        sqlite3_progress_handler(connection_, SQLiteListerReader::progressPeriod, progressHandler, &remaining_);
        handlerInstalled_ = true;
    }

    ~Connection() {
        if (handlerInstalled_) sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
        if (connection_) sqlite3_close(connection_);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return connection_; }

    void prepare(Statement& statement, const std::string& sql) {
        if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement.handle, nullptr) != SQLITE_OK)
            throw sqliteFailure(connection_);
    }

    // After a successful read, with the connection still open.
    void finish() {
        std::function<void()> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = afterReadHook;
        }
        if (hook) hook();
        const SQLiteListerReader::Stamp after = SQLiteListerReader::Stamp::capture(path_);
        if (!(after == before_)) throw failure("The database changed while reading. Open a consistent offline copy.");
    }

private:
    std::filesystem::path path_;
    SQLiteListerReader::Stamp before_;
    sqlite3* connection_ = nullptr;
    int remaining_ = SQLiteListerReader::progressBudget;
    bool handlerInstalled_ = false;
};

bool itemExists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

SQLiteListerReader::Stamp SQLiteListerReader::Stamp::capture(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), path.string());
    if (!S_ISREG(status.st_mode)) throw failure("Only regular local files can be opened in the database viewer.");
    Stamp stamp;
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modified = status.st_mtim;
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::filesystem::path sidecar = path;
        sidecar += suffix;
        if (itemExists(sidecar))
            throw failure(
                "This database has journal or WAL sidecars. Close its writer and open a consistent offline copy.");
    }
    return stamp;
}

std::string SQLiteListerReader::connectionURI(const std::filesystem::path& resolved) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char character : resolved.native()) {
        const auto byte = static_cast<unsigned char>(character);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            uri += character;
        } else {
            uri += '%';
            uri += digits[byte >> 4];
            uri += digits[byte & 15];
        }
    }
    return uri;
}

void SQLiteListerReader::setAfterReadHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(hookMutex);
    afterReadHook = std::move(hook);
}

std::vector<SQLiteListerReader::Table> SQLiteListerReader::tables(const std::filesystem::path& file) {
    Connection connection(file);
    std::vector<Table> result;
    {
        Statement statement;
        connection.prepare(statement,
                           "SELECT name, coalesce(sql, '') FROM sqlite_schema WHERE type='table' AND (sql IS NULL OR "
                           "upper(ltrim(sql)) NOT LIKE 'CREATE VIRTUAL TABLE%') ORDER BY name LIMIT 1001");
        for (;;) {
            const int step = sqlite3_step(statement.handle);
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) throw sqliteFailure(connection.handle());
            if (static_cast<int>(result.size()) >= maximumTables)
                throw failure("More than 1000 tables are not supported by this viewer.");
            const unsigned char* name = sqlite3_column_text(statement.handle, 0);
            const int nameBytes = sqlite3_column_bytes(statement.handle, 0);
            if (nameBytes > maximumNameBytes) throw failure("SQLite table name is too long.");
            const unsigned char* schema = sqlite3_column_text(statement.handle, 1);
            const int schemaBytes = sqlite3_column_bytes(statement.handle, 1);
            result.push_back(
                {displayText(name, nameBytes, maximumNameBytes), displayText(schema, schemaBytes, maximumSchemaBytes)});
        }
    }
    connection.finish();
    return result;
}

SQLiteListerReader::Page SQLiteListerReader::rows(const std::filesystem::path& file, const std::string& table,
                                                  std::int64_t offset) {
    Connection connection(file);
    Page page;
    {
        std::string quoted = "\"";
        for (const char character : table) {
            quoted += character;
            if (character == '"') quoted += '"';
        }
        quoted += '"';
        Statement statement;
        connection.prepare(statement, "SELECT * FROM main." + quoted + " LIMIT " + std::to_string(pageRows + 1) +
                                          " OFFSET " + std::to_string(offset));
        if (sqlite3_stmt_readonly(statement.handle) == 0) throw failure("SQLite database could not be read.");
        const int columns = sqlite3_column_count(statement.handle);
        if (columns > maximumColumns) throw failure("More than 200 columns are not supported by this viewer.");
        for (int column = 0; column < columns; ++column) {
            const char* name = sqlite3_column_name(statement.handle, column);
            page.columns.push_back(name ? sanitizedUTF8(name) : std::to_string(column + 1));
        }
        for (;;) {
            const int step = sqlite3_step(statement.handle);
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) throw sqliteFailure(connection.handle());
            if (static_cast<int>(page.rows.size()) >= pageRows) {
                page.hasMore = true;
                break;
            }
            std::vector<std::string> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int column = 0; column < columns; ++column) {
                switch (sqlite3_column_type(statement.handle, column)) {
                    case SQLITE_BLOB:
                        row.push_back(localizedFormat(
                            "BLOB (%ld bytes)",
                            {static_cast<std::int64_t>(sqlite3_column_bytes(statement.handle, column))}));
                        break;
                    case SQLITE_NULL: row.push_back("NULL"); break;
                    default: {
                        const unsigned char* text = sqlite3_column_text(statement.handle, column);
                        row.push_back(
                            displayText(text, sqlite3_column_bytes(statement.handle, column), maximumCellBytes));
                    }
                }
            }
            page.rows.push_back(std::move(row));
        }
    }
    connection.finish();
    return page;
}

}  // namespace skerro
