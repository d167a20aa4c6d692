#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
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

// Makes everything written to the file systems of the open descriptors durable, one syncfs per file
// system however many descriptors share it: the flush of a group of files that must be durable
// together, where a file system's own journal takes them in one commit instead of one per fsync.
// A folder to flush, with the path an error names it by.
struct FlushTarget {
    int fd = -1;
    std::filesystem::path path;
};
void flushFileSystemsOf(const std::vector<FlushTarget>& folders);

// Raises the process's limit of open files to at least `wanted` where it may (the hard limit too
// when the process has the right): a walk holds a descriptor for every folder it is in. Never fails.
void ensureOpenFileLimit(std::size_t wanted);

// The first extent of data of the open file at or after `offset`, as [start, end) within `size`
// bytes: what lies before `start` (and after the last extent) is a hole that reads as zeros. The
// whole rest counts as data where the file system cannot tell (no SEEK_DATA); {size, size} when
// only a hole is left.
std::pair<std::int64_t, std::int64_t> nextDataExtent(int fd, std::int64_t offset, std::int64_t size);

// Whether the open file belongs to a file system the kernel makes as it is read (proc, sysfs and
// their kin): its reported size says nothing of what a read gives (0, or a page), so such a file is
// read to its end and its copy checked against what was read.
bool isMadeAsRead(int fd);

// Creates the folder and any missing folders above it, each with `mode` (an existing folder is
// fine); throws posixError of the folder that could not be made.
void createFolders(const std::filesystem::path& path, mode_t mode);

// The entry names of a folder ("." and ".." left out), hidden ones included, in no defined order;
// throws posixError(path) when it cannot be listed. Listing by path leaves the folder's access time
// as it was where the process may (O_NOATIME).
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
