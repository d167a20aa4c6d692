#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ConflictRequest.h"
#include "engine/HeldFolder.h"
#include "engine/Job.h"
#include "engine/JobFileLog.h"
#include "engine/OpenDescriptor.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeFileIdentity.h"
#include "engine/SelectionCounter.h"
#include "engine/SpeedMeter.h"
#include "engine/TransferProgress.h"
#include "engine/TransferResult.h"
#include "platform/Uuid.h"

namespace skerro {

class OperationControl;
class SafeCopyStore;
class ChunkedDigest;

// One copy or move of a list of sources into one destination folder, the protected way: under the
// protected-operation lock, every file is written to a hidden ".skerro-<ID>.part" temporary beside its
// destination while SHA-256 is computed, proven against the source, and published by an exclusive
// rename (or, over an existing item, by an atomic swap after that item was backed up or fingerprinted);
// a moved source is removed only after that, through a quarantine name. Every step that changes the
// disk is journalled first, so an interruption anywhere leaves a record the recovery check settles.
//
// Build it and call run() with a context on a worker thread (it blocks until the job has ended). The
// job never throws and never touches the user interface: it takes its control from the context,
// reports progress to it, asks its conflicts and item errors through it (called on the job's thread,
// which waits for the answers), and returns a TransferResult.
//
//     FileTransferJob job(FileTransferJob::Kind::copy, {file}, folder, control);
//     JobContext context(control);
//     context.conflictHandler = askConflictOnMain;
//     TransferResult result = job.run(context);
class FileTransferJob : public Job {
public:
    enum class Kind { copy, move };

    // A caller's re-check that what the user reviewed still holds; it throws when not.
    using PathCheck = std::function<void()>;

    // The arguments after the control, in their order; the defaults are those of a plain copy or move.
    struct Options {
        std::optional<std::string> renameSingleTo;  // kept only when there is exactly one source
        std::map<std::filesystem::path, std::string> renameOverrides;
        bool refuseExistingDestinations = false;  // an existing top-level target is skipped, never asked
        std::optional<ConflictResolution> presetConflictResolution;
        std::optional<SafeCopyPolicy> policy;  // absent: SafeCopyPolicy::current() when the job is made
        SafeCopyStore* store = nullptr;        // absent: SafeCopyStore::shared()
        std::optional<Uuid> queueJobID;
        // Expected digests of sources; one beginning "package-v1:" makes that source a package copy.
        std::map<std::filesystem::path, std::string> requiredSourceDigests;
        std::optional<SafeFileIdentity> reviewedSource;
        std::optional<SafeFileIdentity> reviewedTarget;  // absent: the target must not exist
        bool enforceReviewedTarget = false;
        PathCheck reviewedPathCheck;  // called before each source and before an item is journalled and published
        std::optional<std::string> syncProfileName;
        std::optional<std::string> reviewedPackageTargetDigest;
        // A running protected operation is waited for (pause and cancel stay effective); without, the
        // run ends at once with "Another protected file operation is running.".
        bool waitForLock = true;
        // The record of the operation this job is part of (an unpack moving out what it extracted):
        // its paths do not count as an unfinished operation's for this job.
        std::optional<Uuid> withinRecord;
        // The folder every source is an entry of, held by the caller (an unpack's hidden folder) for
        // the whole run: the sources are its entries' paths, looked at, counted and moved relative to
        // it, never by those paths, and each only while the folder is still at its name.
        const HeldFolder* sourceFolder = nullptr;
    };

    // Touches no file and never fails. A null control gets a fresh one: the control of a context made
    // for the job (control()) and of its steps driven outside a run.
    FileTransferJob(Kind kind, std::vector<std::filesystem::path> sources, std::filesystem::path destinationDirectory,
                    std::shared_ptr<OperationControl> control, Options options);
    FileTransferJob(Kind kind, std::vector<std::filesystem::path> sources, std::filesystem::path destinationDirectory,
                    std::shared_ptr<OperationControl> control);
    FileTransferJob(const FileTransferJob&) = delete;
    FileTransferJob& operator=(const FileTransferJob&) = delete;

