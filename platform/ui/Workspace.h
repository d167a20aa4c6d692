#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <QIcon>
#include <QString>
#include <QUrl>

class QDBusConnection;

namespace skerro {

// What the desktop knows about files and does with them: icons from the icon theme
// (QFileIconProvider), content types from the shared MIME database (QMimeDatabase), opening items
// with the desktop's opener (QDesktopServices, xdg-open) and showing them in its file manager
// (org.freedesktop.FileManager1). Main thread only.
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

    // The "file:" URL of a local path, its bytes percent-encoded as they are (names that are not
    // UTF-8 keep their bytes).
    static QUrl fileUrl(const std::filesystem::path& path);

    // Opens the item with the desktop's application for its kind; a folder opens in the file manager.
    // No existence test: the desktop reports a missing item itself. False when nothing could be asked
    // to open it.
    static bool open(const std::filesystem::path& path);
    // Opens a web address (http, https) with the desktop's default browser.
    static bool openURL(const QUrl& url);

    // Shows the item selected in the desktop's file manager: ShowItems of org.freedesktop.FileManager1
    // on the session bus (or `bus`), asked without waiting; where no file manager answers it, the
    // folder holding the item is opened instead. No existence test and no error message.
    static void reveal(const std::filesystem::path& path);
    static void reveal(const std::filesystem::path& path, const QDBusConnection& bus);
    // Several items at once, in one request; without a file manager the first item's folder opens.
    static void reveal(const std::vector<std::filesystem::path>& items);
    static void reveal(const std::vector<std::filesystem::path>& items, const QDBusConnection& bus);

    static QIcon folderIcon();
    static QIcon genericFileIcon();
    static QIcon symbolicLinkIcon();  // the generic file icon when the theme has none
};

}  // namespace skerro
