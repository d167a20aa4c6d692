/*
 * Carries out a synchronization plan: each planned item is copied by its own FileTransferJob, then
 * the planned deletions are moved to the Trash, and both stages report into one TransferResult.
 * executePlan drives an Execution object that holds what the stages share, such as the policy, the
 * progress snapshot, the result and the identities of the files to delete. Order matters: the
 * deletions are prechecked before the first copy, and they start only if no copy failed, was
 * skipped or was cancelled. Items are compared with their reviewed identities again shortly before
 * they are touched, so a change on disk ends the run.
 */
#include "sync/SyncExecution.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/FileActions.h"
#include "engine/FileTransferJob.h"
#include "engine/JobFileLog.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeCopyStore.h"
#include "engine/SpeedMeter.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRefusal.h"
#include "sync/SyncStore.h"

namespace skerro::SyncEngine {

namespace fs = std::filesystem;
using RecordState = SafeCopyRecord::State;

namespace {

// Stands in for a file path in failures that concern the run as a whole rather than one item.
const std::string runPath = "Synchronization";

// Being a function-local static, the hook is built on first use, and the reference lets the setter
// and deleteToTrash share one object. Access is not locked.
std::function<void()>& beforeDeletionsHook() {
    static std::function<void()> hook;
    return hook;
}

DuvaneError targetChanged() { return syncRefusal(SyncRefusal::targetChanged); }

DuvaneError copyingIncomplete() { return syncRefusal(SyncRefusal::copyingIncomplete); }

// Without a left root every item counts as right. With left root /a, /a/x is left and /b/x is
// right.
bool onLeft(const fs::path& item, const ExecutionPlan& plan) {
    return plan.leftRoot && isSameOrDescendant(item, *plan.leftRoot);
}

// The lookup is by exact path string, so the same file spelled differently is not found. The
// pointer leads into the plan and is valid only as long as the plan is; null means the plan
// expects nothing recorded for this path.
const SyncEntry* entryFor(const fs::path& item, const ExecutionPlan& plan) {
    const auto found = plan.expected.find(item.string());
    return found == plan.expected.end() ? nullptr : &found->second;
}

// The reviewed state of one item: absent then, absent now; present then, the very same item now.
void requireAsReviewed(const fs::path& item, const ExecutionPlan& plan) {
    const auto reviewed = expectedIdentity(item, onLeft(item, plan), plan);
    const auto now = SafeFileIdentity::capture(item);
    // The first test catches an item that appeared or vanished. The second runs only when both
    // sides agree on presence, so a reviewed identity implies a current one to compare with.
    if (reviewed.has_value() != now.has_value() || (reviewed && *reviewed != *now)) {
        throw DuvaneError::destinationChanged(item.string());
    }
}

// Feeds only the progress estimate, so a failure simply counts as 0. A symbolic link counts with
// its own size, not its target's, and a folder with its own entry, not its contents.
std::int64_t lstatSize(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || status.st_size < 0) return 0;
    return status.st_size;
}

// State of one run. Plan, context and store are held by reference and must outlive it.
struct Execution {
    Execution(const ExecutionPlan& plan, JobContext& context, std::optional<Uuid> queueJobID, SafeCopyStore& store)
        : plan(plan), context(context), control(context.control()), queueJobID(std::move(queueJobID)), store(store) {}

    const ExecutionPlan& plan;
    JobContext& context;
    OperationControl& control;
    std::optional<Uuid> queueJobID;
    SafeCopyStore& store;
    SafeCopyPolicy policy;
    std::int64_t plannedFiles = 0;
    std::int64_t plannedBytes = 0;
    // Bytes of the copies that have ended; the running copy is added on top in copyProgressInRun.
    std::int64_t completedBytes = 0;
    SpeedMeter meter{5.0, 0};
    // The last progress shown. trashSnapshot starts from it, so title and byte totals carry over
    // from the copy stage.
    TransferProgress snapshot;
    std::shared_ptr<JobFileLog> fileLog;
    TransferResult result;
    // Filled by precheckDeletions and read with at(), which throws for an item that was never
    // prechecked.
    std::map<fs::path, SafeFileIdentity> deletionIdentities;

