/*
 * Paints a small sample of a file list in the current theme and font: a heading, a path bar,
 * sample rows and a caption. Nothing is cached; each paint reads the settings and the palette
 * again, so a repaint is enough to show a change. Fonts are measured by the same helpers for row
 * positions and for painting.
 */
#include "preferences/ui/ThemePreview.h"

#include <QFontMetrics>
#include <QPainter>

#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "preferences/ThemePreviewModel.h"
#include "settings/AppSettings.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

ThemePreview::ThemePreview(AppSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    setFixedWidth(260);
    setMinimumHeight(240);
}

QFont ThemePreview::previewFont() const {
    // As the file lists scale it: the size on the desktop's scale, the family when it is installed.
    QFont font = systemFont(std::max(1.0, settings_.fontSize()));
    if (!settings_.fontName().empty()) font.setFamily(qt(settings_.fontName()));
    return font;
}

int ThemePreview::headingHeight() const { return QFontMetrics(systemFont(13, QFont::Bold)).height(); }

// Measured in the heavier weight that the bar's text is drawn in, with 2 pixels added.
int ThemePreview::pathBarHeight() const {
    QFont semibold = previewFont();
    semibold.setWeight(QFont::DemiBold);
    return QFontMetrics(semibold).height() + 2;
}

int ThemePreview::rowHeight() const { return QFontMetrics(previewFont()).height() + 2; }

// Repeats the vertical steps of paintEvent, so the two must change together. With a heading of 16,
// a bar of 17 and rows of 16, row 2 starts at 16 + 6 + 17 + 32 = 71.
QRect ThemePreview::rowRect(int index) const {
    return QRect(0, headingHeight() + 6 + pathBarHeight() + index * rowHeight(), width(), rowHeight());
}

void ThemePreview::paintEvent(QPaintEvent*) {
    const ColorTheme& theme = settings_.theme();
    const QColor label = platformColor(PlatformColor::label);
    auto colour = [&](const std::string& text) { return resolveThemeColor(text, label); };

    QPainter painter(this);
    int y = 0;
    painter.setFont(systemFont(13, QFont::Bold));
    painter.setPen(ThemePalette::shared().chrome().text);
    painter.drawText(QRect(0, y, width(), headingHeight()), Qt::AlignLeft | Qt::AlignVCenter, qt(localized("Preview")));
    y += headingHeight() + 6;

    const QFont font = previewFont();
    QFont semibold = font;
    semibold.setWeight(QFont::DemiBold);
    const int barHeight = pathBarHeight();
    painter.fillRect(QRect(0, y, width(), barHeight), colour(theme.headerActiveBackground));
    painter.setFont(semibold);
    painter.setPen(colour(theme.headerActiveText));
    painter.drawText(QRect(4, y, width() - 8, barHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     qt(ThemePreviewModel::pathBarText));
    y += barHeight;

    painter.setFont(font);
    for (const auto& row : ThemePreviewModel::sampleRows()) {
        const ThemePreviewModel::RowStyle style = ThemePreviewModel::rowStyle(theme, row);
        const QRect area = rowRect(row.index);
        painter.fillRect(area, colour(style.backgroundColor));
        painter.setPen(colour(style.textColor));
        const QRect inner = area.adjusted(4, 1, -4, -1);
        const int sizeWidth = 74;
        const int extensionWidth = 34;
        const int spacing = 6;
        // Columns are laid out from the right, and the name gets what remains. QRect's right() is
        // the last pixel inside, hence the + 1. At a width of 260 the inner area runs from 4 to
        // 255: the size starts at 182, the extension at 142, and the name is 132 wide.
        QRect sizeRect(inner.right() - sizeWidth + 1, inner.top(), sizeWidth, inner.height());
        QRect extensionRect(sizeRect.left() - spacing - extensionWidth, inner.top(), extensionWidth, inner.height());
        QRect nameRect(inner.left(), inner.top(), extensionRect.left() - spacing - inner.left(), inner.height());
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, qt(row.shownName()));
        painter.drawText(extensionRect, Qt::AlignLeft | Qt::AlignVCenter, qt(row.extension));
        painter.drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, qt(row.sizeText));
        if (style.framed) {
            painter.setPen(QPen(colour(theme.cursorBackground), 1));
            painter.setBrush(Qt::NoBrush);
            // A one-pixel outline falls one pixel beyond the rectangle at the right and bottom, so
            // the rectangle is shrunk to keep the frame inside its row.
            painter.drawRect(area.adjusted(0, 0, -1, -1));
        }
        // Moves to the first line below this row, so the caption follows the last row drawn.
        y = area.bottom() + 1;
    }

    y += 8;
    QFont caption = systemFont(10);
    painter.setFont(caption);
    painter.setPen(ThemePalette::shared().chrome().secondary);
    painter.drawText(QRect(0, y, width(), height() - y), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     qt(localized("Marked files appear in the marked color, the cursor bar shows the current file.")));
}

}  // namespace skerro
