// Extraction: the whole archive or selected entries through a private staging folder inside the
// destination, published by exclusive renames; and one ZIP entry for Quick Look.
#include <sys/stat.h>
#include <sys/statvfs.h>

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
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/Uuid.h"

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
        if (record) {
            record->setState(SafeCopyRecord::State::failed, localized("The destination already exists."));
            try {
                journal.store->write(*record);
                journal.store->discardIfFinished(*record);
            } catch (...) {
            }
        }
        throw DuvaneError::destinationExists(to.path.string());
    }
    if (record) {
        destination.flush();
        record->setState(SafeCopyRecord::State::completed);
        journal.store->write(*record);
        journal.store->discardIfFinished(*record);
    }
}

std::int64_t freeSpace(const fs::path& folder) {
    struct statvfs facts {};
    if (::statvfs(folder.c_str(), &facts) != 0) throw posixError(folder);
    return static_cast<std::int64_t>(facts.f_bavail) * static_cast<std::int64_t>(facts.f_frsize);
}

}  // namespace

void extractArchive(const std::optional<std::set<std::string>>& filter, const fs::path& url,
                    const fs::path& destinationPath, OperationControl* control, std::int64_t byteLimit,
                    std::int64_t entryLimit, std::int64_t componentLimit, const ExtractionJournal& journal,
                    std::optional<Format> format) {
    struct stat status {};
    if (::lstat(destinationPath.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw DuvaneError::destinationExists(destinationPath.string());
    if (!folderEntryNames(destinationPath).empty()) throw DuvaneError::destinationExists(destinationPath.string());

    const HeldFolder destination = HeldFolder::open(destinationPath);
    const std::string stagingName = ".skerro-extract-" + Uuid::random().uuidString();
    destination.makeFolder(stagingName, 0700);
    const auto removeStaging = [&]() noexcept {
        try {
            destination.removeTree(stagingName);
        } catch (...) {
        }
    };
    try {
        std::optional<HeldFolder> staging = destination.enterCreated(stagingName);
        if (!staging) throw DuvaneError::destinationExists(destination.pathOf(stagingName).string());

        const std::int64_t available = freeSpace(destinationPath);
        if (available <= freeSpaceMargin) throw detail::limitError(localized("Less than 16 MiB of free space."));
        auto options = detail::ReadOptions::with(false, control, std::min(byteLimit, available - freeSpaceMargin),
                                                 entryLimit, componentLimit);
        options.format = format;
        const detail::WriteTarget target{staging->fd(), staging->path()};
        detail::read(url, filter, &target, options);
        checkpoint(control);

        // Everything written is on disk before the first name appears in the destination.
        flushFileSystems({staging->fd()});
        const std::vector<std::string> names = staging->names();
        for (const std::string& name : names)
            if (destination.entry(name)) throw DuvaneError::destinationExists(destination.pathOf(name).string());

        std::unique_lock<ProtectedOperationLock> lock;
        if (journal.store) {
            lock = ProtectedOperationLock::shared().acquireWaiting(control);
            journal.store->ensurePrepared();
        }
        const Uuid operationID = Uuid::random();
        for (const std::string& name : names) {
            checkpoint(control);
            publish(*staging, destination, name, journal, operationID);
        }
        if (journal.store) journal.store->dropSpares();
    } catch (...) {
        removeStaging();
        throw;
    }
    removeStaging();
    try {
        destination.flush();
    } catch (...) {
    }
}

void unpackArchive(const fs::path& url, const fs::path& destination, OperationControl* control,
                   const ExtractionJournal& journal, std::optional<Format> format) {
    const std::int64_t room = freeSpace(destination) - freeSpaceMargin;
    if (room <= 0) throw detail::limitError(localized("Less than 16 MiB of free space."));
    checkDeclaredSizes(url, control, std::min(standardByteLimit, room), standardEntryLimit, standardComponentLimit,
                       format);
    extractArchive(std::nullopt, url, destination, control, standardByteLimit, standardEntryLimit,
                   standardComponentLimit, journal, format);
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
