/*
 * Lists the tables of a local SQLite database and reads one page of a table's rows as display
 * text, using a separate connection for each call. The connection stamps the file, opens it once,
 * compares the descriptor with the stamp, and hands that descriptor to SQLite through a small VFS
 * that looks it up under a temporary name. After the read, finish() stamps the path again and
 * throws if the two stamps differ, so a result is returned only when they match. While statements
 * run, a progress handler ends the read on interruption, a passed deadline or a spent budget, and
 * failures leave as exceptions. The test hooks and the name-to-descriptor map are shared by all
 * connections, each group under its own mutex.
 */
#include "viewers/SQLiteListerReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <sqlite3.h>

#include "core/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

// Guards the three hooks below. Code that runs a hook copies it under this lock and calls the copy
// after releasing it, so a hook may itself set or clear hooks without deadlocking.
std::mutex hookMutex;
std::function<void()> afterReadHook;
std::function<void()> beforeOpenHook;
std::function<void(const SQLiteListerReader::Interruption*)> progressHook;
// Lets progressHandler skip the mutex when no hook is set. It is read without the lock, so the
// hook can be cleared in between; the handler therefore tests its copy again before calling it.
std::atomic<bool> hasProgressHook = false;

// Three bytes in UTF-8, added after the cut, so a shortened text can exceed its limit by these
// three bytes.
const std::string ellipsis = "\xE2\x80\xA6";

DuvaneError failure(const std::string& english) { return DuvaneError::general(localized(english)); }

// Call this before the connection is closed, because the message text belongs to it. A null
// connection, which SQLite leaves when it cannot allocate one, gets the general message.
DuvaneError sqliteFailure(sqlite3* connection) {
    const char* message = connection ? sqlite3_errmsg(connection) : nullptr;
    if (message && *message) return DuvaneError::general(sanitizedUTF8(message));
    return failure("SQLite database could not be read.");
}

// The first `limit` bytes of a value as UTF-8 text, "…" after it when the value was longer.
std::string displayText(const unsigned char* text, int length, int limit) {
    if (!text || length <= 0) return {};
    // The limit counts bytes, not characters, so the cut can fall inside a character: with a limit
    // of 4, "abcé" is 5 bytes long and keeps only the first byte of "é". Sanitizing comes after
    // the cut so that it sees such a tail.
    const int kept = std::min(length, limit);
    std::string result = sanitizedUTF8(std::string_view(reinterpret_cast<const char*>(text), kept));
    if (length > limit) result += ellipsis;
    return result;
}

// One read's budget: instructions, the clock and the caller's interruption. The instruction count
// alone does not bound a read whose single steps are slow (a function over a long value); the clock
// does.
struct Progress {
    // Counts calls of progressHandler, not single instructions. SQLite calls it about once per
    // progressPeriod instructions, so the instruction budget is roughly the product of the two.
    int remaining = SQLiteListerReader::progressBudget;
    // Taken from the steady clock, so a change of the system's time does not move it.
    std::chrono::steady_clock::time_point deadline;
    // Borrowed; the connection's shared pointer keeps the object alive. Null when the caller gave
    // none.
    const SQLiteListerReader::Interruption* interruption = nullptr;
    // Tells readFailure() that the clock ended the read, since SQLite reports the same interrupted
    // result for every reason the handler stops.
    bool timedOut = false;
};

// A nonzero result makes SQLite abort the running statement, which then surfaces through step() or
// prepare() as readFailure(). The caller's interruption is tested before the clock, so a cancelled
// read is not marked as timed out here.
int progressHandler(void* context) {
    auto* progress = static_cast<Progress*>(context);
    if (!progress) return 1;
    if (hasProgressHook) {
        std::function<void(const SQLiteListerReader::Interruption*)> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = progressHook;
        }
        if (hook) hook(progress->interruption);
    }
    if (progress->interruption && progress->interruption->interrupted()) return 1;
    if (std::chrono::steady_clock::now() >= progress->deadline) {
        progress->timedOut = true;
        return 1;
    }
    // With 3 remaining, two calls return 0 and the third reaches 0 and stops the read. The count
    // is not reset between statements, so one budget covers everything a connection runs.
    return --progress->remaining <= 0 ? 1 : 0;
}

