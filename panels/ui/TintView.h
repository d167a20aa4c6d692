#pragma once

#include <functional>

#include <QColor>
#include <QWidget>

#include "panels/DropNavigationPolicy.h"

namespace skerro {

// The tinted, rounded box behind a panel's path line (the panel sets the active or inactive header
// colour). A single folder or file dropped on it opens its location; while a navigable drag is over it
// (or over the path field inside it) it shows a green outline.
class TintView : public QWidget {
    Q_OBJECT

public:
    explicit TintView(QWidget* parent = nullptr);

    std::function<bool(const DropNavigationPolicy::Destination&)> onNavigationDrop;

    bool navigationHovered() const { return navigationHovered_; }
    void setNavigationHovered(bool hovered);  // repaints when it changes
    const QColor& fillColor() const { return fillColor_; }
    void setFillColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void offer(QDragMoveEvent* event);

    bool navigationHovered_ = false;
    QColor fillColor_ = Qt::transparent;
};

}  // namespace skerro
