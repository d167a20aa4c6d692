#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include <QIcon>

#include "core/FileItem.h"

namespace skerro {

// True for the folders the desktop draws with an icon of their own: the home folder, "/Applications",
// and Desktop, Documents, Downloads, Pictures, Music, Movies, Public, Library and Applications inside
// the home folder.
bool hasCustomFolderIcon(const std::filesystem::path& folder);

// File icons and kind texts of listing entries, cached: per lower-cased extension, per path for
// folders with an icon of their own (at most about 2000, then the path cache starts over), and the
// folder, file, link and parent icons made once. Main thread only.
class IconCache {
public:
    static IconCache& shared();
    IconCache(const IconCache&) = delete;
    IconCache& operator=(const IconCache&) = delete;

    // The parent entry's icon for "..", a special folder's own icon when `individual` is set, the
    // folder icon for other folders, and for files the icon of their extension's content type (the
    // link icon for a link without extension, the generic file icon otherwise).
    QIcon icon(const FileItem& item, bool individual);

    // "" for the parent entry, "Symbolic link", "Folder (link)", "Folder", "File" for a name without
    // extension, else the desktop's description of the extension's type, or the extension in upper
    // case when it knows none.
    std::string typeName(const FileItem& item);

    static constexpr std::size_t pathCacheLimit = 2000;
    std::size_t pathCacheCount() const { return byPath_.size(); }

private:
    IconCache() = default;

    QIcon individualIcon(const std::filesystem::path& path);
    const QIcon& folder();
    const QIcon& genericFile();
    const QIcon& parent();
    const QIcon& link();

    std::unordered_map<std::string, QIcon> byType_;  // lower-cased extension
    std::unordered_map<std::string, QIcon> byPath_;  // path bytes
    std::optional<QIcon> folder_;
    std::optional<QIcon> genericFile_;
    std::optional<QIcon> parent_;
    std::optional<QIcon> link_;
    std::unordered_map<std::string, std::string> typeNames_;  // extension as written
};

}  // namespace skerro
