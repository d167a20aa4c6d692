/*
 * Finds an icon for a symbol name in two steps: first in the desktop's icon theme, through a table
 * of freedesktop.org names, then among the program's own drawings in its resources. A drawing is
 * served by an icon engine that colours it from the application palette each time it is asked for,
 * and it is flagged as a mask. symbolPixmap() relies on that flag to decide between filling the
 * shape with the caller's tint and leaving a theme image in its own colours. Choosing the fallback
 * theme should come before the first lookup, because the lookups use whichever theme is current.
 */
#include "platform/ui/SystemSymbols.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QString>

#include "platform/ui/ApplicationResources.h"

namespace skerro {

namespace {

struct SymbolIcon {
    std::string_view symbol;
    const char* iconName;  // freedesktop.org icon naming
};

// Searched from the top with the first match winning, so a symbol needs just one row, while
// several symbols may share an icon name. The order by name matters only to readers.
constexpr SymbolIcon symbolIcons[] = {
    {"archivebox", "package-x-generic"},
    {"arrow.clockwise", "view-refresh"},
    {"arrow.down", "go-down"},
    {"arrow.left.arrow.right", "object-flip-horizontal"},
    {"arrow.right", "go-next"},
    {"arrow.right.circle", "go-jump"},
    {"arrow.right.doc.on.clipboard", "edit-cut"},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing"},
    {"arrow.turn.left.up", "go-up"},
    {"arrow.up", "go-up"},
    {"character.cursor.ibeam", "insert-text"},
    {"checkmark.circle", "edit-select-all"},
    {"checkmark.seal", "security-high"},
    {"chevron.down", "pan-down"},
    {"chevron.left", "go-previous"},
    {"chevron.right", "go-next"},
    {"circle", "edit-clear"},
    {"circle.lefthalf.filled", "edit-select-invert"},
    {"clock.arrow.circlepath", "document-open-recent"},
    {"command", "system-run"},
    {"doc", "text-x-generic"},
    {"doc.badge.plus", "document-new"},
    {"doc.on.doc", "edit-copy"},
    {"doc.on.doc.fill", "edit-copy"},
    {"doc.text.below.ecg", "utilities-system-monitor"},
    {"doc.text.magnifyingglass", "document-print-preview"},
    {"equal.square", "view-split-left-right"},
    {"exclamationmark.triangle", "dialog-warning"},
    {"externaldrive", "drive-harddisk"},
    {"eye", "view-visible"},
    {"eye.square", "view-visible"},
    {"folder", "folder"},
    {"folder.badge.plus", "folder-new"},
    {"gearshape", "preferences-system"},
    {"hourglass", "appointment-soon"},
    {"house", "go-home"},
    {"info.circle", "dialog-information"},
    {"key.fill", "dialog-password"},
    {"line.3.horizontal", "open-menu"},
    {"list.bullet", "view-list-text"},
    {"list.bullet.rectangle", "view-list-details"},
    {"list.bullet.rectangle.portrait", "view-list-details"},
    {"lock.fill", "system-lock-screen"},
    {"magnifyingglass", "edit-find"},
    {"minus", "list-remove"},
    {"minus.circle", "list-remove"},
    {"network", "network-workgroup"},
    {"number.square", "accessories-calculator"},
    {"pause.fill", "media-playback-pause"},
    {"pencil", "document-edit"},
    {"pencil.line", "edit-rename"},
    {"play.fill", "media-playback-start"},
    {"plus", "list-add"},
    {"plus.circle", "list-add"},
    {"plus.square.on.square", "edit-copy"},
    {"power", "application-exit"},
    {"questionmark.circle", "help-contents"},
    {"rectangle.split.2x1", "view-split-left-right"},
    {"server.rack", "network-server"},
    {"shield.lefthalf.filled", "security-medium"},
    {"shippingbox.and.arrow.backward", "archive-extract"},
    {"sidebar.left", "view-left-pane"},
    {"sidebar.right", "view-right-pane"},
    {"square.and.arrow.down", "document-save"},
    {"square.and.arrow.up", "emblem-shared"},
    {"square.and.pencil", "accessories-text-editor"},
    {"star", "starred"},
    {"stop.fill", "media-playback-stop"},
    {"sum", "accessories-calculator"},
    {"terminal", "utilities-terminal"},
    {"trash", "user-trash"},
    {"trash.slash", "edit-delete"},
    {"xmark", "window-close"},
    {"xmark.icloud", "network-offline"},
    {"xmark.square", "window-close"},
};

// A symbol in the table is translated ("trash" to "user-trash"); another name is tried in the
// theme unchanged, so "edit-copy" stays "edit-copy".
QIcon themeImage(std::string_view symbolName) {
    QString iconName = QString::fromUtf8(symbolName.data(), static_cast<qsizetype>(symbolName.size()));
    for (const SymbolIcon& entry : symbolIcons) {
        if (entry.symbol == symbolName) {
            iconName = QString::fromLatin1(entry.iconName);
            break;
        }
    }
    // A name the theme lacks has to give a null icon here, as that is what sends
    // systemSymbolImage() on to the drawn one.
    if (iconName.isEmpty() || !QIcon::hasThemeIcon(iconName)) return {};
    return QIcon::fromTheme(iconName);
}

// Draws one of our own symbol icons in the colour the application palette gives text on buttons (on a
// selection: the selected text colour; disabled: the disabled text colour), so a menu or button that
// shows it as it is still reads on a dark palette. Callers that tint it themselves fill its shape.
class DrawnSymbolEngine : public QIconEngine {
public:
    explicit DrawnSymbolEngine(QString name) : name_(std::move(name)) {}

