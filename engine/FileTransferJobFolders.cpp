// Folders a transfer creates: journalled before they are made, made owner-only and held from that
// moment, flushed, settled; and the attributes they end with once the walk leaves them.
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "core/DuvaneError.h"
#include "engine/FileMetadata.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

HeldFolder FileTransferJob::createDirectory(const FolderEntry& source, const FolderEntry& destination) {
    approvals_[destination.path.string()] = Approval{std::nullopt};
    SafeCopyRecord record = makeRecord(source, destination, SafeCopyRecord::Kind::createDirectory);
    try {
        record.setState(State::commitPending);
        writeWithCarriedStates(record);
        runTestHook(TestPoint::beforeCreatingFolder, record);
        // Owner-only while its contents arrive: nobody else sees into it before it gets its source's
        // permissions, whatever the source allows.
        try {
            destination.folder->makeFolder(destination.name, 0700);
        } catch (const std::system_error& error) {
            throw DuvaneError::fromErrno(destination.path, error.code().value());
        }
        std::optional<HeldFolder> created = destination.folder->enterCreated(destination.name);
        // Made, but in a folder someone moved meanwhile, or swapped for something else at once.
        if (!created || !destination.folder->inPlace()) throw destinationChangedError();
        destination.folder->flush();
        record.temporaryIdentity = created->identity();
        record.setState(State::completed);
        store_->write(record);
        madeFolders_[destination.path.string()] = record;
        return std::move(*created);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        storeFinalState(record, State::recoveryRequired, errorDescription(error));
        std::rethrow_exception(error);
    }
}

std::optional<SafeCopyRecord> FileTransferJob::earlierMadeFolder(const HeldFolder& source,
                                                                 const FolderEntry& destination,
                                                                 const HeldFolder& merged) {
    const struct stat& made = merged.opened();
    const struct stat& from = source.opened();
    const bool likeItsSource = (made.st_mode & 07777) == (from.st_mode & 07777) &&
                               made.st_mtim.tv_sec == from.st_mtim.tv_sec &&
                               made.st_mtim.tv_nsec == from.st_mtim.tv_nsec;
    if (made.st_uid != ::geteuid() || (made.st_mode & 077) != 0 || likeItsSource) return std::nullopt;
    if (!earlierFolders_) {
        earlierFolders_.emplace();
        try {
            // Newest first: the last run that made a folder there is the one that counts.
            for (SafeCopyRecord& record : store_->loadRecords())
                if (record.hasKind(SafeCopyRecord::Kind::createDirectory) && record.isFinished() &&
                    record.temporaryIdentity && record.sourceIdentity)
                    earlierFolders_->emplace(SafeCopyStore::normalizedPath(record.destination), std::move(record));
        } catch (...) {
            // A journal that cannot be read proves nothing: the folder is merged into as it is.
        }
    }
    const auto found = earlierFolders_->find(SafeCopyStore::normalizedPath(destination.path));
    if (found == earlierFolders_->end() || !found->second.temporaryIdentity->sameNode(merged.identity()) ||
        !found->second.sourceIdentity->sameNode(source.identity()))
        return std::nullopt;
    return found->second;
}

void FileTransferJob::settleMadeFolder(const std::string& destinationPath) {
    const auto record = madeFolders_.find(destinationPath);
    if (record == madeFolders_.end()) return;
    discardUnlessKeepingHistory(record->second);
    madeFolders_.erase(record);
}

void FileTransferJob::giveFolderAttributes(const HeldFolder& source, const HeldFolder& destination) {
    FileMetadata::copy(source.fd(), source.opened(), destination.fd(), destination.path());
}

void FileTransferJob::closeUnfinishedFolder(mode_t sourceMode, const HeldFolder& destination) noexcept {
    try {
        destination.setMode((sourceMode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX)) | S_IRWXU);
    } catch (...) {
    }
}

}  // namespace skerro