    // Runs the job once, on the calling thread, and returns its result. Everything it asks, reports
    // and obeys is the context's: its control pauses and cancels the run, its progress handler gets
    // the reports, its conflict handler and its error prompt (JobContext::perform, whose Skip All
    // holds for the run) are asked, and each failure is told to its failure observer as well.
    TransferResult run(JobContext& context) override;

    bool allowCloning = true;             // a copy within one file system may clone
    double reportInterval = 0.1;          // least spacing of unforced progress reports, seconds
    std::shared_ptr<JobFileLog> fileLog;  // absent: the run takes JobFileLog::current()

    Kind kind() const { return kind_; }
    const std::vector<std::filesystem::path>& sources() const { return sources_; }
    const std::filesystem::path& destinationDirectory() const { return destinationDirectory_; }
    const std::shared_ptr<OperationControl>& control() const { return control_; }
    const TransferProgress& progress() const { return progress_; }
    const TransferResult& result() const { return result_; }
    const Uuid& operationID() const { return operationID_; }
    const std::optional<Uuid>& queueJobID() const { return queueJobID_; }

    // Test only: called on the job's thread at fixed points, each right between a check and the act
    // it guards, so a test can change the disk exactly there. Never set in the program.
    enum class TestPoint {
        beforeCreatingFolder,    // "commitPending" of a createDirectory stored; mkdir is next
        beforeWritingTemporary,  // "copying" stored and the destination checked; the temporary is created next
        beforeVerification,      // the temporary is complete and proven by identity, not yet by digest
        beforeCommitRename,      // "commitPending" stored and every check passed; the rename is next
        afterDisplacingSwap,     // the displaced item waits at the temporary name, not yet compared
        beforeNativeRename,      // "commitPending" of a native move stored; its last checks and the rename are next
        beforeFolderAttributes,  // a created folder's children arrived and both folders were checked; its
                                 // attributes are given next. The record (never stored) names the two folders.
    };
    static void setTestHookForTesting(std::function<void(TestPoint, const SafeCopyRecord&)> hook);

private:
    // Tests reach the steps and the state below through this seam (tests/engine/FileTransferJobTestAccess.h).
    friend struct FileTransferJobTestAccess;

    // What the job may find at a destination path when it writes there: nothing (absent identity) or
    // exactly the item it was approved with.
    struct Approval {
        std::optional<SafeFileIdentity> identity;
    };

    // What the run was given and what it has settled so far.
    const std::optional<std::string>& renameSingleTo() const { return renameSingleTo_; }
    const std::map<std::filesystem::path, std::string>& renameOverrides() const { return renameOverrides_; }
    bool refuseExistingDestinations() const { return refuseExistingDestinations_; }
    const SpeedMeter& meter() const { return meter_; }
    const std::optional<ConflictResolution>& stickyConflict() const { return stickyConflict_; }
    std::size_t bufferSize() const { return bufferSize_; }
    const SafeCopyPolicy& policy() const { return policy_; }
    SafeCopyStore& store() const { return *store_; }
    const std::optional<std::string>& syncProfileName() const { return syncProfileName_; }
    const std::map<std::filesystem::path, std::string>& requiredSourceDigests() const { return requiredSourceDigests_; }
    const std::optional<SafeFileIdentity>& reviewedSource() const { return reviewedSource_; }
    const std::optional<SafeFileIdentity>& reviewedTarget() const { return reviewedTarget_; }
    bool enforceReviewedTarget() const { return enforceReviewedTarget_; }
    const std::optional<std::string>& reviewedPackageTargetDigest() const { return reviewedPackageTargetDigest_; }
    const std::map<std::string, Approval>& approvals() const { return approvals_; }
    std::int64_t measuredFiles() const { return measuredFiles_; }
    std::int64_t measuredBytes() const { return measuredBytes_; }

