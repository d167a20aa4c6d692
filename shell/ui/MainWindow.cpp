/*
 * Forwards window events to callbacks that may each be unset, and keeps a label stretched over the
 * window as a note. Closing asks shouldClose first, and a refusal ends there, before onWillClose;
 * without that callback the window closes.
 */
#include "shell/ui/MainWindow.h"

#include <QCloseEvent>
#include <QLabel>

#include "settings/ui/ThemePalette.h"

namespace skerro {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    if (onWillClose) onWillClose();
    event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && onKeyStatusChanged) onKeyStatusChanged(isActiveWindow());
}

void MainWindow::showNote(const QString& text) {
    // The label is made on first use and then reused; its colours are read from the theme again at
    // each call.
    if (!note_) {
        note_ = new QLabel(this);
        note_->setAlignment(Qt::AlignCenter);
        note_->setWordWrap(true);
        note_->setAttribute(Qt::WA_NoMousePropagation);
    }
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    QColor shade = chrome.background;
    shade.setAlphaF(0.85f);
    // HexArgb keeps the alpha that plain name() would drop: white at 0.85 becomes #d9ffffff.
    note_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-size: 15pt; }")
                             .arg(shade.name(QColor::HexArgb), chrome.text.name()));
    note_->setText(text);
    note_->setGeometry(rect());
    note_->show();
    note_->raise();
}

void MainWindow::hideNote() {
    if (note_) note_->hide();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (note_) note_->setGeometry(rect());
}

}  // namespace skerro
