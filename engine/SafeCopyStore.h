#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/FileSystemSupport.h"
#include "engine/OpenDescriptor.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeFileIdentity.h"

namespace skerro {

class HeldFolder;
class OperationControl;
struct FolderEntry;

// The on-disk home of protected operations: the journal of SafeCopyRecord files and the backup
// vault (VavoZorev), both under one root with mode 0700:
//   root/"Journal"/<ID>.json   one record per file, mode 0600, replaced only by atomic rename
//   root/"Journal"/<ID>.group  the records of files a job takes through their states together, named
//                              by a group id of their own, mode 0600, replaced only by atomic rename
//   root/"Vault"/<ID>          the backup of one record: a file, a link or a whole folder tree
//   root/"Journal.index"       the ids of the unfinished records, so that starting an operation
//                              need not read the finished ones (see indexFile())
// It writes records durably, reads them back strictly, keeps a cached index of unfinished records so
// every protected step can cheaply refuse paths an interrupted operation still owns, and guards its
// own folders against transfers. Callers take protectedOperationLock (ProtectedOperationLock.h)
// before the guards and writes; the store itself takes it only in deleteBackup() and reconcile().
// Any thread may call it; its cache lock is never held during file input or output.
class SafeCopyStore {
public:
    // An unfinished record and its normalised paths: source, destination, temporary, quarantine and
    // trash path, those present, in this order (the vault path is not among them).
    struct PendingEntry {
        SafeCopyRecord record;
        std::vector<std::string> paths;
    };

    // A ".json" file of the Journal that is not a valid record, and why.
    struct DamagedRecordFile {
        std::filesystem::path file;
        std::string message;
        friend bool operator==(const DamagedRecordFile&, const DamagedRecordFile&) = default;
    };
    // The journal as the Recovery Center shows it: the valid records (newest first) and the damaged
    // files (by name).
    struct Journal {
        std::vector<SafeCopyRecord> records;
        std::vector<DamagedRecordFile> damaged;
    };

    // The program's store: $XDG_DATA_HOME/Skerro Duvane/SafeCopy. Creating it touches no file.
    static SafeCopyStore& shared();

    explicit SafeCopyStore(std::filesystem::path root);
    SafeCopyStore(const SafeCopyStore&) = delete;
    SafeCopyStore& operator=(const SafeCopyStore&) = delete;
    ~SafeCopyStore();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path journalFolder() const { return root_ / "Journal"; }
    std::filesystem::path vaultFolder() const { return root_ / "Vault"; }
    // The saved index of unfinished records: their ids with the Journal folder's device, inode and
    // modification time when it was saved. The journal stays the truth: the file is removed (durably)
    // before anything in the Journal folder changes, saved again only by the holder of
    // protectedOperationLock as it lets go and only from an index known to match the folder, and it
    // counts only while the folder is exactly as it says. The records it names are read anew, so a
    // record that finished or vanished meanwhile drops out. Missing or stale, the journal is read.
    std::filesystem::path indexFile() const { return root_ / "Journal.index"; }

    // Creates the root, Journal and Vault with mode 0700 and checks that each is a real folder
    // ("Unsafe recovery storage path." otherwise). Jobs call it right after taking the lock.
    void prepare();
    // prepare(), unless it ran in this process and the Journal is still a folder closed to others.
    void ensurePrepared();