    // The bounds of a group of small files (see walkChildrenInGroups): at most this many files and
    // bytes in flight at once, and files no larger than largestGroupedFile. Each group costs three
    // journal writes (two of them flushes of the file systems) however many files it holds: a
    // folder of a hundred small files goes in one group.
    static constexpr std::size_t groupedFiles = 128;
    static constexpr std::int64_t groupedBytes = 16 * 1024 * 1024;
    static constexpr std::int64_t largestGroupedFile = 1024 * 1024;

    // ---- The steps of one item. run() calls them on its thread while it holds the lock; the walks
    // of folders and packages build on them. ----
    //
    // Every step names its items as entries of held folders (engine/HeldFolder.h): the run holds its
    // destination folder and the folder of each source, the walks hold every folder they enter or
    // create, and each step acts relative to those descriptors (openat, mkdirat, renameat2, fstatat,
    // unlinkat, fchmod, futimens), never by a path another user could swap for a link between the
    // check and the act. Entries carry their full paths for the journal, messages and lookups.

    // The dispatch of one item, the recursion point of the walks: the run calls it for each source at
    // depth 0. Files and links go to the protected copy (or, for a move within one file system onto a
    // free name, to the native move); folders and packages go on to copyFolder, mergeMoveFolder and
    // copyPackage. True when the item and everything below it arrived.
    bool copyItem(const FolderEntry& source, const FolderEntry& target, int depth);
    bool moveItem(const FolderEntry& source, const FolderEntry& target, int depth);

    // The walks of folders (engine/FileTransferJobTree.cpp) and the package copy
    // (engine/FileTransferJobPackage.cpp). The walks reach their children
    // through copyItem and moveItem at depth + 1, create folders with createDirectory, and copy files
    // with resolveDestination + performWithErrorPrompt(copyFile).
    //
    // A folder of a copy job: merge into or create the destination folder, copy the children in
    // name order, finish the created folder's attributes.
    bool copyFolder(const FolderEntry& source, const FolderEntry& target, int depth);
    // A folder of a move job that cannot move in one rename: its children one by one, then the emptied
    // source folder.
    bool mergeMoveFolder(const FolderEntry& source, const FolderEntry& target, int depth);
    // Where a folder goes: the target itself when it is free or a folder to merge into, else the
    // conflict's answer (another name); nothing when the folder is skipped.
    std::optional<FolderEntry> folderDestination(const FolderEntry& source, const FolderEntry& target);
    // A source whose required digest begins "package-v1:", copied and published as one unit; runs
    // under the error prompt.
    void copyPackage(const FolderEntry& source, const FolderEntry& target, const std::string& requiredDigest);

    // Settles the destination of an item against what is there, asking the conflict handler when it
    // is taken, and approves it: the proposed entry or, for a rename, a free sibling of it. Nothing
    // when the item is not to be written. Looks at both entries through their folders; a failure to
    // look throws (the item's error prompt takes it). `foundFree`, when given, tells whether it found
    // nothing at the proposed name and so returned it without asking. `knownFree`: the caller found
    // nothing at the proposed name, with nothing of ours acting since, so it is not looked at again.
    std::optional<FolderEntry> resolveDestination(const FolderEntry& source, const FolderEntry& proposed,
                                                  bool isDirectory, bool* foundFree = nullptr, bool knownFree = false);
    // Runs the step, asking the error handler when it fails (Retry, Skip, Skip All, Cancel). True when
    // it completed; false when it failed and the failure was recorded. Throws only DuvaneError::cancelled.
    bool performWithErrorPrompt(const std::filesystem::path& source, const std::function<void()>& step);
    void recordFailure(const std::filesystem::path& item, const std::exception_ptr& error);
    void recordFailure(const std::filesystem::path& item, const std::exception& error);
    void skipExisting(const std::filesystem::path& source);
    // Bytes and files of an item without following links (a folder adds no file of its own).
    std::pair<std::int64_t, std::int64_t> measure(const std::filesystem::path& item, int depth);
    // The same through the entry's held folder.
    std::pair<std::int64_t, std::int64_t> measure(const FolderEntry& item, int depth);

