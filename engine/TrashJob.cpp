/*
 * Runs a move to the Trash as a queue job: it reports a starting progress, hands the items to
 * FileActions::moveToTrash and builds the job's result from what comes back. The progress callback
 * changes a local TransferProgress by reference, so it may run only while moveToTrash does.
 */
#include "engine/TrashJob.h"

#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/QueueJob.h"

namespace skerro {

TrashJob::TrashJob(std::string title, std::vector<std::filesystem::path> items, SafeCopyStore& store)
    : title_(std::move(title)), items_(std::move(items)), store_(store) {}

TransferResult TrashJob::run(JobContext& context) {
    TransferProgress progress = QueueJob::startingProgress(title_);
    progress.phase = TransferProgress::Phase::running;
    progress.totalFiles = static_cast<std::int64_t>(items_.size());
    context.report(progress);
    // A copy that holds the protected lock is waited for, as the copies wait for each other.
    FileActions::TrashResult trashed = FileActions::moveToTrash(
        items_, &context.control(), store_,
        [&](std::size_t index, const std::string& name) {
            progress.doneFiles = static_cast<std::int64_t>(index);
            progress.currentFile = name;
            context.report(progress);
        },
        true, &context);
    TransferResult result;
    // Counted before the list is moved into trashed_ below.
    result.processedFiles = static_cast<std::int64_t>(trashed.trashed.size());
    result.failures = context.failures();
    result.failures.insert(result.failures.end(), trashed.failures.begin(), trashed.failures.end());
    // Read after the move, so a cancel that arrives during the last item still marks the result.
    result.cancelled = context.control().isCancelled();
    trashed_ = std::move(trashed.trashed);
    return result;
}

}  // namespace skerro
