/*
 * Turns a permanent delete into a job result: one deletion call does the work, its callback feeds
 * progress to the context, and thrown errors become failure entries or the cancelled mark.
 */
#include "engine/PermanentDeleteJob.h"

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/QueueJob.h"

namespace skerro {

PermanentDeleteJob::PermanentDeleteJob(std::string title, std::string subject, std::vector<std::filesystem::path> items,
                                       SafeCopyStore& store)
    : title_(std::move(title)), subject_(std::move(subject)), items_(std::move(items)), store_(store) {}

TransferResult PermanentDeleteJob::run(JobContext& context) {
    TransferProgress progress = QueueJob::startingProgress(title_);
    progress.phase = TransferProgress::Phase::running;
    context.report(progress);
    TransferResult result;
    try {
        result.failures = FileActions::deletePermanently(
            items_, true, context.control(), store_,
            [&](std::int64_t removed, const std::string& name) {
                // The same progress object is reused, so title and phase carry over and only the
                // count and name change.
                progress.doneFiles = removed;
                progress.currentFile = name;
                context.report(progress);
            },
            true, &context);
    } catch (const DuvaneError& error) {
        if (error.isCancelled()) {
            result.cancelled = true;
        } else {
            result.failures.push_back(TransferFailure::of(subject_, error));
        }
    } catch (...) {
        result.failures.push_back(TransferFailure::of(subject_, std::current_exception()));
    }
    // Done after the try, so failures the context recorded are kept, and come first, even when the
    // deletion threw.
    result.failures.insert(result.failures.begin(), context.failures().begin(), context.failures().end());
    // Also covers a cancel after which the deletion returned instead of throwing.
    result.cancelled = result.cancelled || context.control().isCancelled();
    return result;
}

}  // namespace skerro
