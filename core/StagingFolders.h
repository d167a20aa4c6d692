#pragma once

#include <filesystem>
#include <vector>

namespace skerro {

// Private scratch folders for local copies of remote and archived items: directly inside the
// temporary directory ($TMPDIR, else /tmp), named "SkerroDuvane-Staging-" + a UUID, mode 0700.
// This process remembers the ones it made and deletes only those; what is still registered at quit
// is deleted then (when no transfer is waiting or running).

// Creates and registers a new staging folder; throws the std::system_error of the failed mkdir.
std::filesystem::path makeStagingFolder();
// The same inside `parent` (hidden: ".SkerroDuvane-Staging-" + a UUID), for work that must stay on
// that folder's volume, so its free space is what bounds the work.
std::filesystem::path makeStagingFolder(const std::filesystem::path& parent);

// Deletes the folder with its contents, but only when it is registered. Never fails.
void removeStagingFolder(const std::filesystem::path& folder);

// Deletes every registered staging folder that is one of the given items or contains one of them
// (links resolved). Never fails.
void removeStagingFolders(const std::vector<std::filesystem::path>& containing);

// Deletes every registered staging folder. Never fails.
void removeAllStagingFolders();

// The registered staging folders, in no particular order.
std::vector<std::filesystem::path> liveStagingFolders();

}  // namespace skerro
