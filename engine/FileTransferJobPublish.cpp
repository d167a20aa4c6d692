// Publishing a verified temporary item: an existing destination is secured first (vault backup or
// fingerprint), "commitPending" is stored, every identity is checked again, and one rename puts the
// item in place: exclusive onto a free name, a swap over an existing item. The displaced item then
// waits at the temporary name and is deleted only once its digest matches what was secured. Every
// step acts through the destination's folder descriptor.
#include <system_error>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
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

// Nothing there and nothing expected, or exactly the expected item.
bool matches(const std::optional<SafeFileIdentity>& found, const std::optional<SafeFileIdentity>& expected) {
    if (!found || !expected) return !found && !expected;
    return *found == *expected;
}

bool publishIdentityEquals(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& expected) {
    return found && *found == expected;
}

DuvaneError displacedDiffers() {
    return DuvaneError::general(localized("The displaced destination differs from its backup."));
}

}  // namespace

void FileTransferJob::publish(const FolderEntry& temporary, const FolderEntry& destination, SafeCopyRecord& record,
                              const FolderEntry& source, bool proveSourceByDigest,
                              const std::optional<std::string>& expectedDisplacedDigest) {
    OperationControl* control = control_.get();
    const HeldFolder& folder = *destination.folder;
    const bool displacing = record.destinationIdentity.has_value();
    // The destination as its record describes it, and still in the folder the user chose: a folder
    // moved away meanwhile is not where the user meant the item to go.
    const auto destinationAsRecorded = [&] {
        return matches(destination.identity(), record.destinationIdentity) && folder.inPlace();
    };
    const auto stagedUnchanged = [&](const SafeFileIdentity& staged) {
        return publishIdentityEquals(temporary.identity(), staged);
    };
    // The source as its record describes it (a file of proc or sysfs by its node, stillAsPlanned).
    const bool madeAsRead = isMadeAsRead(source.folder->fd());
    const auto sourceAsRecorded = [&] {
        const std::optional<SafeFileIdentity> found = source.identity();
        if (!found || !record.sourceIdentity) return !found && !record.sourceIdentity;
        return stillAsPlanned(found, *record.sourceIdentity, madeAsRead);
    };

    if (!destinationAsRecorded()) throw destinationChangedError();
    const std::optional<SafeFileIdentity> stagedCapture = temporary.identity();
    if (!stagedCapture) throw destinationChangedError();
    const SafeFileIdentity staged = *stagedCapture;

    if (displacing) {
        if (policy_.backup) {
            progress_.message = localized("Securing previous destination");
            report();
            store_->backupToVault(destination, *record.destinationIdentity, record, policy_, control,
                                  expectedDisplacedDigest);
        } else {
            record.displacedDigest = SafeCopyStore::digest(destination, control);
            if (!publishIdentityEquals(destination.identity(), *record.destinationIdentity))
                throw destinationChangedError();
        }
    }

    checkpoint();
    if (!destinationAsRecorded() || !stagedUnchanged(staged)) throw destinationChangedError();

    // The proof before the commit point.
    if (!proveSourceByDigest) {
        if (record.digest &&
            (!record.temporaryIdentity || !(*record.temporaryIdentity == staged) || !stagedUnchanged(staged)))
            throw verificationFailedError();
    } else {
        if (record.digest) {
            if (SafeCopyStore::digest(temporary, control) != *record.digest) throw verificationFailedError();
            if (!stagedUnchanged(staged)) throw verificationFailedError();
        }
        if (reviewedPathCheck_) reviewedPathCheck_();
        if (!sourceAsRecorded()) throw sourceChangedError();
        if (!record.digest || SafeCopyStore::digest(source, control) != *record.digest) throw sourceChangedError();
        if (!destinationAsRecorded() || !stagedUnchanged(staged)) throw destinationChangedError();
        if (expectedDisplacedDigest && SafeCopyStore::digest(destination, control) != *expectedDisplacedDigest)
            throw destinationChangedError();
    }

    progress_.message = localized("Publishing destination");
    report();
    storeState(record, State::commitPending);

    if (!source.folder->inPlace() || !sourceAsRecorded()) throw sourceChangedError();
    if (!destinationAsRecorded() || !stagedUnchanged(staged)) throw destinationChangedError();

    runTestHook(TestPoint::beforeCommitRename, record);
    try {
        if (displacing)
            exchangeEntries(temporary, destination);
        else
            renameExclusive(temporary, destination);
    } catch (const std::system_error& error) {
        throw DuvaneError::fromErrno(destination.path, error.code().value());
    }

    const std::optional<SafeFileIdentity> published = destination.identity();
    if (!published || !published->sameNode(staged)) throw destinationChangedError();
    if (displacing) {
        const std::optional<SafeFileIdentity> displaced = temporary.identity();
        if (!displaced || !displaced->sameNode(*record.destinationIdentity)) throw destinationChangedError();
    }

    if (record.digest) {
        const bool proven = !proveSourceByDigest ? published->sameItem(staged)
                                                 : SafeCopyStore::digest(destination, control) == *record.digest &&
                                                       published->sameNode(staged);
        if (!proven) throw verificationFailedError();
    }

    folder.flush();
    if (!displacing) {
        // Not stored: the caller's next state ("completed", or the move's source removal) says it.
        record.setState(State::destinationCommitted);
        return;
    }
    storeState(record, State::destinationCommitted);
    runTestHook(TestPoint::afterDisplacingSwap, record);
    const std::optional<SafeFileIdentity> displaced = temporary.identity();
    if (!displaced || !displaced->sameNode(*record.destinationIdentity)) throw destinationChangedError();
    const std::optional<std::string>& expected = record.backupDigest ? record.backupDigest : record.displacedDigest;
    if (!expected) throw destinationChangedError();
    const std::string displacedDigest = SafeCopyStore::digest(temporary, control);
    if (displacedDigest != *expected) throw displacedDiffers();
    if (!proveSourceByDigest) {
        try {
            folder.removeFile(temporary.name);
        } catch (const std::system_error& error) {
            throw DuvaneError::fromErrno(temporary.path, error.code().value());
        }
    } else {
        if (!record.backupDigest || *record.backupDigest != displacedDigest) throw displacedDiffers();
        folder.removeTree(temporary.name);
    }
    folder.flush();
}

}  // namespace skerro
