#include "engine/SafeCopyStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

std::mutex& hookMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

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

void writeAll(int fd, const std::string& bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw posixError(path);
        }
        done += static_cast<std::size_t>(written);
    }
}

// A record another program replaced by a FIFO, a device or a link never blocks or floods us: it
// is read bounded, and refused as damaged otherwise.
std::string readWholeFile(const fs::path& path) { return readOwnFile(path); }

void sortNewestFirst(std::vector<SafeCopyRecord>& records) {
    std::sort(records.begin(), records.end(), [](const SafeCopyRecord& a, const SafeCopyRecord& b) {
        if (a.updated != b.updated) return a.updated > b.updated;
        return a.id < b.id;
    });
}

}  // namespace

SafeCopyStore& SafeCopyStore::shared() {
    static SafeCopyStore* instance = new SafeCopyStore(StandardPaths::applicationSupport() / "SafeCopy");
    return *instance;
}

SafeCopyStore::SafeCopyStore(fs::path root) : root_(std::move(root)) {
    std::lock_guard registered(registryLock());
    registry().push_back(this);
}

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

void SafeCopyStore::runAfterWriteHook(const SafeCopyRecord& record) {
    std::function<void(const SafeCopyRecord&)> hook;
    {
        std::lock_guard guard(hookMutex());
        if (!afterWriteHook()) return;
        hook = afterWriteHook();
    }
    hook(record);
}

std::optional<SafeCopyStore::Stamp> SafeCopyStore::stampOf(const fs::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return std::nullopt;
    return Stamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                 static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// ---- Folders ----

void SafeCopyStore::prepare() {
    for (const fs::path& folder : {root_, journalFolder(), vaultFolder()}) {
        createFolders(folder, 0700);
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) throw unsafeStorage();
        if (::chmod(folder.c_str(), 0700) != 0) throw posixError(folder);
    }
    std::lock_guard guard(cacheLock_);
    prepared_ = true;
}

