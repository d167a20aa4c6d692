/*
 * Stacks a tree widget, a grip and a basket view in one column and keeps the basket's height and
 * expansion in step with the stored defaults. The grip and the view call back through closures set
 * in the constructor. A change updates the member, writes it to the defaults and ends in relayout,
 * which asks BasketLayout for the frames, so a new height or state reaches the widgets' geometry
 * only there.
 */
#include "basket/ui/SkerroSidebarContainer.h"

#include "basket/BasketLayout.h"
#include "basket/ui/SkerroBasketGrip.h"
#include "basket/ui/SkerroBasketView.h"
#include "platform/UserDefaults.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

// The casts drop the fraction, so a height of 120.7 becomes 120.
QRect qtRect(const BasketLayout::Rect& frame) {
    return QRect(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                 static_cast<int>(frame.height));
}

}  // namespace

// Members are initialised in the order of their declaration, so defaults_ must stay declared
// before the two values read through it.
SkerroSidebarContainer::SkerroSidebarContainer(QWidget* tree, SkerroBasketView* basket, UserDefaults* defaults,
                                               QWidget* parent)
    : QWidget(parent),
      tree_(tree),
      basket_(basket),
      grip_(new SkerroBasketGrip()),
      defaults_(defaults ? *defaults : UserDefaults::standard()),
      expandedHeight_(BasketLayout::storedHeight(defaults_.object(BasketLayout::heightKey))),
      isExpanded_(BasketLayout::storedExpanded(defaults_.object(BasketLayout::expandedKey))) {
    setObjectName(QStringLiteral("SkerroSidebarContainer"));
    grip_->onDrag = [this](double upwards) { dragBasket(upwards); };
    grip_->onReset = [this] { resetBasketHeight(); };
    basket_->onToggleExpansion = [this] { toggleBasketExpansion(); };
    tree_->setParent(this);
    grip_->setParent(this);
    basket_->setParent(this);
    // The stored state wins over the one the view was built with; nothing is written back, as it
    // came from the defaults.
    if (basket_->isExpanded() != isExpanded_) {
        basket_->setExpanded(isExpanded_);
        basket_->applyExpansion(true);
    }
    applyTheme();
}

void SkerroSidebarContainer::relayout() {
    const BasketLayout::Stack stack = BasketLayout::stack(width(), height(), isExpanded_, expandedHeight_);
    tree_->setGeometry(qtRect(stack.tree));
    grip_->setGeometry(qtRect(stack.grip));
    grip_->setHidden(stack.gripHidden);
    basket_->setGeometry(qtRect(stack.basket));
}

void SkerroSidebarContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SkerroSidebarContainer::dragBasket(double upwards) {
    // A collapsed basket is expanded and stored as such first; that lays out with the old height,
    // and the relayout below applies the dragged one.
    if (!isExpanded_) toggleBasketExpansion();
    expandedHeight_ = BasketLayout::draggedHeight(expandedHeight_, upwards, height());
    defaults_.setDouble(BasketLayout::heightKey, expandedHeight_);
    relayout();
}

void SkerroSidebarContainer::resetBasketHeight() {
    expandedHeight_ = BasketLayout::defaultHeight;
    defaults_.setDouble(BasketLayout::heightKey, expandedHeight_);
    relayout();
}

void SkerroSidebarContainer::toggleBasketExpansion() {
    isExpanded_ = !isExpanded_;
    defaults_.setBool(BasketLayout::expandedKey, isExpanded_);
    if (basket_->isExpanded() != isExpanded_) {
        basket_->setExpanded(isExpanded_);
        basket_->applyExpansion(true);
    }
    relayout();
}

void SkerroSidebarContainer::applyTheme() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemePalette::shared().chrome().sidebar);
    setPalette(palette);
    setAutoFillBackground(true);
    grip_->update();
    basket_->applyTheme();
}

}  // namespace skerro
