#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skerro {

// The texts of a panel's header line and of its drive bar and volume menu.
namespace PanelHeaderTexts {

// The first blank-separated word of a volume name (the whole name when it has none), cut to nine
// characters and "…" when longer than ten: "Macintosh HD" gives "Macintosh", "Photography"
// "Photograp…".
std::string shortVolumeLabel(std::string_view name);

// The path line: the folder's path, "/" unless it ends with one, then the tab's filter or "*.*".
std::string pathLine(std::string_view folderPath, std::string_view filter);

// The drive button's title: "[-" short label "-]" for a local volume, "[" provider title "]" elsewhere.
std::string driveButtonTitle(std::string_view volumeName);
std::string providerButtonTitle(std::string_view providerTitle);

// "[Macintosh HD] 1,234 k of 5,678 k free": kibibytes rounded up, grouped as the locale groups.
std::string freeSpaceText(std::string_view volumeName, std::int64_t available, std::int64_t total);
// "1.2 GB free of 500 GB": the drive bar's and the free label's tool tip. Negative counts show as 0.
std::string freeOfTotalText(std::int64_t available, std::int64_t total);

}  // namespace PanelHeaderTexts

}  // namespace skerro
