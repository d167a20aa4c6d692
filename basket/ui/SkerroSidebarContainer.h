#pragma once

#include <QWidget>

namespace skerro {

class SkerroBasketGrip;
class SkerroBasketView;
class UserDefaults;

// The main window's left column: the sidebar's tree on top, the grip, the basket at the bottom. The
// basket's height and whether it is expanded are kept in the standard defaults
// ("skerroBasket.height", "skerroBasket.expanded"), read once here and written at every change; the
// stacking rules are BasketLayout's. Main thread only.
class SkerroSidebarContainer : public QWidget {
    Q_OBJECT

public:
    // Takes both views as children. Null defaults are the standard ones.
    SkerroSidebarContainer(QWidget* tree, SkerroBasketView* basket, UserDefaults* defaults = nullptr,
                           QWidget* parent = nullptr);

    double expandedHeight() const { return expandedHeight_; }
    bool isExpanded() const { return isExpanded_; }

    void dragBasket(double upwards);
    void resetBasketHeight();
    void toggleBasketExpansion();
    void applyTheme();
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Tests reach the widgets through tests/basket/ui/SkerroSidebarContainerTestAccess.h.
    friend struct SkerroSidebarContainerTestAccess;
    QWidget* tree_;
    SkerroBasketView* basket_;
    SkerroBasketGrip* grip_;
    UserDefaults& defaults_;
    double expandedHeight_;
    bool isExpanded_;
};

}  // namespace skerro
