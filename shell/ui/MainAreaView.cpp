/*
 * Places up to three child widgets side by side and draws the separators between them. A resize
 * ends in relayout, which asks MainWindowGeometry for the frames, applies them and requests a
 * repaint; paintEvent then draws the lines from the sidebar's geometry and from previewWidth. The
 * setters only store and adopt a view, so relayout has to follow them.
 */
#include "shell/ui/MainAreaView.h"

#include <QPainter>

#include "platform/Dispatch.h"
#include "settings/ui/ThemePalette.h"
#include "shell/MainWindowGeometry.h"

namespace skerro {

namespace {

QRect toRect(const LayoutRect& rect) {
    return QRect(static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.width),
                 static_cast<int>(rect.height));
}

}  // namespace

MainAreaView::MainAreaView(QWidget* parent) : QWidget(parent) {}

// Moving a visible view to a new parent hides it, so it must be shown again to count as a column.
void MainAreaView::setSidebar(QWidget* view) {
    sidebar_ = view;
    if (view) view->setParent(this);
}

void MainAreaView::setCenter(QWidget* view) {
    center_ = view;
    if (view) view->setParent(this);
}

void MainAreaView::setPreview(QWidget* view) {
    preview_ = view;
    if (view) view->setParent(this);
}

void MainAreaView::relayout() {
    const MainWindowGeometry::MainAreaFrames frames = MainWindowGeometry::layoutMainArea(
        width(), height(), shown(sidebar_), shown(preview_), sidebarWidth, previewWidth);
    if (frames.sidebar) sidebar_->setGeometry(toRect(*frames.sidebar));
    if (frames.preview) preview_->setGeometry(toRect(*frames.preview));
    if (center_) center_->setGeometry(toRect(frames.center));
    update();
    if (width() > 100 && height() > 100 && onFirstLayout) {
        // Outside the layout pass, and only once.
        Dispatch::main().async([first = std::exchange(onFirstLayout, nullptr)] { first(); });
    }
}

void MainAreaView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void MainAreaView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor border = ThemePalette::shared().chrome().border;
    // right() is the last pixel column inside the sidebar: at x 0 and 258 wide it is 257, so the
    // line falls on x 258.
    if (shown(sidebar_)) painter.fillRect(QRectF(sidebar_->geometry().right() + 1, 0, 1, height()), border);
    if (shown(preview_)) painter.fillRect(QRectF(width() - previewWidth - 1, 0, 1, height()), border);
}

}  // namespace skerro
