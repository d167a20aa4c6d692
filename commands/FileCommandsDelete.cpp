// Move to Trash and Delete Permanently: the question, then one queued job that removes the items.
#include "commands/FileCommandHost.h"
#include "commands/FileCommandUI.h"
#include "commands/FileCommands.h"
#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/PermanentDeleteJob.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/RemoteDeleteJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferQueue.h"
#include "engine/TransferSupport.h"
#include "engine/TrashJob.h"
#include "panels/PanelController.h"
#include "platform/Localizer.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;

// Reads the active panel's selection once, asks at most one question and hands the items to one of
// the two enqueue methods. A local panel without the permanent flag goes to enqueueTrash.
// Everything else goes to enqueuePermanentDelete, so items on a server are deleted for good even
// when the flag is false.
void FileCommands::delete_(bool permanently) {
    PanelController* panel = activePanel();
    const std::vector<FileItem> items = panel != nullptr ? panel->selectedItems() : std::vector<FileItem>();
    // A missing panel also gives an empty list, so past this check the panel pointer cannot be
    // null.
    if (items.empty()) {
        ui_->beep();
        return;
    }
    std::shared_ptr<FileProvider> provider = panel->tabs().current().provider;
    const std::string subject = subjectText(items);
    bool hasFolder = false;
    std::vector<fs::path> urls;
    for (const FileItem& item : items) {
        // A link to a folder does not count as a folder, so it does not bring up the warning about
        // contained files.
        hasFolder = hasFolder || (item.isDirectory && !item.isSymlink);
        urls.push_back(item.url);
    }
    panel->rememberSelection();

    if (provider->isLocal() && !permanently) {
        // The setting governs this question alone; the question before a permanent deletion is
        // asked whatever it says.
        if (host_.settings().confirmDelete() &&
            !ui_->confirm(localizedFormat("Move %@ to the Trash?", {subject}),
                          localized("You can restore the items from the Trash."), localized("Move to Trash"), false))
            return;
        enqueueTrash(std::move(urls));
        return;
    }

    std::string informative =
        provider->isLocal()
            ? localized("This cannot be undone. The items will not be moved to the Trash.")
            : localizedFormat("The items will be deleted on %@. This cannot be undone.", {provider->title()});
    if (hasFolder)
        informative += "\n\n" + localized("Folders are deleted including all files and subfolders they contain.");
    if (!ui_->confirm(localizedFormat("Delete %@ permanently?", {subject}), informative,
                      localized("Delete Permanently"), true))
        return;
    enqueuePermanentDelete(std::move(provider), items);
}

void FileCommands::enqueueTrash(std::vector<fs::path> urls) {
    const std::string title = localized("Move to Trash");
    auto control = std::make_shared<OperationControl>();
    auto job = std::make_shared<QueueJob>(title, control, FileActionSound::delete_,
                                          std::make_unique<TrashJob>(title, std::move(urls), SafeCopyStore::shared()));
    // Set before the job is queued, so that a job that ends quickly still finds it. The commands
    // are held weakly: if they are gone, no panel is reloaded, but the failures still go to the
    // separately captured ui.
    job->completion = [weak = weak_from_this(), ui = ui_](const TransferResult& result) {
        // A cancelled Trash job still lists the items it could not trash before the cancel.
        if (auto alive = weak.lock()) alive->reloadAllPanels();
        ui->showFailureSummary(result.failures, localized("Some items could not be moved to the Trash."));
    };
    queue_.enqueue(job);
}

void FileCommands::enqueuePermanentDelete(std::shared_ptr<FileProvider> provider, std::vector<FileItem> items) {
    const std::string title = localized("Delete Permanently");
    auto control = std::make_shared<OperationControl>();
    std::unique_ptr<Job> body;
    if (provider->isLocal()) {
        std::vector<fs::path> urls;
        for (const FileItem& item : items) urls.push_back(item.url);
        body = std::make_unique<PermanentDeleteJob>(title, provider->title(), std::move(urls), SafeCopyStore::shared());
    } else {
        // The provider is given away here and must not be used afterwards. The remote job needs it
        // together with the full items, while the local job above works from bare paths.
        body = std::make_unique<RemoteDeleteJob>(title, std::move(provider), std::move(items));
    }
    auto job = std::make_shared<QueueJob>(title, control, FileActionSound::delete_, std::move(body));
    job->completion = [weak = weak_from_this(), ui = ui_](const TransferResult& result) {
        if (auto alive = weak.lock()) alive->reloadAllPanels();
        ui->showFailureSummary(result.failures, localized("Some items could not be deleted."));
    };
    queue_.enqueue(job);
    // Permanent deletions get a progress window after the delay; enqueueTrash asks for none.
    showProgressWindow(job, progressWindowDelay);
}

}  // namespace skerro
