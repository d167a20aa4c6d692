// The main window's commands on the panels' items: the item context menu, the symbolic link, the
// compare entry points, view and edit (with the remote copy and the upload after each save), and the
// hex editor.
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>

#include "archives/ArchiveService.h"
#include "archives/ui/ArchiveInspectorView.h"
#include "commands/ItemCommandRules.h"
#include "commands/RemoteEditSession.h"
#include "commands/ui/ItemContextMenuBuilder.h"
#include "commands/ui/TextFieldAlert.h"
#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/VolumeInfo.h"
#include "engine/BackgroundJob.h"
#include "engine/FileActions.h"
#include "engine/LocalFileProvider.h"
#include "engine/SafeCopyPolicy.h"
#include "hexeditor/HexFileStamp.h"
#include "hexeditor/ui/HexEditorWindowController.h"
#include "panels/PanelController.h"
#include "platform/ExternalEditor.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "settings/AppSettings.h"
#include "settings/ui/Alerts.h"
#include "shell/ui/MainWindowCommands.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/PanelWorkspaceView.h"
#include "tools/ui/CompareWindowController.h"
#include "viewers/ui/EditorWindowController.h"
#include "viewers/ui/ViewerWindowController.h"

namespace skerro {

namespace fs = std::filesystem;
using namespace ItemCommandRules;

namespace {

// Collects what the decision functions get to see of a panel. They take this struct instead of the
// panel, so a rule that needs a further fact must have it filled in here. The facts are gathered
// anew for each command, which keeps a decision in step with the cursor and marks of that moment.
PanelFacts factsOf(const PanelController& panel) {
    PanelFacts facts;
    facts.providerIsLocal = panel.tabs().current().provider->isLocal();
    facts.providerIsWritable = panel.tabs().current().provider->isWritable();
    facts.directory = panel.tabs().current().directory;
    facts.cursorItem = panel.cursorItem();
    // Marks are looked up in the listing to get their items. selectedItems is the panel's own
    // answer and is kept apart, so the rules can tell marked items from selected ones.
    facts.markedItems = panel.listing().markedItems(panel.selection().marks());
    facts.items = panel.listing().rowItems();
    facts.selectedItems = panel.selectedItems();
    return facts;
}

// The common alert for a failed operation. Background jobs deliver their error as a stored
// exception, so their callbacks rethrow it and catch it again to get here.
void showFailure(const std::exception& error) {
    showAlert(localized("The operation could not be completed."), errorDescription(error), AlertStyle::warning);
}

}  // namespace

// ---- Context menu ------------------------------------------------------------------------------------

void MainWindowController::showContextMenu(const std::vector<FileItem>& items, PanelController& panel) {
    QMenu* menu = itemContextMenu(items, panel);
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

// Builds the menu without showing it. Its actions run after this method has returned, so they
// capture values and the weak anchor, never the items or the panel passed in by reference. Once
// the controller is gone they do nothing, and isEnabled answers false.
QMenu* MainWindowController::itemContextMenu(const std::vector<FileItem>& items, PanelController& panel) {
    ItemContextMenuActions actions;
    std::weak_ptr<MainWindowController*> weak = anchor_;
    actions.perform = [weak](CommandID command) {
        if (auto anchor = weak.lock()) (*anchor)->perform(command);
    };
    actions.isEnabled = [weak](CommandID command) {
        auto anchor = weak.lock();
        // The order matters: the controller must exist, then its commands must be wired, and only
        // then can they be asked.
        return anchor && (*anchor)->commands_ && (*anchor)->commands_->isCommandEnabled(command);
    };
    // Package contents concern one item, so with none or several the action stays empty. The check
    // also makes front() valid.
    if (items.size() == 1) {
        // The panel may go while the menu is open: it is found again by its side.
        const int side = panel.side();
        const fs::path folder = items.front().url;
        actions.showPackageContents = [weak, side, folder] {
            auto anchor = weak.lock();
            if (!anchor) return;
            // The side serves as the panel's index, and panel() answers null when there is no such
            // panel any more.
            if (PanelController* target = (*anchor)->panel(side))
                target->navigate(folder, LocalFileProvider::shared(), std::nullopt, true);
        };
    }
    if (basketCollector) {
        actions.addToBasket = [weak](const std::vector<fs::path>& urls) {
            auto anchor = weak.lock();
            // Tested again when the entry is chosen, since the collector may have been cleared
            // after the menu was built.
            if (!anchor || !(*anchor)->basketCollector) return;
            MainWindowController& controller = **anchor;
            controller.basketCollector(urls);
            // The basket lives in the sidebar.
            if (!controller.settings_.showSidebar()) {
                // Items put into a hidden basket would leave no visible trace, so the setting is
                // switched on and stored at once. With the sidebar already on, the settings are
                // not written.
                controller.settings_.setShowSidebar(true);
                controller.settings_.saveAll();
            }
        };
    }
    return makeItemContextMenu(items, panel.tabs().current().provider->isLocal(), settings_, std::move(actions),
                               window_);
}

void MainWindowController::installStartupScan(const StartupApplicationScan& scan) {
    for (const auto& each : panels_) each->installStartupScan(scan.entries);
}

// ---- Symbolic link -----------------------------------------------------------------------------------

void MainWindowController::makeSymlink() {
    if (panels_.size() != 2) return Feedback::beep();
    // With two panels the other one is 1 - activeIndex_: active 0 gives 1, active 1 gives 0. The
    // size check above keeps this in range.
    PanelController& other = *panels_[static_cast<std::size_t>(1 - activeIndex_)];
    // Both panels' facts go in, the active one first. An empty result means there is nothing to
    // link; otherwise it carries the item and the path suggested in the dialog.
    const std::optional<LinkSource> source = linkSource(factsOf(activePanel()), factsOf(other));
    if (!source) return Feedback::beep();
    TextFieldAlert::Content content;
    content.message = localized("Create Symbolic Link…");
    content.informativeText = localizedFormat("Link to: %@", {source->item.url.string()});
    content.confirmTitle = localized("Create");
    content.text = source->defaultLinkPath.string();
    TextFieldAlert dialog(content, window_);
    dialog.setObjectName("SymbolicLinkAlert");
    if (dialog.exec() != QDialog::Accepted) return;
    // The link goes where the edited text says, not to the suggested path. The other panel's
    // folder is passed along for reading that text.
    const fs::path link = typedLinkPath(dialog.text(), other.tabs().current().directory);
    try {
        FileActions::createSymbolicLink(link, source->item.url);
    } catch (const std::exception& error) {
        showAlert(localized("The link could not be created."), errorDescription(error), AlertStyle::warning);
        return;
    }
    // Reached only when the link was created. The typed path may lie in the folder of either
    // panel, so both reload.
    for (const auto& each : panels_) each->reloadListing(std::nullopt, true, false);
}

// ---- Compare -----------------------------------------------------------------------------------------

void MainWindowController::compareByContent() {
    if (panels_.size() != 2) return;
    // The active panel goes first here, whichever side it is on, while compareFolders keeps to
    // left and right.
    const auto pair =
        comparePair(factsOf(activePanel()), factsOf(*panels_[static_cast<std::size_t>(1 - activeIndex_)]));
    if (!pair) {
        showAlert(localized("Select two files to compare."),
                  localized("Mark two files in one panel, or put the cursor on a file in each panel."),
                  AlertStyle::informational);
        return;
    }
    openCompareWindow(pair->first, pair->second);
}

void MainWindowController::compareFolders(bool oneWay) {
    for (const auto& each : panels_) {
        // openSyncWindow gets two bare paths and no providers, so a single panel that is not local
        // is enough to stop before a window opens.
        if (!each->tabs().current().provider->isLocal()) {
            showAlert(localized("Devu Zazazi requires two local or mounted folders."), "", AlertStyle::informational);
            return;
        }
    }
    // The left panel's folder goes left whichever panel is active.
    if (openSyncWindow && panels_.size() == 2)
        openSyncWindow(panels_[0]->tabs().current().directory, panels_[1]->tabs().current().directory, oneWay);
}

// ---- View --------------------------------------------------------------------------------------------

bool MainWindowController::viewCursorItem() {
    PanelController& panel = activePanel();
    // The rules get the volume lookup as a function and decide without acting; the switch below
    // carries the decision out.
    const ViewDecision decision =
        viewDecision(factsOf(panel), [](const fs::path& entry) { return VolumeInfo::rootURL(entry); });
    switch (decision.action) {
        case ViewAction::nothing: return true;
        case ViewAction::enterVolume:
            // A volume is entered in the panel itself, and with the local provider whatever
            // provider the tab had before.
            panel.navigate(decision.target, LocalFileProvider::shared(), std::nullopt, true);
            return true;
        case ViewAction::showLocal: showViewer(decision.target, std::nullopt); return true;
        case ViewAction::fetchAndShow: {
            // Relies on viewDecision choosing this action only when there is an item under the
            // cursor. The item is copied because the fetch ends later, when the cursor may be
            // elsewhere.
            const FileItem item = *panel.cursorItem();
            std::weak_ptr<MainWindowController*> weak = anchor_;
            // The viewer is given the item's own name, since the file it opens is a fetched copy
            // with a path of its own.
            fetchLocalCopy(item, panel.tabs().current().provider, [weak, name = item.name](const fs::path& copy) {
                if (auto anchor = weak.lock()) (*anchor)->showViewer(copy, name);
            });
            return true;
        }
        case ViewAction::measureFolder: panel.calculateFolderSizes({*panel.cursorItem()}); return true;
    }
    // Each action above returns true, ViewAction::nothing included, so performFileCommand reports
    // the command as taken even when nothing was shown.
    return true;
}

void MainWindowController::showViewer(const fs::path& file, std::optional<std::string> displayName) {
    // A ZIP shows its contents in the archive inspector below the panels rather than its bytes.
    if (ArchiveService::archiveKind(file) == ArchiveService::Format::zip) {
        // The member has a more general type, so the cast both tests for null and confirms that it
        // is an inspector.
        if (auto* inspector = dynamic_cast<ArchiveInspectorView*>(archiveInspector_)) {
            inspector->openArchive(file, displayName);
            // The flag is set before the update call, which is there to bring the layout in line
            // with it.
            workspace_->showsArchiveInspector = true;
            workspace_->updateAccessoryVisibility();
        }
        // A ZIP never goes on to the viewer. Archives of other formats do, like any other file.
        return;
    }
    auto viewer = std::make_shared<ViewerWindowController>(file, std::move(displayName));
    viewer->present();
}

// Fetches one item in the background and passes the path of its local copy to the completion. On
// failure an alert is shown and the completion is not called; it is also skipped when the provider
// returns no path. The window may have closed by then, so callers capture the weak anchor in their
// completions.
void MainWindowController::fetchLocalCopy(const FileItem& item, std::shared_ptr<FileProvider> provider,
                                          std::function<void(const fs::path&)> completion) {
    // The job holds its own item and a share of the provider, so the panel may move elsewhere
    // while the fetch runs.
    BackgroundJob::call(
        [item, provider = std::move(provider)](OperationControl& control) {
            return provider->fetchLocalCopies({item}, &control, [](const std::string&) {});
        },
        nullptr, AfterCancel::deliver,
        [completion = std::move(completion)](CallResult<std::vector<fs::path>> copies) {
            if (!copies.succeeded()) {
                try {
                    std::rethrow_exception(copies.error());
                } catch (const std::exception& error) {
                    showFailure(error);
                }
                return;
            }
            // One item was asked for, so only the first path matters.
            if (!copies.value().empty()) completion(copies.value().front());
        });
}

// ---- Edit --------------------------------------------------------------------------------------------

bool MainWindowController::editCursorItem() {
    PanelController& panel = activePanel();
    // The backup setting takes part in the decision because a remote edit ends in an upload that
    // replaces the server's file; backupRefused explains that case before anything is fetched.
    switch (editDecision(factsOf(panel), SafeCopyPolicy::current().backup)) {
        case EditAction::beep: Feedback::beep(); return true;
        // Only local files follow the user's choice of editor.
        case EditAction::openLocal: openInConfiguredEditor(panel.cursorItem()->url); return true;
        case EditAction::readOnly:
            showAlert(localized("Archives are read-only."), "", AlertStyle::informational);
            return true;
        case EditAction::backupRefused:
            showAlert(localized("VavoZorev cannot protect remote uploads."),
                      localized("The server does not provide a verified backup and exclusive publication through "
                                "this transfer path. Disable overwrite protection explicitly to use the legacy "
                                "upload path."),
                      AlertStyle::warning);
            return true;
        case EditAction::fetchAndEdit: break;
    }
    const FileItem item = *panel.cursorItem();
    // The session fixes the item, provider and folder at this moment, so later saves still go to
    // the right place after the panel has moved on. The editor's callback shares ownership and
    // keeps it alive between saves.
    auto session =
        std::make_shared<RemoteEditSession>(item, panel.tabs().current().provider, panel.tabs().current().directory);
    std::weak_ptr<MainWindowController*> weak = anchor_;
    fetchLocalCopy(item, session->provider(), [weak, session](const fs::path& copy) {
        // Server files are always edited in the internal editor, whose saves the upload follows.
        openInEditor(copy, [weak, session](const fs::path& saved) {
            // Runs after a save. Once the main window is gone no upload is offered, and the change
            // stays in the local copy.
            if (auto anchor = weak.lock()) (*anchor)->uploadEditedFile(saved, session);
        });
    });
    return true;
}

// Asks first, then uploads in the background and refreshes the panel. Declining leaves the
// server's file as it is, and the next save asks again. The backup setting is read before the job
// starts, so changing it during an upload affects only later ones.
void MainWindowController::uploadEditedFile(const fs::path& localCopy, std::shared_ptr<RemoteEditSession> session) {
    const FileItem remote = session->remoteItem();
    if (!confirmAlert(localized("Upload the changed file?"),
                      localizedFormat("“%@” will be replaced on %@.", {remote.name, session->provider()->title()}),
                      localized("Upload"), false))
        return;
    // Listing and uploading wait on the server: off the main thread, so a hung server cannot freeze
    // the window. The session uploads one save at a time.
    const bool backup = SafeCopyPolicy::current().backup;
    std::weak_ptr<MainWindowController*> weak = anchor_;
    BackgroundJob::call(
        [localCopy, session, backup](OperationControl& control) { session->upload(localCopy, backup, &control); },
        nullptr, AfterCancel::deliver,
        [weak](CallResult<void> uploaded) {
            if (!uploaded.succeeded()) {
                try {
                    std::rethrow_exception(uploaded.error());
                } catch (const std::exception& error) {
                    showFailure(error);
                }
                return;
            }
            // Failures are reported above even without a window; only the refresh needs one. It
            // goes to the panel that is active when the upload ends, which need not be the one
            // where editing began.
            if (auto anchor = weak.lock())
                if (!(*anchor)->panels_.empty()) (*anchor)->activePanel().reloadListing(std::nullopt, true, false);
        });
}

void MainWindowController::openInConfiguredEditor(const fs::path& file) {
    if (!settings_.useExternalEditor()) {
        // No save callback is passed, unlike for server files: the editor works on the file
        // itself, so nothing has to be uploaded.
        openInEditor(file);
        return;
    }
    try {
        // If the external editor cannot be started, the error is shown and the internal editor
        // does not step in.
        ExternalEditor::open(file, settings_.externalEditorPath());
    } catch (const std::exception& error) {
        showFailure(error);
    }
}

// ---- Hex editor --------------------------------------------------------------------------------------

void MainWindowController::openHexEditor() {
    if (panels_.empty()) return Feedback::beep();
    const PanelFacts facts = factsOf(activePanel());
    const HexAction action = hexDecision(facts);
    if (action == HexAction::beep) return Feedback::beep();
    // front() relies on hexDecision answering beep when nothing is selected.
    fs::path file = facts.selectedItems.front().url;
    if (action == HexAction::openApplicationMain) {
        try {
            // An application is a folder, so the path is replaced by the file resolved inside it.
            // If that throws, no editor opens.
            file = resolveHexEditorTarget(file);
        } catch (const std::exception& error) {
            showFailure(error);
            return;
        }
    }
    // The editor can outlast the main window. The pointer turns null when the controller is
    // destroyed, and the callback then does nothing.
    QPointer<MainWindowController> weak(this);
    skerro::openHexEditor(file, [weak] {
        if (!weak) return;
        // Both panels may show the folder of the edited file, so the refresh is not limited to the
        // active one.
        for (const auto& each : weak->panels_) each->reloadListing(std::nullopt, true, false);
    });
}

}  // namespace skerro
