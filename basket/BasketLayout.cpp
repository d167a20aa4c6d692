/*
 * Plain arithmetic for the sidebar column: the basket takes its height first, then the grip, and
 * the tree gets what is left.
 */
#include "basket/BasketLayout.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace skerro::BasketLayout {

Stack stack(double width, double height, bool expanded, double expandedHeight) {
    const double columnHeight = std::max(height, 0.0);
    // Keeps 125 for the tree and grip while the column allows it: height 400 with a wanted 300
    // gives basket 275, grip 8 and tree 117. Below 179 the floor of 54 takes over.
    const double basket = expanded ? std::min(std::max(columnHeight - 125, 54.0), expandedHeight)
                                   : std::min(columnHeight, collapsedHeight);
    const double grip = expanded ? gripHeight : 0;
    const double tree = std::max(columnHeight - basket - grip, 0.0);
    Stack result;
    result.tree = {0, 0, width, tree};
    result.grip = {0, tree, width, grip};
    result.gripHidden = !expanded;
    result.basket = {4, tree + grip, std::max(width - 8, 0.0), basket};
    return result;
}

double draggedHeight(double expandedHeight, double upwards, double columnHeight) {
    // In a column of 500, dragging 300 up by 100 stops at 370; a column under 320 gives 190
    // whatever the drag.
    return std::min(std::max(columnHeight - 130, minimumDraggedHeight),
                    std::max(expandedHeight + upwards, minimumDraggedHeight));
}

double storedHeight(const std::optional<nlohmann::json>& value) {
    return value && value->is_number() ? value->get<double>() : defaultHeight;
}

bool storedExpanded(const std::optional<nlohmann::json>& value) {
    return value && value->is_boolean() ? value->get<bool>() : true;
}

}  // namespace skerro::BasketLayout
