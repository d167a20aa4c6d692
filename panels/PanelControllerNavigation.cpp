// Opening the cursor item, the header buttons and the menus of recent folders and favourites. Where
// an item, parent, root, home and the history steps lead is the navigator's (PanelNavigator).
#include "panels/PanelController.h"

#include <cstdlib>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/VolumeInfo.h"
#include "engine/LocalFileProvider.h"
#include "panels/ArchiveOpening.h"
#include "panels/HistoryStore.h"
#include "panels/PanelAlert.h"
#include "panels/PanelControllerSupport.h"
#include "panels/PanelHost.h"
#include "panels/SearchResultsProvider.h"
#include "platform/Dispatch.h"
#include "platform/Launcher.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;

// ---- Feedback --------------------------------------------------------------------------------------

void PanelController::alert(const std::string& message, const std::string& informativeText) {
    PanelPresenter::current()->showAlert(PanelAlert::warning(message, informativeText), {});
}

void PanelController::beep() { PanelPresenter::current()->beep(); }

void PanelController::setFetching(bool fetching) {
    const bool wasShown = isBusyIndicatorShown();
    fetches_ += fetching ? 1 : -1;
    if (isBusyIndicatorShown() != wasShown) announce(PanelChange::Kind::busy);
}

// ---- Opening -------------------------------------------------------------------------------------

void PanelController::openCursorItem() {
    if (isLoadingListing_) return;
    if (const std::optional<FileItem> item = cursorItem())
        navigator_.open(*item, !host_ || host_->settings().openArchivesAsFolders());
}

void PanelController::doubleClicked(int row) {
    if (row < 0 || row >= rowCount()) return;
    moveCursor(row);
    openCursorItem();
}

// ---- Menus ---------------------------------------------------------------------------------------

PanelMenu PanelController::historyMenu() {
    PanelMenu menu;
    const std::string current = tabs_.current().directory.string();
    std::weak_ptr<PanelController*> weak = anchor_;
    for (const std::string& path : HistoryStore::shared().recent()) {
        if (path == current) continue;
        ClosureMenuItem item;
        item.title = path;
        item.block = [weak, path] {
            auto anchor = weak.lock();
            if (!anchor) return;
            PanelController* panel = *anchor;
            if (panel->host_) panel->host_->panelDidBecomeActive(*panel);
            panel->navigate(path, LocalFileProvider::shared(), std::nullopt, true);
            panel->announce(PanelChange::Kind::focusTable);
        };
        menu.push_back(std::move(item));
    }
    if (menu.empty()) menu.push_back(ClosureMenuItem{localized("No history yet"), {}, {}, {}, false});
    return menu;
}

PanelMenu PanelController::favoritesMenu() {
    PanelMenu menu;
    std::weak_ptr<PanelController*> weak = anchor_;
    if (host_) {
        for (const Favorite& favorite : host_->settings().favorites()) {
            ClosureMenuItem item;
            item.title = favorite.name;
            item.toolTip = favorite.path;
            item.symbolName = favorite.connectionID ? "network" : "star.fill";
            item.block = [weak, favorite] {
                auto anchor = weak.lock();
                if (!anchor || !(*anchor)->host_) return;
                PanelController* panel = *anchor;
                panel->host_->panelDidBecomeActive(*panel);
                panel->host_->openFavorite(favorite);
            };
            menu.push_back(std::move(item));
        }
    }
    menu.push_back(ClosureMenuItem::separator());
    ClosureMenuItem add;
    add.title = localized("Add Current Folder to Favorites");
    add.block = [weak] {
        auto anchor = weak.lock();
        if (!anchor || !(*anchor)->host_) return;
        PanelController* panel = *anchor;
        panel->host_->panelDidBecomeActive(*panel);
        panel->host_->perform(CommandID::addToHotlist);
    };
    menu.push_back(std::move(add));
    return menu;
}

void PanelController::showHistoryMenu(PanelMenuAnchor anchor) {
    if (menuPresenter_) menuPresenter_(historyMenu(), anchor);
}

void PanelController::showFavoritesMenu(PanelMenuAnchor anchor) {
    if (menuPresenter_) menuPresenter_(favoritesMenu(), anchor);
}

// ---- Header buttons ------------------------------------------------------------------------------

void PanelController::parentClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    navigator_.goToParent();
}

void PanelController::rootClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    navigator_.goToRoot();
}

void PanelController::historyClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    showHistoryMenu(PanelMenuAnchor::historyButton);
}

void PanelController::hotlistClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    showFavoritesMenu(PanelMenuAnchor::hotlistButton);
}

}  // namespace skerro
