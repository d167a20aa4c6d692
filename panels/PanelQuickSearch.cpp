/*
 * Finds the row for typed text in up to two passes over the names, both starting at the cursor and
 * wrapping once. Typed characters are kept only on a match, so a mistyped one leaves the earlier
 * text in place.
 */
#include "panels/PanelQuickSearch.h"

#include <algorithm>
#include <vector>

#include "platform/TextHelpers.h"

namespace skerro {

void PanelQuickSearch::clear() {
    text_.clear();
    ++round_;
}

void PanelQuickSearch::eraseLast() {
    if (text_.empty()) return;
    std::u32string scalars = decodeUTF8(text_);
    scalars.pop_back();
    text_ = encodeUTF8(scalars);
}

std::optional<int> PanelQuickSearch::extend(const std::string& characters, int rowCount, int cursorRow,
                                            const RowName& name) {
    // Advances even when no row matches, so a failed key also outdates the running pause timer.
    ++round_;
    const std::string needle = lowercased(text_ + characters);
    const int rows = std::max(rowCount, 0);
    const int start = cursorRow < 0 ? 0 : std::min(cursorRow, std::max(rows - 1, 0));
    // Each name is lowered once, and only when the search reaches it.
    std::vector<std::string> names(static_cast<std::size_t>(rows));
    auto lowered = [&](int row) -> const std::string& {
        std::string& lower = names[static_cast<std::size_t>(row)];
        if (lower.empty()) lower = lowercased(name(row));
        return lower;
    };
    auto find = [&](auto&& matches) -> std::optional<int> {
        for (int offset = 0; offset < rows; ++offset) {
            // With 5 rows and the cursor on 3 the order is 3, 4, 0, 1, 2.
            const int row = (start + offset) % rows;
            if (matches(lowered(row))) return row;
        }
        return std::nullopt;
    };
    std::optional<int> found = find([&](const std::string& lower) { return lower.starts_with(needle); });
    // A name beginning with the text thus wins over a nearer one that merely contains it.
    if (!found) found = find([&](const std::string& lower) { return lower.find(needle) != std::string::npos; });
    if (found) text_ += characters;
    return found;
}

}  // namespace skerro
