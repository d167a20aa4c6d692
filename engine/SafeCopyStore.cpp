/*
 * Prepares the recovery store's private folders, cleans up temporary journal files, validates
 * single record files, and supplies the overlap checks, content digests and flushes that protected
 * operations rest on. preparedJournal() hands out the checked Journal folder as an open
 * descriptor, and prepare() runs again when the path no longer leads to that folder. Both removals
 * of temporary files keep one order: retire the index file, stamp the folder, unlink, then update
 * the pending index. Overlap checks compare text from normalizedPath(), which can reuse folders
 * resolved earlier on the same thread. The path forms of digest() and fsyncTree() open the parent
 * folder and pass on to the forms that work through held folders.
 */
#include "engine/SafeCopyStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/OpenDescriptor.h"
#include "engine/PackageDigest.h"
#include "platform/BoundedRead.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// Allocated once and never deleted, so the mutex stays usable while other static objects are
// destroyed at exit.
std::mutex& hookMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

// Hands out a reference to shared state, so hookMutex() must be held for as long as the reference
// is used.
std::function<void(const SafeCopyRecord&)>& afterWriteHook() {
    static auto* hook = new std::function<void(const SafeCopyRecord&)>();
    return *hook;
}

std::function<void(const std::vector<const SafeCopyRecord*>&)>& beforeFlushHook() {
    static auto* hook = new std::function<void(const std::vector<const SafeCopyRecord*>&)>();
    return *hook;
}

// The folders normalizedPath resolved on this thread, while a FolderPathScope is alive.
thread_local std::unordered_map<std::string, fs::path>* resolvedFolders = nullptr;

DuvaneError unsafeStorage() { return DuvaneError::general(localized("Unsafe recovery storage path.")); }

}  // namespace

// The instance is never deleted, so its destructor does not run at exit and it stays in the
// registry for the life of the process.
SafeCopyStore& SafeCopyStore::shared() {
    static SafeCopyStore* instance = new SafeCopyStore(StandardPaths::applicationSupport() / "SafeCopy");
    return *instance;
}

SafeCopyStore::SafeCopyStore(fs::path root) : root_(std::move(root)) {
    std::lock_guard registered(registryLock());
    registry().push_back(this);
}

// Leaving under the registry lock means that code walking the registry with that lock held cannot
// meet a half-destroyed store.
SafeCopyStore::~SafeCopyStore() {
    std::lock_guard registered(registryLock());
    std::erase(registry(), this);
}

void SafeCopyStore::setAfterWriteHookForTesting(std::function<void(const SafeCopyRecord&)> hook) {
    std::lock_guard guard(hookMutex());
    afterWriteHook() = std::move(hook);
}

void SafeCopyStore::setBeforeFlushHookForTesting(std::function<void(const std::vector<const SafeCopyRecord*>&)> hook) {
    std::lock_guard guard(hookMutex());
    beforeFlushHook() = std::move(hook);
}

// Returns a copy, so the caller can run the hook after the mutex is released.
std::function<void(const std::vector<const SafeCopyRecord*>&)> SafeCopyStore::currentBeforeFlushHook() {
    std::lock_guard guard(hookMutex());
    return beforeFlushHook();
}

void SafeCopyStore::runAfterWriteHook(const SafeCopyRecord& record) {
    std::function<void(const SafeCopyRecord&)> hook;
    {
        // The hook is copied under the lock but called after it is released. A hook that installs
        // another hook would otherwise deadlock on this non-recursive mutex.
        std::lock_guard guard(hookMutex());
        if (!afterWriteHook()) return;
        hook = afterWriteHook();
    }
    hook(record);
}

