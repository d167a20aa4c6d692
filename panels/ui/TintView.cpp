/*
 * Paints a rounded, tinted box and turns drags over it into a hover outline and a navigation
 * callback. Enter and move events both pass through offer(), whose answer sets the hover flag;
 * leaving or dropping clears it. The flag and the fill colour are the only state, and changing
 * them schedules the repaint that shows them.
 */
#include "panels/ui/TintView.h"

#include <QDragEnterEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "panels/ui/NavigationDrop.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

// `color` moved towards `towards` by a fraction.
QColor blended(const QColor& color, const QColor& towards, double fraction) {
    // Only the colour channels are mixed; the alpha stays that of `color`. A channel of 0.5 moved
    // towards white by 0.14 becomes 0.5 + 0.5 * 0.14 = 0.57.
    const QColor a = color.toRgb(), b = towards.toRgb();
    auto mix = [fraction](double x, double y) { return x + (y - x) * fraction; };
    return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())),
                            static_cast<float>(mix(a.greenF(), b.greenF())),
                            static_cast<float>(mix(a.blueF(), b.blueF())), static_cast<float>(a.alphaF()));
}

}  // namespace

TintView::TintView(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

void TintView::setNavigationHovered(bool hovered) {
    if (navigationHovered_ == hovered) return;
    navigationHovered_ = hovered;
    update();
}

void TintView::setFillColor(const QColor& color) {
    fillColor_ = color;
    update();
}

void TintView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The half-pixel inset centres the one-pixel edge line on whole pixels, so it stays sharp and
    // inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    outline.addRoundedRect(bounds, 7, 7);

    const int style = ThemePalette::shared().chromeStyle();
    if (style == ThemePalette::glacierLightStyle || style == ThemePalette::glacierDarkStyle ||
        style == ThemePalette::kaleidoStyle) {
        const double lighten = style == ThemePalette::glacierDarkStyle ? 0.14 : 0.52;
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
        gradient.setColorAt(0, blended(fillColor_, Qt::white, lighten));
        gradient.setColorAt(0.5, fillColor_);
        gradient.setColorAt(1, blended(fillColor_, Qt::black, 0.18));
        painter.fillPath(outline, gradient);
        QColor line(Qt::white);
        line.setAlphaF(0.1f);
        // Faint lines every 4 pixels, kept 3 from the top and bottom: a height of 28 gives them at
        // 3, 7, 11, 15, 19 and 23. Below 8 pixels of width they shrink to nothing instead of going
        // negative.
        for (double y = 3; y <= height() - 3; y += 4)
            painter.fillRect(QRectF(4, y, std::max(0, width() - 8), 0.6), line);
        QColor edge(Qt::white);
        edge.setAlphaF(0.38f);
        painter.strokePath(outline, QPen(edge, 1));
    } else {
        painter.fillPath(outline, fillColor_);
    }
    if (navigationHovered_) painter.strokePath(outline, QPen(NavigationDrop::hoverColor(), 3));
}

void TintView::offer(QDragMoveEvent* event) {
    // Without a handler the drag is offered as one that nobody can take.
    setNavigationHovered(NavigationDrop::offer(*event, static_cast<bool>(onNavigationDrop)));
}

void TintView::dragEnterEvent(QDragEnterEvent* event) { offer(event); }

void TintView::dragMoveEvent(QDragMoveEvent* event) { offer(event); }

void TintView::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    setNavigationHovered(false);
}

void TintView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the outline has to be cleared here, and before the
    // handler runs.
    setNavigationHovered(false);
    NavigationDrop::drop(*event, onNavigationDrop);
}

}  // namespace skerro
