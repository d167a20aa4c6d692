#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <QIcon>
#include <QString>

namespace skerro {

// What the desktop knows about files: icons from the icon theme (QFileIconProvider) and content
// types from the shared MIME database (QMimeDatabase). Main thread only.
class Workspace {
public:
    // A content type known for a file-name extension.
    struct ContentType {
        QString name;         // "text/plain"
        QString description;  // its comment in the user's language: "plain text document"
        QIcon icon;           // null when the icon theme has none
    };

    // The icon of the item at a path: the home folder and the desktop's special folders (Desktop,
    // Documents, Downloads, Music, Pictures, Videos, Public, by the user's folder settings or by those
    // names in the home folder) get their own icons when the theme has them; anything else the icon
    // of its kind.
    static QIcon icon(const std::filesystem::path& path);

    // The content type of a file-name extension ("txt", "tar.gz"), or nothing when the desktop knows
    // none. Never a folder type or the generic byte-stream type.
    static std::optional<ContentType> contentType(std::string_view extension);

    // The icon of a mounted volume by its kind: a removable disk, a network share, or a disk of the
    // machine; the icon of the mount point's folder when the theme has none.
    static QIcon volumeIcon(const std::filesystem::path& mountPoint, bool removable, bool network);

    static QIcon folderIcon();
    static QIcon genericFileIcon();
    static QIcon symbolicLinkIcon();  // the generic file icon when the theme has none
};

}  // namespace skerro
