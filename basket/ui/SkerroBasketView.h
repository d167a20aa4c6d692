#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "basket/SkerroBasket.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace skerro {

// The Skerro Basket module of the sidebar: a header (icon, "Skerro Basket", the count, add, clear and
// expand or collapse), the collected items one row each (icon, name, folder, remove), "Destination:
// active pane", Copy and Move side by side and a full-width Create ZIP; an empty basket shows a hint
// instead of rows. Dropped local files are collected. It shows a SkerroBasket and forwards its buttons
// to the main window through the closures; it decides nothing about files. Main thread only.
class SkerroBasketView : public QWidget {
    Q_OBJECT

public:
    explicit SkerroBasketView(std::shared_ptr<SkerroBasket> basket = nullptr, QWidget* parent = nullptr);
    ~SkerroBasketView() override;

    std::function<void()> onAddSelection;
    std::function<void()> onCopy;
    std::function<void()> onMove;
    std::function<void()> onCreateZIP;
    std::function<void()> onToggleExpansion;

    // Where decorative animations ask whether the desktop wants reduced motion; none animates when it
    // answers yes. Unset: animations run.
    static std::function<bool()>& reducedMotion();

    const std::shared_ptr<SkerroBasket>& basket() const { return basket_; }
    DropStackModel& model() const { return basket_->model; }

    bool isExpanded() const { return isExpanded_; }
    // Set by the sidebar container, which stores it; shown through applyExpansion.
    void setExpanded(bool expanded) { isExpanded_ = expanded; }
    bool hoveredForDrop() const { return hoveredForDrop_; }

    // Everything synchronised with the basket: count, buttons, hint, rows.
    void refresh();
    void applyExpansion(bool animated);
    void applyTheme();
    void rebuildRows(bool animated);

    // The keys of the animations started so far ("basket.count", "basket.rows", ...), for tests.
    const std::vector<std::string>& startedAnimations() const { return startedAnimations_; }

    // For tests and the window's neighbours.
    // The rows' widgets, in order.
    std::vector<QWidget*> rows() const;
    // What a remove button with `tag` does: removes that row's item, nothing past the list.
    void removeItem(int tag);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Tests reach the widgets through tests/basket/ui/SkerroBasketViewTestAccess.h.
    friend struct SkerroBasketViewTestAccess;
    void layoutViews();
    void updateEmptyHint();
    void modelDidChange();
    void animate(QWidget* target, const char* key, int milliseconds);

    std::shared_ptr<SkerroBasket> basket_;
    QLabel* iconView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QToolButton* toggleButton_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* moveButton_ = nullptr;
    QPushButton* zipButton_ = nullptr;
    QLabel* destinationLabel_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    bool emptyIconFits_ = true;  // whether the empty basket's icon has room above its hint
    QScrollArea* listScroll_ = nullptr;
    QWidget* document_ = nullptr;
    bool hoveredForDrop_ = false;
    int lastDocumentWidth_ = 0;
    int renderedCount_ = -1;
    bool isExpanded_ = true;
    std::vector<std::string> startedAnimations_;
    std::shared_ptr<SkerroBasketView*> anchor_;
};

}  // namespace skerro