void SafeCopyStore::ensurePrepared() {
    bool prepared;
    {
        std::lock_guard guard(cacheLock_);
        prepared = prepared_;
    }
    struct stat status {};
    if (prepared && ::lstat(journalFolder().c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        (status.st_mode & 077) == 0)
        return;
    prepare();
}

// ---- Journal ----

void SafeCopyStore::write(const SafeCopyRecord& record) {
    ensurePrepared();
    retireIndexFile();
    const fs::path journal = journalFolder();
    std::optional<Stamp> previousStamp = stampOf(journal);
    const fs::path target = journal / (record.idText() + ".json");
    const std::string bytes = record.encoded();

    const fs::path temporary = journal / (Uuid::random().uuidString() + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw posixError(temporary);
    try {
        try {
            writeAll(fd, bytes, temporary);
            if (::fchmod(fd, 0600) != 0) throw posixError(temporary);
            if (::fsync(fd) != 0) throw posixError(temporary);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0) throw posixError(temporary);
        // A plain rename on purpose: it replaces the older version of this same record atomically.
        if (::rename(temporary.c_str(), target.c_str()) != 0) throw posixError(target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    fsyncDirectory(journal);
    updatePendingIndex(&record, std::nullopt, previousStamp);
    runAfterWriteHook(record);
}

void SafeCopyStore::writeTogether(const std::vector<const SafeCopyRecord*>& records,
                                  const std::vector<int>& alsoFlushing) {
    if (records.empty() && alsoFlushing.empty()) return;
    ensurePrepared();
    retireIndexFile();
    const fs::path journal = journalFolder();
    std::optional<Stamp> previousStamp = stampOf(journal);
    std::vector<fs::path> temporaries;
    std::vector<bool> exchanged(records.size(), false);
    const auto removeTemporaries = [&](std::size_t from) {
        for (std::size_t i = 0; i < temporaries.size(); ++i)
            if (i >= from || exchanged[i]) ::unlink(temporaries[i].c_str());
    };
    try {
        for (const SafeCopyRecord* record : records) {
            const std::string bytes = record->encoded();
            // A spare (an older version a previous exchange left under a ".tmp" name) is rewritten
            // rather than a file made and another deleted: on a journal of many records that churn
            // of inodes costs more than the writes themselves.
            fs::path spare;
            {
                std::lock_guard guard(cacheLock_);
                if (!spares_.empty()) {
                    spare = std::move(spares_.back());
                    spares_.pop_back();
                }
            }
            int fd = -1;
            // What the written file still needs: a spare longer than this version is cut to length,
            // one with other permissions is given ours; a new file needs its mode set only.
            bool cutToLength = false;
            bool setMode = true;
            if (!spare.empty()) {
                // Not truncated first: written over and then cut to length, it keeps its blocks.
                fd = ::open(spare.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                struct stat status {};
                if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)) {
                    ::close(fd);
                    fd = -1;
                }
                if (fd >= 0) {
                    temporaries.push_back(spare);
                    cutToLength = status.st_size > static_cast<off_t>(bytes.size());
                    setMode = (status.st_mode & 07777) != 0600;
                }
            }
            if (fd < 0) {
                temporaries.push_back(journal / (Uuid::random().uuidString() + ".tmp"));
                fd = ::open(temporaries.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (fd < 0) {
                    const std::system_error error = posixError(temporaries.back());
                    temporaries.pop_back();
                    throw error;
                }
            }
            const fs::path& temporary = temporaries.back();
            try {
                writeAll(fd, bytes, temporary);
                if (cutToLength && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) throw posixError(temporary);
                if (setMode && ::fchmod(fd, 0600) != 0) throw posixError(temporary);
            } catch (...) {
                ::close(fd);
                throw;
            }
            if (::close(fd) != 0) throw posixError(temporary);
        }
        // Every new version on disk before any name points at it, and with them whatever the caller
        // wrote that must be durable no later than these states.
        const int journalFd = ::open(journal.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (journalFd < 0) throw posixError(journal);
        std::vector<int> descriptors{journalFd};
        descriptors.insert(descriptors.end(), alsoFlushing.begin(), alsoFlushing.end());
        try {
            std::function<void(const std::vector<const SafeCopyRecord*>&)> hook;
            {
                std::lock_guard guard(hookMutex());
                hook = beforeFlushHook();
            }
            if (hook) hook(records);
            flushFileSystems(descriptors);
        } catch (...) {
            ::close(journalFd);
            throw;
        }
        ::close(journalFd);
    } catch (...) {
        removeTemporaries(0);
        throw;
    }
    std::size_t renamed = 0;
    try {
        for (; renamed < records.size(); ++renamed) {
            const fs::path target = journal / (records[renamed]->idText() + ".json");
            // Exchanged with the older version, which stays behind as the next write's spare; a
            // record written for the first time has none and is renamed.
            if (::renameat2(AT_FDCWD, temporaries[renamed].c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
                exchanged[renamed] = true;
                continue;
            }
            if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) throw posixError(target);
            if (::rename(temporaries[renamed].c_str(), target.c_str()) != 0) throw posixError(target);
        }
        if (!records.empty()) fsyncDirectory(journal);
    } catch (...) {
        removeTemporaries(renamed);
        std::lock_guard guard(cacheLock_);
        pendingIndex_.reset();
        indexStamp_.reset();
        throw;
    }
    {
        // Only now, with the exchanges durable, may the older versions be overwritten.
        std::lock_guard guard(cacheLock_);
        for (std::size_t i = 0; i < records.size(); ++i)
            if (exchanged[i]) spares_.push_back(temporaries[i]);
    }
    if (!records.empty()) updatePendingIndex(records, std::nullopt, previousStamp);
    for (const SafeCopyRecord* record : records) runAfterWriteHook(*record);
}

void SafeCopyStore::dropSpares() noexcept {
    std::vector<fs::path> spares;
    {
        std::lock_guard guard(cacheLock_);
        spares.swap(spares_);
    }
    if (spares.empty()) return;
    try {
        // A change to the Journal folder like any other, so the index of unfinished records stays valid.
        retireIndexFile();
        const std::optional<Stamp> previousStamp = stampOf(journalFolder());
        for (const fs::path& spare : spares) ::unlink(spare.c_str());
        updatePendingIndex(nullptr, std::nullopt, previousStamp);
    } catch (...) {
        // Left as they are: ".tmp" files are never read as records.
    }
}

void SafeCopyStore::removeLeftoverSpares() noexcept {
    try {
        std::vector<fs::path> leftovers;
        for (const std::string& name : folderEntryNames(journalFolder()))
            if (fs::path(name).extension() == ".tmp") leftovers.push_back(journalFolder() / name);
        if (leftovers.empty()) return;
        {
            std::lock_guard guard(cacheLock_);
            spares_.clear();
        }
        retireIndexFile();
        const std::optional<Stamp> previousStamp = stampOf(journalFolder());
        for (const fs::path& file : leftovers) ::unlink(file.c_str());
        fsyncDirectory(journalFolder());
        updatePendingIndex(nullptr, std::nullopt, previousStamp);
    } catch (...) {
        // Left for the next start: ".tmp" files are never read as records.
    }
}

std::vector<SafeCopyRecord> SafeCopyStore::loadRecords() {
    ensurePrepared();
    const fs::path journal = journalFolder();
    std::vector<SafeCopyRecord> records;
    for (const std::string& name : folderEntryNames(journal)) {
        fs::path file = journal / name;
        if (file.extension() != ".json") continue;
        if (std::optional<SafeCopyRecord> record = readRecordFile(file)) records.push_back(std::move(*record));
    }
    sortNewestFirst(records);
    return records;
}

SafeCopyStore::Journal SafeCopyStore::loadJournal() {
    ensurePrepared();
    const fs::path journal = journalFolder();
    Journal contents;
    std::vector<std::string> names = folderEntryNames(journal);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        fs::path file = journal / name;
        if (file.extension() != ".json") continue;
        try {
            if (std::optional<SafeCopyRecord> record = readRecordFile(file))
                contents.records.push_back(std::move(*record));
        } catch (const std::exception& error) {
            contents.damaged.push_back({file, errorDescription(error)});
        }
    }
    sortNewestFirst(contents.records);
    return contents;
}

std::optional<SafeCopyRecord> SafeCopyStore::readRecordFile(const fs::path& file) const {
    std::string bytes;
    try {
        bytes = readWholeFile(file);
    } catch (const std::system_error& error) {
        // Removed since the folder was listed: a record discarded meanwhile.
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
    SafeCopyRecord record = SafeCopyRecord::decoded(bytes);
    if (record.schema != 1 || file.stem().string() != record.idText())
        throw DuvaneError::general(localized("Invalid recovery record."));
    return record;
}

// ---- Paths ----

std::string SafeCopyStore::normalizedPath(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path standard = fs::path(text).lexically_normal();
    text = standard.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    standard = fs::path(text);
    if (!standard.has_filename() || standard == standard.root_path()) return text.empty() ? std::string("/") : text;
    // Links in the folder part lead to where the entry really is; the entry itself is what an
    // operation acts on, link or not, so it is kept.
    const auto resolve = [](const fs::path& parent) {
        std::error_code error;
        fs::path folder = fs::weakly_canonical(parent, error);
        return error ? parent : folder;
    };
    fs::path folder;
    if (resolvedFolders) {
        auto [known, added] = resolvedFolders->try_emplace(standard.parent_path().string());
        if (added) known->second = resolve(standard.parent_path());
        folder = known->second;
    } else {
        folder = resolve(standard.parent_path());
    }
    std::string result = (folder / standard.filename()).string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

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
        if (item == "/" || isSameOrDescendant(item, root_) || isSameOrDescendant(root_, item))
            throw DuvaneError::general(localized("Recovery storage is protected from direct transfer operations."));
    }
}

void SafeCopyStore::assertNoUnfinishedOverlap(const fs::path& source, const fs::path& destination) {
    assertNoOverlap(pendingEntries(), source, destination);
}

void SafeCopyStore::assertNoOverlap(const std::vector<PendingEntry>& entries, const fs::path& source,
                                    const fs::path& destination) {
    if (entries.empty()) return;
    const std::string candidates[] = {normalizedPath(source), normalizedPath(destination)};
    for (const PendingEntry& entry : entries) {
        for (const std::string& candidate : candidates) {
            for (const std::string& path : entry.paths) {
                if (candidate == path || candidate.starts_with(path == "/" ? path : path + "/") ||
                    path.starts_with(candidate == "/" ? candidate : candidate + "/"))
                    throw DuvaneError::general(
                        localized("An unfinished operation overlaps this path. See Skerro Recovery Center."));
            }
        }
    }
}

void SafeCopyStore::discardIfFinished(const SafeCopyRecord& record) {
    if (!record.isFinished() || record.backup) return;
    retireIndexFile();
    const fs::path journal = journalFolder();
    std::optional<Stamp> previousStamp = stampOf(journal);
    const fs::path file = journal / (record.idText() + ".json");
    if (::unlink(file.c_str()) != 0) throw posixError(file);
    fsyncDirectory(journal);
    updatePendingIndex(nullptr, record.id, previousStamp);
}

bool SafeCopyStore::exactEntryHasSourceIdentity(const SafeCopyRecord& record, const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const fs::path entry(text);
    const std::string name = entry.filename().string();
    std::vector<std::string> names = folderEntryNames(entry.parent_path());
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
    if (!record.sourceIdentity) return false;
    std::optional<SafeFileIdentity> identity = SafeFileIdentity::capture(entry);
    return identity && identity->sameNode(*record.sourceIdentity);
}

// ---- Digests and flushing ----

std::string SafeCopyStore::digest(const fs::path& item, OperationControl* control) {
    if (!SafeFileIdentity::capture(item)) throw DuvaneError::notFound(item.string());
    const HeldFolder folder = HeldFolder::openParentOf(item);
    return digest(FolderEntry(folder, HeldFolder::entryName(item), item), control);
}

std::string SafeCopyStore::digest(const FolderEntry& item, OperationControl* control,
                                  const std::optional<SafeFileIdentity>& seen) {
    const std::optional<SafeFileIdentity> identity = seen ? seen : item.identity();
    if (!identity) throw DuvaneError::notFound(item.path.string());
    if (identity->isSymbolicLink()) return "link:" + item.folder->linkTarget(item.name);
    if (identity->isDirectory()) return packageDigest(item, control).digest;
    if (identity->isRegularFile()) {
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
        if (::fstat(file.get(), &opened) != 0 || !SafeFileIdentity::fromStatus(opened).sameNode(*identity) ||
            !S_ISREG(opened.st_mode))
            throw DuvaneError::general(localized("The source changed or the copy is incomplete."));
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
    if (control) control->checkpoint();
    std::optional<SafeFileIdentity> identity = item.identity();
    if (!identity) throw DuvaneError::notFound(item.path.string());
    if (identity->isSymbolicLink()) return;
    if (identity->isDirectory()) {
        const std::optional<HeldFolder> folder = item.folder->enter(item.name, *identity);
        if (!folder) throw DuvaneError::notFound(item.path.string());
        for (const std::string& name : folder->names()) fsyncTree(FolderEntry(*folder, name), control);
        folder->flush();
        return;
    }
    if (identity->isRegularFile()) {
        OpenDescriptor file = item.folder->openFile(item.name, O_RDONLY | O_NONBLOCK);
        if (::fsync(file.get()) != 0) throw posixError(item.path);
        return;
    }
    throw DuvaneError::unsupported(localized("Unsupported file type."));
}

}  // namespace skerro
