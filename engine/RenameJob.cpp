/*
 * Runs renames as a queue job and takes one of three paths, depending on which optional the
 * constructor filled: a protected transaction, its undo, or item by item through a provider. The
 * first two share runTransaction, which hands the context a single step. The third gives the
 * context a step per item and adds up those that succeeded.
 */
#include "engine/RenameJob.h"

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/QueueJob.h"

namespace skerro {

RenameJob::RenameJob(std::string title, std::shared_ptr<FileProvider> provider, std::vector<Item> items)
    : title_(std::move(title)), provider_(std::move(provider)), items_(std::move(items)) {}

RenameJob::RenameJob(std::string title, Transaction transaction, SafeCopyStore& store)
    : title_(std::move(title)), transaction_(std::move(transaction)), store_(&store) {}

RenameJob::RenameJob(std::string title, Undo undo, SafeCopyStore& store)
    : title_(std::move(title)), undo_(std::move(undo)), store_(&store) {}

TransferResult RenameJob::run(JobContext& context) {
    if (transaction_) {
        const std::vector<RenamePreview>& previews = transaction_->previews;
        const std::filesystem::path folder =
            previews.empty() ? std::filesystem::path() : previews.front().source.parent_path();
        Outcome& outcome = *transaction_->outcome;
        TransferResult result = runTransaction(context, folder, previews.size(), [&] {
            // The id and the lock are taken inside the step, so each attempt gets its own, and a
            // failing attempt releases the lock as its exception leaves the step.
            const Uuid operationID = Uuid::random();
            auto held = protectedOperationLock().acquireOnce();
            // Assigned after performRename has returned, so a failed attempt leaves the outcome as
            // it was.
            outcome.pairs = performRename(previews, *store_, operationID);
            outcome.operationID = operationID;
        });
        // performRename skips unchanged previews, so the count comes from the pairs: five
        // previews, two of them unchanged, give 3.
        if (result.processedFiles > 0) result.processedFiles = static_cast<std::int64_t>(outcome.pairs.size());
        return result;
    }
    if (undo_) {
        const std::filesystem::path folder =
            undo_->pairs.empty() ? std::filesystem::path() : undo_->pairs.front().second.parent_path();
        return runTransaction(context, folder, undo_->pairs.size(),
                              [&] { undoRename(undo_->pairs, undo_->operationID, *store_); });
    }
    return runItems(context);
}

TransferResult RenameJob::runTransaction(JobContext& context, const std::filesystem::path& folder, std::size_t items,
                                         const std::function<void()>& step) {
    TransferProgress progress = QueueJob::startingProgress(title_);
    progress.phase = TransferProgress::Phase::running;
    progress.totalFiles = static_cast<std::int64_t>(items);
    context.report(progress);
    return context.performOnly(folder, static_cast<std::int64_t>(items), step);
}

TransferResult RenameJob::runItems(JobContext& context) {
    TransferProgress progress = QueueJob::startingProgress(title_);
    progress.phase = TransferProgress::Phase::running;
    progress.totalFiles = static_cast<std::int64_t>(items_.size());
    context.report(progress);
    TransferResult result;
    try {
        for (const Item& item : items_) {
            context.control().checkpoint();
            progress.currentFile = item.item.name;
            context.report(progress);
            if (context.perform(item.item.url, [&] { provider_->rename(item.item, item.newName); }))
                ++result.processedFiles;
            // Skipped items count here too, so the progress can reach the total, while
            // processedFiles counts the successes.
            ++progress.doneFiles;
        }
    } catch (const DuvaneError& error) {
        // Cancelling is an ordinary end: the count and the failures so far are still returned.
        // Other errors leave the job.
        if (!error.isCancelled()) throw;
    }
    result.failures = context.failures();
    result.cancelled = context.control().isCancelled();
    return result;
}

}  // namespace skerro
