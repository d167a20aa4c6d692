// The recovery check of an interrupted record: it settles a record only when the disk is in one of
// a few provably safe situations. The one repair it makes is putting a quarantined move source
// back; it never deletes, overwrites or copies anything.
#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "engine/TransferSupport.h"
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

DuvaneError folderMoved() {
    return DuvaneError::general(
        localized("A folder of this operation is no longer where the record says; nothing was moved."));
}

std::mutex& hookMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::function<void(const SafeCopyRecord&)>& afterDigestHook() {
    static auto* hook = new std::function<void(const SafeCopyRecord&)>();
    return *hook;
}

void runAfterDigestHook(const SafeCopyRecord& record) {
    std::function<void(const SafeCopyRecord&)> hook;
    {
        std::lock_guard guard(hookMutex());
        hook = afterDigestHook();
    }
    if (hook) hook(record);
}

// The folders of a record's items, each opened once as the copy opens a source's folder and held for
// the whole check: every look, digest and rename goes through them, so a folder swapped for a link
// meanwhile can steer none of them, and a check that finds a folder no longer in place refuses.
class RecordFolders {
public:
    explicit RecordFolders(const SafeCopyRecord& record) {
        hold(record.source);
        hold(record.destination);
        if (record.temporary) hold(*record.temporary);
        if (record.quarantine) hold(*record.quarantine);
    }

    // The held folder of the item; nothing when that folder is not there.
    const HeldFolder* of(const fs::path& item) const {
        for (const auto& [key, folder] : folders_)
            if (key == keyOf(item)) return folder ? &*folder : nullptr;
        return nullptr;
    }
    std::optional<FolderEntry> entry(const fs::path& item) const {
        const HeldFolder* folder = of(item);
        if (!folder) return std::nullopt;
        return FolderEntry(*folder, HeldFolder::entryName(item), item);
    }
    std::optional<SafeFileIdentity> identity(const std::optional<fs::path>& item) const {
        if (!item) return std::nullopt;
        const HeldFolder* folder = of(*item);
        return folder ? folder->entry(HeldFolder::entryName(*item)) : std::nullopt;
    }
    // Every folder that was there is still where its path leads.
    bool inPlace() const {
        for (const auto& [key, folder] : folders_)
            if (folder && !folder->inPlace()) return false;
        return true;
    }

private:
    static std::string keyOf(const fs::path& item) { return parentFolder(item).lexically_normal().string(); }

    void hold(const fs::path& item) {
        const std::string key = keyOf(item);
        for (const auto& held : folders_)
            if (held.first == key) return;
        try {
            folders_.emplace_back(key, HeldFolder::openParentOf(item));
        } catch (const std::system_error& error) {
            const int code = error.code().value();
            if (code != ENOENT && code != ENOTDIR && code != ELOOP) throw;
            folders_.emplace_back(key, std::nullopt);
        }
    }

    std::vector<std::pair<std::string, std::optional<HeldFolder>>> folders_;
};

}  // namespace

void SafeCopyStore::setAfterRecoveryDigestHookForTesting(std::function<void(const SafeCopyRecord&)> hook) {
    std::lock_guard guard(hookMutex());
    afterDigestHook() = std::move(hook);
}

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
    const RecordFolders folders(stored);
    std::optional<SafeFileIdentity> source = folders.identity(stored.source);
    std::optional<SafeFileIdentity> destination = folders.identity(stored.destination);
    const bool temporaryExists = folders.identity(stored.temporary).has_value();
    std::optional<SafeFileIdentity> quarantine = folders.identity(stored.quarantine);
    // Settles the record unless a folder moved while it was looked at.
    const auto settle = [&](SafeCopyRecord::State state, const std::string& note) {
        if (!folders.inPlace()) throw folderMoved();
        stored.setState(state, note);
        write(stored);
        return stored;
    };

    // A moved source that was quarantined but not yet deleted goes back under its own name, within
    // the folder that was checked and hashed.
    if (quarantine && !source && stored.sourceIdentity && stored.sourceIdentity->sameNode(*quarantine) &&
        stored.quarantine->filename().string() == stored.moveName() &&
        stored.quarantine->parent_path().lexically_normal() == stored.source.parent_path().lexically_normal() &&
        stored.digest && digest(*folders.entry(*stored.quarantine)) == *stored.digest) {
        runAfterDigestHook(stored);
        if (!folders.inPlace()) throw folderMoved();
        const FolderEntry moved = *folders.entry(*stored.quarantine);
        const FolderEntry original = *folders.entry(stored.source);
        stored.setState(SafeCopyRecord::State::sourceRestorePending);
        write(stored);
        renameExclusive(moved, original);
        std::optional<SafeFileIdentity> restored = original.identity();
        if (!restored || !restored->sameNode(*quarantine)) throw manualReview();
        original.folder->flush();
        // Put back in the folder that was checked; should that folder have moved meanwhile, the
        // source is not where the record says and the record stays for review.
        if (!folders.inPlace()) throw manualReview();
        stored.setState(SafeCopyRecord::State::reconciled,
                        localized("Original source restored; destination retained."));
        write(stored);
        return stored;
    }

    if (stored.hasKind(SafeCopyRecord::Kind::nativeMove) && !source && stored.sourceIdentity && destination &&
        destination->sameNode(*stored.sourceIdentity))
        return settle(SafeCopyRecord::State::completed, localized("Native move reconciled."));

    if (temporaryExists || quarantine) throw manualReview();

    if (stored.digest && destination && stored.temporaryIdentity && stored.temporaryIdentity->sameNode(*destination) &&
        digest(*folders.entry(stored.destination)) == *stored.digest)
        return settle(SafeCopyRecord::State::reconciled,
                      localized("Verified destination retained; no source was deleted during recovery."));

    if (source && stored.sourceIdentity && *source == *stored.sourceIdentity &&
        matches(destination, stored.destinationIdentity) && !stored.backup)
        return settle(SafeCopyRecord::State::reconciled,
                      localized("Source and destination unchanged; operation may be started again."));
    throw manualReview();
}

}  // namespace skerro
