#pragma once

#include "panels/ui/TabBarView.h"

namespace skerro {

// The widgets of a TabBarView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct TabBarViewTestAccess {
    static QToolButton* addButton(const TabBarView& view) { return view.addButton_; }
};

}  // namespace skerro
