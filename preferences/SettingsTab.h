#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace skerro {

// The pages of the settings window, in declaration order. The raw value is the case name; the
// selected page lives in memory only.
enum class SettingsTab {
    general,
    colors,
    layout,
    operations,
    keyboard,
    commands,
    favorites,
    legalPrivacy,
    softwareUpdate,
};

std::string_view rawValue(SettingsTab tab);
// Exactly the nine case names, with their letter case; nothing for any other text.
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view text);

// The pages in the order the window shows them: Software Update comes before Legal & Privacy.
const std::array<SettingsTab, 9>& shownSettingsTabs();

// The tab's English label (the localization key) and its symbol name.
std::string_view settingsTabLabel(SettingsTab tab);
std::string_view settingsTabSymbol(SettingsTab tab);

}  // namespace skerro
