#pragma once

#include "basket/ui/SkerroSidebarContainer.h"

namespace skerro {

// The widgets of a SkerroSidebarContainer that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct SkerroSidebarContainerTestAccess {
    static QWidget* tree(const SkerroSidebarContainer& view) { return view.tree_; }
    static SkerroBasketView* basket(const SkerroSidebarContainer& view) { return view.basket_; }
    static SkerroBasketGrip* grip(const SkerroSidebarContainer& view) { return view.grip_; }
};

}  // namespace skerro
