// VavoZorev, the store's vault: backups of items about to be displaced, their size against the
// limit, the proof that a backup is still the verified copy, and its deletion.
#include <sys/stat.h>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/ItemCopy.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

DuvaneError limitReached() { return DuvaneError::general(localized("VavoZorev storage limit reached.")); }
DuvaneError verificationFailed() { return DuvaneError::general(localized("VavoZorev verification failed.")); }
DuvaneError destinationChanged() { return DuvaneError::destinationChanged(); }

}  // namespace

// The path form only opens the item's parent folder and hands over to the entry form. The local
// `folder` stays open until that call returns, so the entry can use its descriptor throughout.
void SafeCopyStore::backupToVault(const fs::path& item, const SafeFileIdentity& expected, SafeCopyRecord& record,
                                  const SafeCopyPolicy& policy, OperationControl* control,
                                  const std::optional<std::string>& expectedDigest) {
    const HeldFolder folder = HeldFolder::openParentOf(item);
    backupToVault(FolderEntry(folder, HeldFolder::entryName(item), item), expected, record, policy, control,
                  expectedDigest);
}

// The record moves in two written steps: backupPending before anything is copied, backupVerified
// only once copy and source agree. An exception in between leaves the record with a backup path
// but no digest or identity, which is the case dropUnverifiedBackup clears up.
void SafeCopyStore::backupToVault(const FolderEntry& item, const SafeFileIdentity& expected, SafeCopyRecord& record,
                                  const SafeCopyPolicy& policy, OperationControl* control,
                                  const std::optional<std::string>& expectedDigest) {
    const bool isFolder = expected.isDirectory();
    // A folder is accepted only with an expected digest, because its own size and times do not
    // show a change to a file deeper inside it.
    if (!expected.isRegularFile() && !expected.isSymbolicLink() && !(isFolder && expectedDigest))
        throw DuvaneError::unsupported(localized("Cannot safely back up this item type."));

    const std::int64_t usage = vaultUsage(control);
    // A link counts what lstat reports for it: the length of its target.
    const std::int64_t size = isFolder ? itemSize(item.path, control, 0) : expected.size;
    // Comparing with the difference avoids an overflow in usage + size. With a limit of 100 and 70
    // in use, 30 fits and 31 does not; with 120 in use the remainder is -20 and only an item of
    // size 0 passes.
    const std::int64_t remaining = policy.vaultLimit - usage;
    const bool fits = remaining < 0 ? size <= 0 : size <= remaining;
    if (!fits) throw limitReached();

    const HeldFolder vault = HeldFolder::open(vaultFolder());
    // The vault name is the record's id text. The later checks before use or removal demand this
    // same name, so the two must stay in step.
    const FolderEntry vaultItem(vault, record.idText());
    record.backup = vaultItem.path;
    record.setState(SafeCopyRecord::State::backupPending);
    // Written before the copy starts, so an interrupted copy can be found through its record.
    write(record);

    // Measuring may have taken long, so the item is compared again just before it is read. This is
    // the strict comparison: even a chmod, which moves the change time, stops the backup.
    std::optional<SafeFileIdentity> now = item.identity();
    if (!now || !(*now == expected)) throw destinationChanged();
    if (expectedDigest && digest(item, control) != *expectedDigest) throw destinationChanged();

    copyItem(item, vaultItem, control);
    // The copy is synced before the record can say backupVerified; otherwise a power loss could
    // leave a verified record without the data behind it.
    fsyncTree(vaultItem, control);

    // Always verified by digest, whatever the policy says about verifying transfers.
    const std::string itemDigest = digest(item, control);
    // The source is read again after the copy, so content that changed in the meantime shows up as
    // a mismatch. Where a digest was expected, all three must agree.
    const std::string vaultDigest = digest(vaultItem, control);
    if (itemDigest != vaultDigest || (expectedDigest && *expectedDigest != itemDigest)) throw verificationFailed();
    // Equal digests do not show that the item is still the planned one: it may have been replaced
    // by another with the same content. The identity settles that.
    std::optional<SafeFileIdentity> after = item.identity();
    if (!after || !(*after == expected)) throw verificationFailed();

    // Taken after copying and syncing are over, since verifiedBackup later demands that every
    // field still matches.
    std::optional<SafeFileIdentity> vaultIdentity = vaultItem.identity();
    if (!vaultIdentity) throw verificationFailed();
    record.backupDigest = vaultDigest;
    record.backupIdentity = vaultIdentity;
    vault.flush();

    {
        std::lock_guard guard(cacheLock_);
        // The running total is raised instead of walking the whole vault again. Total and stamp
        // must change together, because vaultUsage trusts the total only while the stamp matches;
        // without a new stamp the total is dropped.
        if (vaultUsageCache_) {
            *vaultUsageCache_ += size;
            vaultStamp_ = stampOf(vaultFolder());
            if (!vaultStamp_) vaultUsageCache_.reset();
        }
    }

    record.setState(SafeCopyRecord::State::backupVerified);
    write(record);
}

