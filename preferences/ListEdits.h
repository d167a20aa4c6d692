#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

namespace skerro::ListEdits {

// The edits the settings pages make to a list setting. Each returns whether the list changed, so a
// page stores (and saves) only a real change.

// Moves the elements at `sources` to `destination`, which counts positions in the list as it was
// before the move (so moving the first element below the second passes 2); the others keep their
// order. Positions outside the list are ignored.
template <typename Element>
bool move(std::vector<Element>& list, const std::set<std::size_t>& sources, std::size_t destination) {
    std::vector<Element> moved;
    std::vector<Element> kept;
    std::size_t insertAt = 0;
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (sources.contains(index)) {
            moved.push_back(list[index]);
        } else {
            if (index < destination) ++insertAt;
            kept.push_back(list[index]);
        }
    }
    if (moved.empty()) return false;
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(std::min(insertAt, kept.size())), moved.begin(),
                moved.end());
    if (kept == list) return false;
    list = std::move(kept);
    return true;
}

template <typename Element>
bool removeLast(std::vector<Element>& list) {
    if (list.empty()) return false;
    list.pop_back();
    return true;
}

// Removes the elements at `positions`; the others keep their order. Positions outside the list
// are ignored.
template <typename Element>
bool removeAll(std::vector<Element>& list, const std::set<std::size_t>& positions) {
    std::vector<Element> kept;
    for (std::size_t index = 0; index < list.size(); ++index)
        if (!positions.contains(index)) kept.push_back(list[index]);
    if (kept.size() == list.size()) return false;
    list = std::move(kept);
    return true;
}

template <typename Element>
bool removeAt(std::vector<Element>& list, std::size_t index) {
    if (index >= list.size()) return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

}  // namespace skerro::ListEdits
