#pragma once

#include <filesystem>

namespace skerro {

class OperationControl;
struct FolderEntry;

// Copies one item to `target`, where nothing may exist yet: a regular file with its contents, a
// symbolic link as a link (never followed), a folder with everything in it (children in ascending
// name order, at most 512 levels). Mode, owner where permitted, times and extended attributes go
// along. Named pipes, sockets and devices are refused. On failure whatever this call created at
// `target` is removed again, so nothing half-copied stays behind. Nothing is flushed to disk.
void copyItem(const std::filesystem::path& source, const std::filesystem::path& target,
              OperationControl* control = nullptr);
// The same between entries of held folders: every step of the walk, the first included, acts
// relative to a folder descriptor, and every folder it creates stays owner-only until its own
// attributes are given, after its contents.
void copyItem(const FolderEntry& source, const FolderEntry& target, OperationControl* control = nullptr);

}  // namespace skerro
