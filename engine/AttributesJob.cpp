#include "engine/AttributesJob.h"

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/HeldFolder.h"
#include "engine/ItemPaths.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/QueueJob.h"
#include "engine/SafeCopyStore.h"

namespace skerro {

namespace {

std::mutex& attributesTestHookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::filesystem::path&)>& attributesTestHook() {
    static std::function<void(const std::filesystem::path&)> hook;
    return hook;
}

void runAttributesTestHook(const std::filesystem::path& item) {
    std::function<void(const std::filesystem::path&)> hook;
    {
        std::lock_guard guard(attributesTestHookMutex());
        hook = attributesTestHook();
    }
    if (hook) hook(item);
}

}  // namespace

void AttributesJob::setTestHookForTesting(std::function<void(const std::filesystem::path& item)> hook) {
    std::lock_guard guard(attributesTestHookMutex());
    attributesTestHook() = std::move(hook);
}

std::map<std::filesystem::path, SafeFileIdentity> AttributesJob::captureListedFolders(
    const std::vector<std::filesystem::path>& items) {
    std::map<std::filesystem::path, SafeFileIdentity> folders;
    for (const std::filesystem::path& item : items) {
        const std::filesystem::path folder = parentFolder(item);
        if (folders.contains(folder)) continue;
        try {
            folders.emplace(folder, FileActions::holdItemFolder(item).identity());
        } catch (const DuvaneError&) {
            // The job fails this folder's items when it reaches them.
        }
    }
    return folders;
}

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
    // Each item is changed inside its folder as the panel listed it; a folder the window did not see is
    // taken as it is now, before any step, so a later swap of it is still caught.
    std::map<std::filesystem::path, SafeFileIdentity> folders = change_.listedFolders;
    folders.merge(captureListedFolders(change_.items));
    TransferResult result;
    try {
        std::unique_lock<ProtectedOperationLock> held;
        for (const std::filesystem::path& item : change_.items) {
            const std::size_t failuresBefore = context.failures().size();
            std::optional<HeldFolder> folder;
            const bool inFolder = attempt(item, [&] {
                const std::filesystem::path folderPath = parentFolder(item);
                const auto listed = folders.find(folderPath);
                folder = FileActions::holdItemFolder(
                    item, listed == folders.end() ? std::nullopt : std::optional(listed->second));
                // One that could not be seen at the start is held as it is found on a retry.
                if (listed == folders.end()) folders.emplace(folderPath, folder->identity());
                runAttributesTestHook(item);
                // A folder moved away while held would take the change with it: it must still be where
                // the user chose the item.
                bool inPlace = false;
                try {
                    inPlace = folder->inPlace();
                } catch (const std::system_error& error) {
                    throw DuvaneError::fromErrno(item, error.code().value());
                }
                if (!inPlace) throw DuvaneError::sourceChanged(item.string());
            });
            // Another protected operation holding the lock fails the item as busy; the next item (or a
            // retry) tries again.
            if (inFolder && change_.mode && attempt(item, [&] {
                    if (!held) {
                        store_.prepare();
                        held = protectedOperationLock().acquireOnce();
                    }
                    store_.assertOutsideStorage({item});
                    store_.assertNoUnfinishedOverlap(item, item);
                }))
                FileActions::changePermissions(*folder, item, change_.recursive, *change_.mode, change_.spread,
                                               attempt);
            if (inFolder && change_.modified)
                attempt(item, [&] { FileActions::changeModificationDate(*folder, item, *change_.modified); });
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