// The cached total is returned only while both the vault's stamp and the foreign hold value equal
// those it was stored with. Both are read before the walk, so if the stamp changes during the
// walk, the older one is stored and the next call counts again.
std::int64_t SafeCopyStore::vaultUsage(OperationControl* control) {
    ensurePrepared();
    const fs::path vault = vaultFolder();
    const std::uint64_t foreignHolds = ProtectedOperationLock::foreignHolds();
    const std::optional<Stamp> stamp = stampOf(vault);
    {
        std::lock_guard guard(cacheLock_);
        if (vaultUsageCache_ && stamp && vaultStamp_ && *vaultStamp_ == *stamp && vaultForeignHolds_ == foreignHolds)
            return *vaultUsageCache_;
    }
    std::int64_t total = 0;
    for (const std::string& name : folderEntryNames(vault)) {
        // The builtin returns true when the sum no longer fits 64 bits. That is treated as a full
        // vault rather than letting the total wrap to a small or negative number.
        if (__builtin_add_overflow(total, itemSize(vault / name, control, 0), &total)) throw limitReached();
    }
    std::lock_guard guard(cacheLock_);
    vaultUsageCache_ = total;
    vaultStamp_ = stamp;
    vaultForeignHolds_ = foreignHolds;
    // Without a stamp a later change could not be noticed, so the total is returned but not kept.
    if (!stamp) vaultUsageCache_.reset();
    return total;
}

// Adds up the sizes of regular files only: a folder holding files of 10 and 20 bytes and a link
// gives 30. An entry that vanished after it was listed counts 0, while other lstat failures throw.
std::int64_t SafeCopyStore::itemSize(const fs::path& item, OperationControl* control, int depth) {
    if (control) control->checkpoint();
    // The top item has depth 0, so levels 0 to 511 are measured. Going deeper throws, because a
    // silent cut would report too small a size.
    if (depth >= 512) throw DuvaneError::general(localized("Folder nesting is too deep."));
    std::optional<SafeFileIdentity> identity = SafeFileIdentity::capture(item);
    if (!identity) return 0;
    if (identity->isRegularFile()) return identity->size;
    if (!identity->isDirectory()) return 0;
    std::int64_t total = 0;
    for (const std::string& name : folderEntryNames(item)) {
        if (__builtin_add_overflow(total, itemSize(item / name, control, depth + 1), &total)) throw limitReached();
    }
    return total;
}

// The checks run from cheap to costly: the record's fields, the path, the identity, then a digest
// of the whole content. Expect the cost of reading the full backup on each call.
fs::path SafeCopyStore::verifiedBackup(const SafeCopyRecord& record) const {
    if (!record.backup || !record.backupDigest || !record.backupIdentity)
        throw DuvaneError::general(localized("No verified backup is available."));
    const fs::path url = *record.backup;
    // The backup must lie directly in the vault under the record's own id, so a record whose path
    // points elsewhere cannot lead to another item being used or deleted. The comparison is on the
    // path text alone: vault/sub/id is refused.
    if (url.lexically_normal().parent_path() != vaultFolder().lexically_normal() ||
        url.filename().string() != record.idText())
        throw verificationFailed();
    std::optional<SafeFileIdentity> identity = SafeFileIdentity::capture(url);
    if (!identity || !(*identity == *record.backupIdentity)) throw verificationFailed();
    if (digest(url) != *record.backupDigest) throw verificationFailed();
    return url;
}

// This costs as much as verifiedBackup itself. Only a DuvaneError becomes false; an exception of
// another type reaches the caller.
bool SafeCopyStore::hasVerifiedBackup(const SafeCopyRecord& record) const {
    try {
        verifiedBackup(record);
        return true;
    } catch (const DuvaneError&) {
        return false;
    }
}

