#pragma once

#include "preferences/ui/FavoriteSettingsPage.h"

namespace skerro {

// The widgets of a FavoriteSettingsPage that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct FavoriteSettingsPageTestAccess {
    static SettingsList* list(const FavoriteSettingsPage& page) { return page.list_; }
};

}  // namespace skerro
