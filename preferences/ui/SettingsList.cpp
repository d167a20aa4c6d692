/*
 * Reports moves and deletions as sets of row numbers through onMove and onDelete and leaves its
 * own rows untouched, so the owner must change the data and the list. Without a handler, drops are
 * refused and keys go to the base class.
 */
#include "preferences/ui/SettingsList.h"

#include <QDropEvent>
#include <QKeyEvent>

namespace skerro {

SettingsList::SettingsList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void SettingsList::allowMoves() {
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
}

std::set<std::size_t> SettingsList::selectedPositions() const {
    std::set<std::size_t> positions;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        positions.insert(static_cast<std::size_t>(index.row()));
    return positions;
}

void SettingsList::dropEvent(QDropEvent* event) {
    if (event->source() != this || !onMove) {
        event->ignore();
        return;
    }
    const std::set<std::size_t> sources = selectedPositions();
    const QModelIndex target = indexAt(event->position().toPoint());
    // The destination is an insertion point counted before anything is removed: among 5 rows, a
    // drop below row 2 gives 3, and one on empty space gives 5.
    std::size_t destination = static_cast<std::size_t>(count());
    if (target.isValid()) {
        destination = static_cast<std::size_t>(target.row());
        if (dropIndicatorPosition() == QAbstractItemView::BelowItem) ++destination;
    }
    // After a MoveAction the view would delete the dragged rows itself.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    onMove(sources, destination);
}

void SettingsList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && onDelete) {
        const std::set<std::size_t> positions = selectedPositions();
        if (!positions.empty()) {
            onDelete(positions);
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace skerro
