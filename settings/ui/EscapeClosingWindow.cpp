/*
 * Escape becomes a call to close(), so it meets the same closeEvent as the close button: there the
 * delegate may refuse, and an accepted close is announced to it before the window hides.
 */
#include "settings/ui/EscapeClosingWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace skerro {

EscapeClosingWindow::EscapeClosingWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

void EscapeClosingWindow::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is left out of the mask, so it does not stop Escape from closing.
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier;
    if (event->key() == Qt::Key_Escape && (event->modifiers() & chord) == 0) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EscapeClosingWindow::closeEvent(QCloseEvent* event) {
    if (delegate_ != nullptr && !delegate_->windowShouldClose(*this)) {
        event->ignore();
        return;
    }
    event->accept();
    if (delegate_ != nullptr) delegate_->windowWillClose(*this);
}

}  // namespace skerro