// Uses lstat, so a link put in the folder's place yields the link's own stamp and not its
// target's. Any lstat failure gives nothing, not just a missing folder.
std::optional<SafeCopyStore::Stamp> SafeCopyStore::stampOf(const fs::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return std::nullopt;
    return Stamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                 static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// ---- Folders ----

void SafeCopyStore::prepare() {
    // The root comes first because the other two lie inside it.
    for (const fs::path& folder : {root_, journalFolder(), vaultFolder()}) {
        createFolders(folder, 0700);
        struct stat status {};
        // Because lstat does not follow links, a link to a perfectly good folder is refused here
        // too.
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) throw unsafeStorage();
        // Sets the mode explicitly, since a folder that already existed may have been left open to
        // others.
        if (::chmod(folder.c_str(), 0700) != 0) throw posixError(folder);
    }
    // Held from now on: the journal's files are written, renamed and flushed through it, so a Journal
    // swapped for another folder or a link cannot take them anywhere else.
    const fs::path journal = journalFolder();
    // O_NOFOLLOW and O_DIRECTORY repeat the folder check at the moment of opening, which covers a
    // swap made after the lstat above. Such a swap shows up as ELOOP or ENOTDIR and is reported as
    // unsafe storage, not as a plain I/O error.
    OpenDescriptor fd(::open(journal.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR) throw unsafeStorage();
        throw posixError(journal);
    }
    auto held = std::make_shared<const HeldFolder>(HeldFolder::adopt(std::move(fd), journal));
    // Tests the mode of the folder actually opened, not of whatever the path names now. For
    // example, 0700 & 077 is 0 and passes, while 0750 & 077 is 050 and is refused.
    if ((held->opened().st_mode & 077) != 0) throw unsafeStorage();
    // Taken only to publish the finished result. If an earlier step throws, the previous folder
    // and flag stay as they were.
    std::lock_guard guard(cacheLock_);
    journalHeld_ = std::move(held);
    prepared_ = true;
}

void SafeCopyStore::ensurePrepared() { preparedJournal(); }

