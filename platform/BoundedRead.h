#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace skerro {

// The most a record, index, settings or session file may hold; anything larger is not ours.
inline constexpr std::size_t largestOwnFile = 1024 * 1024;

// Reads a small file of our own that another program or user may have replaced: the name is not
// followed when it is a link, a FIFO or device never blocks the open or the read, and only a
// regular file of at most `limit` bytes is read. Throws std::system_error: ENOENT when it is
// missing, ELOOP for a link, EINVAL for anything that is not a regular file, EFBIG when it is
// larger than `limit`, and what the read said otherwise.
std::string readOwnFile(const std::filesystem::path& path, std::size_t limit = largestOwnFile);
// The same for the entry `name` of the folder open as `folderFd` (openat); `path` names it in errors.
std::string readOwnFileAt(int folderFd, const std::filesystem::path& name, const std::filesystem::path& path,
                          std::size_t limit = largestOwnFile);

}  // namespace skerro
