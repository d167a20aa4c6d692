// A package: a folder copied as one verified unit against the "package-v1:" digest its caller
// required. The whole tree is copied into a hidden ".skerro-<ID>.part" folder beside the target,
// flushed, proven against the digest (the copy and the source alike) and published like one file; a
// displaced package is backed up into the vault first. One journal record covers all of it.
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/ItemCopy.h"
#include "engine/PackageDigest.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

bool hasAnyState(const SafeCopyRecord& record, std::initializer_list<State> states) {
    for (State state : states)
        if (record.hasState(state)) return true;
    return false;
}

}  // namespace

void FileTransferJob::copyPackage(const FolderEntry& source, const FolderEntry& target,
                                  const std::string& requiredDigest) {
    const std::optional<SafeFileIdentity> sourceIdentity = source.identity();
    // A package is only ever copied with every safeguard on.
    if (kind_ != Kind::copy || !policy_.verify || !policy_.backup || !policy_.history || !sourceIdentity ||
        !sourceIdentity->isDirectory())
        throw DuvaneError::unsupportedType();
    if (reviewedPathCheck_) reviewedPathCheck_();

    const std::optional<SafeFileIdentity> targetIdentity = target.identity();
    if (enforceReviewedTarget_ && targetIdentity != reviewedTarget_) throw destinationChangedError();

    const PackageDigest sourcePackage = packageDigest(source, control_.get());

    std::optional<std::string> displacedDigest;
    if (targetIdentity) {
        if (!targetIdentity->isDirectory()) throw DuvaneError::destinationExists(target.path.string());
        // One walk gives both the target's digest and its bytes.
        const PackageDigest targetPackage = packageDigest(target, control_.get());
        if (enforceReviewedTarget_ && reviewedPackageTargetDigest_ != targetPackage.digest)
            throw destinationChangedError();

        ConflictRequest request;
        request.source = source.path;
        request.destination = target.path;
        request.sourceSize = sourcePackage.bytes;
        request.destinationSize = targetPackage.bytes;
        request.sourceDate = entryModificationDate(source.path);
        request.destinationDate = entryModificationDate(target.path);
        // Shown as single items: a package is never merged.
        request.sourceIsDirectory = false;
        request.destinationIsDirectory = false;
        request.vavoZorevEnabled = true;

        // Apply-to-all is not remembered for packages: each one is asked on its own.
        ConflictResolution resolution = stickyConflict_ ? *stickyConflict_ : context().askConflict(request).resolution;
        if (resolution == ConflictResolution::overwriteOlder) {
            const Date sourceDate = request.sourceDate.value_or(Date::min());
            const Date targetDate = request.destinationDate.value_or(Date::min());
            resolution = sourceDate > targetDate ? ConflictResolution::overwrite : ConflictResolution::skip;
        }
        switch (resolution) {
            case ConflictResolution::overwrite: displacedDigest = targetPackage.digest; break;
            case ConflictResolution::rename: copyPackage(source, freeNumberedName(target), requiredDigest); return;
            case ConflictResolution::cancel: control_->cancel(); throw DuvaneError::cancelled();
            default: skipExisting(source.path); return;
        }
    }

    if (SafeCopyStore::digest(source, control_.get()) != requiredDigest || !(source.identity() == sourceIdentity))
        throw sourceChangedError();

    approvals_[target.path.string()] = Approval{targetIdentity};
    SafeCopyRecord record = makeRecord(source, target, SafeCopyRecord::Kind::copyPackage);
    const FolderEntry temporary = target.sibling(record.partName());
    record.temporary = temporary.path;
    std::optional<SafeFileIdentity> temporaryIdentity;
    progress_.currentFile = itemName(source.path);

    try {
        storeState(record, State::copying);
        if (temporary.identity()) throw DuvaneError::destinationExists(temporary.path.string());
        // Removes what it made when it fails, so a failed copy leaves no half tree behind; every
        // folder in it stays owner-only until its own attributes are given.
        skerro::copyItem(source, temporary, control_.get());
        temporaryIdentity = temporary.identity();
        SafeCopyStore::fsyncTree(temporary, control_.get());

        storeState(record, State::verifying);
        if (!temporaryIdentity || SafeCopyStore::digest(temporary, control_.get()) != requiredDigest ||
            SafeCopyStore::digest(source, control_.get()) != requiredDigest || !(source.identity() == sourceIdentity))
            throw verificationFailedError();

        record.temporaryIdentity = temporaryIdentity;
        record.digest = requiredDigest;
        storeState(record, State::ready);

        publish(temporary, target, record, source, true, displacedDigest);

        storeState(record, State::completed);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Before the publish the working copy is this transfer's own to take away again.
        const bool ours = hasAnyState(record, {State::planned, State::copying, State::verifying, State::ready,
                                               State::backupPending, State::backupVerified});
        const bool temporaryLeft = temporary.removeIfStill(ours ? temporaryIdentity : std::nullopt, true);
        // A package has no cancelled outcome: nothing left behind is "failed", whatever the reason.
        const bool nothingLeft = !temporaryLeft && !record.backup &&
                                 hasAnyState(record, {State::planned, State::copying, State::verifying, State::ready});
        storeFailedState(record, nothingLeft ? State::failed : State::recoveryRequired, errorDescription(error));
        std::rethrow_exception(error);
    }

    progress_.message.clear();
    progress_.doneBytes += sourcePackage.bytes;
    meter_.add(progress_.doneBytes, monotonicSeconds());
    report();
    if (fileLog) fileLog->record(source.path.string(), sourcePackage.bytes, JobFileLog::State::done);
    // A package counts as one file, as it did in the job's totals.
    progress_.doneFiles += 1;
    result_.processedFiles += 1;
    report();
}

}  // namespace skerro
