#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "panels/ClosureMenuItem.h"
#include "settings/Favorite.h"

namespace skerro {

// The pop-up menus of a panel: its recent folders and its favourites, built when asked for and
// handed to the view that pops menus up. What their items do is the panel's, through hooks; an item
// chosen after the menus are gone does nothing. Main thread only.
class PanelMenus {
public:
    // What the items need of the panel and what they do there.
    struct Hooks {
        std::function<std::filesystem::path()> currentFolder;  // left out of the recent folders
        std::function<std::vector<Favorite>()> favorites;      // none: the menu offers only to add one
        std::function<void(const std::filesystem::path& folder)> openRecent;
        std::function<void(const Favorite& favorite)> openFavorite;
        std::function<void()> addCurrentFolder;
    };
    // The view that pops menus up; the panel's widget installs it.
    using Presenter = std::function<void(const PanelMenu& menu, PanelMenuAnchor anchor)>;

    PanelMenus();
    ~PanelMenus();
    PanelMenus(const PanelMenus&) = delete;
    PanelMenus& operator=(const PanelMenus&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }

    // The recent folders (HistoryStore) but the one shown, or one disabled "No history yet".
    PanelMenu history() const;
    // The favourites, a separator and "Add Current Folder to Favorites".
    PanelMenu favorites() const;
    // Builds the menu and hands it to the presenter, if one is installed.
    void showHistory(PanelMenuAnchor anchor = PanelMenuAnchor::pathField);
    void showFavorites(PanelMenuAnchor anchor = PanelMenuAnchor::pathField);

private:
    // A menu item's action: runs the hook while the menus live.
    template <typename Call>
    std::function<void()> action(Call call) const;

    Hooks hooks_;
    Presenter presenter_;
    // What menu items hold instead of the menus: empty once they are gone.
    std::shared_ptr<PanelMenus*> anchor_;
};

}  // namespace skerro
