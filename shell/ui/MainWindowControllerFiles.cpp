// The main window as the file commands' host: the commands it runs on its panels and the items
// dropped on them.

#include "archives/ArchiveFileProvider.h"
#include "archives/ArchiveService.h"
#include "archives/ui/ArchiveCommands.h"
#include "archives/ui/ArchiveInspectorView.h"
#include "commands/FileCommands.h"
#include "commands/ui/FileCommandDialogs.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "core/FileProvider.h"
#include "panels/ArchiveOpening.h"
#include "panels/PanelController.h"
#include "panels/PanelTab.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "settings/AppSettings.h"
#include "settings/ui/Alerts.h"
#include "shell/ui/MainWindowCommands.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/PanelWorkspaceView.h"
#include "sync/ui/SyncWindowController.h"
#include "tools/ui/CompareWindowController.h"
#include "tools/ui/MultiRenameWindowController.h"
#include "tools/ui/PropertiesWindowController.h"
#include "viewers/ui/EditorWindowController.h"
#include "viewers/ui/ViewerWindowController.h"

namespace skerro {

using Kind = FileTransferJob::Kind;

namespace {

// Reloads the panel, keeping its marks, while the main window still exists.
std::function<void()> panelReloader(std::weak_ptr<MainWindowController*> anchor, PanelController* panel) {
    return [anchor = std::move(anchor), panel] {
        if (anchor.lock()) panel->reloadListing(std::nullopt, true, false, {});
    };
}

bool isLocalFile(const PanelController& panel, const FileItem& item) {
    return panel.currentTab().provider->isLocal() && !item.isDirectory && !item.isParentLink;
}

// Two marked files of the active panel, else the file under the cursor in each panel.
void compareByContent(PanelController& active, PanelController& other) {
    std::vector<FileItem> marked = active.markedItems();
    if (marked.size() == 2 && isLocalFile(active, marked[0]) && isLocalFile(active, marked[1]))
        return openCompareWindow(marked[0].url, marked[1].url);
    std::optional<FileItem> left = active.cursorItem();
    std::optional<FileItem> right = other.cursorItem();
    if (marked.empty() && left && right && isLocalFile(active, *left) && isLocalFile(other, *right))
        return openCompareWindow(left->url, right->url);
    showAlert(localized("Select two files to compare."),
              localized("Mark two files in one panel, or put the cursor on a file in each panel."),
              AlertStyle::informational);
}

// ---- Folder synchronisation (F10, F11) ----
// The Devu Zazazi window for the folders of the left and the right panel, which must both be local.
void openSyncWindow(const PanelController& left, const PanelController& right, const std::string& mode,
                    std::function<void()> reload) {
    if (!left.currentTab().provider->isLocal() || !right.currentTab().provider->isLocal()) {
        showAlert(localized("Devu Zazazi requires two local or mounted folders."), "", AlertStyle::informational);
        return;
    }
    showSyncWindow(left.currentTab().directory, right.currentTab().directory, mode, std::move(reload));
}
// ---- end of folder synchronisation ----

}  // namespace

void MainWindowController::makeFileCommands() {
    fileCommands_ = FileCommands::make(*this, std::make_shared<FileCommandDialogs>());
    makeSearchTools();
    archiveCommands_ = ArchiveCommands::make(*this);
    // Return on an archive opens it in the panel as a read-only folder.
    ArchiveOpening::install({
        [](const std::filesystem::path& file) { return ArchiveService::archiveKind(file).has_value(); },
        [](const std::filesystem::path& file, OperationControl* control) -> std::shared_ptr<FileProvider> {
            return std::make_shared<ArchiveFileProvider>(file, control);
        },
    });
}

bool MainWindowController::performFileCommand(CommandID command) {
    if (panels_.size() != 2) return false;
    switch (command) {
        case CommandID::hexEditor: openHexEditor(); return true;
        case CommandID::pack: archiveCommands_->pack(); return true;
        case CommandID::unpack: archiveCommands_->unpack(); return true;
        case CommandID::testArchive: archiveCommands_->testArchive(); return true;
        case CommandID::view: return viewCursorItem();
        case CommandID::quickLook: quickLookSelection(); return true;
        case CommandID::edit: return editCursorItem();
        case CommandID::properties:
        case CommandID::changeAttributes: {
            PanelController& active = activePanel();
            openProperties(active.selectedItems(), active.currentTab().provider, panelReloader(anchor_, &active));
            return true;
        }
        case CommandID::multiRename: {
            PanelController& active = activePanel();
            openMultiRename(active.selectedItems(), active.currentTab().provider, panelReloader(anchor_, &active));
            return true;
        }
        // The Connection Center: a new window for every command.
        case CommandID::connect:
        case CommandID::newConnection:
            ConnectionsWindowController::show(*this, this, command == CommandID::newConnection);
            return true;
        case CommandID::compareByContent:
            compareByContent(activePanel(), *panels_[static_cast<std::size_t>(1 - activeIndex_)]);
            return true;
        // ---- Folder synchronisation (F10, F11) ----
        case CommandID::compareDirectories:
        case CommandID::synchronizeDirectories:
            openSyncWindow(*panels_[0], *panels_[1], command == CommandID::compareDirectories ? "compare" : "oneway",
                           [anchor = std::weak_ptr(anchor_), this] {
                               if (anchor.lock()) reloadAllPanels();
                           });
            return true;
        // ---- end of folder synchronisation ----
        default: return performSearchToolCommand(command);
    }
}

// F3 on a local file opens a viewer; folders and files on servers wait for the item commands.
bool MainWindowController::viewCursorItem() {
    PanelController& panel = activePanel();
    const std::optional<FileItem> item = panel.cursorItem();
    if (!item || item->isParentLink) return true;
    if (!panel.currentTab().provider->isLocal() || item->isDirectory) return false;
    // A ZIP shows its contents in the archive inspector below the panels rather than its bytes.
    if (ArchiveService::archiveKind(item->url) == ArchiveService::Format::zip) {
        if (auto* inspector = dynamic_cast<ArchiveInspectorView*>(archiveInspector_)) {
            inspector->openArchive(item->url);
            workspace_->showsArchiveInspector = true;
            workspace_->updateAccessoryVisibility();
        }
        return true;
    }
    auto viewer = std::make_shared<ViewerWindowController>(item->url);
    viewer->present();
    return true;
}

// F4 on a local file opens the configured editor; files on servers wait for the item commands.
bool MainWindowController::editCursorItem() {
    PanelController& panel = activePanel();
    const std::optional<FileItem> item = panel.cursorItem();
    if (!item || item->isParentLink || item->isDirectory) {
        Feedback::beep();
        return true;
    }
    if (!panel.currentTab().provider->isLocal()) return false;
    openInConfiguredEditor(item->url);
    return true;
}

PanelController* MainWindowController::panel(int index) {
    if (index < 0 || index >= static_cast<int>(panels_.size())) return nullptr;
    return panels_[static_cast<std::size_t>(index)].get();
}

void MainWindowController::openInConfiguredEditor(const std::filesystem::path& file) {
    // The external editor is still to come.
    if (settings_.useExternalEditor()) {
        if (commands_) commands_->showNotAvailableYet(CommandID::edit);
        return;
    }
    openInEditor(file);
}

void MainWindowController::transferDroppedItems(const std::vector<std::filesystem::path>& files, PanelController& panel,
                                                const std::filesystem::path& destination, DropTransferKind kind) {
    if (!fileCommands_) return;
    fileCommands_->transferDroppedItems(files, panel, destination,
                                        kind == DropTransferKind::copy ? Kind::copy : Kind::move);
}

}  // namespace skerro
