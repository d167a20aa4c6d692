// Opening the cursor item and what the menus of recent folders and favourites do in the panel. Where
// an item, parent, root, home and the history steps lead is the navigator's (PanelNavigator); the
// menus themselves are PanelMenus.
#include "panels/PanelController.h"

#include <vector>

#include "engine/LocalFileProvider.h"
#include "panels/PanelAlert.h"
#include "panels/PanelHost.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;

// ---- Feedback --------------------------------------------------------------------------------------

void PanelController::beep() { PanelPresenter::current()->beep(); }

void PanelController::becomeActive() {
    if (host_) host_->panelDidBecomeActive(*this);
}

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
    if (rowItem(row) == nullptr) return;
    moveCursor(row);
    openCursorItem();
}

// ---- Menus ---------------------------------------------------------------------------------------

// A recent folder opens with the local provider; a favourite and adding one are the host's.
void PanelController::wireMenus() {
    PanelMenus::Hooks hooks;
    hooks.currentFolder = [this] { return tabs_.current().directory; };
    hooks.favorites = [this] { return host_ ? host_->settings().favorites() : std::vector<Favorite>(); };
    hooks.openRecent = [this](const fs::path& folder) {
        becomeActive();
        navigate(folder, LocalFileProvider::shared(), std::nullopt, true);
        announce(PanelChange::Kind::focusTable);
    };
    hooks.openFavorite = [this](const Favorite& favorite) {
        if (!host_) return;
        becomeActive();
        host_->openFavorite(favorite);
    };
    hooks.addCurrentFolder = [this] {
        if (!host_) return;
        becomeActive();
        host_->perform(CommandID::addToHotlist);
    };
    menus_.setHooks(std::move(hooks));
}

}  // namespace skerro
