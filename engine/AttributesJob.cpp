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
    // A recursive change on a big tree spends its time inside one selected item, so the progress
    // names each entry as the walk reaches it (once per entry, not per step) with the errors so far.
    std::string shownEntry;
    const auto show = [&](const std::filesystem::path& entry) {
        if (entry.native() == shownEntry) return;
        shownEntry = entry.native();
        progress.currentFile = entry.filename().string();
        progress.sourceDirectory = entry.parent_path().string();
        progress.errorCount = static_cast<std::int64_t>(context.failures().size());
        context.report(progress);
    };
    const FileActions::ItemAttempt attempt = [&context, &show](const std::filesystem::path& entry,
                                                               const std::function<void()>& step) {
        context.control().checkpoint();
        show(entry);
        return context.perform(entry, step);
    };
    TransferResult result;
    try {
        std::unique_lock<ProtectedOperationLock> held;
        for (const std::filesystem::path& item : change_.items) {
            const std::size_t failuresBefore = context.failures().size();
            // Another protected operation holding the lock fails the item as busy; the next item (or a
            // retry) tries again.
            if (change_.mode && attempt(item, [&] {
                    if (!held) {
                        store_.prepare();
                        held = protectedOperationLock().acquireOnce();
                    }
                    store_.assertOutsideStorage({item});
                    store_.assertNoUnfinishedOverlap(item, item);
                }))
                FileActions::changePermissions(item, change_.recursive, *change_.mode, change_.spread, attempt);
            if (change_.modified) attempt(item, [&] { FileActions::changeModificationDate(item, *change_.modified); });
            // Only an item whose every step went through counts as done; the others are in the failures.
            if (context.failures().size() == failuresBefore) ++result.processedFiles;
            ++progress.doneFiles;
            progress.errorCount = static_cast<std::int64_t>(context.failures().size());
            context.report(progress);
        }
    } catch (const DuvaneError& error) {
        if (!error.isCancelled()) throw;
        result.cancelled = true;
    }
    result.failures = context.failures();
    result.cancelled = result.cancelled || context.control().isCancelled();
    return result;
}

}  // namespace skerro
