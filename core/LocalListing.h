#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "core/FileItem.h"

namespace skerro {

// The record of a local entry, read with lstat (statx for the creation date where the file system
// keeps one); none when the entry cannot be read. A symbolic link keeps its own size, permissions
// and owner, takes isDirectory from its target when that exists, and carries its target text.
// Names beginning with "." are hidden; no folder is a package on Linux.
std::optional<FileItem> makeLocalFileItem(const std::filesystem::path& path);
// The same record from a descriptor open on the entry itself (not a link) that `url` names: one system
// call, and nothing swapped in under the path can change which file's facts are read. `mode` gets its type
// and permission bits.
std::optional<FileItem> makeLocalFileItem(int descriptor, std::filesystem::path url, std::string name, mode_t& mode);
// The same record of the entry `name` inside the folder open at `folder`: the entry of that very folder,
// whatever its path leads to by now. `url` is the path the item shows.
std::optional<FileItem> makeLocalFileItem(int folder, const std::string& name, std::filesystem::path url);

// The entries of a local folder, unsorted, without "." and "..". Entries that vanish while the
// folder is read are left out; hidden entries only when asked for. A folder that cannot be read
// throws, through DuvaneError::fromErrno with the folder's path (notFound, permissionDenied, or the
// std::system_error itself, e.g. ENOTDIR for a file).
std::vector<FileItem> listLocalDirectory(const std::filesystem::path& folder, bool showHidden);
// The same with the folder's node, taken from the descriptor the entries were read through.
FolderContents listLocalFolder(const std::filesystem::path& folder, bool showHidden);

}  // namespace skerro