// Returns shared ownership, so a caller's descriptor stays open even if another thread prepares
// again and replaces journalHeld_.
std::shared_ptr<const HeldFolder> SafeCopyStore::preparedJournal() {
    std::shared_ptr<const HeldFolder> held;
    {
        std::lock_guard guard(cacheLock_);
        if (prepared_) held = journalHeld_;
    }
    // Still the folder held, closed to others: one lstat, as before the folder was held.
    struct stat status {};
    // Device and inode together identify the folder, so a new folder under the same name does not
    // match and leads to a fresh prepare().
    if (held && ::lstat(journalFolder().c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        (status.st_mode & 077) == 0 && status.st_dev == held->opened().st_dev && status.st_ino == held->opened().st_ino)
        return held;
    // Called without cacheLock_, because prepare() locks that mutex itself.
    prepare();
    std::lock_guard guard(cacheLock_);
    return journalHeld_;
}

// ---- Journal ----

void SafeCopyStore::dropSpares() noexcept {
    std::vector<std::string> spares;
    std::shared_ptr<const HeldFolder> journal;
    {
        std::lock_guard guard(cacheLock_);
        // The swap empties the shared list at once, so no later write can pick a spare that is
        // about to be unlinked.
        spares.swap(spares_);
        journal = journalHeld_;
    }
    if (spares.empty() || !journal) return;
    try {
        // A change to the Journal folder like any other, so the index of unfinished records stays valid.
        retireIndexFile();
        // Must be taken before the unlinks, which change the folder's modification time.
        const std::optional<Stamp> previousStamp = stampOf(journalFolder());
        // Through the Journal folder held, where the writes left them.
        for (const std::string& spare : spares) ::unlinkat(journal->fd(), spare.c_str(), 0);
        updatePendingIndex(nullptr, std::nullopt, previousStamp);
    } catch (...) {
        // Left as they are: ".tmp" files are never read as records.
    }
}

void SafeCopyStore::removeLeftoverSpares() noexcept {
    try {
        std::vector<fs::path> leftovers;
        // Takes leftovers from the folder listing, not from spares_, so files of an earlier
        // process are found as well.
        for (const std::string& name : folderEntryNames(journalFolder()))
            if (fs::path(name).extension() == ".tmp") leftovers.push_back(journalFolder() / name);
        if (leftovers.empty()) return;
        {
            std::lock_guard guard(cacheLock_);
            // Forgets the spares before their files go, so that no later write tries to reuse a
            // name that has been removed.
            spares_.clear();
        }
        retireIndexFile();
        const std::optional<Stamp> previousStamp = stampOf(journalFolder());
        for (const fs::path& file : leftovers) ::unlink(file.c_str());
        // Makes the removals durable, so a crash does not bring the files back.
        fsyncDirectory(journalFolder());
        updatePendingIndex(nullptr, std::nullopt, previousStamp);
    } catch (...) {
        // Left for the next start: ".tmp" files are never read as records.
    }
}

// Returns nothing only when the file is missing. Other read errors and invalid contents throw, so
// a caller can tell a discarded record from a damaged one.
std::optional<SafeCopyRecord> SafeCopyStore::readRecordFile(const HeldFolder& journal, const std::string& name) const {
    std::string bytes;
    try {
        // A record another program replaced by a FIFO, a device or a link never blocks or floods us:
        // it is read bounded, and refused as damaged otherwise.
        bytes = readOwnFileAt(journal.fd(), name, journal.pathOf(name));
    } catch (const std::system_error& error) {
        // Removed since the folder was listed: a record discarded meanwhile.
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
    SafeCopyRecord record = SafeCopyRecord::decoded(bytes);
    // The name must be the record's own id: "<ID>.json" has the stem "<ID>". A valid record copied
    // under another name is refused, so it cannot appear twice.
    if (record.schema != 1 || fs::path(name).stem().string() != record.idText())
        throw DuvaneError::general(localized("Invalid recovery record."));
    return record;
}

// ---- Paths ----

namespace {

// An absolute path with no empty, "." or ".." component is its own lexical normal form; the paths a
// job records nearly always are, and parsing them into components again for every record is most of
// the cost of an index update.
bool alreadyNormal(const std::string& text) {
    // Rules out "/" and a trailing slash first, so each component start the loop reaches lies
    // within the text.
    if (text.size() < 2 || text.front() != '/' || text.back() == '/') return false;
    std::size_t start = 1;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::size_t length = end - start;
        if (length == 0) return false;
        // Only whole "." and ".." components count. In "/a/../b" the second component has length 2
        // and two dots, so the answer is false, while "/a/.b" passes.
        if (text[start] == '.' && (length == 1 || (length == 2 && text[start + 1] == '.'))) return false;
        start = end + 1;
    }
    return true;
}

// weakly_canonical also accepts folders whose last parts do not exist yet. If resolving fails, the
// path is used unresolved, so a comparison can still be made.
fs::path resolvedFolder(const std::string& parent) {
    const auto resolve = [](const fs::path& folder) {
        std::error_code error;
        fs::path real = fs::weakly_canonical(folder, error);
        return error ? folder : real;
    };
    if (!resolvedFolders) return resolve(parent);
    // One lookup both finds a known folder and reserves the place for a new one; only a new one
    // costs file system calls.
    auto [known, added] = resolvedFolders->try_emplace(parent);
    if (added) known->second = resolve(parent);
    return known->second;
}

// Avoids a double slash below the root: "/" and "a" give "/a", while "/x" and "a" give "/x/a".
std::string joined(const fs::path& folder, std::string_view name) {
    std::string result = folder.string();
    if (!result.empty() && result.back() != '/') result += '/';
    result += name;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

}  // namespace

std::string SafeCopyStore::normalizedPath(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (alreadyNormal(text)) {
        // For "/a/b" the slash is at 2, giving folder "/a" and name "b". For "/b" it is at 0,
        // where the substring would be empty, so "/" is passed instead.
        const std::size_t slash = text.rfind('/');
        return joined(resolvedFolder(slash == 0 ? std::string("/") : text.substr(0, slash)),
                      std::string_view(text).substr(slash + 1));
    }
    // ".." is removed from the text before links are resolved, so "/a/x/../b" becomes "/a/b" even
    // when x is a link to somewhere else.
    fs::path standard = fs::path(text).lexically_normal();
    text = standard.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    standard = fs::path(text);
    // The root has no folder part to resolve and is returned as it is. An empty path also comes
    // out as "/".
    if (!standard.has_filename() || standard == standard.root_path()) return text.empty() ? std::string("/") : text;
    // Links in the folder part lead to where the entry really is; the entry itself is what an
    // operation acts on, link or not, so it is kept.
    return joined(resolvedFolder(standard.parent_path().string()), standard.filename().string());
}

// The map belongs to the thread, so a scope must end on the thread that began it. An inner scope
// shares the map it finds and leaves it in place.
SafeCopyStore::FolderPathScope::FolderPathScope() : outermost_(resolvedFolders == nullptr) {
    if (outermost_) resolvedFolders = new std::unordered_map<std::string, fs::path>();
}

SafeCopyStore::FolderPathScope::~FolderPathScope() {
    if (!outermost_) return;
    delete resolvedFolders;
    resolvedFolders = nullptr;
}

// ---- Guards ----

void SafeCopyStore::assertOutsideStorage(const std::vector<fs::path>& items) const {
    for (const fs::path& item : items) {
        // Checks both directions: an item inside the root would touch the records, and a folder
        // containing the root would carry them along.
        if (item == "/" || isSameOrDescendant(item, root_) || isSameOrDescendant(root_, item))
            throw DuvaneError::general(localized("Recovery storage is protected from direct transfer operations."));
    }
}

void SafeCopyStore::assertNoUnfinishedOverlap(const fs::path& source, const fs::path& destination,
                                              const std::optional<Uuid>& within) {
    assertNoOverlap(pendingEntries(), source, destination, within);
}

void SafeCopyStore::assertNoOverlap(const std::vector<PendingEntry>& entries, const fs::path& source,
                                    const fs::path& destination, const std::optional<Uuid>& within) {
    // With nothing unfinished, the file system calls for resolving the two candidates are spared.
    if (entries.empty()) return;
    const std::string candidates[] = {normalizedPath(source), normalizedPath(destination)};
    for (const PendingEntry& entry : entries) {
        if (within && entry.record.id == *within) continue;
        for (const std::string& candidate : candidates) {
            for (const std::string& path : entry.paths) {
                // The added slash makes the prefix end at a component: "/a/b" overlaps "/a/b/c"
                // but not "/a/bc". The root already ends in a slash, and adding another would make
                // "//", which matches nothing.
                if (candidate == path || candidate.starts_with(path == "/" ? path : path + "/") ||
                    path.starts_with(candidate == "/" ? candidate : candidate + "/"))
                    throw DuvaneError::general(
                        localized("An unfinished operation overlaps this path. See Skerro Recovery Center."));
            }
        }
    }
}

bool SafeCopyStore::exactEntryHasSourceIdentity(const SafeCopyRecord& record, const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const fs::path entry(text);
    const std::string name = entry.filename().string();
    // Lists the folder instead of looking the name up, because a file system that ignores case
    // would also find an entry whose name differs in case.
    std::vector<std::string> names = folderEntryNames(entry.parent_path());
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
    if (!record.sourceIdentity) return false;
    std::optional<SafeFileIdentity> identity = SafeFileIdentity::capture(entry);
    // Compares the node only, so a source whose contents changed in place still counts. Without a
    // recorded identity the answer is always false.
    return identity && identity->sameNode(*record.sourceIdentity);
}

// ---- Digests and flushing ----

std::string SafeCopyStore::digest(const fs::path& item, OperationControl* control) {
    // Checked first, so a missing item is reported as not found before its parent folder is
    // opened.
    if (!SafeFileIdentity::capture(item)) throw DuvaneError::notFound(item.string());
    const HeldFolder folder = HeldFolder::openParentOf(item);
    return digest(FolderEntry(folder, HeldFolder::entryName(item), item), control);
}

std::string SafeCopyStore::digest(const FolderEntry& item, OperationControl* control,
                                  const std::optional<SafeFileIdentity>& seen) {
    const std::optional<SafeFileIdentity> identity = seen ? seen : item.identity();
    if (!identity) throw DuvaneError::notFound(item.path.string());
    // Links are handled before the other types and not followed, so a link and a file with the
    // same content have different digests.
    if (identity->isSymbolicLink()) return "link:" + item.folder->linkTarget(item.name);
    if (identity->isDirectory()) return packageDigest(item, control).digest;
    if (identity->isRegularFile()) {
        // Done before the file is opened, so that a cloud file's contents are there to be hashed.
        downloadCloudFiles({item.path}, control);
        OpenDescriptor file;
        try {
            // A named pipe swapped in does not hang it (the identity check refuses it), and the item's
            // access time stays as it was: the digest verifies, the user reads nothing.
            file = item.folder->openToVerify(item.name);
        } catch (...) {
            std::rethrow_exception(DuvaneError::fromErrno(item.path, std::current_exception()));
        }
        struct stat opened {};
        // Ties the descriptor to the entry identified earlier. If the name was given to another
        // node in between, the digest stops with a source-changed error and does not describe the
        // wrong file.
        if (::fstat(file.get(), &opened) != 0 || !SafeFileIdentity::fromStatus(opened).sameNode(*identity) ||
            !S_ISREG(opened.st_mode))
            throw DuvaneError::sourceChanged(item.path.string());
        return Checksum::sha256OfOpenFile(file.get(), item.path, control);
    }
    throw DuvaneError::unsupported(localized("SafeCopy supports regular files and symbolic links."));
}

void SafeCopyStore::fsyncTree(const fs::path& item, OperationControl* control) {
    if (!SafeFileIdentity::capture(item)) throw DuvaneError::notFound(item.string());
    const HeldFolder folder = HeldFolder::openParentOf(item);
    fsyncTree(FolderEntry(folder, HeldFolder::entryName(item), item), control);
}

void SafeCopyStore::fsyncTree(const FolderEntry& item, OperationControl* control) {
    // Runs for every entry of the recursion, so a long flush can be interrupted between items.
    if (control) control->checkpoint();
    std::optional<SafeFileIdentity> identity = item.identity();
    if (!identity) throw DuvaneError::notFound(item.path.string());
    if (identity->isSymbolicLink()) return;
    if (identity->isDirectory()) {
        // Passes the identity just taken along with the name, so entering is bound to the folder
        // that was examined.
        const std::optional<HeldFolder> folder = item.folder->enter(item.name, *identity);
        if (!folder) throw DuvaneError::notFound(item.path.string());
        // Children are flushed before the folder that lists them. The first failure throws,
        // leaving the remaining entries and the parent folders unflushed.
        for (const std::string& name : folder->names()) fsyncTree(FolderEntry(*folder, name), control);
        folder->flush();
        return;
    }
    if (identity->isRegularFile()) {
        // O_NONBLOCK keeps the open from waiting for a writer if a named pipe has taken the file's
        // place. Reading access is enough for fsync.
        OpenDescriptor file = item.folder->openFile(item.name, O_RDONLY | O_NONBLOCK);
        if (::fsync(file.get()) != 0) throw posixError(item.path);
        return;
    }
    // Sockets, pipes and devices end up here, so a single one anywhere in a tree fails the whole
    // flush.
    throw DuvaneError::unsupportedType(item.path.string());
}

}  // namespace skerro