    // The durable journal write: a fresh ".tmp" file (0600), fsync, rename onto the record's file,
    // fsync of the Journal, each through the Journal folder held open since prepare(); then the index
    // of unfinished records is brought up to date. The record's file is "<ID>.json", or the group file
    // it was written into by writeTogether, rewritten whole with this version in the place of the
    // older one.
    void write(const SafeCopyRecord& record);
    // The same for several records at once, as one durable step with two flushes whatever their
    // number. Records already in a group file have it rewritten once with their new versions; the
    // others start a new group file together. Each rewritten file goes to a ".tmp" file, those and
    // everything written to the file systems of `alsoFlushing` are made durable together (one syncfs
    // per file system; an fsync per file without `alsoFlushing`), each is renamed onto its name, and
    // the Journal folder is flushed once. Then the index and the test hook, in the records' order. A
    // failure throws; a file whose rename was not reached is as it was, one renamed before the failure
    // may or may not be durable (as with write()).
    void writeTogether(const std::vector<const SafeCopyRecord*>& records,
                       const std::vector<FlushTarget>& alsoFlushing = {});
    // The same durable step for records that each stay where write() puts them: in the group file
    // they are in, else in their own file. One flush for all, as writeTogether makes it.
    void writeAlong(const std::vector<const SafeCopyRecord*>& records, const std::vector<FlushTarget>& alsoFlushing);
    // writeTogether replaces a file's older version by exchanging names with it and keeps that file
    // (now named ".tmp") to rewrite for a later write; this removes those spares. A job calls it as
    // it ends; the loaders never read ".tmp" files.
    void dropSpares() noexcept;
    // The ".tmp" files a crash left in the Journal (a write or a job's spares cut short). Only for the
    // holder of protectedOperationLock, after prepare(): no other write can be under way then.
    void removeLeftoverSpares() noexcept;
    // Every journal record, newest `updated` first. One damaged ".json" file fails the whole load
    // ("Invalid recovery record." for a wrong schema, a name that is not the id, or bad JSON).
    std::vector<SafeCopyRecord> loadRecords();
    // The same reading for the Recovery Center, where one damaged file must not hide the others:
    // each file that cannot be read or is not a valid record is listed with its error instead of
    // failing the load. Preparing and listing the Journal folder still throw.
    Journal loadJournal();
    // The unfinished records, from the cache while the Journal folder is unchanged; otherwise from the
    // records the index file names while it is valid; otherwise from every record.
    std::vector<PendingEntry> pendingEntries();

    // Refuses "/" and any item that is, lies inside or contains the store's root.
    void assertOutsideStorage(const std::vector<std::filesystem::path>& items) const;
    // Refuses a source or destination that equals, contains or lies inside a path of an unfinished
    // record: "An unfinished operation overlaps this path. See Skerro Recovery Center.".
    // `within`: the record of an operation this step is part of (an unpack moving out what it
    // extracted), whose own paths it may act in.
    void assertNoUnfinishedOverlap(const std::filesystem::path& source, const std::filesystem::path& destination,
                                   const std::optional<Uuid>& within = std::nullopt);
    // The same check against unfinished records read once (pendingEntries) for several steps in a row.
    static void assertNoOverlap(const std::vector<PendingEntry>& entries, const std::filesystem::path& source,
                                const std::filesystem::path& destination,
                                const std::optional<Uuid>& within = std::nullopt);
    // Deletes a finished record that owns no vault item; callers use it after storing a finished
    // state when the policy's history is off. Anything else is left alone. A record of a group file
    // leaves it by a durable rewrite of the file with the other records (the file goes with its last).
    void discardIfFinished(const SafeCopyRecord& record);
    // The same for several records as one durable step: each group file they leave is rewritten once.
    void discardIfFinished(const std::vector<const SafeCopyRecord*>& records);
    // Whether the path's folder lists an entry named exactly (byte for byte) like the path's last
    // component, and that entry is the same node as the record's source identity.
    bool exactEntryHasSourceIdentity(const SafeCopyRecord& record, const std::filesystem::path& path);

    // The content digest of one item: the SHA-256 of a regular file (64 lower-case hex digits),
    // "link:" + the target of a symbolic link, "package-v1:" + the tree digest of a folder. Equal
    // texts mean equal content.
    static std::string digest(const std::filesystem::path& item, OperationControl* control = nullptr);
    // The same for an entry of a held folder, read through the folders' descriptors. `seen`: the
    // entry's identity as the caller has just taken it, which it is then not asked for again.
    static std::string digest(const FolderEntry& item, OperationControl* control = nullptr,
                              const std::optional<SafeFileIdentity>& seen = std::nullopt);
    // What an unpack staged, as its record keeps it with "commitPending": how many items the folders
    // list under these names, how many entries they hold with everything under them and their bytes,
    // and a digest of the sorted names. The recovery check finishes a publication only while what is
    // staged and what is published still add up to it.
    static std::string stagedProof(const std::vector<std::pair<const HeldFolder*, std::vector<std::string>>>& parts);
    // Flushes an item and everything under it, children before their folder; links are skipped.
    static void fsyncTree(const std::filesystem::path& item, OperationControl* control = nullptr);
    static void fsyncTree(const FolderEntry& item, OperationControl* control = nullptr);

