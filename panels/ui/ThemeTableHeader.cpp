/*
 * Draws column headers in one of two ways, chosen at each paint from the current chrome style.
 * Five styles get a cell drawn here, with face and edge lines first, then the title, then the sort
 * arrow; the other styles go to QHeaderView. applyTheme stores a font and palette for the Qt path,
 * so it has to run again after a theme change, while the cells drawn here fetch their colours and
 * font as they paint.
 */
#include "panels/ui/ThemeTableHeader.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

ThemeTableHeader::ThemeTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsMovable(true);
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedHeight(28);
    applyTheme();
}

void ThemeTableHeader::applyTheme() {
    setFont(systemFont(11, QFont::DemiBold));
    QPalette colors = palette();
    colors.setColor(QPalette::ButtonText, ThemePalette::shared().chrome().text);
    setPalette(colors);
    // A header view paints on its viewport, so the repaint is asked of the viewport and not of the
    // header itself.
    viewport()->update();
}

void ThemeTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const int style = ThemePalette::shared().chromeStyle();
    const bool own = style == ThemePalette::retro95Style || style == ThemePalette::beaStyle ||
                     style == ThemePalette::linuxDesktopStyle || style == ThemePalette::retro31Style ||
                     style == ThemePalette::ncStyle;
    // This path leaves before save(), which keeps save() and restore() paired.
    if (!own) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    const ThemePalette::Chrome chrome = ThemePalette::chrome(style);
    const QColor label = platformColor(PlatformColor::label);
    painter->save();
    if (style == ThemePalette::linuxDesktopStyle) {
        painter->fillRect(rect, resolveThemeColor("#F3F5F7", label));
        painter->fillRect(QRect(rect.x(), rect.y(), rect.width(), 1), chrome.border);
    } else if (style == ThemePalette::ncStyle) {
        // The list's own blue with a ruled line below and between the columns, as the list reads.
        painter->fillRect(rect, ThemePalette::shared().background);
        // QRect::bottom() and right() name the last row and column inside the rectangle, so a
        // strip one pixel thick starting there stays within the section.
        painter->fillRect(QRect(rect.x(), rect.bottom(), rect.width(), 1), chrome.border);
        painter->fillRect(QRect(rect.right(), rect.y(), 1, rect.height()), chrome.border);
    } else {
        painter->fillRect(rect, chrome.background);
        // The header's coordinates run top-down: the white strips lie along the bottom and the left
        // edge, the grey ones along the top and the right edge.
        const QColor grey = resolveThemeColor("#747474", label);
        painter->fillRect(QRect(rect.x(), rect.bottom(), rect.width(), 1), Qt::white);
        painter->fillRect(QRect(rect.x(), rect.y(), 1, rect.height()), Qt::white);
        // The grey strips come after the white ones and so win the corners they share: top left
        // and bottom right end up grey, and only the bottom left corner stays white.
        painter->fillRect(QRect(rect.x(), rect.y(), rect.width(), 1), grey);
        painter->fillRect(QRect(rect.right(), rect.y(), 1, rect.height()), grey);
    }

    const QString title =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    const QVariant alignment =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole) : QVariant();
    const QRect titleRect = rect.adjusted(6, 2, -6, -2);
    const QFont titleFont = systemFont(11, QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(style == ThemePalette::ncStyle ? chrome.accent : chrome.text);
    const QString shown = QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleRect.width());
    // The model's own alignment for the column wins; without a model or a value for that role, the
    // title is left-aligned and centred vertically.
    painter->drawText(titleRect, alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter),
                      shown);

    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex) {
        const QFont arrowFont = systemFont(8);
        painter->setFont(arrowFont);
        painter->setPen(chrome.secondary);
        const QString arrow =
            sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC");
        // right() + 1 is the edge just past the section, so the 12-pixel box leaves one pixel
        // free. For a section at 0, 0 of 100 by 28, the box starts at x = 99 + 1 - 13 = 87 and y =
        // 13 - 6 = 7.
        const QRect arrowRect(rect.right() + 1 - 13, rect.center().y() - 6, 12, 12);
        painter->drawText(arrowRect, Qt::AlignLeft | Qt::AlignVCenter, arrow);
    }
    painter->restore();
}

void ThemeTableHeader::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = menuProvider ? menuProvider() : nullptr;
    if (menu == nullptr) return;
    // popup() returns at once while the menu is still open, so the provider's menu has to outlive
    // this call; nothing here deletes it.
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace skerro
