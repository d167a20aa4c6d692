#include "panels/ui/NavigationDropTextField.h"

#include <QDragEnterEvent>

#include "panels/ui/NavigationDrop.h"

namespace skerro {

NavigationDropTextField::NavigationDropTextField(QWidget* parent) : QLineEdit(parent) { setAcceptDrops(true); }

void NavigationDropTextField::hover(bool hovered) {
    if (onNavigationHover) onNavigationHover(hovered);
}

void NavigationDropTextField::offer(QDragMoveEvent* event) { hover(NavigationDrop::offer(*event, true)); }

// The field's own text drops are replaced: a drag onto the path line navigates or does nothing.
void NavigationDropTextField::dragEnterEvent(QDragEnterEvent* event) { offer(event); }

void NavigationDropTextField::dragMoveEvent(QDragMoveEvent* event) { offer(event); }

void NavigationDropTextField::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    hover(false);
}

void NavigationDropTextField::dropEvent(QDropEvent* event) {
    hover(false);
    NavigationDrop::drop(*event, onNavigationDrop);
}

}  // namespace skerro
