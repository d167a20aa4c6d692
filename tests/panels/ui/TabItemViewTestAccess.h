#pragma once

#include "panels/ui/TabBarView.h"

namespace skerro {

// The widgets of a TabItemView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct TabItemViewTestAccess {
    static QLabel* label(const TabItemView& view) { return view.label_; }
    static QToolButton* closeButton(const TabItemView& view) { return view.closeButton_; }
};

}  // namespace skerro
