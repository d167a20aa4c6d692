// Publishing a verified temporary item: an existing destination is secured first (vault backup or
// fingerprint), "commitPending" is stored, every identity is checked again, and one rename puts the
// item in place: exclusive onto a free name, a swap over an existing item. The displaced item then
// waits at the temporary name and is deleted only once its digest matches what was secured.
#include <unistd.h>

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

bool equalTo(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& expected) {
    return found && *found == expected;
}

DuvaneError displacedDiffers() {
    return DuvaneError::general(localized("The displaced destination differs from its backup."));
}

}  // namespace

void FileTransferJob::publish(const fs::path& temporary, const fs::path& destination, SafeCopyRecord& record,
                              const std::optional<fs::path>& source,
                              const std::optional<std::string>& expectedDisplacedDigest) {
    OperationControl* control = control_.get();
    const fs::path folder = parentFolder(destination);
    const bool displacing = record.destinationIdentity.has_value();

    if (!matches(SafeFileIdentity::capture(destination), record.destinationIdentity)) throw destinationChangedError();
    const std::optional<SafeFileIdentity> stagedCapture = SafeFileIdentity::capture(temporary);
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
            if (!equalTo(SafeFileIdentity::capture(destination), *record.destinationIdentity))
                throw destinationChangedError();
        }
    }

    checkpoint();
    if (!matches(SafeFileIdentity::capture(destination), record.destinationIdentity) ||
        !equalTo(SafeFileIdentity::capture(temporary), staged))
        throw destinationChangedError();

    // The proof before the commit point.
    if (!source) {
        if (record.digest && (!record.temporaryIdentity || !(*record.temporaryIdentity == staged) ||
                              !equalTo(SafeFileIdentity::capture(temporary), staged)))
            throw verificationFailedError();
    } else {
        if (record.digest) {
            if (SafeCopyStore::digest(temporary, control) != *record.digest) throw verificationFailedError();
            if (!equalTo(SafeFileIdentity::capture(temporary), staged)) throw verificationFailedError();
        }
        if (reviewedPathCheck_) reviewedPathCheck_();
        if (!matches(SafeFileIdentity::capture(*source), record.sourceIdentity)) throw sourceChangedError();
        if (!record.digest || SafeCopyStore::digest(*source, control) != *record.digest) throw sourceChangedError();
        if (!matches(SafeFileIdentity::capture(destination), record.destinationIdentity)) throw sourceChangedError();
        if (!equalTo(SafeFileIdentity::capture(temporary), staged)) throw sourceChangedError();
        if (expectedDisplacedDigest && SafeCopyStore::digest(destination, control) != *expectedDisplacedDigest)
            throw destinationChangedError();
    }

    progress_.message = localized("Publishing destination");
    report();
    record.setState(State::commitPending);
    store_->write(record);

    if (!matches(SafeFileIdentity::capture(record.source), record.sourceIdentity) ||
        !matches(SafeFileIdentity::capture(destination), record.destinationIdentity) ||
        !equalTo(SafeFileIdentity::capture(temporary), staged))
        throw sourceChangedError();

    runTestHook(TestPoint::beforeCommitRename, record);
    try {
        if (displacing)
            exchangeEntries(temporary, destination);
        else
            renameExclusive(temporary, destination);
    } catch (const std::system_error& error) {
        throw errnoError(destination, error.code().value());
    }

    const std::optional<SafeFileIdentity> published = SafeFileIdentity::capture(destination);
    if (!published || !published->sameNode(staged)) throw destinationChangedError();
    if (displacing) {
        const std::optional<SafeFileIdentity> displaced = SafeFileIdentity::capture(temporary);
        if (!displaced || !displaced->sameNode(*record.destinationIdentity)) throw destinationChangedError();
    }

    if (record.digest) {
        const bool proven = !source ? published->sameItem(staged)
                                    : SafeCopyStore::digest(destination, control) == *record.digest &&
                                          published->sameNode(staged);
        if (!proven) throw verificationFailedError();
    }

    fsyncDirectory(folder);
    record.setState(State::destinationCommitted);
    if (!displacing) return;

    store_->write(record);
    runTestHook(TestPoint::afterDisplacingSwap, record);
    const std::optional<SafeFileIdentity> displaced = SafeFileIdentity::capture(temporary);
    if (!displaced || !displaced->sameNode(*record.destinationIdentity)) throw destinationChangedError();
    const std::optional<std::string>& expected = record.backupDigest ? record.backupDigest : record.displacedDigest;
    if (!expected) throw destinationChangedError();
    const std::string displacedDigest = SafeCopyStore::digest(temporary, control);
    if (displacedDigest != *expected) throw displacedDiffers();
    if (!source) {
        if (::unlink(temporary.c_str()) != 0) throw errnoError(temporary);
    } else {
        if (!record.backupDigest || *record.backupDigest != displacedDigest) throw displacedDiffers();
        removeItemTree(temporary);
    }
    fsyncDirectory(folder);
}

}  // namespace skerro