    // What a group's planning step has just asked the kernel and the journal, so the record of each of
    // its files does not ask it again: the journal's unfinished records (read once per group), whether
    // the walk has just found both folders in place, and whether resolveDestination has just found
    // nothing at the destination's name (without asking the user in between).
    struct PlannedFacts {
        const std::vector<SafeCopyStore::PendingEntry>* pending = nullptr;
        bool foldersInPlace = false;
        bool destinationFree = false;
        // The source as the walk looked at it, with nothing of ours acting since: not looked at again.
        std::optional<SafeFileIdentity> source;
    };
    // The record of one protected step in "planned", after checking the source and the destination's
    // approval, and that both folders are still where they were. Writes nothing.
    SafeCopyRecord makeRecord(const FolderEntry& source, const FolderEntry& destination,
                              SafeCopyRecord::Kind recordKind, const PlannedFacts* planned = nullptr);
    // The protected copy of one regular file or symbolic link to an approved destination; for a move
    // the source is then removed. On success the record is "completed".
    void copyFile(const FolderEntry& source, const FolderEntry& destination, bool isMove);
    // Turns a verified temporary item into the destination by an exclusive rename, or by a swap after
    // the displaced item was secured; that item is deleted only once its digest matches. The record
    // ends "destinationCommitted" in memory. Never cleans up after itself. `source` is the record's
    // source; with `proveSourceByDigest` (a package) its digest is proven again before the commit.
    void publish(const FolderEntry& temporary, const FolderEntry& destination, SafeCopyRecord& record,
                 const FolderEntry& source, bool proveSourceByDigest,
                 const std::optional<std::string>& expectedDisplacedDigest);
    // Removes a moved source whose verified copy was published, through its quarantine name.
    void removeVerifiedSource(const FolderEntry& source, const FolderEntry& destination,
                              const SafeFileIdentity& identity, SafeCopyRecord& record);
    // One exclusive, journalled rename within a file system. False when the file system refused to
    // rename across its mount points (EXDEV, bind mounts): nothing moved, the record is settled
    // "failed", and the caller takes the copy road instead.
    bool nativeMove(const FolderEntry& source, const FolderEntry& destination);
    // A journalled mkdir of a destination folder approved as empty, made owner-only and held from
    // the moment it exists: the walk copies into it through the returned folder.
    HeldFolder createDirectory(const FolderEntry& source, const FolderEntry& destination);
    // A created folder's last attributes, through the two folders' descriptors, once everything in it
    // arrived: the source's owner and group where permitted, its extended attributes (access and
    // default ACLs among them), its permission bits (set-user-ID and set-group-ID only where the folder
    // has the source's owner, respectively group) and its access and modification times as they were
    // when the walk entered it.
    static void giveFolderAttributes(const HeldFolder& source, const HeldFolder& destination);
    // Something did not arrive, or the walk ended early: the source's permission bits with the
    // owner's added and no set-ID bits, so an unfinished copy is never more open to others than its
    // source while its owner can still finish or remove it; its date stays. As well as it goes (the
    // walk is already failing): a folder that cannot take it stays owner-only, as it was made.
    static void closeUnfinishedFolder(mode_t sourceMode, const HeldFolder& destination) noexcept;
    // A folder to merge into that an earlier run of a copy made and left unfinished (killed, or cut
    // off by a power loss): still ours and owner-only, without its source's mode or date, and named
    // with its very node and its source's by a finished folder record of the journal. Its record, so
    // that this run finishes it as a clean run would; nothing otherwise.
    std::optional<SafeCopyRecord> earlierMadeFolder(const HeldFolder& source, const FolderEntry& destination,
                                                    const HeldFolder& merged);
    // A folder this run made has its attributes: its record is dropped unless history is kept.
    void settleMadeFolder(const std::string& destinationPath);

