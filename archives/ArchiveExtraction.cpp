// Extraction: the whole archive or selected entries through a private staging folder inside the
// destination, published by exclusive renames; and one ZIP entry for Quick Look.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "archives/ArchiveService.h"
#include "archives/ArchiveSupport.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/Uuid.h"
#include "settings/Formatters.h"

namespace fs = std::filesystem;

namespace skerro::ArchiveService {

namespace {

void checkpoint(OperationControl* control) {
    if (control) control->checkpoint();
}

// Moves one staged item into the destination, journalled as a native move when asked: an
// interrupted publication leaves a record the recovery check settles (moved or not yet moved).
void publish(const HeldFolder& staging, const HeldFolder& destination, const std::string& name,
             const ExtractionJournal& journal, const Uuid& operationID) {
    const FolderEntry from(staging, name);
    const FolderEntry to(destination, name);
    std::optional<SafeCopyRecord> record;
    if (journal.store) {
        record = SafeCopyRecord::make(SafeCopyRecord::Kind::nativeMove, operationID, from.path, to.path);
        record->queueJobID = journal.queueJobID;
        record->sourceIdentity = from.identity();
        record->setState(SafeCopyRecord::State::commitPending);
        journal.store->write(*record);
    }
    try {
        renameExclusive(from, to);
    } catch (...) {
        // The rename's own error (EEXIST is a taken name; an I/O error is not), with its code.
        std::exception_ptr error = std::current_exception();
        try {
            throw;
        } catch (const std::system_error& failure) {
            error = std::make_exception_ptr(DuvaneError::fromErrno(to.path, failure.code().value()));
        } catch (...) {
        }
        if (record) {
            record->setState(SafeCopyRecord::State::failed, errorDescription(error));
            try {
                journal.store->write(*record);
                journal.store->discardIfFinished(*record);
            } catch (...) {
            }
        }
        std::rethrow_exception(error);
    }
    if (record) {
        destination.flush();
        record->setState(SafeCopyRecord::State::completed);
        journal.store->write(*record);
        journal.store->discardIfFinished(*record);
    }
}

std::int64_t freeSpace(const HeldFolder& folder) {
    struct statvfs facts {};
    if (::fstatvfs(folder.fd(), &facts) != 0) throw posixError(folder.path());
    return static_cast<std::int64_t>(facts.f_bavail) * static_cast<std::int64_t>(facts.f_frsize);
}

// The destination folder `path` names, held before anything is checked: the folder itself, never a
// link to one; nothing there, or something that is no folder, is refused as a taken destination.
HeldFolder holdDestination(const fs::path& path) {
    OpenDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) throw DuvaneError::destinationExists(path.string());
        throw DuvaneError::fromErrno(path, errno);
    }
    return HeldFolder::adopt(std::move(fd), path);
}

