// The two protected endings of a move: removing a source whose verified copy was published (through
// an exclusive rename to its quarantine name, proven, then unlinked), and the native move of an item
// within one file system as one exclusive, journalled rename. Both act through the held folders of
// the source and the destination.
#include <cerrno>
#include <system_error>

#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

bool moveIdentityEquals(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& expected) {
    return found && *found == expected;
}

// Raised inside the native move when the rename crossed mount points of one file system.
struct CrossDeviceRename {};

}  // namespace

void FileTransferJob::removeVerifiedSource(const FolderEntry& source, const FolderEntry& destination,
                                           const SafeFileIdentity& identity, SafeCopyRecord& record) {
    checkpoint();
    if (!record.digest) throw sourceChangedError();
    // The source is still the one that was copied, in the folder it was copied from.
    const auto sourceUnchanged = [&] {
        return source.folder->inPlace() && moveIdentityEquals(source.identity(), identity);
    };
    if (!sourceUnchanged()) throw sourceChangedError();
    const std::optional<SafeFileIdentity> copy = destination.identity();
    if (!record.temporaryIdentity || !copy || !copy->sameItem(record.temporaryIdentity))
        throw destinationChangedError();

    const FolderEntry quarantine = source.sibling(record.moveName());
    record.quarantine = quarantine.path;
    storeState(record, State::sourceRemovalPending);

    if (!sourceUnchanged()) throw sourceChangedError();
    try {
        renameExclusive(source, quarantine);
    } catch (const std::system_error& error) {
        throw DuvaneError::fromErrno(source.path, error.code().value());
    }

    const std::optional<SafeFileIdentity> quarantined = quarantine.identity();
    const std::optional<SafeFileIdentity> published = destination.identity();
    if (!quarantined || !quarantined->sameItem(identity) || !published ||
        !published->sameItem(record.temporaryIdentity))
        throw DuvaneError::general(localized("Source removal requires recovery."));
    source.folder->flush();
    storeState(record, State::sourceQuarantined);

    try {
        source.folder->removeFile(quarantine.name);
    } catch (const std::system_error& error) {
        throw DuvaneError::fromErrno(quarantine.path, error.code().value());
    }
    source.folder->flush();
    storeState(record, State::sourceRemoved);
}

bool FileTransferJob::nativeMove(const FolderEntry& source, const FolderEntry& destination) {
    SafeCopyRecord record = makeRecord(source, destination, SafeCopyRecord::Kind::nativeMove);
    try {
        if (record.destinationIdentity) throw DuvaneError::destinationExists(destination.path.string());
        record.setState(State::commitPending);
        store_->write(record);
        runTestHook(TestPoint::beforeNativeRename, record);

        const std::optional<SafeFileIdentity> sourceNow = source.identity();
        const bool unchanged = sourceNow && record.sourceIdentity ? *sourceNow == *record.sourceIdentity
                                                                  : !sourceNow && !record.sourceIdentity;
        if (!unchanged || !source.folder->inPlace()) throw sourceChangedError();
        if (!destination.folder->inPlace()) throw destinationChangedError();
        try {
            renameExclusive(source, destination);
        } catch (const std::system_error& error) {
            if (error.code().value() == EXDEV) throw CrossDeviceRename{};
            throw DuvaneError::fromErrno(source.path, error.code().value());
        }

        const std::optional<SafeFileIdentity> moved = destination.identity();
        if (!record.sourceIdentity || !moved || !moved->sameNode(*record.sourceIdentity))
            throw DuvaneError::general(localized("Native move requires recovery."));
        source.folder->flush();
        destination.folder->flush();
        record.setState(State::completed);
        store_->write(record);
    } catch (const CrossDeviceRename&) {
        // One file system seen through two mount points: nothing moved, so the record ends as failed
        // and the caller copies instead.
        record.setState(State::failed, localized("The item is on another mount point; it is copied instead."));
        try {
            store_->write(record);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            storeFinalState(record, State::recoveryRequired, errorDescription(error));
            std::rethrow_exception(error);
        }
        discardUnlessKeepingHistory(record);
        return false;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        storeFinalState(record, State::recoveryRequired, errorDescription(error));
        std::rethrow_exception(error);
    }
    discardUnlessKeepingHistory(record);
    return true;
}

}  // namespace skerro
