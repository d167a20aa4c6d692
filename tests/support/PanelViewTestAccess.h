#pragma once

#include "panels/ui/PanelView.h"

namespace skerro {

// What tests read of a PanelView beyond its public face. Program code never includes this header.
struct PanelViewTestAccess {
    // How often the view restyled itself since it was made.
    static int themeApplications(const PanelView& view) { return view.themeApplications_; }
};

}  // namespace skerro
