/*
 * Fetches one item into a local copy and prepares it for opening. A failed fetch goes into the
 * result's failures, while a failed preparation only sets refusal() and leaves the item counted as
 * processed. After a fetch that delivered something, a first run therefore sets either copy() or
 * refusal().
 */
#include "tools/RemoteOpenJob.h"

#include <vector>

#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/TransferSupport.h"
#include "platform/Launcher.h"

namespace skerro {

namespace fs = std::filesystem;

RemoteOpenJob::RemoteOpenJob(std::shared_ptr<FileProvider> provider, FileItem item)
    : provider_(std::move(provider)), item_(std::move(item)) {}

TransferResult RemoteOpenJob::run(JobContext& context) {
    TransferResult result;
    std::vector<fs::path> copies;
    try {
        context.control().checkpoint();
        copies = provider_->fetchLocalCopies({item_}, &context.control(), [](const std::string&) {});
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A cancel of this job's control; anything else the provider threw is its failure, reported
        // with the provider's own message.
        if (isCancellation(error) && context.control().isCancelled()) {
            result.cancelled = true;
            return result;
        }
        context.recordFailure(provider_->displayPath(item_.url), error);
        result.failures = context.failures();
        return result;
    }
    if (copies.empty()) return result;
    result.processedFiles = 1;
    try {
        Launcher::prepareUntrustedCopy(copies.front());
        // Set after the preparation, so a copy that was refused is not offered through copy().
        copy_ = copies.front();
    } catch (const std::exception& error) {
        refusal_ = error.what();
    }
    return result;
}

}  // namespace skerro
