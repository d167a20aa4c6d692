/*
 * Packs the items through the archive service and turns the outcome into a TransferResult. One
 * progress value is changed in place and reported first at the start, then from the service's
 * callback and once at the end, so later reports keep the title, folder and total. Whatever the
 * packing throws ends as a cancelled or failed result.
 */
#include "basket/BasketZIPJob.h"

#include "archives/ArchiveService.h"
#include "basket/DropStackModel.h"
#include "core/DuvaneError.h"
#include "engine/QueueJob.h"
#include "engine/TransferSupport.h"

namespace skerro {

namespace fs = std::filesystem;

TransferResult BasketZIPJob::run(JobContext& context) {
    TransferProgress progress = QueueJob::startingProgress(title_);
    progress.phase = TransferProgress::Phase::running;
    progress.destinationDirectory = folder_.native();
    // Three items give a total of 4, the last step being the packing.
    progress.totalFiles = static_cast<std::int64_t>(items_.size()) + 1;
    progress.countingComplete = true;
    context.report(progress);
    TransferResult result;
    try {
        ArchiveService::zipBasket(archive_, items_, &context.control(),
                                  [&](std::int64_t done, const std::string& name) {
                                      progress.doneFiles = done;
                                      progress.currentFile = name;
                                      context.report(progress);
                                  });
        progress.phase = TransferProgress::Phase::finished;
        // Reached only when zipBasket returned normally, so a failed or cancelled job names no
        // successful source.
        for (const fs::path& item : items_) result.successfulSources.insert(DropStackModel::standardized(item));
        result.processedFiles = static_cast<std::int64_t>(items_.size());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isCancellation(error)) {
            progress.phase = TransferProgress::Phase::cancelled;
            result.cancelled = true;
        } else {
            // Recorded before the list is read back: back() needs at least one failure.
            context.recordFailure(archive_, error);
            result.failures = context.failures();
            progress.phase = TransferProgress::Phase::failed;
            progress.message = result.failures.back().message;
        }
    }
    context.report(progress);
    return result;
}

}  // namespace skerro
