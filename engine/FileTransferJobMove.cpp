// The two protected endings of a move: removing a source whose verified copy was published (through
// an exclusive rename to its quarantine name, proven, then unlinked), and the native move of an item
// within one file system as one exclusive, journalled rename.
#include <unistd.h>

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

bool equalTo(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& expected) {
    return found && *found == expected;
}

// Raised inside the native move when the rename crossed mount points of one file system.
struct CrossDeviceRename {};

}  // namespace

void FileTransferJob::removeVerifiedSource(const fs::path& source, const fs::path& destination,
                                           const SafeFileIdentity& identity, SafeCopyRecord& record) {
    checkpoint();
    if (!record.digest) throw sourceChangedError();
    if (!equalTo(SafeFileIdentity::capture(source), identity)) throw sourceChangedError();
    const std::optional<SafeFileIdentity> copy = SafeFileIdentity::capture(destination);
    if (!record.temporaryIdentity || !copy || !copy->sameItem(record.temporaryIdentity)) throw sourceChangedError();

    const fs::path folder = parentFolder(source);
    const fs::path quarantine = folder / record.moveName();
    record.quarantine = quarantine;
    record.setState(State::sourceRemovalPending);
    store_->write(record);

    if (!equalTo(SafeFileIdentity::capture(source), identity)) throw sourceChangedError();
    try {
        renameExclusive(source, quarantine);
    } catch (const std::system_error& error) {
        throw errnoError(source, error.code().value());
    }

    const std::optional<SafeFileIdentity> quarantined = SafeFileIdentity::capture(quarantine);
    const std::optional<SafeFileIdentity> published = SafeFileIdentity::capture(destination);
    if (!quarantined || !quarantined->sameItem(identity) || !published || !published->sameItem(record.temporaryIdentity))
        throw DuvaneError::general(localized("Source removal requires recovery."));
    fsyncDirectory(folder);
    record.setState(State::sourceQuarantined);
    store_->write(record);

    if (::unlink(quarantine.c_str()) != 0) throw errnoError(quarantine);
    fsyncDirectory(folder);
    record.setState(State::sourceRemoved);
    store_->write(record);
}

bool FileTransferJob::nativeMove(const fs::path& source, const fs::path& destination, const fs::path& sourcePath) {
    SafeCopyRecord record = makeRecord(source, destination, SafeCopyRecord::Kind::nativeMove);
    try {
        if (record.destinationIdentity) throw DuvaneError::destinationExists(destination.string());
        record.setState(State::commitPending);
        store_->write(record);

        const std::optional<SafeFileIdentity> sourceNow = SafeFileIdentity::capture(sourcePath);
        const bool unchanged = sourceNow && record.sourceIdentity ? *sourceNow == *record.sourceIdentity
                                                                  : !sourceNow && !record.sourceIdentity;
        if (!unchanged) throw sourceChangedError();
        try {
            renameExclusive(sourcePath, destination);
        } catch (const std::system_error& error) {
            if (error.code().value() == EXDEV) throw CrossDeviceRename{};
            throw errnoError(sourcePath, error.code().value());
        }

        const std::optional<SafeFileIdentity> moved = SafeFileIdentity::capture(destination);
        if (!record.sourceIdentity || !moved || !moved->sameNode(*record.sourceIdentity))
            throw DuvaneError::general(localized("Native move requires recovery."));
        fsyncDirectory(parentFolder(sourcePath));
        fsyncDirectory(parentFolder(destination));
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
