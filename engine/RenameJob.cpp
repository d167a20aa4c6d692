#include "engine/RenameJob.h"

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/QueueJob.h"

namespace skerro {

RenameJob::RenameJob(std::string title, std::shared_ptr<FileProvider> provider, std::vector<Item> items)
    : title_(std::move(title)), provider_(std::move(provider)), items_(std::move(items)) {}

TransferResult RenameJob::run(JobContext& context) {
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
            ++progress.doneFiles;
        }
    } catch (const DuvaneError& error) {
        if (!error.isCancelled()) throw;
    }
    result.failures = context.failures();
    result.cancelled = context.control().isCancelled();
    return result;
}

}  // namespace skerro
