#pragma once

#include "preferences/ui/CommandSettingsPage.h"

namespace skerro {

// The widgets of a CommandSettingsPage that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct CommandSettingsPageTestAccess {
    static SettingsList* list(const CommandSettingsPage& page) { return page.list_; }
};

}  // namespace skerro
