#pragma once

#include "basket/ui/SkerroBasketView.h"

namespace skerro {

// The widgets of a SkerroBasketView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct SkerroBasketViewTestAccess {
    static QLabel* countLabel(const SkerroBasketView& view) { return view.countLabel_; }
    static QLabel* hintLabel(const SkerroBasketView& view) { return view.hintLabel_; }
    static QLabel* emptyIcon(const SkerroBasketView& view) { return view.emptyIcon_; }
    static QLabel* destinationLabel(const SkerroBasketView& view) { return view.destinationLabel_; }
    static QToolButton* addButton(const SkerroBasketView& view) { return view.addButton_; }
    static QToolButton* clearButton(const SkerroBasketView& view) { return view.clearButton_; }
    static QPushButton* copyButton(const SkerroBasketView& view) { return view.copyButton_; }
    static QPushButton* moveButton(const SkerroBasketView& view) { return view.moveButton_; }
    static QPushButton* zipButton(const SkerroBasketView& view) { return view.zipButton_; }
};

}  // namespace skerro
