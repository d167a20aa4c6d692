#pragma once

#include <QAbstractItemDelegate>

namespace skerro {

class FileTableModel;

// Draws the cells of a panel's file table: in the Name column the icon, a square two pixels smaller
// than the row, then the name; elsewhere the text alone, two pixels in from each side, shortened in
// the middle when it does not fit. No background, selection or focus frame: the table draws the rows
// and the cursor behind the cells.
class FileCellDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    explicit FileCellDelegate(FileTableModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the icon of a Name cell goes.
    static QRect iconRect(const QRect& cell);

private:
    FileTableModel& model_;
};

}  // namespace skerro