    // Uses only the shape of the stored PNG and takes the colour from the palette. A missing PNG
    // gives a null pixmap, which is not cached, so the next request looks for it again.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        if (size.isEmpty()) return {};
        // Read at each call and not kept in the engine, so icons handed out earlier follow a
        // change of palette when they are next drawn.
        const QPalette palette = QApplication::palette();
        const QColor color = mode == QIcon::Disabled   ? palette.color(QPalette::Disabled, QPalette::ButtonText)
                             : mode == QIcon::Selected ? palette.color(QPalette::Active, QPalette::HighlightedText)
                                                       : palette.color(QPalette::Active, QPalette::ButtonText);
        // The colour is part of the key; without it a pixmap drawn for an old palette or another
        // mode would come back. "trash" at 24 by 24 in opaque black has the key
        // "skerro-symbol:trash:24x24:ff000000".
        const QString cacheKey = QStringLiteral("skerro-symbol:%1:%2x%3:%4")
                                     .arg(name_)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(color.rgba(), 8, 16);
        QPixmap pixmap;
        if (QPixmapCache::find(cacheKey, &pixmap)) return pixmap;
        // The drawing stays square and centred in a box that is not: in 40 by 20 the side is 20
        // and the image starts at x 10, y 0.
        const int side = std::min(size.width(), size.height());
        // Up to 24 pixels the small drawing is used, above that the large one: a side of 32 is
        // scaled down from 48, a side of 64 up from it.
        const QString source = QStringLiteral(":/symbols/%1/%2.png").arg(side > 24 ? 48 : 24).arg(name_);
        QImage image(source);
        if (image.isNull()) return {};
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.width() != side) image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.drawImage((size.width() - side) / 2, (size.height() - side) / 2, image);
        // SourceIn keeps the alpha already on the canvas and replaces the colour, so soft edges
        // stay soft and the empty surroundings stay transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(canvas.rect(), color);
        painter.end();
        pixmap = QPixmap::fromImage(canvas);
        QPixmapCache::insert(cacheKey, pixmap);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The rectangle is in logical units: 16 by 16 on a screen of ratio 2 asks for 32 pixels,
        // which come from the 48 pixel drawing instead of a blurred 24 pixel one.
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(24, 24), QSize(48, 48)}; }
    QString key() const override { return QStringLiteral("skerro-symbol"); }
    // The name is the whole state of the engine, so a copy needs nothing else.
    QIconEngine* clone() const override { return new DrawnSymbolEngine(name_); }

private:
    QString name_;
};

}  // namespace

QIcon drawnSymbolImage(std::string_view symbolName) {
    if (symbolName.empty()) return {};
    // Never freed, so no icon is destroyed after the application object has gone at exit. The map
    // has no lock; calls belong on the GUI thread.
    static auto* cache = new std::unordered_map<std::string, QIcon>();
    std::string name(symbolName);
    if (auto found = cache->find(name); found != cache->end()) return found->second;

    ensureApplicationResources();
    const QString file = QString::fromStdString(name) + QStringLiteral(".png");
    const QString small = QStringLiteral(":/symbols/24/") + file;
    // Only the 24 pixel file is checked here, yet the engine loads larger sides from the 48
    // folder, so a new symbol needs both files. A name that fails is not remembered.
    if (!QFile::exists(small)) return {};
    QIcon icon(new DrawnSymbolEngine(QString::fromStdString(name)));
    icon.setIsMask(true);
    cache->emplace(std::move(name), icon);
    return icon;
}

QIcon systemSymbolImage(std::string_view symbolName) {
    QIcon image = themeImage(symbolName);
    return image.isNull() ? drawnSymbolImage(symbolName) : image;
}

QPixmap symbolPixmap(const QIcon& icon, QSize size, qreal devicePixelRatio, const QColor& tint, QIcon::Mode mode) {
    if (icon.isNull() || size.isEmpty()) return {};
    // In device pixels: 16 by 16 at ratio 2 must come out as 32 by 32.
    const QSize pixels = size * devicePixelRatio;
    // A mask is fetched in normal mode because the tint replaces its colour anyway; a theme image
    // shows the mode itself, such as greyed out when disabled.
    QPixmap pixmap = icon.pixmap(size, devicePixelRatio, icon.isMask() ? QIcon::Normal : mode);
    // A theme without the image at that size gives a smaller one.
    if (pixmap.size() != pixels) pixmap = pixmap.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (icon.isMask()) {
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void useDefaultIconThemeWhenTheDesktopNamesNone() {
    const QString current = QIcon::themeName();
    // "hicolor" is the base theme that others fall back on and seldom holds the common icons, so
    // it counts as having no theme.
    if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
    static const QString fallback = QStringLiteral("Adwaita");
    for (const QString& folder : QIcon::themeSearchPaths()) {
        // The index file is what makes a folder an icon theme. If no search path has it, the theme
        // name is left alone and the drawn icons take over.
        if (QFile::exists(QDir(folder).filePath(fallback + QStringLiteral("/index.theme")))) {
            QIcon::setThemeName(fallback);
            return;
        }
    }
}

}  // namespace skerro
