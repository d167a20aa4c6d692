// What ties the in-place rename to the panel: the editor's opening and closing for the views, the
// setting about extension changes, and the rename itself as a queued job through the tab's provider.
#include "panels/PanelController.h"

#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/QueueJob.h"
#include "engine/RenameJob.h"
#include "engine/TransferQueue.h"
#include "panels/PanelAlert.h"
#include "panels/PanelHost.h"
#include "platform/Localizer.h"
#include "settings/AppSettings.h"

namespace skerro {

void PanelController::wireRename() {
    PanelInlineRename::Hooks hooks;
    hooks.refused = [this] { beep(); };
    hooks.began = [this](int row) { announce(PanelChange{PanelChange::Kind::renameBegan, row, row}); };
    hooks.ended = [this](int row) {
        announce(PanelChange{PanelChange::Kind::renameEnded, row, row});
        if (row >= 0) announce(PanelChange{PanelChange::Kind::rows, row, row});
        announce(PanelChange::Kind::focusTable);
    };
    hooks.confirmsExtensionChange = [this] { return !host_ || host_->settings().confirmExtensionChange(); };
    hooks.run = [this](const FileItem& item, const std::string& newName, std::function<void()> finished) {
        runRename(item, newName, std::move(finished));
    };
    rename_.setHooks(std::move(hooks));
}

// The rename runs as a queued job (a server answers slowly; the protected local rename writes its
// journal durably): a failure asks Retry / Skip like a copy, and the result comes back on the main thread.
void PanelController::runRename(const FileItem& item, const std::string& newName, std::function<void()> finished) {
    const std::shared_ptr<FileProvider> provider = tabs_.current().provider;
    std::weak_ptr<PanelController*> weak = anchor_;
    const std::string title = localized("Rename");
    auto job = std::make_shared<QueueJob>(
        title, std::make_shared<OperationControl>(), std::nullopt,
        std::make_unique<RenameJob>(title, provider, std::vector<RenameJob::Item>{{item, newName}}));
    job->completion = [weak, provider, newName, finished = std::move(finished)](const TransferResult& result) {
        auto anchor = weak.lock();
        if (!anchor) return;
        PanelController* panel = *anchor;
        finished();
        if (!result.failures.empty()) {
            alert(localized("Rename failed"), result.failures.front());
            return;
        }
        if (result.cancelled) return;
        if (panel->tabs_.current().provider == provider) panel->reloadListing(newName, false, false, {});
    };
    TransferQueue::shared().enqueue(job);
}

}  // namespace skerro