// The unpack's own record, when it is journalled: written before the staging folder is made
// ("planned"; before the folder the unpack goes into, when it makes that folder itself), once it is
// made ("copying", with its identity) and before the first publishing rename ("commitPending", with
// the proof of what was staged), so that the recovery check knows whether to remove the staging folder
// or to finish publishing it. A failure while publishing is stored ("recoveryRequired") before the
// staging folder is touched. It lives in a group file from its first write, so the state stored
// together with the staged data replaces the earlier ones in the one file.
class UnpackRecord {
public:
    UnpackRecord(const ExtractionJournal& journal, const fs::path& archive, const fs::path& destination,
                 const std::optional<SafeFileIdentity>& destinationIdentity)
        : store_(journal.store), stagingName_(".skerro-extract-" + Uuid::random().uuidString()) {
        if (!store_) return;
        record_ = SafeCopyRecord::make(SafeCopyRecord::Kind::unpack, Uuid::random(), archive, destination);
        record_->queueJobID = journal.queueJobID;
        record_->destinationIdentity = destinationIdentity;
        record_->temporary = destination / stagingName_;
        store_->writeTogether({&*record_});
    }
    const std::string& stagingName() const { return stagingName_; }
    // The folder the unpack made for itself, named with the next state.
    void madeFolder(const HeldFolder& folder) {
        if (record_) record_->destinationIdentity = folder.identity();
    }
    void staged(const HeldFolder& staging) {
        if (!record_) return;
        record_->temporaryIdentity = staging.identity();
        record_->setState(SafeCopyRecord::State::copying);
        store_->writeTogether({&*record_});
    }
    // Everything written into the staging folder reaches the disk together with this state, before
    // the first name appears in the destination.
    void publishing(const HeldFolder& staging, const std::vector<std::string>& names) {
        if (!record_) {
            flushFileSystemsOf({staging.flushTarget()});
            return;
        }
        record_->digest = SafeCopyStore::stagedProof({{&staging, names}});
        record_->setState(SafeCopyRecord::State::commitPending);
        store_->writeTogether({&*record_}, {staging.flushTarget()});
    }
    void completed() { advance(SafeCopyRecord::State::completed); }
    // Extracted whole into a folder whose items the caller moves out next.
    void extracted() { advance(SafeCopyRecord::State::destinationCommitted); }
    const std::optional<SafeCopyRecord>& stored() const { return record_; }
    // After a failure, before the staging folder is touched: once publishing began, the failure is
    // durable first, so that a check after a crash in the clean-up never finishes a half-removed
    // staging folder. False when it could not be stored: the staging folder then stays as it is, for
    // the check to finish.
    bool failing(const std::exception_ptr& error) noexcept {
        if (!record_ || !record_->hasState(SafeCopyRecord::State::commitPending)) return true;
        try {
            record_->setState(SafeCopyRecord::State::recoveryRequired, errorDescription(error));
            store_->write(*record_);
            return true;
        } catch (...) {
            leftover_ = true;
            return false;
        }
    }
    // The staging folder could not be removed: the record stays for the check.
    void keepForCheck() { leftover_ = true; }
    bool keptForCheck() const { return leftover_; }
    // After a failure, once the staging folder is gone: what was published stays.
    void ended(const std::exception_ptr& error) noexcept {
        if (!record_ || leftover_ || record_->isFinished()) return;
        try {
            if (isCancellation(error))
                record_->setState(SafeCopyRecord::State::cancelled);
            else
                record_->setState(SafeCopyRecord::State::failed, errorDescription(error));
            store_->write(*record_);
            store_->discardIfFinished(*record_);
        } catch (...) {
        }
    }
    Uuid operationID() const { return record_ ? record_->operationID : Uuid::random(); }

private:
    void advance(SafeCopyRecord::State state) {
        if (!record_) return;
        record_->setState(state);
        store_->write(*record_);
        if (record_->isFinished()) store_->discardIfFinished(*record_);
    }

    SafeCopyStore* store_;
    std::string stagingName_;
    std::optional<SafeCopyRecord> record_;
    bool leftover_ = false;
};