    void report(TransferProgress next) {
        snapshot = std::move(next);
        context.report(snapshot);
    }

    // Throws at the first item that is missing, changed or misplaced. As this happens before the
    // first copy, a refused plan leaves both sides untouched.
    void precheckDeletions() {
        for (const fs::path& item : plan.deletions) {
            const auto identity = SafeFileIdentity::capture(item);
            if (!identity) throw DuvaneError::notFound(item.string());
            assertInsideRoots(item, plan, store);
            assertCounterpartAbsent(item, plan, store);
            const auto reviewed = expectedIdentity(item, onLeft(item, plan), plan);
            // Only regular files may be deleted, so anything else is refused even if it matches
            // the review.
            if (!reviewed || *reviewed != *identity || !identity->isRegularFile()) throw targetChanged();
            deletionIdentities[item] = *identity;
        }
    }

    // Returns false when the copy stage must end.
    bool copy(std::size_t index, const ExecutionPlan::Copy& planned, bool& cancelled) {
        if (control.isCancelled()) {
            cancelled = true;
            return false;
        }
        const fs::path& source = planned.source;
        // The item keeps its name: /L/a/x.txt copied into /R/a becomes /R/a/x.txt.
        const fs::path target = planned.destinationDirectory / source.filename();
        const SyncEntry* sourceEntry = entryFor(source, plan);
        const SyncEntry* targetEntry = entryFor(target, plan);
        try {
            assertInsideRoots(source, plan, store);
            assertInsideRoots(target, plan, store);
            requireAsReviewed(source, plan);
            requireAsReviewed(target, plan);
            // A planned folder must still be empty. Anything that has appeared inside was not part
            // of this planned copy, so the source counts as changed.
            if (sourceEntry && sourceEntry->isDirectory && !fs::is_empty(source)) {
                throw DuvaneError::sourceChanged(source.string());
            }
            // Comes after the checks so that a refused item leaves no new folders behind. Folders
            // that already exist are no error.
            fs::create_directories(planned.destinationDirectory);
        } catch (...) {
            const std::string folder = planned.destinationDirectory.string();
            result.failures.push_back(
                TransferFailure::of(folder, DuvaneError::fromErrno(folder, std::current_exception())));
            return false;
        }

        // An entry carries digests for both sides. For a copy from left to right the source uses
        // leftDigest and the target rightDigest; an item without an entry has none.
        const bool sourceOnLeft = onLeft(source, plan);
        const bool targetOnLeft = onLeft(target, plan);
        const std::optional<std::string> sourceDigest =
            sourceEntry ? (sourceOnLeft ? sourceEntry->leftDigest : sourceEntry->rightDigest) : std::nullopt;
        const std::optional<std::string> targetDigest =
            targetEntry ? (targetOnLeft ? targetEntry->leftDigest : targetEntry->rightDigest) : std::nullopt;
        const bool isPackage = sourceEntry && sourceEntry->isPackage;

        FileTransferJob::Options options;
        options.presetConflictResolution = ConflictResolution::overwrite;
        // A copy of the run's policy, so that the stricter package settings below end with this
        // item.
        SafeCopyPolicy jobPolicy = policy;
        if (isPackage) jobPolicy.verify = jobPolicy.backup = jobPolicy.history = true;
        options.policy = jobPolicy;
        options.store = &store;
        options.queueJobID = queueJobID;
        if (sourceDigest) options.requiredSourceDigests[source] = *sourceDigest;
        options.reviewedSource = expectedIdentity(source, sourceOnLeft, plan);
        // Empty if the target was absent at review. The separate flag below makes that absence a
        // condition too, instead of leaving it to look like no condition at all.
        options.reviewedTarget = expectedIdentity(target, targetOnLeft, plan);
        options.enforceReviewedTarget = true;
        options.reviewedPathCheck = [this, source, target] { assertReviewedPaths(source, target, plan, store); };
        options.syncProfileName = plan.profileName;
        if (isPackage) options.reviewedPackageTargetDigest = targetDigest;

        // A child of the run: its control, its progress within the run's. An item that fails is not put
        // to the user: the run skips it (or ends on a cancel), and the copy stage ends after this copy,
        // so a run that left anything out never goes on to delete.
        std::int64_t jobBytes = 0;
        JobContext copying = context.child([this, index, &jobBytes](const TransferProgress& copyProgress) {
            return copyProgressInRun(index, copyProgress, jobBytes);
        });
        copying.errorHandler = [this](const std::exception_ptr&, const fs::path&) {
            return control.isCancelled() ? ErrorAnswer::cancel : ErrorAnswer::skip;
        };
        FileTransferJob job(FileTransferJob::Kind::copy, {source}, planned.destinationDirectory,
                            copying.sharedControl(), options);
        const TransferResult copied = job.run(copying);
        // Added only once the job has ended, or its bytes would count twice. With 300 done, a copy
        // reporting 50 shows 350; if its last report is 100, the run continues from 400. Bytes of
        // a failed copy count as well.
        completedBytes += jobBytes;
        result.processedFiles += copied.processedFiles;
        result.skipped += copied.skipped;
        result.failures.insert(result.failures.end(), copied.failures.begin(), copied.failures.end());
        if (copied.cancelled) {
            cancelled = true;
            return false;
        }
        return copied.failures.empty() && copied.skipped == 0;
    }