// A backup with both digest and identity is left alone. The fields are cleared in the passed
// record only; nothing is written here, so storing the record is up to the caller.
void SafeCopyStore::dropUnverifiedBackup(SafeCopyRecord& record) {
    if (!record.backup || (record.backupDigest && record.backupIdentity)) return;
    const fs::path url = *record.backup;
    if (url.lexically_normal().parent_path() != vaultFolder().lexically_normal() ||
        url.filename().string() != record.idText())
        throw verificationFailed();
    const HeldFolder vault = HeldFolder::open(vaultFolder());
    // Nothing may be there yet, since the record names its backup before the copy begins. The
    // fields are then cleared all the same.
    if (vault.entry(record.idText())) {
        vault.removeTree(record.idText());
        forgetVaultUsage();
        vault.flush();
    }
    record.backup.reset();
    record.backupDigest.reset();
    record.backupIdentity.reset();
}

// Only the id of the passed record is used; state and path come from the stored one, which may be
// newer. The lock is held from that read to the last write.
void SafeCopyStore::deleteBackup(const SafeCopyRecord& record) {
    auto held = protectedOperationLock().acquire();
    std::optional<SafeCopyRecord> stored = storedRecord(record.id);
    if (stored && stored->hasState(SafeCopyRecord::State::backupDeletionPending)) {
        // An earlier deletion got as far as its pending state, so it is completed here instead of
        // being verified as a whole backup, which a half removed one would fail.
        settleBackupDeletion(std::move(*stored), true);
        return;
    }
    if (!stored || !stored->isFinished()) throw DuvaneError::general(localized("Recovery required"));
    const fs::path url = verifiedBackup(*stored);

    const std::string finishedState = stored->state;
    stored->setState(SafeCopyRecord::State::backupDeletionPending);
    // Written before the removal, so a stop midway reads as a deletion to finish and not as a
    // verified backup that has gone missing.
    write(*stored);

    const HeldFolder vault = HeldFolder::open(vaultFolder());
    vault.removeTree(url.filename().string());
    forgetVaultUsage();
    vault.flush();

    stored->backup.reset();
    stored->backupDigest.reset();
    stored->backupIdentity.reset();
    // Puts back the state saved above, so the record counts as finished again, now without a
    // backup.
    stored->state = finishedState;
    stored->updated = SafeCopyRecord::now();
    stored->note.reset();
    write(*stored);
}

void SafeCopyStore::forgetVaultUsage() {
    std::lock_guard guard(cacheLock_);
    vaultUsageCache_.reset();
    vaultStamp_.reset();
}

std::optional<SafeCopyRecord> SafeCopyStore::storedRecord(const Uuid& id) {
    for (SafeCopyRecord& record : loadRecords())
        if (record.id == id) return std::move(record);
    return std::nullopt;
}

// A deletion that stopped after "backupDeletionPending" was stored. The user had confirmed it and the
// vault item was verified right before that write, so what is left under the record's own vault name
// may go when it is still that item: a file or link with the recorded identity, or the recorded folder
// (the same node; its times changed if it was half removed). Anything else there is not ours to remove.
// The finished state the record had before is not kept anywhere, so the record closes as reconciled,
// its note saying what happened.
SafeCopyRecord SafeCopyStore::settleBackupDeletion(SafeCopyRecord stored, bool removeRemains) {
    // Keeps the identity found before the removal, so that it can still choose the closing note at
    // the end. It stays empty when the record has no backup path or nothing is there.
    std::optional<SafeFileIdentity> remains;
    if (stored.backup) {
        const fs::path url = *stored.backup;
        if (url.lexically_normal().parent_path() != vaultFolder().lexically_normal() ||
            url.filename().string() != stored.idText())
            throw verificationFailed();
        remains = SafeFileIdentity::capture(url);
        if (remains) {
            // Without leave to remove, the call throws before the vault or the record is touched.
            // When nothing remains, the record is closed even so.
            if (!removeRemains) throw DuvaneError::general(localized("Recovery requires manual review."));
            const std::optional<SafeFileIdentity>& recorded = stored.backupIdentity;
            const bool same =
                recorded && (recorded->isDirectory() ? remains->isDirectory() && remains->sameNode(*recorded)
                                                     : *remains == *recorded);
            if (!same) throw verificationFailed();
            removeItemTree(url);
            forgetVaultUsage();
            fsyncDirectory(vaultFolder());
        }
    }
    stored.backup.reset();
    stored.backupDigest.reset();
    stored.backupIdentity.reset();
    stored.setState(SafeCopyRecord::State::reconciled,
                    remains ? localized("Backup deletion completed during recovery.")
                            : localized("Backup already removed; the record was closed during recovery."));
    write(stored);
    return stored;
}

}  // namespace skerro