    void downloadIfCloudPlaceholder(const std::filesystem::path& source);
    bool canClone(const struct stat& source, const HeldFolder& destinationFolder);
    void addCopiedBytes(std::int64_t bytes);
    // Delivers a progress report; unforced ones at most once per reportInterval.
    void report(bool force = false);

    void preflight();
    void premeasurePackagesAndStartCount();
    void transferSource(const std::filesystem::path& source, const HeldFolder& destinationFolder);
    void applyCount();
    std::string targetName(const std::filesystem::path& source) const;
    void checkpoint();
    void runTestHook(TestPoint point, const SafeCopyRecord& record);

    // Journal bookkeeping shared by every step: a finished record is dropped when history is off, and
    // a step that is already failing stores its last state without letting a second error hide the first.
    void discardUnlessKeepingHistory(const SafeCopyRecord& record);
    // The same for the finished records of groups, as one journal step.
    void discardUnlessKeepingHistory(const std::vector<SafeCopyRecord>& records);
    void discardUnlessKeepingHistory(const std::vector<const SafeCopyRecord*>& records);
    // Stores the record in the state of the step about to happen. A state whose write failed was
    // never reached: the record goes back to the state it was in, so the failing step's clean-up acts
    // on what was stored and done (a temporary before the commit point is removed, not kept).
    void storeState(SafeCopyRecord& record, SafeCopyRecord::State state);
    void storeFinalState(SafeCopyRecord& record, SafeCopyRecord::State state, const std::string& note);
    // The state a failing item ends in. Should that write fail, the record is stored as
    // recoveryRequired with the write's error instead, so the recovery check looks at it.
    void storeFailedState(SafeCopyRecord& record, SafeCopyRecord::State state, const std::string& note);

    // The rename answer's entry: the proposed one while it is free, else the first free "name (n).ext",
    // shortened to fit 255 bytes (numberedName). Only "no such entry" is free; other failures throw.
    FolderEntry freeNumberedName(const FolderEntry& proposed) const;

    // Runs the dispatch of one item so that whatever fails for it outside its own prompted steps (an
    // entry that cannot be looked at, a path too long for the system) is asked and recorded as that
    // item's failure, and the walk goes on with the next; the item's result otherwise.
    bool underItemPrompt(const FolderEntry& source, const std::function<bool()>& item);
    bool copyOneItem(const FolderEntry& source, const FolderEntry& target, int depth);
    bool moveOneItem(const FolderEntry& source, const FolderEntry& target, int depth);

    // The ways of one item.
    bool copyFileItem(const FolderEntry& source, const FolderEntry& target);
    bool moveNatively(const FolderEntry& source, const FolderEntry& target, int depth, bool isFolder, bool isBundle,
                      bool sameVolume);
    bool moveByCopy(const FolderEntry& source, const FolderEntry& target);
    // The children of two held folders, in name order, while neither folder changes or moves.
    // True when every child arrived; false when one did not or a folder changed (then recorded).
    bool copyFolderChildren(const FolderEntry& source, const HeldFolder& sourceFolder,
                            const SafeFileIdentity& sourceIdentity, const HeldFolder& destinationFolder, int depth);
    bool moveFolderChildren(const FolderEntry& source, const HeldFolder& sourceFolder,
                            const HeldFolder& destinationFolder, int depth);
    // The last step of a merge move: the emptied source folder removed under a record of its own.
    bool removeEmptiedFolder(const FolderEntry& source, const std::filesystem::path& destination,
                             const HeldFolder& sourceFolder);

