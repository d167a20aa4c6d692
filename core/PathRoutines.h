#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace skerro {

class OperationControl;

// Small routines many subsystems share. They hold no state and may run on any thread. The entry
// tests use lstat and never follow a symbolic link.

// Whether `candidate` is `folder` or lies inside it. Both paths are standardised ("." and ".."
// removed) and their symbolic links resolved first; then the texts decide ('/a/bc' is not inside
// '/a/b'). When the texts say no, the device and inode of the candidate and of each of its
// ancestors are compared with the folder's, so a folder reached under another spelling (a
// case-insensitive volume, a bind mount) is still recognised.
bool isSameOrDescendant(const std::filesystem::path& candidate, const std::filesystem::path& folder);

// The last component of a path, trailing "/" ignored: "b" for "/a/b/" and "b"; empty for "/" and "".
std::string lastPathComponent(const std::filesystem::path& path);
// The same for a user to read: the root has no name of its own and shows as "/" ("/" and "//" give "/").
std::string displayedLastPathComponent(const std::filesystem::path& path);

// A path made absolute and standardised, with its links resolved as far as it exists; no final "/".
std::filesystem::path resolvedPath(const std::filesystem::path& path);

// A path as it is compared by its text: "." and ".." resolved lexically (links are not followed), no
// trailing "/" except for the root itself; "" stays "". "/a/./b/../c/" gives "/a/c".
std::filesystem::path lexicallyStandardized(const std::filesystem::path& path);
// The same for a folder a panel shows or a drop targets, where "" is a server's root and gives "/".
std::filesystem::path lexicallyStandardizedFolder(const std::filesystem::path& path);

// The folder holding a path, trailing "/" ignored: "/a" for "/a/b" and "/a/b/"; "/" for "/a" and for
// the root itself. A text with no "/" ("a", or "") counts as lying in the root, as a server's starting
// folder typed without its leading "/" does, and gives "/".
std::filesystem::path folderAbove(const std::filesystem::path& path);

// Whether a name is an application bundle's: something before ".app", in any letter case
// ("Mail.app", "X.APP"; not ".app" alone).
bool isApplicationBundleName(std::string_view name);

// Usable as one file-name component: not empty, not "." or "..", no "/" or NUL, at most 255 bytes.
bool isValidFileName(std::string_view name);

// A free name in `targetFolder` for each source, for duplicating: the source's own name when nothing
// is there, else numberedName(name, n) with the smallest n from 2 that is free and not handed out
// already. A name counts as free only when nothing is there (nameIsFree); any other failure to look
// throws std::system_error.
std::map<std::filesystem::path, std::string> uniqueTargetNames(const std::vector<std::filesystem::path>& sources,
                                                               const std::filesystem::path& targetFolder);

// The n-th numbered name of a copy of `name`: the extension (after the last ".", none for '.profile'
// or 'notes.') is split off, a trailing " (digits)" is dropped from the base, and the result is
// base + " (n)" + "." + extension. The base is shortened at a UTF-8 character boundary so the result
// fits 255 bytes; an extension too long to leave room for one character of the base is shortened
// with the base instead. 'Report (2).txt' and 3 give 'Report (3).txt'.
std::string numberedName(std::string_view name, long number);

// Whether nothing is at folder/name: lstat fails with ENOENT (a dangling link is something). Any other
// failure (no access to the folder, a name too long) throws std::system_error with the entry's path.
bool nameIsFree(std::string_view name, const std::filesystem::path& folder);

// lstat tests; a failing lstat gives false or nothing.
bool entryExists(std::string_view name, const std::filesystem::path& folder);
std::optional<Date> entryModificationDate(const std::filesystem::path& path);
bool entryIsDirectory(const std::filesystem::path& path);
bool entryIsSymlink(const std::filesystem::path& path);

// The extension with its dot, compound archive suffixes (".tar.gz" ...) whole, letter case as in the
// name; empty when there is none ('.profile' has none).
std::string fullExtension(std::string_view name);

// The typed name made to end in the old name's full extension: 'x.zip' typed over 'a.tar.gz' gives
// 'x.tar.gz'.
std::string nameKeepingFullExtension(std::string_view typedName, std::string_view oldName);

struct FileCount {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    friend bool operator==(const FileCount&, const FileCount&) = default;
};

// Regular files and their bytes under the given items, at most 64 levels below them; links are
// never followed, unreadable entries count as nothing. Fails only with DuvaneError::cancelled().
FileCount countFilesAndBytes(const std::vector<std::filesystem::path>& items, OperationControl* control = nullptr);

// Whether the text holds a control or format character (categories Cc and Cf): names and paths from
// servers and archives are checked with it.
bool containsControlCharacters(std::string_view text);

}  // namespace skerro
