#pragma once

#include <filesystem>
#include <string>

namespace skerro {

// Whether a move can be one rename: lstat of `source` (a link is judged by itself) and stat of
// `destinationFolder` (links followed) both succeed and give the same device. False when either fails.
bool sameVolume(const std::filesystem::path& source, const std::filesystem::path& destinationFolder);

// A path as a file URL is standardized: absolute, "." and ".." removed, no trailing "/" (except "/" itself).
std::filesystem::path standardizedPath(const std::filesystem::path& path);
// The last component and the folder of a path, a trailing "/" ignored.
std::string itemName(const std::filesystem::path& path);
std::filesystem::path parentFolder(const std::filesystem::path& path);

}  // namespace skerro