    // VavoZorev: copies the item about to be displaced into Vault/<record ID>, verified by digest,
    // journalled "backupPending" then "backupVerified" with `backup`, `backupDigest` and
    // `backupIdentity` set. Only `policy.vaultLimit` is used. A folder needs an expected digest.
    void backupToVault(const std::filesystem::path& item, const SafeFileIdentity& expected, SafeCopyRecord& record,
                       const SafeCopyPolicy& policy, OperationControl* control = nullptr,
                       const std::optional<std::string>& expectedDigest = std::nullopt);
    // The same for an entry of a held folder: the item is read, and its copy made in the Vault,
    // through folder descriptors only.
    void backupToVault(const FolderEntry& item, const SafeFileIdentity& expected, SafeCopyRecord& record,
                       const SafeCopyPolicy& policy, OperationControl* control = nullptr,
                       const std::optional<std::string>& expectedDigest = std::nullopt);
    // The bytes the vault holds (regular files only), cached against the Vault folder's time.
    std::int64_t vaultUsage(OperationControl* control = nullptr);
    // The bytes of the regular files of an item (links count 0), at most 512 levels deep.
    static std::int64_t itemSize(const std::filesystem::path& item, OperationControl* control = nullptr, int depth = 0);
    // The vault item of a record, proven to be still the verified copy; throws otherwise.
    std::filesystem::path verifiedBackup(const SafeCopyRecord& record) const;
    // Deletes the vault item of a finished record (only its id is used) and journals that.
    // For a record a stopped deletion left in "backupDeletionPending", it retries: what is left of the
    // vault item, while it is still that item, is removed and the record closes as "reconciled".
    // Takes protectedOperationLock itself, waiting as long as needed.
    void deleteBackup(const SafeCopyRecord& record);

    // The recovery check of an unfinished record (only its id is used; the stored copy is read anew):
    // settles it when the disk is in a provably safe situation, restoring a quarantined move source,
    // putting a rename batch stopped midway back under its old names, removing the leftover
    // temporary (or the empty folder just made) of a source that is whole and as recorded while the
    // destination is still the version recorded (a backup cut short goes too; a verified one stays),
    // or, once a verified copy was swapped into place, removing the displaced version proven to be
    // the one secured, and returns the settled record (its state and note tell the outcome). A record
    // a failed publishing step left in "recoveryRequired" is checked the same way. Otherwise throws "Recovery requires
    // manual review." (or "No interrupted operation was found.") and changes nothing. A record in
    // "backupDeletionPending" whose vault item is gone is closed as "reconciled" (while the item is there, retrying
    // deleteBackup removes it). Takes protectedOperationLock itself, waiting as long as needed.
    SafeCopyRecord reconcile(const SafeCopyRecord& record);

    // How paths of records and of overlap candidates are compared: "." and ".." removed, links in the
    // folder part resolved, the last component kept as it is (it is the entry an operation acts on),
    // no trailing "/".
    static std::string normalizedPath(const std::filesystem::path& path);

    // While one lives on a thread, normalizedPath there resolves each folder once and remembers it:
    // a job holds the folders it works in (and checks them in place before each act), so their real
    // paths cannot change under it without the job noticing. Scopes nest; the outermost one clears.
    class FolderPathScope {
    public:
        FolderPathScope();
        ~FolderPathScope();
        FolderPathScope(const FolderPathScope&) = delete;
        FolderPathScope& operator=(const FolderPathScope&) = delete;

    private:
        bool outermost_;
    };

    // Test only: called after every durable record write (crash tests kill the process in it).
    static void setAfterWriteHookForTesting(std::function<void(const SafeCopyRecord&)> hook);
    // Test only: called by writeTogether right before its flush, with the records it stores; a hook
    // that throws stands for a flush that failed (an I/O error of the disk).
    static void setBeforeFlushHookForTesting(std::function<void(const std::vector<const SafeCopyRecord*>&)> hook);
    // Test only: called by the recovery check right after it hashed a quarantined move source it is
    // about to put back (a test moves a folder there).
    static void setAfterRecoveryDigestHookForTesting(std::function<void(const SafeCopyRecord&)> hook);

