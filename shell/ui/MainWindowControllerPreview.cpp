// The main window's preview column and its Quick Look of the selection.
#include "commands/ui/QuickLookCoordinator.h"
#include "core/FileProvider.h"
#include "panels/ui/PreviewController.h"
#include "settings/AppSettings.h"
#include "shell/ui/MainWindowController.h"

namespace skerro {

void MainWindowController::refreshPreview() {
    if (!settings_.showPreview() || panels_.empty()) return;
    auto* pane = dynamic_cast<PreviewController*>(preview_);
    if (!pane) return;
    PanelController& panel = activePanel();
    pane->show(panel.cursorItem(), panel.tabs().current().provider->isLocal());
}

void MainWindowController::quickLookSelection() {
    std::vector<std::filesystem::path> urls;
    PanelController& panel = activePanel();
    // Files on servers and in archives have no local copy to show.
    if (panel.tabs().current().provider->isLocal())
        for (const FileItem& item : panel.selectedItems()) urls.push_back(item.url);
    QuickLookCoordinator::shared().toggle(std::move(urls));
}

}  // namespace skerro
