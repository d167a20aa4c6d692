// The recovery check of an interrupted record: it settles a record only when the disk is in one of
// a few provably safe situations. The one repair it makes is putting a quarantined move source
// back; it never deletes, overwrites or copies anything.
#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

DuvaneError manualReview() { return DuvaneError::general(localized("Recovery requires manual review.")); }

// Nothing there and no identity recorded, or an item there equal to the recorded identity.
bool matches(const std::optional<SafeFileIdentity>& current, const std::optional<SafeFileIdentity>& recorded) {
    if (!current) return !recorded;
    return recorded && *current == *recorded;
}

bool exists(const std::optional<fs::path>& path) { return path && SafeFileIdentity::capture(*path).has_value(); }

}  // namespace

SafeCopyRecord SafeCopyStore::reconcile(const SafeCopyRecord& record) {
    auto held = protectedOperationLock().acquire();
    std::optional<SafeCopyRecord> stored = storedRecord(record.id);
    if (!stored || stored->isFinished()) throw DuvaneError::general(localized("No interrupted operation was found."));
    // An interrupted backup deletion whose vault item is gone is closed; while the item is there the
    // record is checked like any other of its kind, and retrying the deletion removes the item.
    if (stored->hasState(SafeCopyRecord::State::backupDeletionPending) && !exists(stored->backup))
        return settleBackupDeletion(std::move(*stored), false);
    if (stored->hasKind(SafeCopyRecord::Kind::rename)) return reconcileRenameBatch(*stored);
    if (stored->hasKind(SafeCopyRecord::Kind::trash) || stored->hasKind(SafeCopyRecord::Kind::syncTrash))
        return reconcileTrash(std::move(*stored));
    return reconcileTransfer(std::move(*stored));
}

SafeCopyRecord SafeCopyStore::reconcileRenameBatch(const SafeCopyRecord& stored) {
    std::vector<SafeCopyRecord> batch;
    for (SafeCopyRecord& candidate : loadRecords()) {
        if (candidate.hasKind(SafeCopyRecord::Kind::rename) && candidate.operationID == stored.operationID)
            batch.push_back(std::move(candidate));
    }
    for (const SafeCopyRecord& member : batch) {
        if (!member.temporary || exists(member.temporary)) throw manualReview();
    }
    bool allAtSource = true;
    for (const SafeCopyRecord& member : batch) {
        if (!exactEntryHasSourceIdentity(member, member.source)) {
            allAtSource = false;
            break;
        }
    }
    if (!allAtSource) {
        for (const SafeCopyRecord& member : batch)
            if (!exactEntryHasSourceIdentity(member, member.destination)) throw manualReview();
    }
    SafeCopyRecord settled = stored;
    for (SafeCopyRecord& member : batch) {
        if (member.isFinished()) continue;
        member.setState(SafeCopyRecord::State::reconciled,
                        localized("Rename batch locations verified; no files were modified during recovery."));
        write(member);
        if (member.id == stored.id) settled = member;
    }
    return settled;
}

SafeCopyRecord SafeCopyStore::reconcileTrash(SafeCopyRecord stored) {
    std::optional<SafeFileIdentity> source = SafeFileIdentity::capture(stored.source);
    if (!stored.trashPath) {
        if (!matches(source, stored.sourceIdentity)) throw manualReview();
        stored.setState(SafeCopyRecord::State::reconciled,
                        localized("Source and destination unchanged; operation may be started again."));
    } else {
        if (source || !stored.temporaryIdentity) throw manualReview();
        std::optional<SafeFileIdentity> trashed = SafeFileIdentity::capture(*stored.trashPath);
        if (!trashed || !(*trashed == *stored.temporaryIdentity)) throw manualReview();
        stored.setState(SafeCopyRecord::State::completed);
    }
    write(stored);
    return stored;
}

SafeCopyRecord SafeCopyStore::reconcileTransfer(SafeCopyRecord stored) {
    std::optional<SafeFileIdentity> source = SafeFileIdentity::capture(stored.source);
    std::optional<SafeFileIdentity> destination = SafeFileIdentity::capture(stored.destination);
    const bool temporaryExists = exists(stored.temporary);
    std::optional<SafeFileIdentity> quarantine;
    if (stored.quarantine) quarantine = SafeFileIdentity::capture(*stored.quarantine);

    // A moved source that was quarantined but not yet deleted goes back under its own name.
    if (quarantine && !source && stored.sourceIdentity && stored.sourceIdentity->sameNode(*quarantine) &&
        stored.quarantine->filename().string() == stored.moveName() &&
        stored.quarantine->parent_path().lexically_normal() == stored.source.parent_path().lexically_normal() &&
        stored.digest && digest(*stored.quarantine) == *stored.digest) {
        stored.setState(SafeCopyRecord::State::sourceRestorePending);
        write(stored);
        renameExclusive(*stored.quarantine, stored.source);
        std::optional<SafeFileIdentity> restored = SafeFileIdentity::capture(stored.source);
        if (!restored || !restored->sameNode(*quarantine)) throw manualReview();
        fsyncDirectory(stored.source.parent_path());
        stored.setState(SafeCopyRecord::State::reconciled,
                        localized("Original source restored; destination retained."));
        write(stored);
        return stored;
    }

    if (stored.hasKind(SafeCopyRecord::Kind::nativeMove) && !source && stored.sourceIdentity && destination &&
        destination->sameNode(*stored.sourceIdentity)) {
        stored.setState(SafeCopyRecord::State::completed, localized("Native move reconciled."));
        write(stored);
        return stored;
    }

    if (temporaryExists || quarantine) throw manualReview();

    if (stored.digest && destination && stored.temporaryIdentity && stored.temporaryIdentity->sameNode(*destination) &&
        digest(stored.destination) == *stored.digest) {
        stored.setState(SafeCopyRecord::State::reconciled,
                        localized("Verified destination retained; no source was deleted during recovery."));
        write(stored);
        return stored;
    }

    if (source && stored.sourceIdentity && *source == *stored.sourceIdentity &&
        matches(destination, stored.destinationIdentity) && !stored.backup) {
        stored.setState(SafeCopyRecord::State::reconciled,
                        localized("Source and destination unchanged; operation may be started again."));
        write(stored);
        return stored;
    }
    throw manualReview();
}

}  // namespace skerro