    // The run's snapshot while a copy reports `copyProgress`: the copy's bytes on top of those done.
    TransferProgress copyProgressInRun(std::size_t index, const TransferProgress& copyProgress,
                                       std::int64_t& jobBytes) {
        jobBytes = copyProgress.doneBytes;
        TransferProgress next = copyProgress;
        next.title = localized("Synchronize");
        next.stage = localizedFormat("Copying %ld of %ld",
                                     {static_cast<long>(index + 1), static_cast<long>(plan.copies.size())});
        // These phases describe a single copy. Passed on as they are, they would show the run as
        // finished after its first item.
        if (next.phase == TransferProgress::Phase::preparing || next.phase == TransferProgress::Phase::finished) {
            next.phase = control.isPaused() ? TransferProgress::Phase::paused : TransferProgress::Phase::running;
        }
        next.totalFiles = plannedFiles;
        // The index equals the number of copies before this one, so the running copy is not yet
        // counted.
        next.doneFiles = static_cast<std::int64_t>(index);
        next.doneBytes = completedBytes + copyProgress.doneBytes;
        // The plan's estimate can be too low, for instance for a folder counted without its
        // contents. With 1000 planned, 400 completed and a copy of 900, the total rises to 1300.
        next.totalBytes = std::max(plannedBytes, copyProgress.totalBytes + completedBytes);
        next.countingComplete = true;
        // The meter needs the new sample before speed and remaining time are read from it.
        meter.add(next.doneBytes, monotonicSeconds());
        next.bytesPerSecond = meter.bytesPerSecond();
        next.remainingSeconds = meter.remainingSeconds(next.totalBytes, next.doneBytes);
        snapshot = next;
        return next;
    }

    // index counts the deletions already done, shownIndex is the number shown to the user. With 3
    // copies and 2 deletions, the first item gives 3 files done and "1 of 2"; the closing call
    // with index 2 gives 5 files done.
    TransferProgress trashSnapshot(std::size_t index, const fs::path& item, std::size_t shownIndex) const {
        TransferProgress next = snapshot;
        next.phase = control.isPaused() ? TransferProgress::Phase::paused : TransferProgress::Phase::running;
        next.currentFile = item.filename().string();
        next.sourceDirectory = item.parent_path().string();
        next.destinationDirectory = localized("Trash");
        next.totalFiles = plannedFiles;
        next.doneFiles = static_cast<std::int64_t>(plan.copies.size() + index);
        // This stage moves whole files and counts no bytes, so the speed and time left from
        // copying would be misleading.
        next.bytesPerSecond = 0;
        next.remainingSeconds.reset();
        next.message.clear();
        next.stage = localizedFormat("Moving to Trash %ld of %ld",
                                     {static_cast<long>(shownIndex), static_cast<long>(plan.deletions.size())});
        return next;
    }

