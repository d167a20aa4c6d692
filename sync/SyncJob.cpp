/*
 * Runs one confirmed synchronisation from the waiting stage to the stored outcome. SyncJob::run
 * describes the run in a record, takes a lock shared by all such jobs in the process, compares the
 * folders afresh and passes the plan to executePlan. Exceptions from these steps end in the fail
 * lambda, which folds them into the result. The record is saved under one id both before the plan
 * starts and after it ends, the second time with the lock already released.
 */
#include "sync/SyncJob.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/SafeCopyStore.h"
#include "platform/Localizer.h"
#include "sync/SyncEngine.h"
#include "sync/SyncExecution.h"
#include "sync/SyncRefusal.h"
#include "sync/SyncStore.h"

namespace skerro {

namespace {

// A function-local static is created once, on first use, even when several threads arrive
// together. It orders runs within this process only.
std::mutex& syncRunLock() {
    static std::mutex lock;
    return lock;
}

// Polls the run lock so that pausing and cancelling stay effective while another run holds it.
std::unique_lock<std::mutex> waitForSyncRunLock(OperationControl& control) {
    std::unique_lock lock(syncRunLock(), std::try_to_lock);
    while (!lock.owns_lock()) {
        // Besides getting the lock, an exception from here is the way out of the loop; run turns
        // one of the cancelled kind into a cancelled result. A plain lock() would not consult the
        // control while waiting.
        control.checkpoint();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock.try_lock();
    }
    return lock;
}

}  // namespace

TransferResult SyncJob::run(JobContext& context) {
    OperationControl& control = context.control();
    const Uuid runID = context.queueJobID.value_or(Uuid::random());
    const Request& request = request_;
    const auto& [left, right] = request.folders;
    SyncRunRecord record;
    record.id = runID;
    record.profile = request.profileName;
    record.left = left.string();
    record.right = right.string();
    // A request without a studio mode gets the same word as SyncMode::custom, so the record does
    // not tell the two apart.
    record.mode = request.options.studioMode ? rawValue(*request.options.studioMode) : "custom";
    record.started = std::chrono::system_clock::now();
    record.state = "running";
    record.plannedCopies = static_cast<int>(request.plan.copies.size());
    record.plannedDeletions = static_cast<int>(request.plan.deletions.size());
    // The comparison adds 0 or 1, which counts the conflicts among all reviewed rows, blocked ones
    // included.
    for (const SyncEntry& entry : request.entries) record.conflicts += entry.state == SyncEntry::State::conflict;

    TransferProgress checking;
    checking.title = localized("Synchronize");
    checking.sourceDirectory = left.string();
    checking.destinationDirectory = right.string();
    checking.stage = localized("Checking folders…");
    context.report(checking);

    const bool keepHistory = request.options.keepHistory.value_or(true);
    // Stays false when the run is refused or cancelled before the first save; the closing save is
    // then left out and the run leaves no record.
    bool recordSaved = false;
    TransferResult result;
    auto fail = [&](const std::exception_ptr& error) {
        // Cancelling sets a flag and adds no failure; anything else becomes a failure filed under
        // the left folder.
        if (errorFacts(error).kind == DuvaneError::Kind::cancelled) {
            result.cancelled = true;
        } else {
            result.failures.push_back(TransferFailure::of(left.string(), error));
        }
        result.skipped = 0;
    };

    try {
        // Taken before the comparison, so that changes made by a preceding run are seen in it. The
        // lock lasts to the end of the try block and so covers the baseline too.
        std::unique_lock lock = waitForSyncRunLock(control);
        const std::vector<SyncEntry> fresh = SyncEngine::compareFolders(left, right, request.options, &control);
        if (!SyncEngine::reviewMatches(request.entries, fresh)) {
            throw syncRefusal(SyncRefusal::foldersChanged);
        }
        // Saving before the plan starts means that a run cut short still shows in the history, and
        // that an error in this save stops the run before it changes a file.
        if (keepHistory) {
            SyncEngine::saveRunRecord(record);
            recordSaved = true;
        }
        result = SyncEngine::executePlan(request.plan, context, runID, SafeCopyStore::shared());
        if (!result.cancelled && result.skipped == 0 && result.failures.empty() && request.options.compareContent &&
            request.profileID) {
            try {
                // The folders are read once more because the run itself has changed them; the
                // entries in fresh describe the state before it. An error here marks the run as
                // failed or cancelled although the plan was carried out.
                const std::vector<SyncEntry> settled =
                    SyncEngine::compareFolders(left, right, request.options, &control);
                SyncEngine::saveBaseline(*request.profileID, left, right, settled);
            } catch (...) {
                const std::int64_t skipped = result.skipped;
                fail(std::current_exception());
                result.skipped = skipped;
            }
        }
    } catch (...) {
        fail(std::current_exception());
    }

    if (keepHistory && recordSaved) {
        record.finished = std::chrono::system_clock::now();
        record.processed = static_cast<int>(result.processedFiles);
        record.skipped = static_cast<int>(result.skipped);
        record.failureCount = static_cast<int>(result.failures.size());
        for (const TransferFailure& failure : result.failures)
            record.failures.push_back(failure.path + ": " + failure.message);
        // The first match wins: a cancelled run with 2 failures is "cancelled", 1 failure and 3
        // skipped give "failed", and 3 skipped alone give "partial".
        record.state = result.cancelled           ? "cancelled"
                       : !result.failures.empty() ? "failed"
                       : result.skipped > 0       ? "partial"
                                                  : "completed";
        try {
            SyncEngine::saveRunRecord(record);
        } catch (...) {
            result.failures.push_back(TransferFailure::of(left.string(), std::current_exception()));
        }
    }
    return result;
}

}  // namespace skerro
