// The main window as the file commands' host: the commands it runs on its panels and the items
// dropped on them.

#include "commands/FileCommands.h"
#include "commands/ui/FileCommandDialogs.h"
#include "settings/AppSettings.h"
#include "shell/ui/MainWindowCommands.h"
#include "shell/ui/MainWindowController.h"

namespace skerro {

using Kind = FileTransferJob::Kind;

void MainWindowController::makeFileCommands() {
    fileCommands_ = FileCommands::make(*this, std::make_shared<FileCommandDialogs>());
}

PanelController* MainWindowController::panel(int index) {
    if (index < 0 || index >= static_cast<int>(panels_.size())) return nullptr;
    return panels_[static_cast<std::size_t>(index)].get();
}

void MainWindowController::openInConfiguredEditor(const std::filesystem::path&) {
    // The file exists and the panel's cursor is on it; only the editors are still to come.
    if (commands_) commands_->showNotAvailableYet(CommandID::edit);
}

void MainWindowController::transferDroppedItems(const std::vector<std::filesystem::path>& files, PanelController& panel,
                                                const std::filesystem::path& destination, DropTransferKind kind) {
    if (!fileCommands_) return;
    fileCommands_->transferDroppedItems(files, panel, destination,
                                        kind == DropTransferKind::copy ? Kind::copy : Kind::move);
}

}  // namespace skerro
