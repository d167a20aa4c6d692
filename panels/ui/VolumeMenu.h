#pragma once

#include <filesystem>
#include <functional>

class QMenu;

namespace skerro {

// Fills a panel's volume menu: "Home", "/", a separator, then every mounted volume with its available
// space after "  –  " (tool tip: free of total). Choosing an item calls `chosen` with its folder. Read
// afresh each time the menu opens; nothing is cached.
void addVolumeMenuItems(QMenu& menu, const std::function<void(const std::filesystem::path&)>& chosen);

}  // namespace skerro
