// The main window as the file commands' host: the commands it runs on its panels and the items
// dropped on them.

#include "archives/ArchiveFileProvider.h"
#include "archives/ArchiveService.h"
#include "archives/ui/ArchiveInspectorView.h"
#include "commands/FileCommands.h"
#include "commands/ui/ArchiveCommands.h"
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
    // The panel is held as a plain pointer, so the anchor is tested before it is touched. The
    // panel object therefore has to stay in place for as long as the window does.
    return [anchor = std::move(anchor), panel] {
        if (anchor.lock()) panel->reloadListing(std::nullopt, true, false, {});
    };
}

}  // namespace

void MainWindowController::makeFileCommands() {
    // The dialogs are handed in from here, so the file commands ask their questions through an
    // object that this method chooses.
    fileCommands_ = FileCommands::make(*this, std::make_shared<FileCommandDialogs>());
    makeSearchTools();
    // performFileCommand uses archiveCommands_ without testing it, so this has to run before the
    // first pack, unpack or test command.
    archiveCommands_ = ArchiveCommands::make(*this);
    // Return on an archive opens it in the panel as a read-only folder.
    ArchiveOpening::install({
        [](const std::filesystem::path& file) { return ArchiveService::archiveKind(file).has_value(); },
        [](const std::filesystem::path& file, OperationControl* control) -> std::shared_ptr<FileProvider> {
            return std::make_shared<ArchiveFileProvider>(file, control);
        },
    });
    // Setting this also gives the item context menu its basket action, which itemContextMenu fills
    // in only when a collector exists.
    basketCollector = [this](const std::vector<std::filesystem::path>& items) { addToBasket(items); };
    // The left panel's folder goes left; the panels reload once a synchronisation has run.
    openSyncWindow = [this, anchor = std::weak_ptr(anchor_)](const std::filesystem::path& left,
                                                             const std::filesystem::path& right, bool oneWay) {
        // The flag from compareFolders becomes the window's mode: compareDirectories passes false
        // and gives "compare", synchronizeDirectories passes true and gives "oneway".
        showSyncWindow(left, right, oneWay ? "oneway" : "compare", [anchor, this] {
            // The synchronisation may end after the main window has closed, so the anchor is
            // tested before this is used. All panels reload because either folder may have
            // changed.
            if (anchor.lock()) reloadAllPanels();
        });
    };
}

bool MainWindowController::performFileCommand(CommandID command) {
    // The commands below work on the active panel and often on the one opposite, so without
    // exactly two panels nothing is tried and false is returned. A true from here on means that
    // the command was taken, not that it succeeded: a command that only beeps or shows an alert
    // counts as well.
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
            std::vector<FileItem> items = active.selectedItems();
            // Has to be worked out before the items are moved into the call below.
            std::map<std::filesystem::path, SafeFileIdentity> listedFolders = active.listedFolders(items);
            // The reloader is bound to the panel that is active now, so that panel is refreshed
            // later even if the user has switched sides in the meantime.
            openProperties(std::move(items), active.tabs().current().provider, panelReloader(anchor_, &active),
                           std::move(listedFolders));
            return true;
        }
        case CommandID::multiRename: {
            PanelController& active = activePanel();
            openMultiRename(active.selectedItems(), active.tabs().current().provider, panelReloader(anchor_, &active));
            return true;
        }
        // The Connection Center: a new window for every command.
        case CommandID::connect:
        case CommandID::newConnection:
            // Both commands open the same window; the last argument is true only for
            // newConnection.
            ConnectionsWindowController::show(*this, this, command == CommandID::newConnection);
            return true;
        case CommandID::compareByContent: compareByContent(); return true;
        case CommandID::makeSymlink: makeSymlink(); return true;
        case CommandID::compareDirectories: compareFolders(false); return true;
        case CommandID::synchronizeDirectories: compareFolders(true); return true;
        // Whatever is not listed above goes to the search tools, and their answer becomes the
        // result.
        default: return performSearchToolCommand(command);
    }
}

PanelController* MainWindowController::panel(int index) {
    // With two panels 0 and 1 are valid, while -1 and 2 give null. The sign is tested first
    // because the later cast to an unsigned type would turn -1 into a huge index.
    if (index < 0 || index >= static_cast<int>(panels_.size())) return nullptr;
    return panels_[static_cast<std::size_t>(index)].get();
}

void MainWindowController::transferDroppedItems(const std::vector<std::filesystem::path>& files, PanelController& panel,
                                                const std::filesystem::path& destination, DropTransferKind kind) {
    if (!fileCommands_) return;
    // The drop's own kind is translated into the transfer job's: copy stays copy, and any other
    // value becomes a move.
    fileCommands_->transferDroppedItems(files, panel, destination,
                                        kind == DropTransferKind::copy ? Kind::copy : Kind::move);
}

}  // namespace skerro