    // Called by protectedOperationLock while it still holds the lock file, right before letting go:
    // every store whose index file is missing or outdated and whose cached index still matches its
    // Journal folder saves the index file. Never fails (without the file the journal is read).
    static void saveIndexesBeforeUnlock() noexcept;

private:
    // A folder as lstat sees it: which folder, and when its entries last changed.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t seconds = 0;
        std::int64_t nanos = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    static std::optional<Stamp> stampOf(const std::filesystem::path& folder);
    // A file as this store last wrote it: which node, its size and its modification time. A file
    // rewritten by anyone else is a new node (every writer replaces by rename) or, written in place,
    // shows another size or time.
    struct FileStamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t seconds = 0;
        std::int64_t nanos = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    static FileStamp fileStampOf(const struct stat& status);
    // ensurePrepared(), and the Journal folder it holds open: every journal write acts through it.
    std::shared_ptr<const HeldFolder> preparedJournal();
    static PendingEntry makeEntry(const SafeCopyRecord& record);
    // One journal file read and checked as loadRecords() checks it; nothing when it is not there.
    // A group of many files with long paths stays far below this; a larger group file is damaged.
    static constexpr std::size_t largestGroupFile = 16 * 1024 * 1024;
    // The record file or group file `name` of the held Journal folder; nothing when it went since the
    // folder was listed.
    std::optional<SafeCopyRecord> readRecordFile(const HeldFolder& journal, const std::string& name) const;

    // A group file's records as encoded texts, in the file's order.
    struct GroupContents {
        std::vector<Uuid> ids;
        std::vector<std::string> texts;
    };
    // A record as the journal holds it, and the group file it is in (nothing for its own file).
    struct LocatedRecord {
        SafeCopyRecord record;
        std::optional<Uuid> group;
    };
    // One group file read and checked: its records, or nothing when it is not there.
    std::optional<std::vector<SafeCopyRecord>> readGroupFile(const HeldFolder& journal, const std::string& name) const;
    // Every record of the journal, each id once: when an id is in its own file and in a group file,
    // the later `updated` wins (its own file on a tie). Damaged files throw, or are listed in
    // `damaged` when it is given. Remembers which group file holds each record.
    std::vector<LocatedRecord> loadLocated(std::vector<DamagedRecordFile>* damaged);
    // What a group file holds now: this store's copy when the file is still the one it wrote (the
    // same node, size and time, and no other store object of the root nor another process has
    // written since), otherwise read from disk (empty when the file is gone).
    GroupContents groupContents(const HeldFolder& journal, const Uuid& group);
    // The one durable step behind write(), writeTogether(), writeAlong() and discarding: `records`
    // stored (in their group files when they have one; otherwise in their own files, or a new group
    // file together when `newGroup`), `removing` taken out of the journal. `jobWrite`: a job's write
    // of many states (writeTogether, writeAlong), which keeps the replaced versions as spares to
    // rewrite and tells the test hook before its flush of the records.
    void storeRecords(const std::vector<const SafeCopyRecord*>& records, const std::vector<Uuid>& removing,
                      const std::vector<FlushTarget>& alsoFlushing, bool newGroup, bool jobWrite);
    struct JournalChange;
    // A file to write a journal file's new version into, made new or (with `keepSpares`) a spare
    // rewritten; `name` is its name in the journal folder, the flags what it still needs once written.
    OpenDescriptor openJournalTemporary(const HeldFolder& journal, std::size_t length, bool keepSpares,
                                        std::string& name, bool& cutToLength, bool& setMode);
    void replaceJournalFiles(const HeldFolder& journal, std::vector<JournalChange>& changes,
                             const std::vector<const SafeCopyRecord*>* hookRecords,
                             const std::vector<FlushTarget>& alsoFlushing, bool keepSpares);

    // Before any change to the Journal folder: the index file goes (durably), and every other store
    // object of the same root forgets its cached index, which this change may outdate unseen.
    void retireIndexFile();
    // The ids the index file names, each with the group file that holds it (nothing for a file of
    // its own), when it is valid for the Journal folder as `journal` shows it.
    std::optional<std::vector<std::pair<Uuid, std::optional<Uuid>>>> readIndexFile(const Stamp& journal) const;
    void saveIndexFileIfOwed() noexcept;
    // Every live store object: the lock has them save their index files, and a write tells the
    // other objects of its root that their caches may be outdated.
    static std::mutex& registryLock();
    static std::vector<SafeCopyStore*>& registry();

