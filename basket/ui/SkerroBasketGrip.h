#pragma once

#include <functional>

#include <QWidget>

namespace skerro {

// The thin handle between the sidebar's tree and the basket: dragging it changes the basket's
// height, a double click restores the default. Main thread only.
class SkerroBasketGrip : public QWidget {
    Q_OBJECT

public:
    explicit SkerroBasketGrip(QWidget* parent = nullptr);

    // The pointer's vertical movement, positive upwards (Qt's y grows downwards).
    std::function<void(double upwards)> onDrag;
    std::function<void()> onReset;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double previousY_ = 0;
};

}  // namespace skerro
