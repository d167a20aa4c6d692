/*
 * Draws a row's background and selection itself, then lets the standard delegate draw the content
 * on top. The base paint calls initStyleOption, which strips the states and brushes that would
 * make the style paint over those colours. Both steps read the selected state from the option the
 * view passes in.
 */
#include "settings/ui/ToolThemeRow.h"

#include <QPainter>
#include <QPainterPath>

#include "settings/ui/ThemePalette.h"

namespace skerro {

ToolThemeRow::ToolThemeRow(QObject* parent) : QStyledItemDelegate(parent) {}

void ToolThemeRow::drawBackground(QPainter& painter, const QRect& bounds, bool striped, bool isSidebar) {
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    // The sidebar colour wins over striping.
    painter.fillRect(bounds, isSidebar ? chrome.sidebar : striped ? chrome.raised : chrome.background);
}

void ToolThemeRow::drawSelection(QPainter& painter, const QRect& bounds, bool isSidebar) {
    const ThemePalette& palette = ThemePalette::shared();
    const QColor selection = palette.chrome().selection;
    if (!isSidebar) {
        painter.fillRect(bounds, selection);
        return;
    }
    const double radius = ThemePalette::cornerRadius(palette.chromeStyle());
    QPainterPath path;
    // A 200 x 24 rectangle gives a 196 x 20 selection.
    path.addRoundedRect(QRectF(bounds).adjusted(2, 2, -2, -2), radius, radius);
    // The view goes on using this painter for other cells, so the changed render hint must not
    // leak out.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, radius > 0);
    painter.fillPath(path, selection);
    painter.restore();
}

bool ToolThemeRow::selectionIsDark() { return contrastingSelectionTextColor() == QColor(Qt::white); }

void ToolThemeRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Calling an empty std::function throws, hence the test first.
    drawBackground(*painter, option.rect, striped && striped(index), isSidebar);
    if (selected) drawSelection(*painter, option.rect, isSidebar);
    QStyledItemDelegate::paint(painter, option, index);
}

void ToolThemeRow::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // Read before the flag is cleared below.
    const bool selected = option->state.testFlag(QStyle::State_Selected);
    QStyledItemDelegate::initStyleOption(option, index);
    // The row is painted above; the style draws only the cell's content.
    option->state.setFlag(QStyle::State_Selected, false);
    option->state.setFlag(QStyle::State_MouseOver, false);
    option->features.setFlag(QStyleOptionViewItem::Alternate, false);
    // Drops any background the model supplied through its BackgroundRole.
    option->backgroundBrush = Qt::NoBrush;
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    if (selected) {
        // With the selected flag gone the style writes in the Text role, not HighlightedText, so
        // the contrasting colour goes there. It also replaces a model's own foreground, which
        // unselected cells keep.
        option->palette.setColor(QPalette::Text, contrastingSelectionTextColor());
    } else if (!index.data(Qt::ForegroundRole).isValid()) {
        option->palette.setColor(QPalette::Text, chrome.text);
    }
}

}  // namespace skerro