// Extracts the held archive into the held empty folder; everything inside goes through the folder's
// descriptor. With `checkDeclared`, each entry's header is also held against the sizes the archive
// declares in all (the byte limit, and the expansion past the archive's own size) before its data is
// read, so a bomb stops at the header that gives it away. `started`: the record of an unpack that
// made the folder itself (holding the lock), which the caller ends once the folder is settled.
void extractInto(const detail::ArchiveFile& file, const std::optional<std::set<std::string>>& filter,
                 const HeldFolder& destination, OperationControl* control, std::int64_t byteLimit,
                 std::int64_t entryLimit, std::int64_t componentLimit, const ExtractionJournal& journal,
                 bool checkDeclared = false, UnpackRecord* started = nullptr) {
    if (!destination.names().empty()) throw DuvaneError::destinationExists(destination.path().string());
    // A journalled unpack holds the lock from before its staging folder exists until it is gone, so a
    // recovery check never takes a running unpack for an interrupted one.
    std::unique_lock<ProtectedOperationLock> lock;
    std::optional<UnpackRecord> own;
    if (!started) {
        if (journal.store) {
            lock = ProtectedOperationLock::shared().acquireWaiting(control);
            journal.store->ensurePrepared();
        }
        own.emplace(journal, file.url, destination.path(), destination.identity());
    } else {
        started->madeFolder(destination);
    }
    UnpackRecord& record = started ? *started : *own;
    const std::string& stagingName = record.stagingName();
    const auto removeStaging = [&]() noexcept {
        try {
            if (destination.entry(stagingName)) destination.removeTree(stagingName);
            return true;
        } catch (...) {
            return false;
        }
    };
    const auto endNow = [&](const std::exception_ptr& error) {
        if (!started) record.ended(error);
        if (journal.store) journal.store->dropSpares();
    };
    try {
        destination.makeFolder(stagingName, 0700);
    } catch (...) {
        endNow(std::current_exception());
        throw;
    }
    try {
        const std::optional<HeldFolder> staging = destination.enterCreated(stagingName);
        if (!staging) throw DuvaneError::destinationExists(destination.pathOf(stagingName).string());
        record.staged(*staging);

        const std::int64_t available = freeSpace(destination);
        if (available <= freeSpaceMargin) throw detail::limitError(localized("Less than 16 MiB of free space."));
        auto options = detail::ReadOptions::with(false, control, std::min(byteLimit, available - freeSpaceMargin),
                                                 entryLimit, componentLimit);
        if (checkDeclared) {
            options.declaredLimit = options.byteLimit;
            options.declaredRatioBase = std::max<std::int64_t>(file.size, 1);
        }
        const detail::WriteTarget target{staging->fd(), staging->path()};
        detail::read(file, filter, &target, options);
        checkpoint(control);

        const std::vector<std::string> names = staging->names();
        for (const std::string& name : names)
            if (destination.entry(name)) throw DuvaneError::destinationExists(destination.pathOf(name).string());
        record.publishing(*staging, names);
        const Uuid operationID = record.operationID();
        for (const std::string& name : names) {
            checkpoint(control);
            publish(*staging, destination, name, journal, operationID);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (record.failing(error) && !removeStaging()) record.keepForCheck();
        endNow(error);
        throw;
    }
    removeStaging();
    try {
        destination.flush();
    } catch (...) {
    }
    if (journal.movingOut && started)
        record.extracted();
    else
        record.completed();
    if (journal.store) journal.store->dropSpares();
}

// What the archive's file entries declare, read under the standard limits (whose errors it throws).
std::int64_t declaredBytes(const detail::ArchiveFile& file, OperationControl* control) {
    auto options =
        detail::ReadOptions::with(false, control, standardByteLimit, standardEntryLimit, standardComponentLimit);
    options.declaredLimit = standardByteLimit;
    options.declaredRatioBase = std::max<std::int64_t>(file.size, 1);
    std::int64_t total = 0;
    for (const Entry& entry : detail::read(file, std::nullopt, nullptr, options))
        if (!entry.isDirectory && entry.size > 0) total += entry.size;
    return total;
}

// One pass over the held archive: its headers are checked against the limits and the held folder's
// free space as they come, and its entries are extracted meanwhile; a refusal removes what was
// staged.
void unpackInto(const detail::ArchiveFile& file, const HeldFolder& destination, OperationControl* control,
                const ExtractionJournal& journal, UnpackRecord* started = nullptr) {
    const std::int64_t available = freeSpace(destination);
    const std::int64_t room = available - freeSpaceMargin;
    if (room <= 0) throw detail::limitError(localized("Less than 16 MiB of free space."));
    try {
        extractInto(file, std::nullopt, destination, control, standardByteLimit, standardEntryLimit,
                    standardComponentLimit, journal, true, started);
    } catch (const DuvaneError& error) {
        // Only a limit (refused as unsupported) may be the free space's doing.
        if (error.kind() != DuvaneError::Kind::unsupported || room >= standardByteLimit) throw;
        // Refused under the free space: when the standard limits pass, the space alone stands in the
        // way, and the user is told how much is needed and how much there is. Only a refusal pays for
        // this second pass over the headers.
        const std::int64_t needed = declaredBytes(file, control) + freeSpaceMargin;
        if (needed - freeSpaceMargin <= room) throw;
        throw DuvaneError::unsupported(
            localizedFormat("Not enough free space: %@ needed, %@ free.", {formatSize(needed), formatSize(available)}));
    }
}

}  // namespace

void extractArchive(const std::optional<std::set<std::string>>& filter, const fs::path& url,
                    const fs::path& destinationPath, OperationControl* control, std::int64_t byteLimit,
                    std::int64_t entryLimit, std::int64_t componentLimit, const ExtractionJournal& journal) {
    const HeldFolder destination = holdDestination(destinationPath);
    extractInto(detail::ArchiveFile::open(url), filter, destination, control, byteLimit, entryLimit, componentLimit,
                journal);
}

