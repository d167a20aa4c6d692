// The panels of the main window: the session, activation and what the panels and the sidebar ask of
// the window.
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "connections/ConnectionStore.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "engine/LocalFileProvider.h"
#include "panels/ui/FileTableView.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/MountWatcher.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "settings/CommandHistoryStore.h"
#include "settings/ui/Alerts.h"
#include "shell/SessionStore.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowControllerSupport.h"
#include "shell/ui/PanelWorkspaceView.h"
#include "shell/ui/SkerroPanelSplitView.h"

namespace skerro {

// ---- Session ----------------------------------------------------------------------------------------------

void MainWindowController::restoreSession() {
    const SessionStore::PanelSnapshots stored = SessionStore(UserDefaults::standard()).load();
    // Both vectors grow together, so one index names a panel and its slot everywhere below. The
    // function appends without clearing and is meant to run once, as saveSession expects exactly
    // two panels.
    for (int side : {0, 1}) {
        auto panel = std::make_unique<PanelController>(side, SessionStore::restoredTabs(stored, side));
        panel->setHost(this);
        auto slot = std::make_unique<PanelSlot>();
        // The view is built on a reference to the panel. Moving the unique_ptr into the vector
        // afterwards leaves the panel at the same address, so that reference stays good.
        slot->view = new PanelView(*panel);
        // The header's buttons run the panel's own navigation; the panel makes itself active first.
        panels_.push_back(std::move(panel));
        slots_.push_back(std::move(slot));
    }
}

void MainWindowController::saveSession() {
    // A window that never got both panels or its workspace saves nothing, so a half-built one
    // cannot replace the stored session. The window frame is skipped along with it.
    if (panels_.size() != 2 || !workspace_) return;
    std::vector<std::vector<std::shared_ptr<PanelTab>>> tabs;
    for (const auto& panel : panels_) tabs.push_back(panel->tabs().list());
    SessionStore(UserDefaults::standard()).save(tabs, workspace_->preferredSplitRatio);
    saveWindowFrame();
}

void MainWindowController::startFirstListings() {
    for (const auto& panel : panels_) {
        // The raw pointer is valid as long as the controller owns the panel, which is why the
        // callback locks the anchor before it touches it.
        PanelController* raw = panel.get();
        std::weak_ptr<MainWindowController*> weak = anchor_;
        // A first folder that cannot be listed falls back to the home folder, silently.
        panel->reloadListing(std::nullopt, true, false, [weak, raw](std::exception_ptr error) {
            auto anchor = weak.lock();
            if (!anchor || !error) return;
            // If the home folder itself is what failed, nothing more is tried; navigating there
            // again would only repeat the failure.
            if (raw->tabs().current().directory != StandardPaths::home())
                raw->navigate(StandardPaths::home(), LocalFileProvider::shared(), std::nullopt, false);
        });
    }
}

PanelView* MainWindowController::panelView(int index) const {
    // The sign is tested before the cast, because a negative index turned into size_t would become
    // a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return nullptr;
    return slots_[static_cast<std::size_t>(index)]->view;
}

// ---- Activation ---------------------------------------------------------------------------------------------

void MainWindowController::restyleTable(int index) {
    // The index is not checked here. activatePanel passes only indices of panels_, and slots_ has
    // the same length.
    PanelView* view = slots_[static_cast<std::size_t>(index)]->view;
    // The slot's QPointer turns null when Qt destroys the view, for instance along with its
    // parent.
    if (!view) return;
    // The header and every visible row in the active or inactive colours.
    view->updateActiveAppearance();
    view->table().restyleVisibleRows();
    if (view->table().onRestyle) view->table().onRestyle();
}

// Gives null for an index out of range and for a view already destroyed, so callers test one
// pointer for both.
FileTableView* MainWindowController::fileTable(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return nullptr;
    PanelView* view = slots_[static_cast<std::size_t>(index)]->view;
    return view ? &view->table() : nullptr;
}

void MainWindowController::focusActiveTable() {
    FileTableView* table = fileTable(activeIndex_);
    // A table not yet placed in this window, as before the central widget is set, is left without
    // focus.
    if (table && table->window() == window_) table->setFocus(Qt::OtherFocusReason);
}

// Makes one panel active and brings everything that depends on it up to date. An index out of
// range changes nothing. Callers reacting to a panel that became active by itself pass false for
// focus.
void MainWindowController::activatePanel(int index, bool focus) {
    if (index < 0 || static_cast<std::size_t>(index) >= panels_.size()) return;
    // Set before the rest, because focusActiveTable looks up the table by this index.
    activeIndex_ = index;
    // Every panel is told its state, not just the two that change, so exactly one is active
    // afterwards whatever the state was before.
    for (std::size_t other = 0; other < panels_.size(); ++other) {
        panels_[other]->setActive(static_cast<int>(other) == index);
        restyleTable(static_cast<int>(other));
    }
    if (focus) focusActiveTable();
    updateCommandPrompt();
    refreshPreview();
    updateWindowSubtitle();
}

std::string MainWindowController::activeDisplayPath() const {
    if (panels_.empty()) return {};
    const PanelTab& tab = activePanel().tabs().current();
    // The provider's own words: a folder's path, a server's address, or a result list's title (whose
    // items are local but which is no folder).
    return sanitizedUTF8(tab.provider->displayPath(tab.directory));
}

void MainWindowController::updateCommandPrompt() {
    // A display path of /srv/data gives the prompt "/srv/data>"; with no panels the path is empty
    // and only ">" remains.
    if (commandPrompt_) commandPrompt_->setText(QString::fromStdString(activeDisplayPath() + ">"));
}

void MainWindowController::updateWindowSubtitle() {
    if (!window_) return;
    windowSubtitle_ = activeDisplayPath();
    // Linux title bars have no subtitle: the folder stands before the program's name.
    window_->setWindowTitle(windowSubtitle_.empty()
                                ? QStringLiteral("Skerro Duvane")
                                : QString::fromStdString(windowSubtitle_) + QStringLiteral(" — Skerro Duvane"));
}

// The panel is found by address. If it is already the active one, only the prompt and title are
// refreshed, which spares restyling both tables; otherwise it is activated without moving the
// focus. A panel that is not in the window is ignored.
void MainWindowController::panelDidBecomeActive(PanelController& panel) {
    for (std::size_t index = 0; index < panels_.size(); ++index) {
        if (panels_[index].get() != &panel) continue;
        if (static_cast<int>(index) == activeIndex_) {
            updateCommandPrompt();
            updateWindowSubtitle();
        } else {
            activatePanel(static_cast<int>(index), false);
        }
        return;
    }
}

void MainWindowController::panelSelectionDidChange(PanelController& panel) {
    // The preview, prompt and title describe the active panel, so a change in the other one must
    // not touch them.
    if (panels_.empty() || &panel != &activePanel()) return;
    refreshPreview();
    updateCommandPrompt();
    updateWindowSubtitle();
}

// ---- Opening folders -----------------------------------------------------------------------------------------

void MainWindowController::navigateActivePanel(const std::filesystem::path& folder,
                                               std::optional<std::string> selecting) {
    if (panels_.empty()) return;
    activePanel().navigate(folder, LocalFileProvider::shared(), std::move(selecting), true);
}

void MainWindowController::openFolderInActivePanel(const std::filesystem::path& folder) {
    if (panels_.empty()) return;
    navigateActivePanel(folder, std::nullopt);
    focusActiveTable();
}

void MainWindowController::openProviderInActivePanel(std::shared_ptr<FileProvider> provider) {
    if (panels_.empty() || !provider) return;
    // The root is read before the call, since the provider is moved from among the arguments and
    // their order of evaluation is not fixed.
    const std::filesystem::path root = provider->rootURL();
    activePanel().navigate(root, std::move(provider), std::nullopt, true);
    focusActiveTable();
}

void MainWindowController::openFavorite(const Favorite& favorite) {
    // A favourite without a connection is a local folder; the rest of the function deals with
    // saved connections.
    if (!favorite.connectionID) {
        openFolderInActivePanel(std::filesystem::path(favorite.path));
        return;
    }
    ConnectionStore& store = ConnectionStore::shared();
    const std::vector<ConnectionProfile> profiles = store.load();
    // The notice is fetched after load and does not end the search: the favourite is still looked
    // up among the profiles that load returned.
    if (std::optional<std::string> notice = store.takeUnreadableNotice()) showAlert(*notice, "", AlertStyle::warning);
    // Each profile is a copy, so replacing its remote path below does not alter the list that was
    // loaded.
    for (ConnectionProfile profile : profiles) {
        if (profile.id != *favorite.connectionID || ConnectionProfile::isMountedBySystem(profile.kind)) continue;
        // The favourite's folder is the one proved and opened.
        profile.remotePath = favorite.path;
        ConnectionsWindowController::connect(profile, *this);
        return;
    }
    // Reached when no profile has the favourite's id, and also when the matching one is of a kind
    // the system mounts, since the loop passes over those.
    showAlert(localized("Favorite connection is unavailable."),
              localized("Check the saved connection in Connection Center."), AlertStyle::warning);
}

void MainWindowController::reloadAllPanels() {
    for (const auto& panel : panels_) panel->reloadListing(std::nullopt, true, false);
}

void MainWindowController::awaitMount(const std::string& shareURL) {
    // An address that cannot be parsed leaves an earlier wait in place; a valid one replaces it
    // and starts the time anew.
    if (std::optional<ShareAddress> share = ShareAddress::fromURL(shareURL))
        pendingMountNavigation = PendingMountNavigation{monotonicSeconds(), *share};
}

void MainWindowController::handleVolumeDidMount(const MountedVolume& volume) {
    if (!pendingMountNavigation || panels_.empty()) return;
    // Only the share that was asked for, and only within two minutes; anything else leaves the wait.
    if (!pendingMountNavigation->accepts(volume, monotonicSeconds())) return;
    // Cleared before navigating, so that one request leads to one navigation and a later mount of
    // the same share does not move the panel again.
    pendingMountNavigation.reset();
    activePanel().navigate(volume.url, LocalFileProvider::shared(), std::nullopt, true);
}

// ---- Command line ----------------------------------------------------------------------------------------------

std::vector<std::string>& MainWindowController::commandHistory() {
    // The history is loaded on first use and then kept; a later change of the persistence setting
    // does not reload it.
    if (!commandHistory_)
        commandHistory_ = loadCommandHistory(settings_.persistCommandHistory(), UserDefaults::standard());
    return *commandHistory_;
}

void MainWindowController::saveCommandHistory() {
    // The qualification is needed because the member of the same name hides the free function.
    // Going through commandHistory() loads a history not yet read, so saving does not start from
    // an empty one.
    skerro::saveCommandHistory(commandHistory(), settings_.persistCommandHistory(), UserDefaults::standard());
}

}  // namespace skerro