// ---- A read-only VFS over a descriptor we opened and checked ourselves -------------------------------------------
// SQLite's own VFS opens by name (and resolves "/proc/self/fd/N" back to a name), so a file swapped
// after our check, a FIFO above all, would be what it opens. This one reads the very descriptor we
// checked; its names are keys we register for the moment of one open, and nothing else opens.

struct DescriptorFile {
    // Must stay the first member: SQLite allocates szOsFile bytes and passes a pointer to this
    // part, which descriptorFile() casts back to the whole struct.
    sqlite3_file base;
    int descriptor;
};

// Guards the map and the counter below, which connections on different threads may use at once.
std::mutex descriptorMutex;
// The descriptors here are borrowed: descriptorOpen duplicates them, and removing an entry closes
// nothing.
std::map<std::string, int> descriptorsByName;
// Only grows, so two opens at the same time get different names.
std::uint64_t descriptorNameCounter = 0;

DescriptorFile* descriptorFile(sqlite3_file* file) { return reinterpret_cast<DescriptorFile*>(file); }

// Closes the duplicate made in descriptorOpen; the descriptor that was registered is closed
// separately by the connection's constructor.
int descriptorClose(sqlite3_file* file) {
    ::close(descriptorFile(file)->descriptor);
    return SQLITE_OK;
}

// Fills the whole buffer or reports a short read, as pread may return less than asked. For 4096
// bytes at offset 8192 with 1000 left in the file, the first pread gives 1000, the next gives 0,
// the other 3096 bytes are zeroed and SQLITE_IOERR_SHORT_READ is returned. Giving pread the offset
// also avoids the file position that duplicated descriptors share.
int descriptorRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto* bytes = static_cast<char*>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t got = ::pread(descriptorFile(file)->descriptor, bytes + done,
                                    static_cast<std::size_t>(amount - done), static_cast<off_t>(offset + done));
        // A signal arriving before any data was read is not an error; the same range is asked for
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return SQLITE_IOERR_READ;
        if (got == 0) break;
        done += static_cast<int>(got);
    }
    if (done == amount) return SQLITE_OK;
    // SQLite expects the rest zeroed on a short read.
    std::memset(bytes + done, 0, static_cast<std::size_t>(amount - done));
    return SQLITE_IOERR_SHORT_READ;
}

// Writing and truncating are refused here as well as by the open flags, so a change of those flags
// alone would not make the file writable.
int descriptorWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int descriptorTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
// Nothing is ever written through this VFS, so there is nothing to flush.
int descriptorSync(sqlite3_file*, int) { return SQLITE_OK; }

// Asks the descriptor rather than the path, so the size belongs to the file being read even if
// another file has taken its name.
int descriptorFileSize(sqlite3_file* file, sqlite3_int64* size) {
    struct stat status {};
    if (::fstat(descriptorFile(file)->descriptor, &status) != 0) return SQLITE_IOERR_FSTAT;
    *size = status.st_size;
    return SQLITE_OK;
}

// Reports success without locking anything, so another program's writer is not held back. A change
// made during the read is left to the stamp comparison in finish().
int descriptorLock(sqlite3_file*, int) { return SQLITE_OK; }
int descriptorCheckReservedLock(sqlite3_file*, int* reserved) {
    *reserved = 0;
    return SQLITE_OK;
}
// Tells SQLite that the request is not handled here, so it falls back to its own behaviour.
int descriptorFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int descriptorSectorSize(sqlite3_file*) { return 4096; }
// Makes the same promise as immutable=1 in the URI: SQLite may skip locking and checks for changes
// made by others.
int descriptorDeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

