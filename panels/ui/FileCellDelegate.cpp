/*
 * Paints a table cell by asking the model directly for its item, icon, texts, font and colour
 * instead of going through data() roles. The icon is placed first and the text gets the width that
 * is left. A row without an item paints nothing.
 */
#include "panels/ui/FileCellDelegate.h"

#include <QPainter>

#include "panels/ui/FileTableModel.h"

namespace skerro {

FileCellDelegate::FileCellDelegate(FileTableModel& model, QObject* parent)
    : QAbstractItemDelegate(parent), model_(model) {}

QRect FileCellDelegate::iconRect(const QRect& cell) {
    // A cell at x 0, y 40 and 20 high gives a side of 18 at (2, 41). The lower bound keeps very
    // low rows from getting a negative size.
    const int side = std::max(0, cell.height() - 2);
    return {cell.x() + 2, cell.y() + (cell.height() - side) / 2, side, side};
}

void FileCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FileItem* item = model_.item(index.row());
    if (item == nullptr) return;
    const PanelColumn& column = FileTableModel::column(index.column());
    QRect textRect = option.rect.adjusted(2, 0, -2, 0);
    if (column.showsIcon) {
        const QRect iconArea = iconRect(option.rect);
        model_.icon(*item, index.row()).paint(painter, iconArea);
        // QRect::right() is the last pixel inside, hence the 1; the 5 is the gap. An icon covering
        // 2 to 19 puts the text at 25.
        textRect.setLeft(iconArea.right() + 1 + 5);
    }
    const PanelColumns::RowTexts texts = model_.rowTexts(*item);
    const std::string& utf8 = texts[static_cast<std::size_t>(index.column())];
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // A column narrower than its icon leaves no width for text, so the icon stands alone.
    if (text.isEmpty() || textRect.width() <= 0) return;
    const QFont font = model_.cellFont(column.identifier);
    painter->setFont(font);
    painter->setPen(model_.textColor(*item, index.row()));
    const QFontMetrics metrics(font);
    const QString shown = metrics.horizontalAdvance(text) <= textRect.width()
                              ? text
                              : metrics.elidedText(text, Qt::ElideMiddle, textRect.width());
    painter->drawText(textRect, (column.alignsRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, shown);
}

QSize FileCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return option.rect.size();
}

}  // namespace skerro
