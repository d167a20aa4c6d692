// The recovery check of an interrupted record: it settles a record only when the disk is in one of
// a few provably safe situations. Its repairs only undo or finish what the journal proves the
// operation did: a quarantined move source is put back, a rename batch stopped midway goes back to its
// old names, a leftover temporary copy (or a folder just made, still empty) of a source that is whole
// and unchanged is removed with any backup cut short, and the version an overwrite displaced is
// removed once the verified copy stands at the destination and the displaced one is proven to be
// what was secured. It never overwrites or copies anything, and acts only through held folders.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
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

// States in which the publishing rename may not have happened yet: before it, while it was pending,
// or a failure stored in its place (a rename that failed with an I/O error).
bool mayStillBeUnpublished(const SafeCopyRecord& record) {
    return isPreCommit(record) || record.hasState(SafeCopyRecord::State::commitPending) ||
           record.hasState(SafeCopyRecord::State::recoveryRequired);
}

// States in which the publishing swap may have happened while the replaced version was not yet removed.
bool mayHaveSwapped(const SafeCopyRecord& record) {
    return record.hasState(SafeCopyRecord::State::commitPending) ||
           record.hasState(SafeCopyRecord::State::destinationCommitted) ||
           record.hasState(SafeCopyRecord::State::recoveryRequired);
}

DuvaneError restoredButNotSettled() {
    return DuvaneError::general(
        localized("The original source was put back under its name, but its folder changed "
                  "meanwhile; the record stays until it is checked again."));
}

DuvaneError folderMoved() {
    return DuvaneError::general(
        localized("A folder of this operation is no longer where the record says; nothing was moved."));
}

