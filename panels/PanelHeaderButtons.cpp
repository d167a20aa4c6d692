/*
 * Sends a click on a header button to the navigator or the menus. The panel is activated first, so
 * the command runs after activation; an empty callback is skipped. Navigator and menus are
 * references and must outlive this object.
 */
#include "panels/PanelHeaderButtons.h"

#include <utility>

#include "panels/PanelMenus.h"
#include "panels/PanelNavigator.h"

namespace skerro {

PanelHeaderButtons::PanelHeaderButtons(PanelNavigator& navigator, PanelMenus& menus, std::function<void()> activate)
    : navigator_(navigator), menus_(menus), activate_(std::move(activate)) {}

void PanelHeaderButtons::clicked(Button button) {
    if (activate_) activate_();
    switch (button) {
        case Button::root: navigator_.goToRoot(); break;
        case Button::parent: navigator_.goToParent(); break;
        case Button::favorites: menus_.showFavorites(PanelMenuAnchor::hotlistButton); break;
        case Button::history: menus_.showHistory(PanelMenuAnchor::historyButton); break;
    }
}

}  // namespace skerro
