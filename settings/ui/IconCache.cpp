/*
 * Finds icons and kind texts for listing entries, asking Workspace when the caches hold no answer.
 * icon() deals with the parent entry and folders before it looks at the extension, while
 * typeName() tests for links before plain folders. Type icons are keyed by the lower-cased
 * extension, kind texts by the extension as written.
 */
#include "settings/ui/IconCache.h"

#include <array>
#include <string_view>

#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/Workspace.h"

namespace skerro {

namespace {

constexpr std::array<std::string_view, 9> homeFolderNames = {
    "Desktop", "Documents", "Downloads", "Pictures", "Music", "Movies", "Public", "Library", "Applications"};

}  // namespace

bool hasCustomFolderIcon(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder.lexically_normal();
    std::filesystem::path trimmed = path;
    // A path ending in a slash has an empty file name: "/home/user/Music/" is cut to
    // "/home/user/Music", so that filename() below gives "Music". The root stays as it is.
    if (!trimmed.has_filename() && trimmed.has_parent_path() && trimmed != trimmed.root_path())
        trimmed = trimmed.parent_path();
    const std::filesystem::path home = StandardPaths::home().lexically_normal();
    if (trimmed == "/Applications" || trimmed == home) return true;
    // Direct children of the home folder alone can match: "Documents" does, "Documents/Music" has
    // another parent and does not. The comparison is by text, so links are not resolved and case
    // counts.
    if (trimmed.parent_path() != home) return false;
    const std::string name = trimmed.filename().native();
    for (std::string_view candidate : homeFolderNames)
        if (candidate == name) return true;
    return false;
}

IconCache& IconCache::shared() {
    // Never deleted, so the icons are not destroyed during static destruction, when the
    // QApplication may be gone.
    static auto* cache = new IconCache();
    return *cache;
}

const QIcon& IconCache::folder() {
    if (!folder_) folder_ = Workspace::folderIcon();
    return *folder_;
}

const QIcon& IconCache::genericFile() {
    if (!genericFile_) genericFile_ = Workspace::genericFileIcon();
    return *genericFile_;
}

const QIcon& IconCache::parent() {
    if (!parent_) {
        QIcon up = systemSymbolImage("arrow.turn.left.up");
        parent_ = up.isNull() ? folder() : up;
    }
    return *parent_;
}

const QIcon& IconCache::link() {
    if (!link_) link_ = Workspace::symbolicLinkIcon();
    return *link_;
}

QIcon IconCache::individualIcon(const std::filesystem::path& path) {
    if (auto found = byPath_.find(path.native()); found != byPath_.end()) return found->second;
    QIcon icon = Workspace::icon(path);
    // The test comes before the insert, so the map can reach 2001 entries; the next new path then
    // empties it and becomes its first entry.
    if (byPath_.size() > pathCacheLimit) byPath_.clear();
    byPath_.emplace(path.native(), icon);
    return icon;
}

QIcon IconCache::icon(const FileItem& item, bool individual) {
    if (item.isParentLink) return parent();
    if (individual && (item.isPackage || (item.isDirectory && hasCustomFolderIcon(item.url))))
        return individualIcon(item.url);
    if (item.isDirectory) return folder();
    const std::string extension = lowercased(item.fileExtension());
    if (extension.empty()) return item.isSymlink ? link() : genericFile();
    if (auto found = byType_.find(extension); found != byType_.end()) return found->second;
    auto type = Workspace::contentType(extension);
    // The generic icon is cached under the extension as well, so an unknown type is asked for
    // once.
    QIcon icon = type && !type->icon.isNull() ? type->icon : genericFile();
    byType_.emplace(extension, icon);
    return icon;
}

std::string IconCache::typeName(const FileItem& item) {
    if (item.isParentLink) return {};
    if (item.isSymlink && !item.isDirectory) return localized("Symbolic link");
    // A link to a package passes this test and the next and is named by its extension, like the
    // package itself.
    if (item.isSymlink && item.isDirectory && !item.isPackage) return localized("Folder (link)");
    if (item.isDirectory && !item.isPackage) return localized("Folder");
    const std::string extension = item.fileExtension();
    if (extension.empty()) return localized("File");
    if (auto found = typeNames_.find(extension); found != typeNames_.end()) return found->second;
    auto type = Workspace::contentType(extension);
    std::string name =
        type && !type->description.isEmpty() ? type->description.toStdString() : uppercased(sanitizedUTF8(extension));
    typeNames_.emplace(extension, name);
    return name;
}

}  // namespace skerro
