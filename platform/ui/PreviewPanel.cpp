/*
 * Pages a single floating window through a list that belongs to somebody else: the controller
 * supplies the count and the paths, while the panel keeps only an index and the last count it
 * read. Opening, reloading and the arrow keys all end in showCurrent(), which asks for the current
 * file and hands it to the preview view. A controller has to be set before present(), since
 * without one the count is zero and the view stays empty. Closing lets the controller go, so the
 * next showing needs it set again.
 */
#include "platform/ui/PreviewPanel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "platform/TextHelpers.h"
#include "platform/ui/Preview.h"

namespace skerro {

namespace {

PreviewPanel* sharedPanel = nullptr;

}  // namespace

PreviewPanel& PreviewPanel::shared() {
    if (!sharedPanel) sharedPanel = new PreviewPanel();
    return *sharedPanel;
}

bool PreviewPanel::exists() { return sharedPanel != nullptr; }

PreviewPanel::PreviewPanel() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(objectNameForTests);
    // Closing only hides the window; deleting it would leave sharedPanel pointing at freed memory.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    view_ = new PreviewView(this);
    // Like the system's panel, sound and video play as soon as they are shown.
    view_->setStartsPlayback(true);
    layout->addWidget(view_);
    resize(640, 520);
}

void PreviewPanel::setController(PreviewPanelController* controller) {
    if (controller_ == controller) return;
    PreviewPanelController* previous = controller_;
    controller_ = controller;
    // The field already holds the new controller when the old one is told, so a call back into the
    // panel from there sees the new state.
    if (previous && isVisible()) previous->previewPanelDidClose();
    if (!controller_) {
        count_ = 0;
        index_ = 0;
        view_->clear();
    }
}

void PreviewPanel::reloadData() {
    count_ = controller_ ? std::max(0, controller_->numberOfPreviewItems()) : 0;
    // If a list shrinks to 3 items, index 5 becomes 2. Zero is handled apart because clamp needs
    // an upper bound that is not below the lower one.
    index_ = count_ == 0 ? 0 : std::clamp(index_, 0, count_ - 1);
    showCurrent();
}

void PreviewPanel::present(int index) {
    index_ = index;
    reloadData();
    show();
    raise();
    activateWindow();
}

void PreviewPanel::closePanel() { close(); }

void PreviewPanel::moveBy(int step) {
    if (count_ == 0) return;
    // At either end the clamp gives back the same index, so nothing is redrawn and the controller
    // hears of no move.
    const int next = std::clamp(index_ + step, 0, count_ - 1);
    if (next == index_) return;
    index_ = next;
    showCurrent();
    if (controller_) controller_->previewPanelDidMove(index_);
}

void PreviewPanel::showCurrent() {
    if (!controller_ || count_ == 0) {
        view_->clear();
        setWindowTitle(QString());
        return;
    }
    const std::filesystem::path file = controller_->previewItem(index_);
    if (view_->file() != file) view_->showFile(file);
    const QString name = QString::fromStdString(sanitizedUTF8(file.filename().native()));
    setWindowTitle(count_ > 1 ? QStringLiteral("%1 (%2/%3)").arg(name).arg(index_ + 1).arg(count_) : name);
}

void PreviewPanel::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    switch (event->key()) {
        case Qt::Key_Escape: close(); return;
        case Qt::Key_Space:
            if (plain) {
                close();
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            if (plain) {
                moveBy(-1);
                return;
            }
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            if (plain) {
                moveBy(1);
                return;
            }
            break;
        default: break;
    }
    QWidget::keyPressEvent(event);
}

void PreviewPanel::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Taken out of the field before the call below, so a controller set during
    // previewPanelDidClose() is not wiped here.
    PreviewPanelController* controller = controller_;
    controller_ = nullptr;
    view_->clear();
    count_ = 0;
    if (controller) controller->previewPanelDidClose();
}

}  // namespace skerro