// The entries follow the member order of sqlite3_io_methods, and descriptorLock fills both the
// lock and the unlock slot. Version 1 means SQLite does not call the shared-memory and memory-map
// methods, which is why those are null; raising the version requires filling them.
const sqlite3_io_methods descriptorMethods = {
    1,
    descriptorClose,
    descriptorRead,
    descriptorWrite,
    descriptorTruncate,
    descriptorSync,
    descriptorFileSize,
    descriptorLock,
    descriptorLock,
    descriptorCheckReservedLock,
    descriptorFileControl,
    descriptorSectorSize,
    descriptorDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The platform's default VFS, to which randomness, sleeping and time are forwarded. It must not be
// our own VFS, or those functions would call themselves without end.
sqlite3_vfs* systemVFS() {
    static sqlite3_vfs* const found = sqlite3_vfs_find(nullptr);
    return found;
}

// Opens only a main database whose name is registered at this moment; journals, temporary files
// and other names get SQLITE_CANTOPEN. pMethods is cleared first and set only on success, because
// SQLite calls xClose on a file whose pMethods is set even when the open failed.
int descriptorOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    file->pMethods = nullptr;
    if (name == nullptr || (flags & SQLITE_OPEN_MAIN_DB) == 0) return SQLITE_CANTOPEN;
    int descriptor = -1;
    {
        std::lock_guard lock(descriptorMutex);
        const auto found = descriptorsByName.find(name);
        if (found == descriptorsByName.end()) return SQLITE_CANTOPEN;
        // Duplicated while the lock is held, so the entry cannot be removed between the lookup and
        // the copy. SQLite then owns a descriptor of its own, and the caller can close the
        // registered one as soon as the open returns.
        descriptor = ::fcntl(found->second, F_DUPFD_CLOEXEC, 0);
    }
    if (descriptor < 0) return SQLITE_CANTOPEN;
    descriptorFile(file)->descriptor = descriptor;
    file->pMethods = &descriptorMethods;
    // Reports the mode actually granted, which SQLite uses to treat the database as read-only.
    if (outFlags) *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int descriptorDelete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

// No journal, WAL or other file beside the database exists for this VFS.
int descriptorAccess(sqlite3_vfs*, const char*, int, int* result) {
    *result = 0;
    return SQLITE_OK;
}

// Names are lookup keys, so they are copied unchanged rather than resolved against the file
// system. The size includes the terminator: a name of size - 1 bytes fits, one of size bytes is
// refused.
int descriptorFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    if (static_cast<int>(std::strlen(name)) >= size) return SQLITE_CANTOPEN;
    std::strcpy(out, name);
    return SQLITE_OK;
}

// A null handle makes loading any extension library through this VFS fail, with an empty error
// text from the function below.
void* descriptorDlOpen(sqlite3_vfs*, const char*) { return nullptr; }
void descriptorDlError(sqlite3_vfs*, int size, char* out) {
    if (size > 0) out[0] = '\0';
}
void (*descriptorDlSym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void descriptorDlClose(sqlite3_vfs*, void*) {}
int descriptorRandomness(sqlite3_vfs*, int size, char* out) { return systemVFS()->xRandomness(systemVFS(), size, out); }
int descriptorSleep(sqlite3_vfs*, int microseconds) { return systemVFS()->xSleep(systemVFS(), microseconds); }
int descriptorCurrentTime(sqlite3_vfs*, double* now) { return systemVFS()->xCurrentTime(systemVFS(), now); }
int descriptorGetLastError(sqlite3_vfs*, int, char*) { return 0; }
int descriptorCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    return systemVFS()->xCurrentTimeInt64(systemVFS(), now);
}

// Both the registration and sqlite3_open_v2 use this name, so an open reaches these functions only
// by asking for them.
constexpr const char* descriptorVFSName = "skerro-descriptor";

