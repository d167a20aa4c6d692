/*
 * Shows or hides the preview panel for a list of files kept in one shared object, which the panel
 * reads back through the controller interface.
 */
#include "commands/ui/QuickLookCoordinator.h"

#include "platform/Feedback.h"

namespace skerro {

QuickLookCoordinator& QuickLookCoordinator::shared() {
    static QuickLookCoordinator coordinator;
    return coordinator;
}

void QuickLookCoordinator::toggle(std::vector<std::filesystem::path> urls) {
    if (PreviewPanel::exists() && PreviewPanel::shared().isVisible()) {
        PreviewPanel::shared().closePanel();
        return;
    }
    if (urls.empty()) {
        Feedback::beep();
        return;
    }
    // Replaced before present(0), so index 0 already means the new list.
    urls_ = std::move(urls);
    PreviewPanel& panel = PreviewPanel::shared();
    panel.setController(this);
    panel.present(0);
}

}  // namespace skerro
