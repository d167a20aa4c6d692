/*
 * Supplies a folder icon for the chrome styles that have one. Retro art is tried first in the two
 * retro styles; if there is none, or the style is one of the other two, the folder is painted from
 * a small colour table and kept per style. A style without colours gets a null icon.
 */
#include "panels/ui/ThemedFolderIcon.h"

#include <map>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "settings/ui/RetroIcons.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

struct FolderColors {
    const char* body;
    const char* tab;
    const char* outline;
};

std::optional<FolderColors> folderColors(int style) {
    switch (style) {
        case ThemePalette::retro95Style: return FolderColors{"#F5D766", "#D6A82B", "#796116"};
        case ThemePalette::beaStyle: return FolderColors{"#DDC28B", "#B39360", "#726145"};
        case ThemePalette::linuxDesktopStyle: return FolderColors{"#6EC0EB", "#2996CE", "#256688"};
        case ThemePalette::retro31Style: return FolderColors{"#E7CD82", "#B49A55", "#594C2B"};
        default: return std::nullopt;
    }
}

// Paints back to front on a transparent 64-pixel square, so the order of the shapes matters.
QIcon drawnFolder(const FolderColors& colors) {
    const QColor label = platformColor(PlatformColor::label);
    const QColor body = resolveThemeColor(colors.body, label);
    const QColor tab = resolveThemeColor(colors.tab, label);
    const QColor outline = resolveThemeColor(colors.outline, label);
    constexpr int size = 64;
    QPixmap image(size, size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Laid out with the origin at the bottom left; flipped once here.
    auto box = [](double x, double y, double width, double height) {
        // Turns a bottom-up y into Qt's top-down one: the body, at y 7 and 38 high, gets its top
        // at 64 - 7 - 38 = 19.
        return QRectF(x, size - y - height, width, height);
    };
    auto shape = [&](const QRectF& rect, const QColor& fill) {
        QPainterPath path;
        path.addRoundedRect(rect, 2, 2);
        painter.fillPath(path, fill);
        painter.strokePath(path, QPen(outline, 1.5));
    };
    // The tab covers rows 12 to 28 and the body starts at 19, so the body, painted second, hides
    // the tab's lower part.
    shape(box(5, 36, 30, 16), tab);
    shape(box(4, 7, 56, 38), body);
    QColor highlight(Qt::white);
    highlight.setAlphaF(0.55f);
    painter.setPen(QPen(highlight, 1.2));
    painter.drawLine(QPointF(7, size - 40), QPointF(57, size - 40));
    // Painting has to be finished before the pixmap is handed to the icon.
    painter.end();
    return QIcon(image);
}

}  // namespace

QIcon themedFolderIcon(int chromeStyle) {
    if (chromeStyle == ThemePalette::retro95Style || chromeStyle == ThemePalette::retro31Style) {
        QIcon art = retroIcon("folder", chromeStyle);
        if (!art.isNull()) return art;
    }
    const std::optional<FolderColors> colors = folderColors(chromeStyle);
    if (!colors) return {};
    // Entries are never dropped, so a style keeps the colours resolved when it was first drawn.
    // The map has no lock, which is why calls must stay on one thread.
    static std::map<int, QIcon> cache;
    auto found = cache.find(chromeStyle);
    if (found == cache.end()) found = cache.emplace(chromeStyle, drawnFolder(*colors)).first;
    return found->second;
}

}  // namespace skerro