// Runs before each open but registers only once. The struct is static because SQLite keeps the
// pointer after registration.
void registerDescriptorVFS() {
    static std::once_flag once;
    std::call_once(once, [] {
        static sqlite3_vfs vfs{};
        // Version 2 is the one that adds xCurrentTimeInt64; with version 1 SQLite would not look
        // at that member.
        vfs.iVersion = 2;
        vfs.szOsFile = sizeof(DescriptorFile);
        vfs.mxPathname = 512;
        vfs.zName = descriptorVFSName;
        vfs.xOpen = descriptorOpen;
        vfs.xDelete = descriptorDelete;
        vfs.xAccess = descriptorAccess;
        vfs.xFullPathname = descriptorFullPathname;
        vfs.xDlOpen = descriptorDlOpen;
        vfs.xDlError = descriptorDlError;
        vfs.xDlSym = descriptorDlSym;
        vfs.xDlClose = descriptorDlClose;
        vfs.xRandomness = descriptorRandomness;
        vfs.xSleep = descriptorSleep;
        vfs.xCurrentTime = descriptorCurrentTime;
        vfs.xGetLastError = descriptorGetLastError;
        vfs.xCurrentTimeInt64 = descriptorCurrentTimeInt64;
        // The 0 avoids asking for this VFS to become the default, so other SQLite connections in
        // the program keep opening files by name.
        sqlite3_vfs_register(&vfs, 0);
    });
}

