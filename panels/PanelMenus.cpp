/*
 * Builds the history and favorites menus anew each time they are shown and hands them to the
 * presenter. The entries do not call the owner directly: each goes through action(), which finds
 * the hooks only when the entry is chosen and does nothing once this object is gone.
 */
#include "panels/PanelMenus.h"

#include <string>

#include "platform/Localizer.h"
#include "settings/FavoriteName.h"
#include "settings/HistoryStore.h"

namespace skerro {

PanelMenus::PanelMenus() : anchor_(std::make_shared<PanelMenus*>(this)) {}

PanelMenus::~PanelMenus() { anchor_.reset(); }

template <typename Call>
std::function<void()> PanelMenus::action(Call call) const {
    // The closure holds the anchor weakly, since a menu may outlive this object. Hooks are looked
    // up at the call, so an entry uses those set at that moment, not those from when the menu was
    // built.
    std::weak_ptr<PanelMenus*> weak = anchor_;
    return [weak, call = std::move(call)] {
        if (auto anchor = weak.lock()) call((*anchor)->hooks_);
    };
}

PanelMenu PanelMenus::history() const {
    PanelMenu menu;
    const std::string current = hooks_.currentFolder ? hooks_.currentFolder().string() : std::string();
    for (const std::string& path : HistoryStore::shared().recent()) {
        if (path == current) continue;
        ClosureMenuItem item;
        item.title = path;
        // The path is captured by value, because the closure runs after the loop has ended.
        item.block = action([path](const Hooks& hooks) {
            if (hooks.openRecent) hooks.openRecent(path);
        });
        menu.push_back(std::move(item));
    }
    // With nothing left after the current folder is skipped, a placeholder keeps the menu from
    // being empty.
    if (menu.empty()) menu.push_back(ClosureMenuItem{localized("No history yet"), {}, {}, {}, false});
    return menu;
}

PanelMenu PanelMenus::favorites() const {
    PanelMenu menu;
    for (const Favorite& favorite : hooks_.favorites ? hooks_.favorites() : std::vector<Favorite>()) {
        ClosureMenuItem item;
        item.title = shownFavoriteName(favorite);
        item.toolTip = favorite.path;
        item.symbolName = favorite.connectionID ? "network" : "star.fill";
        item.block = action([favorite](const Hooks& hooks) {
            if (hooks.openFavorite) hooks.openFavorite(favorite);
        });
        menu.push_back(std::move(item));
    }
    menu.push_back(ClosureMenuItem::separator());
    ClosureMenuItem add;
    add.title = localized("Add Current Folder to Favorites");
    add.block = action([](const Hooks& hooks) {
        if (hooks.addCurrentFolder) hooks.addCurrentFolder();
    });
    menu.push_back(std::move(add));
    return menu;
}

void PanelMenus::showHistory(PanelMenuAnchor anchor) {
    // Without a presenter the menu is not even built.
    if (presenter_) presenter_(history(), anchor);
}

void PanelMenus::showFavorites(PanelMenuAnchor anchor) {
    if (presenter_) presenter_(favorites(), anchor);
}

}  // namespace skerro
