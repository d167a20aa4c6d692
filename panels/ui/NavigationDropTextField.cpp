#include "panels/ui/NavigationDropTextField.h"

#include <QDragEnterEvent>

#include "panels/ui/NavigationDrop.h"

namespace skerro {

using Target = DropNavigationPolicy::Target;

NavigationDropTextField::NavigationDropTextField(QWidget* parent) : QLineEdit(parent) { setAcceptDrops(true); }

void NavigationDropTextField::hover(bool hovered) {
    if (onNavigationHover) onNavigationHover(hovered);
}

void NavigationDropTextField::offer(QDragMoveEvent* event) {
    const Qt::DropAction action = NavigationDrop::destination(*event, Target::pathBar)
                                      ? NavigationDrop::action(event->possibleActions())
                                      : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
    } else {
        event->setDropAction(action);
        event->accept();
    }
    hover(action != Qt::IgnoreAction);
}

// The field's own text drops are replaced: a drag onto the path line navigates or does nothing.
void NavigationDropTextField::dragEnterEvent(QDragEnterEvent* event) { offer(event); }

void NavigationDropTextField::dragMoveEvent(QDragMoveEvent* event) { offer(event); }

void NavigationDropTextField::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    hover(false);
}

void NavigationDropTextField::dropEvent(QDropEvent* event) {
    hover(false);
    const Qt::DropAction action = NavigationDrop::action(event->possibleActions());
    const auto destination = NavigationDrop::destination(*event, Target::pathBar);
    if (action == Qt::IgnoreAction || !destination || !onNavigationDrop || !onNavigationDrop(*destination)) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

}  // namespace skerro