// A descriptor known to the VFS under a name of its own while it lives.
class RegisteredDescriptor {
public:
    // The first name is "/descriptor/1", the next "/descriptor/2". The leading slash makes it an
    // absolute path in the URI. The descriptor stays the caller's and must remain open while this
    // object lives.
    explicit RegisteredDescriptor(int descriptor) {
        std::lock_guard lock(descriptorMutex);
        name_ = "/descriptor/" + std::to_string(++descriptorNameCounter);
        descriptorsByName.emplace(name_, descriptor);
    }
    // Removes only the name; the descriptor is not closed.
    ~RegisteredDescriptor() {
        std::lock_guard lock(descriptorMutex);
        descriptorsByName.erase(name_);
    }
    RegisteredDescriptor(const RegisteredDescriptor&) = delete;
    RegisteredDescriptor& operator=(const RegisteredDescriptor&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Opens the file once, without following a final link and without waiting on a FIFO, and checks
// that the descriptor is the regular file `seen` describes. Throws DuvaneError.
int openChecked(const std::filesystem::path& path, const SQLiteListerReader::Stamp& seen) {
    // On success the caller owns the returned descriptor; each failure after the open closes it
    // before throwing.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // With O_NOFOLLOW, a symbolic link as the last part of the path fails with ELOOP, so it
        // gets the same message as other files that are not regular.
        if (errno == ELOOP) throw failure("Only regular local files can be opened in the database viewer.");
        throw DuvaneError::fromErrno(path);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        throw DuvaneError::fromErrno(path, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw failure("Only regular local files can be opened in the database viewer.");
    }
    // Device and inode together identify a file, so a file put under this name between the stamp
    // and the open is noticed here.
    if (static_cast<std::uint64_t>(status.st_dev) != seen.device ||
        static_cast<std::uint64_t>(status.st_ino) != seen.inode) {
        ::close(descriptor);
        throw failure("The database changed while reading. Open a consistent offline copy.");
    }
    return descriptor;
}

// Finalizes on every way out of a scope, and finalizing null does nothing. It must end before its
// connection does, since sqlite3_close refuses to close while a statement is left; tables() and
// rows() use an inner block for this.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

}  // namespace

// One call's connection: opened read-only and immutable, hardened against a hostile file, closed in
// every outcome. The before-stamp is taken first; finish() compares the after-stamp. While it is open
// the caller's interruption can reach it.
class SQLiteListerConnection {
public:
    // The order matters: stamp, open and compare, give the descriptor to SQLite, restrict the
    // connection, and only then let the interruption reach it. A throw at any step means no object
    // exists and the destructor does not run.
    SQLiteListerConnection(const std::filesystem::path& file, const SQLiteListerReader::ReadOptions& options)
        : interruption_(options.interruption) {
        // Set before any file access, so the time limit covers opening as well as all statements
        // of the call.
        progress_.deadline = std::chrono::steady_clock::now() + options.timeLimit;
        progress_.interruption = interruption_.get();
        if (interruption_ && interruption_->interrupted()) throw DuvaneError::cancelled();
        std::error_code error;
        // Links are resolved here, so a path that is a link to a database still opens. The later
        // O_NOFOLLOW then refuses only a link that replaced the resolved file.
        std::filesystem::path resolved = std::filesystem::canonical(file, error);
        // When the path cannot be resolved, for example because the file is missing, the plain
        // absolute path goes on and capture() raises the error for it.
        if (error) resolved = std::filesystem::absolute(file).lexically_normal();
        path_ = resolved;
        before_ = SQLiteListerReader::Stamp::capture(path_);
        {
            std::function<void()> hook;
            {
                std::lock_guard lock(hookMutex);
                hook = beforeOpenHook;
            }
            if (hook) hook();
        }
        // SQLite reads the descriptor checked here, never the name again.
        const int descriptor = openChecked(path_, before_);
        // Must come before sqlite3_open_v2, which fails when it does not know the VFS name.
        registerDescriptorVFS();
        int opened = SQLITE_CANTOPEN;
        {
            // The name exists only inside this block. SQLite has duplicated the descriptor by the
            // time a successful open returns, so both the name and our descriptor can go
            // afterwards.
            const RegisteredDescriptor registered(descriptor);
            const std::string uri = SQLiteListerReader::connectionURI(registered.name()) + "?immutable=1";
            // SQLITE_OPEN_NOMUTEX leaves out the connection's own locking, so only one thread at a
            // time may use it. The exception is sqlite3_interrupt, which another thread may call
            // while the connection is open.
            opened = sqlite3_open_v2(uri.c_str(), &connection_,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, descriptorVFSName);
        }
        ::close(descriptor);
        // A failed open may still give a handle, and a throw here skips the destructor: every way out
        // closes it.
        try {
            // The exception takes SQLite's message before the handler below closes the connection
            // that holds it.
            if (opened != SQLITE_OK || !connection_) throw sqliteFailure(connection_);
            // SQLite's advice for files from elsewhere: no writes to the schema through any path, pages
            // checked as they are read, no memory map of a file that could change under it.
            sqlite3_db_config(connection_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
            // The result is 1 for read-only, 0 for writable and -1 for an unknown database name,
            // so only 1 passes.
            if (sqlite3_db_readonly(connection_, "main") != 1) throw sqliteFailure(connection_);
            if (sqlite3_exec(connection_,
                             "PRAGMA query_only=ON; PRAGMA trusted_schema=OFF; PRAGMA cell_size_check=ON; "
                             "PRAGMA mmap_size=0;",
                             nullptr, nullptr, nullptr) != SQLITE_OK)
                throw sqliteFailure(connection_);
            // A string, blob or row above this length makes the statement fail instead of being
            // loaded into memory.
            sqlite3_limit(connection_, SQLITE_LIMIT_LENGTH, SQLiteListerReader::lengthLimit);
            // SQLite keeps the address of progress_, so this object must stay where it is; the
            // deleted copy operations see to that.
            sqlite3_progress_handler(connection_, SQLiteListerReader::progressPeriod, progressHandler, &progress_);
            handlerInstalled_ = true;
            if (interruption_) {
                // The flag is tested and the connection attached under the mutex that interrupt()
                // takes. An interrupt() that came earlier is seen here, and a later one finds the
                // connection, so none is lost in between.
                std::lock_guard lock(interruption_->mutex_);
                if (interruption_->interrupted()) throw DuvaneError::cancelled();
                interruption_->connection_ = connection_;
                // Set only once the interruption holds the pointer, so the destructor knows
                // whether there is one to clear.
                attached_ = true;
            }
        } catch (...) {
            if (connection_) sqlite3_close(connection_);
            throw;
        }
    }

    ~SQLiteListerConnection() {
        // The interruption lets go of the connection before it closes, so no sqlite3_interrupt can
        // reach a closed one.
        if (attached_) {
            std::lock_guard lock(interruption_->mutex_);
            interruption_->connection_ = nullptr;
        }
        // Removed before closing so that SQLite no longer holds the address of progress_.
        if (handlerInstalled_) sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
        if (connection_) sqlite3_close(connection_);
    }

    SQLiteListerConnection(const SQLiteListerConnection&) = delete;
    SQLiteListerConnection& operator=(const SQLiteListerConnection&) = delete;

    sqlite3* handle() const { return connection_; }

    // Expects an empty statement, since an earlier handle would be overwritten without being
    // finalized. Preparing may have to read the schema, so it can also end by interruption or
    // timeout and goes through readFailure().
    void prepare(Statement& statement, const std::string& sql) {
        if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement.handle, nullptr) != SQLITE_OK)
            throw readFailure();
    }

