#pragma once

#include "sidebar/ui/SidebarController.h"

namespace skerro {

// The widgets of a SidebarController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct SidebarControllerTestAccess {
    static QTreeView* outline(const SidebarController& view) { return view.outline_; }
};

}  // namespace skerro
