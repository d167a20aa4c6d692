/*
 * Holds two panes side by side, paints the divider between them and turns mouse drags into pane
 * moves. The DividerHandle child receives the mouse and calls beginTracking, dragTo and
 * endTracking on the split view, which moves the panes and reports through its callbacks. The left
 * pane's right edge is the one record of where the divider is: painting and the hit band both
 * derive from it. Code that changes the pane frames must therefore call placeHandle and update
 * afterwards.
 */
#include "shell/ui/SkerroPanelSplitView.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "settings/ui/ThemePalette.h"
#include "shell/MainWindowGeometry.h"

namespace skerro {

// The divider band: a transparent child above the panels, so clicks in the band never reach a panel
// row, while the split view's own painting of the divider shows through.
class SkerroPanelSplitView::DividerHandle : public QWidget {
public:
    explicit DividerHandle(SkerroPanelSplitView* split) : QWidget(split), split_(split) {
        setCursor(Qt::SplitHCursor);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        split_->beginTracking();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
        // A second click ends the drag the first one began, and resets instead.
        if (split_->isTrackingDivider_) {
            // Cleared here instead of through endTracking, so onDividerDragEnded does not fire for
            // a drag that turns into a reset. The release that follows finds no drag and goes to
            // the base class.
            split_->isTrackingDivider_ = false;
            releaseKeyboard();
        }
        if (split_->onDividerDoubleClick) split_->onDividerDoubleClick();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!split_->isTrackingDivider_) return QWidget::mouseMoveEvent(event);
        // The handle moves along with the divider, so its own x is no steady measure. Mapped to
        // the split view, a handle at 490 with the mouse at 12 inside it gives 502.
        split_->dragTo(mapTo(split_, event->position()).x());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!split_->isTrackingDivider_) return QWidget::mouseReleaseEvent(event);
        split_->endTracking();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Escape ends the drag where the divider is; it does not go back to where it started.
        if (split_->isTrackingDivider_ && event->key() == Qt::Key_Escape) {
            // This reports the end just as a release does; with the flag cleared, further moves
            // with the button still down are ignored.
            split_->endTracking();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    SkerroPanelSplitView* split_;
};

SkerroPanelSplitView::SkerroPanelSplitView(QWidget* parent) : QWidget(parent) {
    handle_ = new DividerHandle(this);
    handle_->hide();
}

double SkerroPanelSplitView::dividerThickness() const { return MainWindowGeometry::dividerThickness; }

void SkerroPanelSplitView::setPanes(QWidget* left, QWidget* right) {
    left_ = left;
    right_ = right;
    for (QWidget* pane : {left, right})
        if (pane) pane->setParent(this);
    // Starts with an even split: 1010 wide with a 10-point divider would give 500 each. The floor
    // of 0 covers a view narrower than its divider.
    setDividerPosition(std::max(availableWidth(), 0.0) / 2);
    // setParent hides a widget, so the panes have to be shown again.
    if (left) left->show();
    if (right) right->show();
    handle_->raise();
}

void SkerroPanelSplitView::setDividerPosition(double position) {
    if (!hasTwoPanes()) return;
    const int left = static_cast<int>(position);
    const int start = static_cast<int>(position + dividerThickness());
    left_->setGeometry(0, 0, left, height());
    // The right pane takes what is left after the divider; the floor of 0 avoids a negative width
    // when the divider reaches the right edge.
    right_->setGeometry(start, 0, std::max(width() - start, 0), height());
    placeHandle();
    update();
}

void SkerroPanelSplitView::setPaneFrames(const QRect& left, const QRect& right) {
    if (!hasTwoPanes()) return;
    left_->setGeometry(left);
    right_->setGeometry(right);
    placeHandle();
    update();
}

QRect SkerroPanelSplitView::dividerHitRect() const {
    if (!left_) return {};
    // The edge is x plus width because QRect::right() is one less than that.
    const LayoutRect band = MainWindowGeometry::dividerHitRect(left_->geometry().x() + left_->geometry().width(),
                                                               dividerThickness(), height());
    return QRect(static_cast<int>(band.x), 0, static_cast<int>(band.width), height());
}

QRectF SkerroPanelSplitView::dividerRect() const {
    if (!left_) return {};
    return QRectF(left_->geometry().x() + left_->geometry().width(), 0, dividerThickness(), height());
}

void SkerroPanelSplitView::placeHandle() {
    const QRect band = dividerHitRect();
    handle_->setGeometry(band);
    handle_->setVisible(!band.isEmpty());
    // Raised again on each placement, so the handle stays above the panes and keeps receiving the
    // mouse.
    handle_->raise();
}

void SkerroPanelSplitView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize moves just the handle, whose height follows the view; the pane frames are left to
    // the owner.
    placeHandle();
}

void SkerroPanelSplitView::beginTracking() {
    isTrackingDivider_ = true;
    // The handle takes no focus, so without the grab Escape would not reach its keyPressEvent
    // during a drag.
    handle_->grabKeyboard();
}

void SkerroPanelSplitView::dragTo(double x) {
    const double available = availableWidth();
    if (!hasTwoPanes() || available <= 1) return;
    const double position = MainWindowGeometry::dragPosition(x, available, dividerThickness());
    setDividerPosition(position);
    // Reports the position that was applied, which may differ from the mouse's x.
    if (onDividerPositionChanged) onDividerPositionChanged(position);
}

void SkerroPanelSplitView::endTracking() {
    // Cleared before the callback, so a handler that asks isTrackingDivider() gets false.
    isTrackingDivider_ = false;
    handle_->releaseKeyboard();
    if (onDividerDragEnded) onDividerDragEnded();
}

void SkerroPanelSplitView::paintEvent(QPaintEvent*) {
    const QRectF divider = dividerRect();
    if (divider.isEmpty()) return;
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    QPainter painter(this);
    painter.fillRect(divider, chrome.border);
    // The grip: two thin rounded bars in the middle of the divider.
    const double grip = std::clamp(0.12 * divider.height(), 18.0, 44.0);
    // The grip is 12% of the divider's height, held between 18 and 44: a height of 300 gives 36,
    // 600 gives 44 and 100 gives 18.
    const double top = divider.center().y() - grip / 2;
    QColor bar = chrome.secondary;
    bar.setAlphaF(0.82f);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bar);
    // The bars are 1.5 wide and cover -2.8 to -1.3 and 1.3 to 2.8 around the centre, so the pair
    // is symmetric.
    for (double x : {divider.center().x() - 2.8, divider.center().x() + 1.3})
        painter.drawRoundedRect(QRectF(x, top, 1.5, grip), 0.7, 0.7);
}

}  // namespace skerro