std::optional<HiddenUnpack> unpackArchiveIntoNewFolder(const fs::path& url, const HeldFolder& parent,
                                                       const std::string& name, OperationControl* control,
                                                       const ExtractionJournal& journal) {
    const detail::ArchiveFile file = detail::ArchiveFile::open(url);
    std::unique_lock<ProtectedOperationLock> lock;
    if (journal.store) {
        lock = ProtectedOperationLock::shared().acquireWaiting(control);
        journal.store->ensurePrepared();
    }
    // Stored before the folder is made, so that no crash leaves a folder that no record names. A
    // hidden folder of that shape that no record of ours names is someone else's (another instance's,
    // or a folder renamed to look like one) and is left alone.
    UnpackRecord record(journal, url, parent.pathOf(name), std::nullopt);
    std::optional<HeldFolder> folder;
    try {
        parent.makeFolder(name, journal.movingOut ? 0700 : 0777);
        if (journal.movingOut) {
            // Its items are moved out of it later: held as entered from the parent, so that each step
            // can ask whether the name still holds it.
            folder = parent.enterCreated(name);
            if (!folder) throw DuvaneError::destinationExists(parent.pathOf(name).string());
        } else {
            folder.emplace(HeldFolder::adopt(parent.openFile(name, O_RDONLY | O_DIRECTORY), parent.pathOf(name)));
        }
        unpackInto(file, *folder, control, journal, &record);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (journal.movingOut && !record.keptForCheck()) {
            // A hidden working folder is the unpack's alone: it goes with whatever it holds, through
            // the descriptor held since it was made and only while its name still holds it.
            try {
                if (folder && !parent.removeEntered(*folder)) record.keepForCheck();
            } catch (...) {
                record.keepForCheck();
            }
        } else {
            // Only while it is still empty: nothing that was published is taken away.
            ::unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR);
        }
        record.ended(error);
        if (journal.store) journal.store->dropSpares();
        throw;
    }
    if (journal.movingOut && record.stored()) return HiddenUnpack{*record.stored(), std::move(*folder)};
    return std::nullopt;
}

void unpackArchive(const fs::path& url, const fs::path& destination, OperationControl* control,
                   const ExtractionJournal& journal) {
    unpackArchive(url, holdDestination(destination), control, journal);
}

void unpackArchive(const fs::path& url, const HeldFolder& destination, OperationControl* control,
                   const ExtractionJournal& journal) {
    unpackInto(detail::ArchiveFile::open(url), destination, control, journal);
}

void unpackHeldArchive(int archive, int destination, OperationControl* control) {
    const int copy = ::fcntl(destination, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw DuvaneError::fromErrno(fs::path(), errno);
    const HeldFolder folder = HeldFolder::adopt(OpenDescriptor(copy), fs::path());
    unpackInto(detail::ArchiveFile::held(archive), folder, control, {});
}

QuickLookExtraction extractForQuickLook(const std::string& entryPath, const fs::path& url, std::int64_t size,
                                        std::int64_t byteLimit) {
    const std::optional<Format> format = archiveKind(url);
    if (format != Format::zip || byteLimit <= 0 || (size >= 0 && size > byteLimit) ||
        (!entryPath.empty() && (entryPath.front() == '-' || entryPath.back() == '/')))
        throw DuvaneError::unsafeArchiveEntry(entryPath);
    const std::string path = normalizeArchivePath(entryPath, standardComponentLimit);

    const fs::path temporary = StandardPaths::temporaryDirectory();
    const fs::path folder = detail::makePrivateFolder(temporary, "SkerroDuvane-QuickLook-");
    try {
        extractArchive(std::set<std::string>{path}, url, folder, nullptr, byteLimit, standardEntryLimit,
                       standardComponentLimit);
    } catch (...) {
        detail::removeQuietly(folder);
        throw;
    }
    const fs::path file = folder / path;
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        detail::removeQuietly(folder);
        throw DuvaneError::unsafeArchiveEntry(path);
    }
    if (file.parent_path() == folder) return {file, folder};

    fs::path second;
    try {
        second = detail::makePrivateFolder(temporary, "SkerroDuvane-QuickLook-");
        renameExclusive(file, second / file.filename());
    } catch (...) {
        detail::removeQuietly(folder);
        if (!second.empty()) detail::removeQuietly(second);
        throw;
    }
    detail::removeQuietly(folder);
    return {second / file.filename(), second};
}

}  // namespace skerro::ArchiveService