    void requireUnchanged(const fs::path& item) {
        const auto now = SafeFileIdentity::capture(item);
        if (!now || *now != deletionIdentities.at(item)) throw targetChanged();
    }

    void deleteToTrash() {
        try {
            // Goes through the whole list before the first move, so that one item changed during
            // copying stops the stage with nothing in the Trash.
            for (const fs::path& item : plan.deletions) {
                assertInsideRoots(item, plan, store);
                requireUnchanged(item);
            }
            if (beforeDeletionsHook()) beforeDeletionsHook()();
            // Held until the last deletion is done or one fails. The hook above runs before the
            // lock is taken.
            std::unique_lock lock = ProtectedOperationLock::shared().acquireWaiting(&control);
            store.prepare();
            const std::size_t count = plan.deletions.size();
            for (std::size_t index = 0; index < count; ++index) {
                const fs::path& item = plan.deletions[index];
                report(trashSnapshot(index, item, index + 1));
                control.checkpoint();
                // Checked again for each item, because backing up and moving the earlier ones
                // takes time.
                assertInsideRoots(item, plan, store);
                assertCounterpartAbsent(item, plan, store);
                requireUnchanged(item);
                const SafeFileIdentity& recorded = deletionIdentities.at(item);
                if (fileLog) fileLog->record(item.string(), recorded.size, JobFileLog::State::active);
                const Uuid operation = Uuid::random();
                store.assertOutsideStorage({item});
                store.assertNoUnfinishedOverlap(item, item);
                // Source and destination are the same path, since the item leaves its place
                // without a target in either root.
                SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::syncTrash, operation, item, item);
                record.queueJobID = queueJobID;
                record.syncProfileName = plan.profileName;
                record.backupEnabled = policy.backup;
                record.sourceIdentity = recorded;
                record.destinationIdentity = recorded;
                record.setState(RecordState::planned);
                // Written before the file is touched, so an interrupted run leaves a record of
                // what it was about to do.
                store.write(record);
                try {
                    if (policy.backup) {
                        store.backupToVault(item, recorded, record,
                                            SafeCopyPolicy{policy.verify, true, policy.history, policy.vaultLimit},
                                            &control);
                    }
                    // The backup may have taken long, so the item is checked once more right
                    // before the move.
                    control.checkpoint();
                    assertInsideRoots(item, plan, store);
                    assertCounterpartAbsent(item, plan, store);
                    requireUnchanged(item);
                    record.setState(RecordState::trashPending);
                    // Must reach the store before the move. If the process ends in between, the
                    // record shows that the file may already be in the Trash.
                    store.write(record);
                    FileActions::trashItem(item, recorded, record);
                    record.setState(RecordState::completed);
                    store.write(record);
                } catch (...) {
                    const std::exception_ptr error = std::current_exception();
                    record.setState(RecordState::recoveryRequired, errorDescription(error));
                    try {
                        store.write(record);
                    } catch (...) {
                        // The record keeps its last unfinished state, which asks for review as well.
                    }
                    if (fileLog) fileLog->record(item.string(), std::nullopt, JobFileLog::State::failed);
                    // Leaves the loop, so the remaining items stay where they are; the outer
                    // handler turns the error into one failure of the run.
                    throw;
                }
                // With history off the record is dropped, unless it holds a backup and is still
                // needed to refer to it.
                if (!policy.history && !record.backup) {
                    try {
                        store.discardIfFinished(record);
                    } catch (...) {
                        // A finished record left behind costs nothing but space.
                    }
                }
                ++result.processedFiles;
                if (fileLog) fileLog->record(item.string(), std::nullopt, JobFileLog::State::trashed);
            }
            // back() needs at least one deletion, which executePlan ensures before calling.
            report(trashSnapshot(count, plan.deletions.back(), count));
        } catch (...) {
            // Items moved before the error stay in the Trash and remain counted in processedFiles.
            result.failures.push_back(TransferFailure::of(runPath, std::current_exception()));
        }
    }
};

}  // namespace