    // The error for a failed call: stopped by the caller, out of time, or SQLite's own message.
    DuvaneError readFailure() const {
        // Tested first, so a read that was both cancelled and out of time is reported as
        // cancelled. A spent instruction budget has no flag of its own and comes out as SQLite's
        // message.
        if (interruption_ && interruption_->interrupted()) return DuvaneError::cancelled();
        if (progress_.timedOut)
            return DuvaneError::general(localized("Reading the database took too long and was stopped."))
                .withCode(std::make_error_code(std::errc::timed_out));
        return sqliteFailure(connection_);
    }

    // Returns only SQLITE_ROW or SQLITE_DONE and throws for every other result, so a loop that
    // ends on anything but SQLITE_ROW has really reached the end.
    int step(Statement& statement) {
        const int result = sqlite3_step(statement.handle);
        if (result != SQLITE_ROW && result != SQLITE_DONE) throw readFailure();
        return result;
    }

    // After a successful read, with the connection still open.
    void finish() {
        std::function<void()> hook;
        {
            std::lock_guard lock(hookMutex);
            hook = afterReadHook;
        }
        if (hook) hook();
        // Stamps the path, not the descriptor, so a file replaced under the same name is noticed
        // too. capture() itself throws if a sidecar has appeared or the path is no longer a
        // regular file.
        const SQLiteListerReader::Stamp after = SQLiteListerReader::Stamp::capture(path_);
        if (!(after == before_)) throw failure("The database changed while reading. Open a consistent offline copy.");
    }

private:
    // The resolved path; both stamps use it, so they describe the same name.
    std::filesystem::path path_;
    SQLiteListerReader::Stamp before_;
    sqlite3* connection_ = nullptr;
    // SQLite holds its address while the handler is installed.
    Progress progress_;
    // Shared ownership keeps the object alive for the raw pointer in progress_ and until the
    // destructor has detached the connection. Null when the caller gave none.
    std::shared_ptr<SQLiteListerReader::Interruption> interruption_;
    bool handlerInstalled_ = false;
    bool attached_ = false;
};

namespace {

// Uses lstat so that a link counts as existing even when its target does not.
bool itemExists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

SQLiteListerReader::Stamp SQLiteListerReader::Stamp::capture(const std::filesystem::path& path) {
    struct stat status {};
    // lstat does not follow a link, so a path that ends in one is refused as not regular.
    if (::lstat(path.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), path.string());
    if (!S_ISREG(status.st_mode)) throw failure("Only regular local files can be opened in the database viewer.");
    Stamp stamp;
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modified = status.st_mtim;
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    // Such files can hold changes that are not in the main file, and descriptorAccess tells SQLite
    // that none exist. Reading on would silently leave those changes out, so the database is
    // refused. The suffix is appended without a separator: "a.db" gives "a.db-wal".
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
        // Without the unsigned type, a byte above 127 could be negative and index outside the
        // digits.
        const auto byte = static_cast<unsigned char>(character);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            uri += character;
        } else {
            uri += '%';
            // The high four bits give the first digit and the low four the second: "?" is 0x3F, so
            // 3 and then F.
            uri += digits[byte >> 4];
            uri += digits[byte & 15];
        }
    }
    return uri;
}

// An empty function removes the hook; the same holds for the two setters below.
void SQLiteListerReader::setAfterReadHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(hookMutex);
    afterReadHook = std::move(hook);
}

void SQLiteListerReader::setBeforeOpenHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(hookMutex);
    beforeOpenHook = std::move(hook);
}

