/*
 * Turns a vertical drag into steps for onDrag and paints the handle. A press stores the pointer's
 * y; each move with the left button held reports the distance from the stored y and stores the new
 * one, so the steps add up.
 */
#include "basket/ui/SkerroBasketGrip.h"

#include <QMouseEvent>
#include <QPainter>

#include "settings/ui/ThemePalette.h"

namespace skerro {

SkerroBasketGrip::SkerroBasketGrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SkerroBasketGrip"));
    setCursor(Qt::SizeVerCursor);
}

void SkerroBasketGrip::mousePressEvent(QMouseEvent* event) {
    // Global coordinates, since the grip itself may move while it is dragged.
    previousY_ = event->globalPosition().y();
    event->accept();
}

void SkerroBasketGrip::mouseDoubleClickEvent(QMouseEvent* event) {
    if (onReset) onReset();
    event->accept();
}

void SkerroBasketGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const double y = event->globalPosition().y();
    // From y 300 to 290 this is +10.
    const double upwards = previousY_ - y;
    previousY_ = y;
    if (onDrag) onDrag(upwards);
    event->accept();
}

void SkerroBasketGrip::paintEvent(QPaintEvent*) {
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    QPainter painter(this);
    painter.fillRect(QRectF(10, 3, std::max(width() - 20, 0), 1), chrome.border);
    QColor handle = chrome.secondary;
    handle.setAlphaF(0.5f);
    painter.fillRect(QRectF(width() / 2.0 - 18, 2, 36, 3), handle);
}

}  // namespace skerro
