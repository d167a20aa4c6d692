/*
 * Asks Qt's desktop services for icons, content types, opening items and showing them in the file
 * manager, after turning paths into the form each service needs. Icon lookups try theme names
 * first; a null icon means that the next source is tried, and most chains end at one shared
 * QFileIconProvider. open() and reveal() both build their addresses with fileUrl(). The four
 * reveal() overloads lead to the one taking a list and a bus, which sends a D-Bus request and
 * falls back to open() on a folder.
 */
#include "platform/ui/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include "platform/StandardPaths.h"

namespace skerro {

namespace {

QString decoded(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

struct SpecialFolder {
    QStandardPaths::StandardLocation location;
    const char* homeName;  // its usual name in the home folder
    const char* iconName;  // freedesktop.org icon naming
};

// MoviesLocation stands here twice because a row holds just one home name: both ~/Videos and
// ~/Movies get the video icon, whatever the configured folder is.
constexpr SpecialFolder specialFolders[] = {
    {QStandardPaths::DesktopLocation, "Desktop", "user-desktop"},
    {QStandardPaths::DocumentsLocation, "Documents", "folder-documents"},
    {QStandardPaths::DownloadLocation, "Downloads", "folder-download"},
    {QStandardPaths::MusicLocation, "Music", "folder-music"},
    {QStandardPaths::PicturesLocation, "Pictures", "folder-pictures"},
    {QStandardPaths::MoviesLocation, "Videos", "folder-videos"},
    {QStandardPaths::MoviesLocation, "Movies", "folder-videos"},
    {QStandardPaths::PublicShareLocation, "Public", "folder-publicshare"},
};

// A name the theme lacks gives a null icon, which callers test with isNull() before trying their
// next candidate.
QIcon themeIcon(const char* name) {
    const QString iconName = QString::fromLatin1(name);
    return QIcon::hasThemeIcon(iconName) ? QIcon::fromTheme(iconName) : QIcon();
}

// The theme's own icon of a special folder, or null.
QIcon specialFolderIcon(const std::filesystem::path& path) {
    const std::filesystem::path home = StandardPaths::home();
    // Home is tested before the table, so a special folder configured to be the home folder itself
    // still shows as home.
    if (path == home) return themeIcon("user-home");
    for (const SpecialFolder& special : specialFolders) {
        const QString location = QStandardPaths::writableLocation(special.location);
        const bool configured =
            !location.isEmpty() && QFile::encodeName(location).toStdString() == path.native() && path != home;
        // Either match is enough. With music configured as ~/Musik, that folder matches by its
        // location, while ~/Music still matches by its name under home.
        if (configured || path == home / special.homeName) {
            QIcon icon = themeIcon(special.iconName);
            if (!icon.isNull()) return icon;
        }
    }
    return {};
}

QFileIconProvider& iconProvider() {
    // Made on first use and held by pointer, so no destructor runs for it while static objects are
    // torn down at exit.
    static auto* provider = new QFileIconProvider();
    return *provider;
}

}  // namespace

QIcon Workspace::icon(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // specialFolderIcon() compares whole paths, so "/home/a/Music/" has to become "/home/a/Music"
    // first. The root has no file name either, but is left as "/".
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    QIcon special = specialFolderIcon(normal);
    if (!special.isNull()) return special;
    return iconProvider().icon(QFileInfo(decoded(path)));
}

std::optional<Workspace::ContentType> Workspace::contentType(std::string_view extension) {
    if (extension.empty()) return std::nullopt;
    static const QMimeDatabase database;
    // The database matches patterns against file names, so the extension gets a made-up stem:
    // "tar.gz" is looked up as "file.tar.gz".
    const QString name =
        QStringLiteral("file.") + QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
    const QList<QMimeType> types = database.mimeTypesForFileName(name);
    // The first usable type wins. Its icon is the theme's specific one, then its generic one, then
    // null; a missing icon does not reject the type.
    for (const QMimeType& type : types) {
        if (!type.isValid() || type.inherits(QStringLiteral("inode/directory")) ||
            type.name() == QStringLiteral("application/octet-stream"))
            continue;
        QIcon icon = QIcon::hasThemeIcon(type.iconName())          ? QIcon::fromTheme(type.iconName())
                     : QIcon::hasThemeIcon(type.genericIconName()) ? QIcon::fromTheme(type.genericIconName())
                                                                   : QIcon();
        return ContentType{type.name(), type.comment(), icon};
    }
    return std::nullopt;
}

QIcon Workspace::volumeIcon(const std::filesystem::path& mountPoint, bool removable, bool network) {
    // freedesktop.org names first, then the older names some themes still use.
    const char* const* names = nullptr;
    static const char* const removableNames[] = {"drive-removable-media", "media-removable", nullptr};
    static const char* const networkNames[] = {"folder-remote", "network-server", nullptr};
    static const char* const diskNames[] = {"drive-harddisk", nullptr};
    // removable is tested first, so a volume flagged both removable and network gets the removable
    // names. The lists end in nullptr, which stops the loop below.
    names = removable ? removableNames : (network ? networkNames : diskNames);
    for (; *names != nullptr; ++names) {
        QIcon icon = themeIcon(*names);
        if (!icon.isNull()) return icon;
    }
    return icon(mountPoint);
}

QUrl Workspace::fileUrl(const std::filesystem::path& path) {
    const QByteArray encoded = QByteArray::fromStdString(path.native()).toPercentEncoding("/");
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encoded, QUrl::StrictMode);
}

bool Workspace::open(const std::filesystem::path& path) { return QDesktopServices::openUrl(fileUrl(path)); }

bool Workspace::openURL(const QUrl& url) { return QDesktopServices::openUrl(url); }

void Workspace::reveal(const std::filesystem::path& path) { reveal(path, QDBusConnection::sessionBus()); }

void Workspace::reveal(const std::filesystem::path& path, const QDBusConnection& bus) {
    reveal(std::vector<std::filesystem::path>{path}, bus);
}

void Workspace::reveal(const std::vector<std::filesystem::path>& items) {
    reveal(items, QDBusConnection::sessionBus());
}

void Workspace::reveal(const std::vector<std::filesystem::path>& paths, const QDBusConnection& bus) {
    if (paths.empty()) return;
    QStringList urls;
    std::filesystem::path folder;
    for (const std::filesystem::path& path : paths) {
        // A trailing slash would make parent_path() return the folder itself: "/a/b/" would give
        // "/a/b", not "/a". The size test keeps the root as "/".
        std::string text = path.native();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        const std::filesystem::path item(text);
        // Set by the first item alone: for "/a/b" and "/c/d" the fallback opens "/a". An item
        // without a parent part serves as its own folder.
        if (folder.empty()) folder = item.has_parent_path() ? item.parent_path() : item;
        urls << QString::fromLatin1(fileUrl(item).toEncoded());
    }
    if (!bus.isConnected()) {
        open(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << urls << QString();
    // Asked without waiting, so a file manager that is slow to start never holds up the window; a
    // request still unanswered when the program ends goes with the application.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), QCoreApplication::instance());
    // The reply comes after this function has returned, so the folder is captured by value. An
    // error, including no answer within 10000 ms, opens it. The watcher is released with
    // deleteLater() because its own signal is still being delivered.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* done) {
        if (done->isError()) open(folder);
        done->deleteLater();
    });
}

QIcon Workspace::folderIcon() { return iconProvider().icon(QAbstractFileIconProvider::Folder); }

QIcon Workspace::genericFileIcon() { return iconProvider().icon(QAbstractFileIconProvider::File); }

QIcon Workspace::symbolicLinkIcon() {
    QIcon icon = themeIcon("inode-symlink");
    return icon.isNull() ? genericFileIcon() : icon;
}

}  // namespace skerro