void SQLiteListerReader::setProgressHookForTesting(std::function<void(const Interruption*)> hook) {
    std::lock_guard lock(hookMutex);
    // Changed under the same lock as the hook itself, so the two agree for whoever holds it.
    hasProgressHook = static_cast<bool>(hook);
    progressHook = std::move(hook);
}

// The flag is set before SQLite is stopped, so the failing call finds it and reports a
// cancellation instead of SQLite's message. Holding the mutex keeps the destructor from closing
// the connection during sqlite3_interrupt. With no connection attached only the flag is set, and
// the constructor tests it.
void SQLiteListerReader::Interruption::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    if (connection_) sqlite3_interrupt(connection_);
}

std::string SQLiteListerReader::generatedCellText() { return localized("(generated, not shown)"); }

namespace {

// The kinds of table the viewer reads: ordinary tables, and the shadow tables that hold a virtual
// table's data (plain tables themselves). SQLite's own answer, however the CREATE text is written.
constexpr const char* readableKinds = "('table', 'shadow')";

// Names cannot be bound as parameters, so they are quoted with each inner quote doubled: a"b
// becomes "a""b". Without the doubling, a name could end its quotes early and change the
// statement.
std::string quotedIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (const char character : name) {
        quoted += character;
        if (character == '"') quoted += '"';
    }
    return quoted + '"';
}

}  // namespace

std::vector<SQLiteListerReader::Table> SQLiteListerReader::tables(const std::filesystem::path& file) {
    return tables(file, ReadOptions{});
}

SQLiteListerReader::Page SQLiteListerReader::rows(const std::filesystem::path& file, const std::string& table,
                                                  std::int64_t offset) {
    return rows(file, table, offset, ReadOptions{});
}

std::vector<SQLiteListerReader::Table> SQLiteListerReader::tables(const std::filesystem::path& file,
                                                                  const ReadOptions& options) {
    SQLiteListerConnection connection(file, options);
    std::vector<Table> result;
    {
        Statement statement;
        // The join drops entries with no row in sqlite_schema, such as the schema table itself,
        // and supplies the CREATE text. LIMIT 1001 lets through one row more than the 1000 named
        // in the message, so the loop can tell a full list from one that is too long.
        connection.prepare(statement, std::string("SELECT l.name, coalesce(s.sql, '') FROM pragma_table_list AS l "
                                                  "JOIN sqlite_schema AS s ON s.type = 'table' AND s.name = l.name "
                                                  "WHERE l.schema = 'main' AND l.type IN ") +
                                          readableKinds + " ORDER BY l.name LIMIT 1001");
        while (connection.step(statement) == SQLITE_ROW) {
            if (static_cast<int>(result.size()) >= maximumTables)
                throw failure("More than 1000 tables are not supported by this viewer.");
            // The text is fetched before its byte count, because fetching may convert the value
            // and the count must describe the converted form. The same order is kept for the
            // schema and for cells.
            const unsigned char* name = sqlite3_column_text(statement.handle, 0);
            const int nameBytes = sqlite3_column_bytes(statement.handle, 0);
            // A name that is too long is refused rather than cut, since a cut name would not match
            // the table when passed to rows(). The schema text is only shown, so it may be
            // shortened.
            if (nameBytes > maximumNameBytes) throw failure("SQLite table name is too long.");
            const unsigned char* schema = sqlite3_column_text(statement.handle, 1);
            const int schemaBytes = sqlite3_column_bytes(statement.handle, 1);
            result.push_back(
                {displayText(name, nameBytes, maximumNameBytes), displayText(schema, schemaBytes, maximumSchemaBytes)});
        }
    }
    // Runs after the block above has finalized the statement; a changed file throws here and the
    // collected list is dropped.
    connection.finish();
    return result;
}

