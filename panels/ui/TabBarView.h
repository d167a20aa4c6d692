#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "panels/DropNavigationPolicy.h"

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace skerro {

// One tab chip of a panel's tab bar: the title ("*" before it for a locked tab), a close button while
// the panel has more than one tab, and the look of the chrome style.
class TabItemView : public QWidget {
    Q_OBJECT

public:
    TabItemView(const std::string& title, bool locked, bool selected, bool closable, QWidget* parent = nullptr);

    std::function<void()> onClick;
    std::function<void()> onClose;
    std::function<QMenu*()> menuProvider;

    bool selected() const { return selected_; }
    bool navigationHovered() const { return navigationHovered_; }
    void setNavigationHovered(bool hovered);

    // The chip's face as its style draws it.
    struct Appearance {
        double cornerRadius = 0;
        QColor background;
        double borderWidth = 0;
        QColor borderColor;
    };
    Appearance appearance() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Tests reach the widgets through tests/panels/ui/TabItemViewTestAccess.h.
    friend struct TabItemViewTestAccess;
    bool selected_;
    bool navigationHovered_ = false;
    QLabel* label_ = nullptr;
    QToolButton* closeButton_ = nullptr;
};

// The row of tab chips above a panel's path line, followed by a plus button. It only reports gestures;
// the panel decides what they do and gives it the tabs again whenever they change. One folder or
// file dragged onto a chip opens in that tab, onto the plus button in a new tab.
class TabBarView : public QWidget {
    Q_OBJECT

public:
    explicit TabBarView(QWidget* parent = nullptr);

    std::function<void(int index)> onSelect;
    std::function<void(int index)> onClose;
    std::function<void()> onNew;
    std::function<QMenu*(int index)> menuProvider;
    // A navigable drop; the index is none for the plus button. The result is the drop's result.
    std::function<bool(const DropNavigationPolicy::Destination&, std::optional<int> index)> onNavigationDrop;

    // Rebuilds the chips from (title, locked) pairs in tab order.
    void setTabs(const std::vector<std::pair<std::string, bool>>& tabs, int selectedIndex);

    const std::vector<TabItemView*>& chips() const { return chips_; }
    double addButtonOpacity() const;

    // Where a drag is over the bar: a chip's index, or none for the plus button.
    struct DropSlot {
        std::optional<int> tab;
        friend bool operator==(const DropSlot&, const DropSlot&) = default;
    };
    std::optional<DropSlot> dropSlot(const QPoint& position) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Tests reach the widgets through tests/panels/ui/TabBarViewTestAccess.h.
    friend struct TabBarViewTestAccess;
    void clearDropHover();
    void showDropHover(const std::optional<DropSlot>& slot);

    QHBoxLayout* stack_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QGraphicsOpacityEffect* addButtonOpacity_ = nullptr;
    std::vector<TabItemView*> chips_;
};

}  // namespace skerro
