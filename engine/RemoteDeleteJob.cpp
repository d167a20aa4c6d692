/*
 * Deletes a selection in one provider call: run() reports a running progress, then hands that call
 * to the context as a single step.
 */
#include "engine/RemoteDeleteJob.h"

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/QueueJob.h"

namespace skerro {

RemoteDeleteJob::RemoteDeleteJob(std::string title, std::shared_ptr<FileProvider> provider, std::vector<FileItem> items)
    : title_(std::move(title)), provider_(std::move(provider)), items_(std::move(items)) {}

TransferResult RemoteDeleteJob::run(JobContext& context) {
    TransferProgress progress = QueueJob::startingProgress(title_);
    progress.phase = TransferProgress::Phase::running;
    context.report(progress);
    // The count is the size of the selection, so a folder counts as one item whatever it holds.
    return context.performOnly(provider_->title(), static_cast<std::int64_t>(items_.size()),
                               [&] { provider_->deleteItems(items_, &context.control()); });
}

}  // namespace skerro