SQLiteListerReader::Page SQLiteListerReader::rows(const std::filesystem::path& file, const std::string& table,
                                                  std::int64_t offset, const ReadOptions& options) {
    SQLiteListerConnection connection(file, options);
    Page page;
    {
        // The file may have changed since the list was read: a name that SQLite now knows as a view
        // or a virtual table is not read (a name it does not know fails below with its own message).
        // Names match as SQLite matches them, ignoring ASCII case.
        Statement kind;
        connection.prepare(kind, std::string("SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND "
                                             "name = ?1 COLLATE NOCASE AND type NOT IN ") +
                                     readableKinds);
        // Binding keeps the name out of the SQL text, and SQLITE_TRANSIENT makes SQLite copy the
        // bytes.
        sqlite3_bind_text(kind.handle, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        // count(*) gives exactly one row. A nonzero count means the name belongs to a kind outside
        // readableKinds; an unknown name counts 0 and goes on.
        if (connection.step(kind) != SQLITE_ROW || sqlite3_column_int(kind.handle, 0) != 0)
            throw failure("SQLite database could not be read.");

        // Generated columns are named but never computed: one expression may take any time per row.
        Statement columnList;
        // table_xinfo also lists hidden and generated columns, which table_info leaves out or does
        // not mark. An unknown table gives no rows here and fails when the SELECT below is
        // prepared.
        connection.prepare(columnList, "SELECT name, hidden FROM pragma_table_xinfo(?1, 'main')");
        sqlite3_bind_text(columnList.handle, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        // Has one entry per entry of page.columns, in the same order; the row loop uses it to put
        // placeholders in the right places.
        std::vector<bool> generated;
        std::string list;
        while (connection.step(columnList) == SQLITE_ROW) {
            if (static_cast<int>(page.columns.size()) >= maximumColumns)
                throw failure("More than 200 columns are not supported by this viewer.");
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(columnList.handle, 0));
            const std::string rawName(name ? name : "",
                                      static_cast<std::size_t>(sqlite3_column_bytes(columnList.handle, 0)));
            const int hidden = sqlite3_column_int(columnList.handle, 1);
            // A column without a name shows its position counted from 1: with two columns already
            // listed, it becomes "3".
            page.columns.push_back(name ? sanitizedUTF8(rawName) : std::to_string(page.columns.size() + 1));
            // In table_xinfo, 2 marks a virtual generated column and 3 a stored one; both are left
            // out of the SELECT.
            generated.push_back(hidden == 2 || hidden == 3);
            // The stored bytes name the column, not their display text.
            if (!generated.back()) list += (list.empty() ? "" : ", ") + quotedIdentifier(rawName);
        }
        // A table whose every column is generated still has its rows counted.
        if (list.empty()) list = "NULL";

        Statement statement;
        // Asks for one row more than a page holds, to learn whether another page follows without
        // counting the table. The table name is quoted and the other inserted numbers are
        // integers. There is no ORDER BY, so pages follow the order in which SQLite scans the
        // table.
        connection.prepare(statement, "SELECT " + list + " FROM main." + quotedIdentifier(table) + " LIMIT " +
                                          std::to_string(pageRows + 1) + " OFFSET " + std::to_string(offset));
        if (sqlite3_stmt_readonly(statement.handle) == 0) throw failure("SQLite database could not be read.");
        while (connection.step(statement) == SQLITE_ROW) {
            // This is the extra row: it sets hasMore and is not stored, so a page holds at most
            // pageRows rows.
            if (static_cast<int>(page.rows.size()) >= pageRows) {
                page.hasMore = true;
                break;
            }
            std::vector<std::string> row;
            row.reserve(generated.size());
            // Index into the SELECT's result, which has no generated columns. For columns a, g and
            // b with g generated, the query returns a and b: a is read at 0, g gets the
            // placeholder without advancing, and b is read at 1.
            int column = 0;
            for (const bool isGenerated : generated) {
                if (isGenerated) {
                    row.push_back(generatedCellText());
                    continue;
                }
                // The type is read before any text is fetched, since a conversion to text can
                // change what SQLite reports.
                switch (sqlite3_column_type(statement.handle, column)) {
                    case SQLITE_BLOB:
                        // Only the size is shown; the bytes themselves are never turned into text.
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
                ++column;
            }
            page.rows.push_back(std::move(row));
        }
    }
    // The statements are finalized by now, and the page is returned only if the file still matches
    // its first stamp.
    connection.finish();
    return page;
}

}  // namespace skerro
