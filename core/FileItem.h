#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/RawValue.h"
#include "platform/Clock.h"

namespace skerro {

// One entry of a listing, from any provider. Local entries carry their real path in `url`; other
// providers put the path inside the archive or on the server there. Names are bytes as the file
// system gives them and may be invalid UTF-8.
struct FileItem {
    std::filesystem::path url;
    std::string name;
    bool isDirectory = false;  // folders, packages and links to existing folders
    bool isSymlink = false;
    bool isPackage = false;  // never on Linux
    bool isHidden = false;
    std::int64_t size = 0;  // -1 for every entry whose isDirectory is true
    std::optional<Date> modified;
    std::optional<Date> created;
    std::optional<int> posixPermissions;  // mode & 07777
    std::optional<std::string> owner;
    bool isParentLink = false;  // the ".." entry a panel adds
    std::optional<std::string> linkTarget;
    // A named pipe, socket or device node on a server: listed, but never opened or copied (reading
    // one would wait for a writer or never end).
    bool isSpecialFile = false;

    // The extension the extension column shows: no dot, letter case kept; empty for plain folders
    // and dot-files such as '.profile'.
    std::string fileExtension() const;

    // The entry at a local path, read with lstat; none when it cannot be read (see LocalListing.h).
    static std::optional<FileItem> fromLocalPath(const std::filesystem::path& path);

    // A re-listed entry whose size or dates changed is still the same item.
    friend bool operator==(const FileItem& a, const FileItem& b) {
        return a.url == b.url && a.isParentLink == b.isParentLink;
    }
};

// A folder's device and inode.
struct FolderNode {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// A folder's entries with the folder they were read from.
struct FolderContents {
    std::vector<FileItem> items;
    // The very folder whose entries these are, as the descriptor that read them saw it: an act on the
    // items later can make sure their path still leads there. None where the provider cannot tell (it
    // lists no local folder).
    std::optional<FolderNode> folder;
};

enum class SortColumn { name, ext, size, date, type, permissions };

std::string rawValue(SortColumn column);
template <>
std::optional<SortColumn> fromRawValue<SortColumn>(std::string_view text);
// Every column, in declaration order.
const std::vector<SortColumn>& allSortColumns();

// The sort order of one panel tab (the order itself is the column's, panels/PanelColumns.h). JSON: {"column": "<raw
// value>", "ascending": <bool>}.
struct SortDescriptorSpec {
    SortColumn column = SortColumn::name;
    bool ascending = true;

    friend bool operator==(const SortDescriptorSpec&, const SortDescriptorSpec&) = default;
};

// Decoding throws nlohmann::json::exception when a key is missing or the column is unknown.
void to_json(nlohmann::json& json, const SortDescriptorSpec& spec);
void from_json(const nlohmann::json& json, SortDescriptorSpec& spec);

// The login name of a user id, or none when the system knows no such user. Names found are cached
// for the life of the process; misses are asked again. Callable from any thread.
std::optional<std::string> ownerName(uid_t uid);

}  // namespace skerro

template <>
struct std::hash<skerro::FileItem> {
    std::size_t operator()(const skerro::FileItem& item) const noexcept;
};
