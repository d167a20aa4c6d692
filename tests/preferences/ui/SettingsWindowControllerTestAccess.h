#pragma once

#include "preferences/ui/SettingsWindowController.h"

namespace skerro {

// The widgets of a SettingsWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct SettingsWindowControllerTestAccess {
    static QTabWidget* tabs(const SettingsWindowController& window) { return window.tabs_; }
};

}  // namespace skerro