    // ---- Groups of small files (engine/FileTransferJobBatch.cpp) ----
    // A folder's small files whose names are free at the destination go through the journal states
    // in groups (at most groupedFiles files and groupedBytes bytes): each state of the whole group is
    // made durable by one write of the group's records, with one flush per file system, instead of
    // two flushes per record. The order stays: a state is durable before the step it guards.
    // Finished states not yet stored: their loss leaves records the recovery check settles the same
    // way (the copy verified at its name, the source gone), so they ride along with the next write
    // of the folder's journal, or the folder's last one; a copy's last ones are carried on to the
    // job's next write (carried_). `flushing` holds the folder descriptors whose entries those states
    // speak for; `held` keeps open those of folders the walk has left.
    struct DeferredStates {
        std::vector<SafeCopyRecord> records;
        std::vector<FlushTarget> flushing;
        std::vector<OpenDescriptor> held;
    };
    struct GroupItem;
    // A child that may join a group, as the walk looked at it: a regular file no larger than
    // largestGroupedFile whose destination name is free (and, for a move, on another file system).
    struct GroupMember {
        FolderEntry source;
        FolderEntry target;
        SafeFileIdentity looked;  // the source as groupableFile saw it
    };
    // The source of a child that may join a group, as looked at now. Nothing otherwise, or when
    // looking fails: the one-by-one road then reports it. `madeAsRead`: the source folder is on a
    // file system the kernel makes as it is read (asked once per folder), where nothing groups.
    std::optional<SafeFileIdentity> groupableFile(const FolderEntry& source, const FolderEntry& target, bool isMove,
                                                  bool madeAsRead);
    // Copies (or moves) a group of such files, asks the error prompt for those that failed, as their
    // own copyFile would have. True when every file arrived. Throws only DuvaneError::cancelled.
    // The members are taken over (moved from); the caller clears the group after.
    // Before each file is written, the walk's check (`sourceUnchanged` and the destination folder in
    // place) must still hold, as the walk checks it before each child; a part a file's own checks
    // just asked, with nothing acted on since, stands for the next file's. Once it fails, the files
    // not yet written are given up (their records closed as failed, nothing asked) and `stopped` is
    // set for the walk to report the folder. Planning acts on nothing: the walk's check before the
    // group's first file stands for it until a question to the user, after which each file is checked
    // again before it is planned. The check holding means both folders are where the walk found
    // them (what HeldFolder::inPlace asks), so a file's record planned without a question since
    // does not ask that again, nor look at its source again.
    bool transferGroup(std::vector<GroupMember>& group, bool isMove, DeferredStates& deferred,
                       const std::function<bool()>& sourceUnchanged, bool& stopped);
    // The steps of transferGroup, on the group as it runs (GroupRun: its items, the deferred states,
    // the walk's check). Each item's failure takes it out of the group; a cancel ends the group.
    struct GroupRun;
    // The group's records enter `state` with one journal write (the deferred states riding along
    // when `withDeferred`); should it fail, none reached it and each item fails with it, unless
    // `failsItems` is false (a state stored after the last act of an item, which only reports it).
    void storeGroupState(GroupRun& run, SafeCopyRecord::State state, const std::vector<FlushTarget>& alsoFlushing,
                         bool withDeferred, bool failsItems = true);
    // Each destination approved and each record made with its checks.
    void planGroup(GroupRun& run);
    // One item written to its temporary, proven complete and verified, then checked as publishing
    // checks before its commit state.
    void writeGroupItem(GroupRun& run, GroupItem& item);
    // "commitPending" stored with the temporaries, then each temporary renamed onto its name.
    void publishGroup(GroupRun& run);
    // A move's sources quarantined and removed, each step's state stored for the whole group.
    void removeGroupSources(GroupRun& run);
    // The finished states deferred, the files counted, and those that failed settled and asked
    // about. True when every file arrived and the earlier deferred states were stored.
    bool finishGroup(GroupRun& run);
    // A grouped file that failed: its temporary removed while still ours and its record settled, as
    // copyFile settles its own failure.
    void settleFailedItem(GroupItem& item);
    // Stores the deferred states. Should that fail, each file is failed (failDeferredStates). True
    // when all were stored.
    bool storeDeferredStates(DeferredStates& deferred);
    // The flush the deferred states rode on failed: each file they speak for is recorded as a failure
    // and stored "failed" with the error, so a job that reports no failure left no unsettled record.
    // The states are never flushed again through the same descriptors, which would prove nothing.
    // True when there were none.
    bool failDeferredStates(DeferredStates& deferred, const std::exception_ptr& error);
    // A copy's walk ends with its finished states still deferred: nothing acts on them, so instead of
    // a write (and a flush) of their own they are carried on, their folders' descriptors held, and
    // stored with the job's next write that takes them (a folder's creation, a walk's first group)
    // or as the job ends.
    void carryDeferredStates(DeferredStates& deferred);
    // Moves `from`'s states and the descriptors it holds to the end of `to`.
    static void appendDeferred(DeferredStates& to, DeferredStates& from);
    // The record's durable write, with the carried states riding along (one flush for both). Should
    // it fail, each file the carried states speak for is a failure and the record is written alone,
    // which throws as write() does.
    void writeWithCarriedStates(const SafeCopyRecord& record);
    // Stores the carried states, as storeDeferredStates does.
    bool storeCarriedStates();
    // The children loop's group: filled while children qualify, run when full or when a child does not.
    // The walk's check (`unchanged`) is `sourceUnchanged` (the source folder as the walk found it,
    // which holding means it is in place) and the destination folder in place, asked before each
    // child that is not joining a group already being gathered (only looks come between those).
    bool walkChildrenInGroups(const HeldFolder& sourceFolder, const HeldFolder& destinationFolder,
                              const std::vector<std::string>& names, bool isMove,
                              const std::function<bool()>& sourceUnchanged, const std::function<void()>& changed,
                              const std::function<bool(const FolderEntry&, const FolderEntry&)>& oneByOne);
    bool deferTemporaryFlush_ = false;  // a group's temporaries are flushed together, with its journal write
    // A group's small temporaries stay open (read-write) after they are written, so the verification
    // reads them back through the descriptor they were written with, not through their name again.
    bool keepTemporaryOpen_ = false;
    // By device: whether a temporary made there may be opened with O_NOATIME (it is the process's own).
    std::map<std::uint64_t, bool> noAccessTimeAtCreation_;