    void updatePendingIndex(const SafeCopyRecord* written, const std::optional<Uuid>& removedID,
                            const std::optional<Stamp>& previousStamp);
    // The same for the records one journal write stored together.
    void updatePendingIndex(const std::vector<const SafeCopyRecord*>& written, const std::optional<Uuid>& removedID,
                            const std::optional<Stamp>& previousStamp);
    void updatePendingIndex(const std::vector<const SafeCopyRecord*>& written, const std::vector<Uuid>& removedIDs,
                            const std::optional<Stamp>& previousStamp);
    void forgetVaultUsage();
    static std::function<void(const std::vector<const SafeCopyRecord*>&)> currentBeforeFlushHook();
    void runAfterWriteHook(const SafeCopyRecord& record);
    std::optional<SafeCopyRecord> storedRecord(const Uuid& id);
    SafeCopyRecord reconcileRenameBatch(const SafeCopyRecord& stored);
    SafeCopyRecord putRenameBatchBack(const SafeCopyRecord& stored, std::vector<SafeCopyRecord>& batch);
    SafeCopyRecord reconcileTrash(SafeCopyRecord stored);
    // The record of a folder a move emptied and was removing (SafeCopyStoreRecovery.cpp).
    SafeCopyRecord settleEmptiedFolder(SafeCopyRecord stored);
    SafeCopyRecord reconcileTransfer(SafeCopyRecord stored);
    SafeCopyRecord settleBackupDeletion(SafeCopyRecord stored, bool removeRemains);
    // An unpack record, or a record of one item its publishing moved while the unpack's own record is
    // unfinished: the unpack is settled (SafeCopyStoreUnpack.cpp) and the given record as it ends.
    // Nothing for any other record.
    std::optional<SafeCopyRecord> reconcileIfUnpack(const SafeCopyRecord& stored);
    SafeCopyRecord reconcileUnpack(SafeCopyRecord stored);
    SafeCopyRecord settleUnpack(SafeCopyRecord& stored, const HeldFolder& parent, SafeCopyRecord::State state,
                                const std::string& note);
    static std::string finishedNote();
    // An unpack stopped before it stored the folder it made (or was about to make).
    SafeCopyRecord settleUnmadeUnpack(SafeCopyRecord stored, const HeldFolder& parent);
    // An unpack that is not finished: what is left staged goes, the unpack's own folder with it while
    // nothing else is in it, and it ends as failed once its publishing had begun.
    SafeCopyRecord rollBackUnpack(SafeCopyRecord stored, const HeldFolder& parent, const HeldFolder& folder,
                                  const HeldFolder* staging);
    // An unpack straight into a folder, extracted whole into its hidden folder: the steps of its move
    // under way are settled, the rest is moved out where its names are free, and the hidden folder
    // goes. Without `hidden`, its removal was under way and nothing has its name: it went already.
    SafeCopyRecord moveOutUnpack(SafeCopyRecord stored, const HeldFolder& parent, const HeldFolder* hidden);
    // Whether the folder an unpack publishes into (less its staging folder) and what is left staged
    // add up to the proof its "commitPending" stored; a record without one is taken as it stands.
    static bool stagedAsRecorded(const SafeCopyRecord& stored, const HeldFolder& folder, const HeldFolder* staging,
                                 const std::string& stagingName);
    // Whether the record's vault item is still the verified copy (verifiedBackup without throwing).
    bool hasVerifiedBackup(const SafeCopyRecord& record) const;
    // A vault item the record never verified (a backup cut short) goes, under the record's own vault
    // name only, and the record forgets it; a verified one is left as it is.
    void dropUnverifiedBackup(SafeCopyRecord& record);

    std::filesystem::path root_;

    // cacheLock_ guards the fields below it and nothing else.
    mutable std::mutex cacheLock_;
    std::optional<std::unordered_map<Uuid, PendingEntry>> pendingIndex_;
    std::optional<Stamp> indexStamp_;
    std::uint64_t indexForeignHolds_ = 0;
    bool indexFileOwed_ = false;  // the index file is missing or outdated and the cache should replace it
    bool prepared_ = false;
    std::shared_ptr<const HeldFolder> journalHeld_;  // the Journal folder prepare() checked, held open
    std::optional<std::int64_t> vaultUsageCache_;
    std::optional<Stamp> vaultStamp_;
    std::uint64_t vaultForeignHolds_ = 0;
    std::vector<std::string> spares_;  // older journal files writeTogether may rewrite, in journalHeld_
    // The group file of each record known to be in one, and the group files this store wrote with
    // unfinished records in them: each file's stamp as written and its contents, so that a rewrite
    // need not read the file again.
    struct CachedGroup {
        FileStamp stamp;
        std::uint64_t foreignHolds = 0;  // ProtectedOperationLock::foreignHolds() when it was written
        GroupContents contents;
    };
    std::unordered_map<Uuid, Uuid> groupOf_;
    std::unordered_map<Uuid, CachedGroup> groups_;
};

}  // namespace skerro
