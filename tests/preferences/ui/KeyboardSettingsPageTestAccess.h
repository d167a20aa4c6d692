#pragma once

#include "preferences/ui/KeyboardSettingsPage.h"

namespace skerro {

// The widgets of a KeyboardSettingsPage that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct KeyboardSettingsPageTestAccess {
    static QLineEdit* filterField(const KeyboardSettingsPage& page) { return page.filter_; }
    static QPushButton* restoreButton(const KeyboardSettingsPage& page) { return page.restore_; }
    static QLabel* conflictLabel(const KeyboardSettingsPage& page) { return page.conflicts_; }
};

}  // namespace skerro
