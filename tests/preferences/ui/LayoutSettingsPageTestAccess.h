#pragma once

#include "preferences/ui/LayoutSettingsPage.h"

namespace skerro {

// The widgets of a LayoutSettingsPage that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct LayoutSettingsPageTestAccess {
    static SettingsList* list(const LayoutSettingsPage& page) { return page.list_; }
};

}  // namespace skerro
