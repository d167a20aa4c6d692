#pragma once

#include <functional>

namespace skerro {

class PanelMenus;
class PanelNavigator;

// The buttons of a panel's header: a click makes the panel active, then goes to the root or the
// parent folder, or shows the favourites or the recent folders at the button.
class PanelHeaderButtons {
public:
    enum class Button { root, parent, favorites, history };

    PanelHeaderButtons(PanelNavigator& navigator, PanelMenus& menus, std::function<void()> activate);

    void clicked(Button button);

private:
    PanelNavigator& navigator_;
    PanelMenus& menus_;
    std::function<void()> activate_;
};

}  // namespace skerro
