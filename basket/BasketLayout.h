#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace skerro {

class UserDefaults;

// The sidebar column's stacking rules: the tree on top, the grip, the basket at the bottom, in a
// coordinate system whose y grows downwards. Kept apart from the widgets so they are tested as numbers.
namespace BasketLayout {

inline constexpr const char* heightKey = "skerroBasket.height";
inline constexpr const char* expandedKey = "skerroBasket.expanded";
inline constexpr double defaultHeight = 300;
inline constexpr double minimumDraggedHeight = 190;
inline constexpr double collapsedHeight = 46;
inline constexpr double gripHeight = 8;

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Stack {
    Rect tree;
    Rect grip;
    Rect basket;
    bool gripHidden = false;
    friend bool operator==(const Stack&, const Stack&) = default;
};

// The frames in a column of W x H.
Stack stack(double width, double height, bool expanded, double expandedHeight);

// The expanded height after the pointer moved `upwards` points up (negative: down) in a column H high:
// at least 190, at most H - 130, never below 190. Qt reports y growing downwards, so a caller passes
// the previous y minus the new one.
double draggedHeight(double expandedHeight, double upwards, double columnHeight);

// The stored values, read once: a number, else 300; a Boolean, else true.
double storedHeight(const std::optional<nlohmann::json>& value);
bool storedExpanded(const std::optional<nlohmann::json>& value);

}  // namespace BasketLayout

}  // namespace skerro