    // The temporary copy of one file or link, its contents and metadata written. A large file's
    // flush may still be running in `flush` (the errno it ended with, 0 for success), so it overlaps
    // the verification; every other file is flushed already, a link is not flushed at all.
    struct WrittenTemporary {
        std::optional<std::string> streamedDigest;
        std::future<int> flush;
        std::int64_t bytes = 0;                 // what the temporary holds, holes included
        std::optional<struct stat> linkStatus;  // a link: the source link, whose dates it takes last
        // A large file: its chunks as they were hashed in the same pass as the whole-file digest, so
        // the verification can re-read the temporary on several threads and compare it chunk by chunk.
        std::shared_ptr<const ChunkedDigest> chunks;
        // The temporary still open (read-write, unflushed, reading it leaving its access time), when
        // keepTemporaryOpen_ asked for it and the file system allows it.
        OpenDescriptor stillOpen;
    };
    // The verification of a written temporary against its source (and `requiredDigest`, when the
    // caller holds one): it records the digest, or throws the change or the mismatch it found.
    void verifyTemporary(const FolderEntry& source, const FolderEntry& temporary, const WrittenTemporary& written,
                         SafeCopyRecord& record, const std::string* requiredDigest,
                         const std::function<bool()>& sourceAsPlanned, const std::function<void()>& flushed);
    // What a failed copyFile leaves: its own temporary removed and the record closed, or, past the
    // commit point, the record handed to recovery.
    void settleFailedCopy(SafeCopyRecord& record, const FolderEntry& temporary,
                          const std::optional<SafeFileIdentity>& initialTemporary, std::int64_t doneBytesBefore,
                          const std::exception_ptr& error);
    // Fills `initialTemporary` as soon as the temporary exists.
    WrittenTemporary writeTemporary(const FolderEntry& source, const FolderEntry& temporary,
                                    const SafeCopyRecord& record, bool hashing, bool madeAsRead,
                                    std::optional<SafeFileIdentity>& initialTemporary);
    std::optional<WrittenTemporary> cloneIntoTemporary(int sourceFd, const struct stat& sourceStatus,
                                                       const FolderEntry& temporary,
                                                       std::optional<SafeFileIdentity>& initialTemporary);
    // The temporary a stream writes into; `keepOpen` (asked for) comes back as whether it may stay open.
    OpenDescriptor createStreamTemporary(const FolderEntry& temporary,
                                         std::optional<SafeFileIdentity>& initialTemporary, struct stat& created,
                                         bool& keepOpen);
    // A large file hashed as it is copied, in one pass: the whole-file digest and the chunks.
    WrittenTemporary pipeLargeIntoTemporary(const FolderEntry& source, int sourceFd, const struct stat& sourceStatus,
                                            const FolderEntry& temporary, OpenDescriptor output,
                                            const struct stat& created, const std::function<void()>& beforeBlock);
    WrittenTemporary streamIntoTemporary(const FolderEntry& source, int sourceFd, const struct stat& sourceStatus,
                                         const FolderEntry& temporary, bool hashing, bool madeAsRead,
                                         std::optional<SafeFileIdentity>& initialTemporary);

