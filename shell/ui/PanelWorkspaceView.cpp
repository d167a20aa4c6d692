/*
 * Places the split view with the two panels, the transfer queue and the archive inspector by hand,
 * without a Qt layout. The owner sets the public pointers, flags and ratio and then calls an
 * update method; changing a flag alone does nothing. Both updates end in relayout, as does a
 * resize, and relayout takes all frames from one geometry calculation.
 */
#include "shell/ui/PanelWorkspaceView.h"

#include <QPainter>

#include "settings/ui/ThemePalette.h"
#include "shell/MainWindowGeometry.h"
#include "shell/ui/SkerroPanelSplitView.h"

namespace skerro {

namespace {

// The casts cut off fractions, so 10.9 becomes 10.
QRect toRect(const LayoutRect& rect) {
    return QRect(static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.width),
                 static_cast<int>(rect.height));
}

}  // namespace

PanelWorkspaceView::PanelWorkspaceView(QWidget* parent) : QWidget(parent) {}

void PanelWorkspaceView::updateAccessoryVisibility() {
    if (archiveInspector) archiveInspector->setVisible(showsArchiveInspector);
    updateQueueVisibility();
}

void PanelWorkspaceView::updateQueueVisibility() {
    // The inspector wins over the queue: while it shows, the queue stays hidden even if showsQueue
    // is set, and returns when the inspector closes.
    if (queue) queue->setVisible(showsQueue && !showsArchiveInspector);
    relayout();
}

void PanelWorkspaceView::relayout() {
    const double thickness = panes ? panes->dividerThickness() : MainWindowGeometry::dividerThickness;
    const MainWindowGeometry::WorkspaceFrames frames = MainWindowGeometry::layoutWorkspace(
        width(), height(), showsArchiveInspector, showsQueue, preferredSplitRatio, thickness);
    if (panes) {
        panes->setGeometry(toRect(frames.split));
        // Pane frames are set only when both panes exist; a single one is left to the split view.
        if (panes->hasTwoPanes()) panes->setPaneFrames(toRect(frames.leftPanel), toRect(frames.rightPanel));
    }
    if (queue) queue->setGeometry(toRect(frames.queue));
    if (archiveInspector) archiveInspector->setGeometry(toRect(frames.inspector));
    update();
}

void PanelWorkspaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void PanelWorkspaceView::paintEvent(QPaintEvent*) {
    if (!(showsQueue || showsArchiveInspector) || !panes) return;
    QPainter painter(this);
    // QRect's bottom is the last row inside, so a split view at y 0 and 400 high has bottom 399
    // and the line is drawn at 400, just below it.
    painter.fillRect(QRectF(0, panes->geometry().bottom() + 1, width(), 1), ThemePalette::shared().chrome().border);
}

}  // namespace skerro
