#include "engine/AttributesJob.h"

#include <mutex>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/QueueJob.h"
#include "engine/SafeCopyStore.h"

namespace skerro {

AttributesJob::AttributesJob(std::string title, Change change, SafeCopyStore& store)
    : title_(std::move(title)), change_(std::move(change)), store_(store) {}

TransferResult AttributesJob::run(JobContext& context) {
    TransferProgress progress = QueueJob::startingProgress(title_);
    progress.phase = TransferProgress::Phase::running;
    progress.totalFiles = static_cast<std::int64_t>(change_.items.size());
    context.report(progress);
    const FileActions::ItemAttempt attempt = [&context](const std::filesystem::path& entry,
                                                        const std::function<void()>& step) {
        context.control().checkpoint();
        return context.perform(entry, step);
    };
    TransferResult result;
    try {
        if (change_.mode) {
            std::unique_lock<ProtectedOperationLock> held;
            for (const std::filesystem::path& item : change_.items) {
                progress.currentFile = item.filename().string();
                context.report(progress);
                // Another protected operation holding the lock fails the item as busy; the next item
                // (or a retry) tries again.
                if (!attempt(item, [&] {
                        if (!held) {
                            store_.prepare();
                            held = protectedOperationLock().acquireOnce();
                        }
                        store_.assertOutsideStorage({item});
                        store_.assertNoUnfinishedOverlap(item, item);
                    }))
                    continue;
                FileActions::changePermissions(item, change_.recursive, *change_.mode, change_.spread, attempt);
            }
        }
        if (change_.modified)
            for (const std::filesystem::path& item : change_.items)
                attempt(item, [&] { FileActions::changeModificationDate(item, *change_.modified); });
    } catch (const DuvaneError& error) {
        if (!error.isCancelled()) throw;
        result.cancelled = true;
    }
    if (!result.cancelled) result.processedFiles = static_cast<std::int64_t>(change_.items.size());
    result.failures = context.failures();
    result.cancelled = result.cancelled || context.control().isCancelled();
    return result;
}

}  // namespace skerro
