#pragma once

#include <filesystem>
#include <vector>

namespace skerro {

class OperationControl;

// The last step of a protected download: a new folder "Skerro-Protected-<UUID>" (mode 0700, made by
// mkdirat, so never one that exists) inside `destination`, and each local copy moved into it under
// its own name without following links. Across file systems a copy is copied in, its files checked
// against the staged ones by SHA-256, and only then the staged one removed. The control is checked
// before each copy and at the end; on any failure the new folder goes again. Returns the folder.
std::filesystem::path moveIntoProtectedFolder(const std::vector<std::filesystem::path>& copies,
                                              const std::filesystem::path& destination, OperationControl* control);

}  // namespace skerro
