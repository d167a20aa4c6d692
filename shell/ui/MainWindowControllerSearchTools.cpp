// The main window's search tools: the find-files and duplicates windows, which feed the active
// panel, and the checksum commands.

#include <QPointer>

#include "panels/SearchResultsProvider.h"
#include "search/ChecksumCommands.h"
#include "search/ui/ChecksumCommandDialogs.h"
#include "search/ui/DuplicatesWindowController.h"
#include "search/ui/SearchWindowController.h"
#include "shell/ui/MainWindowController.h"

namespace skerro {

// Held by the main window; the find-files and duplicates windows hold it weakly.
class MainWindowController::SearchToolsHost final : public DuplicatesWindowHost, public SearchWindowHost {
public:
    // The host keeps a plain reference, so it must not outlive the controller. That is why the
    // windows hold it weakly.
    explicit SearchToolsHost(MainWindowController& controller) : controller_(controller) {}

    // Wraps the hits in a provider of their own, so the active panel shows them as it would a
    // folder. The main window is then brought forward, because the request comes from another
    // window that may cover it.
    void showResultList(std::vector<FileItem> items, const std::string& title) override {
        if (controller_.panels_.empty()) return;
        controller_.openProviderInActivePanel(
            std::make_shared<SearchResultsProvider>(std::move(items), title, "results", "/"));
        if (MainWindow* window = controller_.window()) {
            window->raise();
            window->activateWindow();
        }
    }

    void revealInActivePanel(const std::filesystem::path& file) override {
        // A file /a/b.txt opens the folder /a with b.txt selected. This goes through the local
        // provider and, unlike the other two calls, does not raise the main window.
        controller_.navigateActivePanel(file.parent_path(), file.filename().string());
    }

    void goToItem(const std::filesystem::path& folder, std::shared_ptr<FileProvider> provider,
                  const std::string& name) override {
        if (controller_.panels_.empty()) return;
        // The provider comes with the folder, so a hit need not be local: the panel switches to
        // that provider and selects the name.
        controller_.activePanel().navigate(folder, std::move(provider), name, true);
        if (MainWindow* window = controller_.window()) {
            window->raise();
            window->activateWindow();
        }
        // Focus comes last, once the main window has been asked to become active.
        controller_.focusActiveTable();
    }

private:
    MainWindowController& controller_;
};

void MainWindowController::makeSearchTools() {
    searchTools_ = std::make_shared<SearchToolsHost>(*this);
    // The dialogs may outlive the controller. The QPointer turns null when it is destroyed, and
    // the callback then does nothing.
    auto dialogs = std::make_shared<ChecksumCommandDialogs>([controller = QPointer<MainWindowController>(this)] {
        if (controller) controller->reloadAllPanels();
    });
    checksumCommands_ = std::make_shared<ChecksumCommands>(std::move(dialogs));
}

// Returns true when the command was one of the four handled here. False means it was another
// command, or that the tools or panels do not exist yet.
bool MainWindowController::performSearchToolCommand(CommandID command) {
    if (!checksumCommands_ || panels_.empty()) return false;
    PanelController& panel = activePanel();
    switch (command) {
        case CommandID::search: {
            // Every use opens a new window on the active panel's folder and provider.
            auto window = std::make_shared<SearchWindowController>(panel.tabs().current().directory,
                                                                   panel.tabs().current().provider, searchTools_);
            window->present();
            return true;
        }
        // Only the folder is handed over, without the provider that the find-files window gets.
        case CommandID::findDuplicates: {
            auto window = std::make_shared<DuplicatesWindowController>(panel.tabs().current().directory, searchTools_);
            window->present();
            return true;
        }
        // Creating works on the whole selection and also takes the current folder, whereas
        // verifying takes just the item under the cursor.
        case CommandID::createChecksums:
            checksumCommands_->createChecksums(panel.selectedItems(), panel.tabs().current().directory);
            return true;
        case CommandID::verifyChecksums: checksumCommands_->verifyChecksums(panel.cursorItem()); return true;
        default: return false;
    }
}

}  // namespace skerro