TransferResult executePlan(const ExecutionPlan& plan, JobContext& context, const std::optional<Uuid>& queueJobID,
                           SafeCopyStore& store) {
    Execution run{plan, context, queueJobID, store};
    OperationControl& control = context.control();
    const SafeCopyPolicy current = SafeCopyPolicy::current();
    // Options set in the plan win over the current policy; each one left unset falls back to it.
    // The vault limit always comes from the current policy.
    const SyncOptions options = plan.studioOptions.value_or(SyncOptions{});
    // A plan with deletions forces verification, even if its options turn it off, because files
    // are removed on the strength of the copies made before.
    run.policy.verify = options.verifyCopies.value_or(current.verify) || !plan.deletions.empty();
    run.policy.backup = options.backupCopies.value_or(current.backup);
    run.policy.history = options.keepHistory.value_or(current.history);
    run.policy.vaultLimit = current.vaultLimit;

    try {
        run.precheckDeletions();
    } catch (...) {
        TransferResult refused;
        refused.failures.push_back(TransferFailure::of(runPath, std::current_exception()));
        return refused;
    }

    run.plannedFiles = static_cast<std::int64_t>(plan.copies.size() + plan.deletions.size());
    // Deletions count as files but add no bytes to the total.
    for (const ExecutionPlan::Copy& copy : plan.copies) run.plannedBytes += lstatSize(copy.source);
    run.meter.reset(0, monotonicSeconds());
    run.snapshot.title = localized("Synchronize");
    run.snapshot.totalBytes = run.plannedBytes;
    run.snapshot.totalFiles = run.plannedFiles;
    run.fileLog = JobFileLog::current();

    bool cancelled = false;
    for (std::size_t index = 0; index < plan.copies.size(); ++index) {
        // The first copy that does not fully succeed ends the stage; later copies are not tried.
        if (!run.copy(index, plan.copies[index], cancelled)) break;
    }

    if (!plan.deletions.empty() && !cancelled && !control.isCancelled()) {
        if (run.result.skipped > 0 || !run.result.failures.empty()) {
            // Added to the copy's own failures, so the result also says that the deletions were
            // left out.
            run.result.failures.push_back(
                TransferFailure::of(plan.deletions.front().parent_path().string(), copyingIncomplete()));
        } else {
            run.deleteToTrash();
        }
    }
    run.result.successfulSources.clear();
    // A cancel during the deletions never sets the local flag, so the control is asked as well.
    run.result.cancelled = cancelled || control.isCancelled();
    return run.result;
}

// Compares two scans regardless of order: {a, b} matches {b, a} if the details agree, while {a, c}
// fails at b. As the counts are equal, finding each reviewed path also rules out extra fresh ones,
// provided no path is listed twice.
bool reviewMatches(const std::vector<SyncEntry>& reviewed, const std::vector<SyncEntry>& fresh) {
    if (reviewed.size() != fresh.size()) return false;
    std::unordered_map<std::string, const SyncEntry*> byPath;
    // The map points into fresh instead of copying entries. For a repeated path emplace keeps the
    // first.
    for (const SyncEntry& entry : fresh) byPath.emplace(entry.relativePath, &entry);
    for (const SyncEntry& entry : reviewed) {
        const auto found = byPath.find(entry.relativePath);
        if (found == byPath.end()) return false;
        const SyncEntry& other = *found->second;
        if (entry.isDirectory != other.isDirectory || entry.isPackage != other.isPackage ||
            entry.state != other.state || entry.leftSize != other.leftSize || entry.rightSize != other.rightSize ||
            entry.leftDate != other.leftDate || entry.rightDate != other.rightDate ||
            entry.leftIdentity != other.leftIdentity || entry.rightIdentity != other.rightIdentity ||
            entry.leftDigest != other.leftDigest || entry.rightDigest != other.rightDigest ||
            entry.blocked != other.blocked) {
            return false;
        }
    }
    return true;
}

// An empty function removes the hook, as deleteToTrash calls it only when set.
void setBeforeDeletionsHookForTesting(std::function<void()> hook) { beforeDeletionsHook() = std::move(hook); }

}  // namespace skerro::SyncEngine
