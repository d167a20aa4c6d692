#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace skerro {

// Small file-system routines of the protected operations: their error value, flushing, folders.

// The error of a failed system call on `path`: errno with the path in the message. Build it
// right after the failing call, before anything else can change errno.
std::system_error posixError(const std::filesystem::path& path);

// Flushes one file to disk: opened read-only without following a final link, fsync, closed.
void fsyncFile(const std::filesystem::path& path);

// Flushes a folder's entries to disk after something was created, moved or removed in it.
void fsyncDirectory(const std::filesystem::path& path);

// Raises the process's limit of open files to at least `wanted` where it may (the hard limit too
// when the process has the right): a walk holds a descriptor for every folder it is in. Never fails.
void ensureOpenFileLimit(std::size_t wanted);

// Creates the folder and any missing folders above it, each with `mode` (an existing folder is
// fine); throws posixError of the folder that could not be made.
void createFolders(const std::filesystem::path& path, mode_t mode);

// The entry names of a folder ("." and ".." left out), hidden ones included, in no defined order;
// throws posixError(path) when it cannot be listed.
std::vector<std::string> folderEntryNames(const std::filesystem::path& path);
// The same for a folder open as `folderFd` (which stays open); `pathForErrors` names it in errors.
std::vector<std::string> folderEntryNames(int folderFd, const std::filesystem::path& pathForErrors);

// The target text of a symbolic link exactly as stored; throws posixError(path).
std::string readLinkTarget(const std::filesystem::path& path);
// The same for the link `name` in the folder open as `folderFd`.
std::string readLinkTarget(int folderFd, const std::string& name, const std::filesystem::path& pathForErrors);

// Removes an item and everything under it without following links. Folders in the tree are made
// writable for their owner first, so a tree copied with read-only folders can still be removed.
// Throws posixError of the entry that could not be removed.
void removeItemTree(const std::filesystem::path& path);
// The same for the entry `name` of the folder open as `folderFd`: every step relative to the
// descriptors of the folders it walks, so no step can be steered elsewhere by a link swapped in.
void removeItemTree(int folderFd, const std::string& name, const std::filesystem::path& pathForErrors);

}  // namespace skerro
