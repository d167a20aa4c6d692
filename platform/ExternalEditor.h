#pragma once

#include <filesystem>

namespace skerro {

// Opens a file in the editor application the settings name: an executable gets the file as its one
// argument, in a session of its own and not waited for; a desktop entry (".desktop") starts through
// GIO with the file. Throws DuvaneError for anything else (an empty or missing path, a file that is
// neither) and when the editor cannot be started.
namespace ExternalEditor {

void open(const std::filesystem::path& file, const std::filesystem::path& editor);

}  // namespace ExternalEditor

}  // namespace skerro
