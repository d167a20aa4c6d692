// What drops do in the panel: the file list's drags are PanelDragAndDrop's, which marks the list as a
// place to open, opens a dropped folder here and hands a transfer to the host; folders dropped onto
// the tab bar, the header or the path field open here too.
#include "panels/PanelController.h"

#include "engine/LocalFileProvider.h"
#include "panels/PanelHost.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;

void PanelController::wireDragAndDrop() {
    PanelDragAndDrop::Hooks hooks;
    hooks.opensExternalFolders = [this] { return host_ ? host_->settings().openExternalDroppedFolders() : true; };
    hooks.hover = [this](bool hovered) { setListHover(hovered); };
    hooks.openFolder = [this](const DropNavigationPolicy::Destination& destination, std::optional<int> tabIndex,
                              bool newTab) { openDroppedFolder(destination, tabIndex, newTab); };
    hooks.takesTransfers = [this] { return host_ != nullptr; };
    hooks.activate = [this] { becomeActive(); };
    hooks.transfer = [this](const std::vector<fs::path>& files, const fs::path& destination, DropTransferKind kind) {
        if (host_) host_->transferDroppedItems(files, *this, destination, kind);
    };
    dragAndDrop_.setHooks(std::move(hooks));
}

void PanelController::setListHover(bool hovered) {
    if (listNavigationHovered_ == hovered) return;
    setListNavigationHovered(hovered);
    announce(PanelChange::Kind::header);
}

// ---- Folders dropped onto the tab bar, the header or the path field ------------------------------

void PanelController::openDroppedFolder(const DropNavigationPolicy::Destination& destination,
                                        std::optional<int> tabIndex, bool newTab) {
    becomeActive();
    announce(PanelChange::Kind::focusTable);
    if (newTab) {
        tabs_.openNew(true);
    } else if (tabIndex && *tabIndex != tabs_.index()) {
        tabs_.select(*tabIndex);
    }
    navigate(destination.directory, LocalFileProvider::shared(), destination.selection, true);
    announce(PanelChange::Kind::focusTable);
}

}  // namespace skerro