    Kind kind_;
    std::vector<std::filesystem::path> sources_;
    std::filesystem::path destinationDirectory_;
    std::optional<std::string> renameSingleTo_;
    std::map<std::filesystem::path, std::string> renameOverrides_;
    bool refuseExistingDestinations_;
    std::shared_ptr<OperationControl> control_;
    TransferProgress progress_;
    TransferResult result_;
    SpeedMeter meter_;
    double lastReport_ = 0;
    std::optional<ConflictResolution> stickyConflict_;
    std::size_t bufferSize_ = 1024 * 1024;
    SafeCopyPolicy policy_;
    SafeCopyStore* store_;
    Uuid operationID_;
    std::optional<Uuid> queueJobID_;
    std::optional<std::string> syncProfileName_;
    std::map<std::filesystem::path, std::string> requiredSourceDigests_;
    std::optional<SafeFileIdentity> reviewedSource_;
    std::optional<SafeFileIdentity> reviewedTarget_;
    bool enforceReviewedTarget_;
    std::optional<std::string> reviewedPackageTargetDigest_;
    PathCheck reviewedPathCheck_;
    std::map<std::string, Approval> approvals_;
    // The records of the folders this run made, by destination path, kept until their attributes
    // are given: until then they are the proof a re-run after a crash finishes them by.
    std::map<std::string, SafeCopyRecord> madeFolders_;
    // A copy's finished states its walks left deferred (see carryDeferredStates).
    DeferredStates carried_;
    // The finished folder records of the journal by normalised destination, read once when needed.
    std::optional<std::map<std::string, SafeCopyRecord>> earlierFolders_;
    std::map<std::uint64_t, bool> cloneSupport_;
    std::shared_ptr<SelectionCounter> counter_;
    std::pair<std::int64_t, std::int64_t> countBase_{0, 0};  // bytes, files
    std::int64_t measuredFiles_ = 0;
    std::int64_t measuredBytes_ = 0;
    bool waitForLock_;
    std::optional<Uuid> withinRecord_;
    const HeldFolder* sourceFolder_;
    // What the steps ask and report through: the running context, else (steps driven alone) the
    // job's own, which skips conflicts and failing items and reports nowhere.
    JobContext idleContext_;
    JobContext* context_ = &idleContext_;
    JobContext& context() const { return *context_; }
    // A failure the context recorded: the result's, the file log's and the progress's.
    void noteFailure(const TransferFailure& failure);
};

}  // namespace skerro
