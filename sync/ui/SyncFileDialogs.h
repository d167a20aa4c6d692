#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace skerro::SyncFileDialogs {

// The synchronisation windows' open and save panels: application-modal QFileDialogs (not the desktop's
// own), so that a test can find and answer them. The chosen path as the bytes the dialog names it with.
std::optional<std::filesystem::path> chooseFolder();
std::optional<std::filesystem::path> openFile();
std::optional<std::filesystem::path> saveFile(const std::string& proposedName);

}  // namespace skerro::SyncFileDialogs
