#pragma once

#include <functional>

#include <QLineEdit>

#include "panels/DropNavigationPolicy.h"

namespace skerro {

// The editable path of a panel's folder. A single folder or file dragged onto it opens its location
// (nothing is copied or moved); typing and the Return and Escape keys are the panel's.
class NavigationDropTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit NavigationDropTextField(QWidget* parent = nullptr);

    // A navigable drop; the result is the drop's result.
    std::function<bool(const DropNavigationPolicy::Destination&)> onNavigationDrop;
    // True while a navigable drag is over the field, false when it leaves or drops.
    std::function<void(bool)> onNavigationHover;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void hover(bool hovered);
    void offer(QDragMoveEvent* event);
};

}  // namespace skerro