std::mutex& recoveryHookMutex() {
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
        std::lock_guard guard(recoveryHookMutex());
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
    std::lock_guard guard(recoveryHookMutex());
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
    if (std::optional<SafeCopyRecord> unpacked = reconcileIfUnpack(*stored)) return *unpacked;
    // The states a move's removal of a folder it emptied is stored in.
    if (stored->hasKind(SafeCopyRecord::Kind::removeEmptyDirectory) &&
        (stored->hasState(SafeCopyRecord::State::sourceRemovalPending) ||
         stored->hasState(SafeCopyRecord::State::recoveryRequired)))
        return settleEmptiedFolder(std::move(*stored));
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
    bool staged = false;
    for (const SafeCopyRecord& member : batch) {
        if (!member.temporary) throw manualReview();
        staged = staged || exists(member.temporary);
    }
    const auto everyMemberAt = [&](auto where) {
        for (const SafeCopyRecord& member : batch)
            if (!exactEntryHasSourceIdentity(member, where(member))) return false;
        return true;
    };
    if (!staged && (everyMemberAt([](const SafeCopyRecord& m) { return m.source; }) ||
                    everyMemberAt([](const SafeCopyRecord& m) { return m.destination; }))) {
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
    return putRenameBatchBack(stored, batch);
}

SafeCopyRecord SafeCopyStore::putRenameBatchBack(const SafeCopyRecord& stored, std::vector<SafeCopyRecord>& batch) {
    // Stopped midway (no member finished): the journal proves which node each item is, so each goes
    // back to its old name as the rename's own rollback would have put it, within the folder that
    // was checked: first off its new name to its working name (freeing that name for another member
    // that had it as its old one), then from the working name to the old one. What cannot be proven
    // or put back stays for review.
    struct Member {
        SafeCopyRecord* record;
        const HeldFolder* folder;
        std::string source, destination, temporary;
    };
    std::list<HeldFolder> folders;
    std::vector<Member> members;
    for (SafeCopyRecord& member : batch) {
        const fs::path folder = parentFolder(member.source);
        if (member.isFinished() || !member.sourceIdentity || parentFolder(member.destination) != folder ||
            parentFolder(*member.temporary) != folder)
            throw manualReview();
        const HeldFolder* held = nullptr;
        for (const HeldFolder& candidate : folders)
            if (candidate.path() == folder) held = &candidate;
        if (!held) {
            try {
                held = &folders.emplace_back(HeldFolder::open(folder));
            } catch (const std::system_error&) {
                throw manualReview();
            }
        }
        members.push_back({&member, held, HeldFolder::entryName(member.source),
                           HeldFolder::entryName(member.destination), HeldFolder::entryName(*member.temporary)});
    }
    // Whether the entry named exactly so (byte for byte) is the member's node.
    const auto holds = [](const Member& m, const std::string& name) {
        const std::vector<std::string> names = m.folder->names();
        if (std::find(names.begin(), names.end(), name) == names.end()) return false;
        const std::optional<SafeFileIdentity> found = m.folder->entry(name);
        return found && found->sameNode(*m.record->sourceIdentity);
    };
    const auto moveBack = [](const Member& m, const std::string& from, const std::string& to) {
        if (!m.folder->inPlace()) throw folderMoved();
        try {
            renameExclusive(FolderEntry(*m.folder, from), FolderEntry(*m.folder, to));
        } catch (const std::system_error&) {
            // Its name is taken or it cannot move: left where it is, for review.
        }
    };
    for (const Member& m : members)
        if (!holds(m, m.source) && holds(m, m.destination) && !m.folder->entry(m.temporary))
            moveBack(m, m.destination, m.temporary);
    for (const Member& m : members)
        if (!holds(m, m.source) && holds(m, m.temporary)) moveBack(m, m.temporary, m.source);
    for (const HeldFolder& folder : folders) folder.flush();

    std::optional<SafeCopyRecord> settled;
    for (const Member& m : members) {
        if (!holds(m, m.source) || m.folder->entry(m.temporary) || !m.folder->inPlace()) continue;
        m.record->setState(SafeCopyRecord::State::reconciled,
                           localized("Rename batch put back under the original names."));
        write(*m.record);
        if (m.record->id == stored.id) settled = *m.record;
    }
    if (!settled) throw manualReview();
    return *settled;
}

SafeCopyRecord SafeCopyStore::settleEmptiedFolder(SafeCopyRecord stored) {
    // Nothing of the user's is at stake: the folder goes while it is still the empty one the move
    // left, stays otherwise, and the record is closed either way.
    std::string note = localized("The emptied source folder was removed.");
    const std::string kept = localized("The source folder was kept: it is no longer the empty folder the move left.");
    const std::string notRemoved = localized("The emptied source folder could not be removed and was kept.");
    try {
        const HeldFolder parent = HeldFolder::openParentOf(stored.source);
        const std::string name = HeldFolder::entryName(stored.source);
        if (const std::optional<SafeFileIdentity> found = parent.entry(name)) {
            std::optional<HeldFolder> folder;
            if (found->isDirectory() && stored.sourceIdentity && found->sameNode(*stored.sourceIdentity))
                folder = parent.enter(name, *found);
            if (!folder || !folder->names().empty()) {
                note = kept;
            } else if (!parent.inPlace()) {
                note = notRemoved;
            } else {
                parent.removeFolder(name);
                parent.flush();
            }
        }
    } catch (const std::system_error& error) {
        // A folder that is not there any more, with everything above it, was removed; anything else
        // kept it.
        if (error.code() != std::errc::no_such_file_or_directory) note = notRemoved;
    }
    stored.setState(SafeCopyRecord::State::reconciled, note);
    write(stored);
    return stored;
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

namespace {

// The temporary a copy stopped before publishing left behind, removed when it is still the one the
// record made and the source still hashes as recorded. False when it is not provably ours.
bool removeUnfinishedCopy(const RecordFolders& folders, const SafeCopyRecord& stored) {
    const FolderEntry leftover = *folders.entry(*stored.temporary);
    const std::optional<SafeFileIdentity> found = leftover.identity();
    const bool ours =
        found && !found->isDirectory() && (!stored.temporaryIdentity || found->sameNode(*stored.temporaryIdentity));
    if (!ours || (stored.digest && SafeCopyStore::digest(*folders.entry(stored.source)) != *stored.digest))
        return false;
    if (!folders.inPlace()) throw folderMoved();
    const std::optional<SafeFileIdentity> now = leftover.identity();
    if (!now || !now->sameNode(*found)) throw manualReview();
    leftover.folder->removeFile(leftover.name);
    leftover.folder->flush();
    return true;
}

// The version a publishing swap displaced to the temporary name, removed once it is proven to be
// the version the record secured and the published copy the verified one. False when not proven.
bool removeDisplacedVersion(const RecordFolders& folders, const SafeCopyRecord& stored,
                            const SafeFileIdentity& destination, const std::function<bool()>& backupWhole) {
    const FolderEntry published = *folders.entry(stored.destination);
    const FolderEntry displaced = *folders.entry(*stored.temporary);
    const std::optional<SafeFileIdentity> found = displaced.identity();
    const std::optional<std::string>& secured = stored.backupDigest ? stored.backupDigest : stored.displacedDigest;
    const bool publishedProven = stored.digest ? SafeCopyStore::digest(published) == *stored.digest
                                               : destination.sameItem(stored.temporaryIdentity);
    if (!(found && found->sameNode(*stored.destinationIdentity) &&
          found->fileType() == stored.destinationIdentity->fileType() && secured && publishedProven && backupWhole() &&
          SafeCopyStore::digest(displaced, nullptr, found) == *secured))
        return false;
    if (!folders.inPlace()) throw folderMoved();
    const std::optional<SafeFileIdentity> now = displaced.identity();
    if (!now || !now->sameNode(*found)) throw manualReview();
    if (found->isDirectory())
        displaced.folder->removeTree(displaced.name);
    else
        displaced.folder->removeFile(displaced.name);
    displaced.folder->flush();
    return true;
}

// A folder the operation had just made, removed while it is still empty, ours and closed to others.
// False when it is not.
bool removeJustMadeFolder(const RecordFolders& folders, const SafeCopyRecord& stored,
                          const SafeFileIdentity& destination) {
    const FolderEntry made = *folders.entry(stored.destination);
    const std::optional<struct stat> status = made.folder->entryStatus(made.name);
    const std::optional<HeldFolder> inside = made.folder->enter(made.name, destination);
    if (!(status && status->st_uid == ::geteuid() && (status->st_mode & 077) == 0 && inside && inside->names().empty()))
        return false;
    if (!folders.inPlace()) throw folderMoved();
    try {
        made.folder->removeFolder(made.name);
    } catch (const std::system_error&) {
        throw manualReview();  // something arrived in it meanwhile
    }
    made.folder->flush();
    return true;
}

}  // namespace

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
        original.folder->flush();
        // Put back in the folder that was checked; should that folder have moved meanwhile (or the
        // name be taken again at once), the source is not where the record says and the record stays
        // for review, which says what was done.
        std::optional<SafeFileIdentity> restored = original.identity();
        if (!restored || !restored->sameNode(*quarantine) || !folders.inPlace()) throw restoredButNotSettled();
        stored.setState(SafeCopyRecord::State::reconciled,
                        localized("Original source restored; destination retained."));
        write(stored);
        return stored;
    }

    if (stored.hasKind(SafeCopyRecord::Kind::nativeMove) && !source && stored.sourceIdentity && destination &&
        destination->sameNode(*stored.sourceIdentity))
        return settle(SafeCopyRecord::State::completed, localized("Native move reconciled."));

    // Stopped before publishing (or failed at the publishing rename), with the source whole and
    // exactly as recorded and the destination still the version it was: the leftover temporary holds
    // nothing the source does not, so it goes and the operation may simply start again. A verified
    // backup of the destination stays in the vault, as the backup of any overwrite does; one cut short
    // backs up nothing and goes.
    if (temporaryExists && !quarantine && source && stored.sourceIdentity && *source == *stored.sourceIdentity &&
        matches(destination, stored.destinationIdentity) && mayStillBeUnpublished(stored) &&
        stored.temporary->filename().string() == stored.partName()) {
        if (removeUnfinishedCopy(folders, stored)) {
            dropUnverifiedBackup(stored);
            return settle(SafeCopyRecord::State::reconciled,
                          localized("Source unchanged; the unfinished copy was removed and the operation may be "
                                    "started again."));
        }
    }

    // Stopped right after the publishing swap: the verified copy stands at the destination and the
    // version it replaced waits at the temporary name. That one goes once it is proven to be the
    // version the record secured (its digest equal to the backup's or to the fingerprint taken before
    // the swap, with a backup still whole in the vault), exactly as the operation would have removed it.
    if (temporaryExists && !quarantine && destination && stored.temporaryIdentity && stored.destinationIdentity &&
        destination->sameNode(*stored.temporaryIdentity) && mayHaveSwapped(stored) &&
        stored.temporary->filename().string() == stored.partName()) {
        if (removeDisplacedVersion(folders, stored, *destination,
                                   [&] { return !stored.backup || hasVerifiedBackup(stored); }))
            return settle(SafeCopyRecord::State::reconciled,
                          localized("Verified destination retained; the version it replaced was removed."));
    }

    // A folder this operation had just made when it stopped: still empty, ours and closed to others as
    // it was made, its source as recorded. It goes, and the operation may simply start again.
    if (stored.hasKind(SafeCopyRecord::Kind::createDirectory) &&
        (stored.hasState(SafeCopyRecord::State::commitPending) ||
         stored.hasState(SafeCopyRecord::State::recoveryRequired)) &&
        !stored.destinationIdentity && !temporaryExists && !quarantine && destination && destination->isDirectory() &&
        (!stored.temporaryIdentity || destination->sameNode(*stored.temporaryIdentity)) && source &&
        stored.sourceIdentity && *source == *stored.sourceIdentity) {
        if (removeJustMadeFolder(folders, stored, *destination))
            return settle(SafeCopyRecord::State::reconciled,
                          localized("Source unchanged; the folder this operation had just made was removed and the "
                                    "operation may be started again."));
    }

    if (temporaryExists || quarantine) throw manualReview();

    if (stored.digest && destination && stored.temporaryIdentity && stored.temporaryIdentity->sameNode(*destination) &&
        digest(*folders.entry(stored.destination)) == *stored.digest)
        return settle(SafeCopyRecord::State::reconciled,
                      localized("Verified destination retained; no source was deleted during recovery."));

    // A record with a backup counts here only while it may have stopped before publishing: a backup
    // whose deletion stopped is settled by retrying the deletion.
    if (source && stored.sourceIdentity && *source == *stored.sourceIdentity &&
        matches(destination, stored.destinationIdentity) && (!stored.backup || mayStillBeUnpublished(stored))) {
        if (!folders.inPlace()) throw folderMoved();
        dropUnverifiedBackup(stored);
        return settle(SafeCopyRecord::State::reconciled,
                      localized("Source and destination unchanged; operation may be started again."));
    }
    throw manualReview();
}

}  // namespace skerro
