/*
 * Holds one mark per row and a count of the marked rows, which reset, toggle and setWhere each
 * bring up to date so that markedCount needs no scan.
 */
#include "panels/PanelSelection.h"

#include <algorithm>

namespace skerro {

void PanelSelection::reset(std::vector<std::uint8_t> marks, int cursor) {
    marks_ = std::move(marks);
    markedCount_ = static_cast<int>(std::count_if(marks_.begin(), marks_.end(), [](std::uint8_t m) { return m != 0; }));
    // Clamping from -1 lets a listing have no cursor: with 5 rows, 9 becomes 4 and -1 stays.
    cursor_ = marks_.empty() ? -1 : std::clamp(cursor, -1, rowCount() - 1);
}

std::optional<int> PanelSelection::moveCursor(int row) {
    if (marks_.empty()) return std::nullopt;
    row = std::clamp(row, 0, rowCount() - 1);
    if (row == cursor_) return std::nullopt;
    return std::exchange(cursor_, row);
}

bool PanelSelection::toggle(int row) {
    if (row < 0 || row >= rowCount()) return false;
    std::uint8_t& mark = marks_[static_cast<std::size_t>(row)];
    mark = mark != 0 ? 0 : 1;
    markedCount_ += mark != 0 ? 1 : -1;
    return true;
}

std::optional<PanelSelection::RowRange> PanelSelection::setWhere(
    const std::function<bool(std::size_t row)>& isParent,
    const std::function<bool(std::size_t row, bool markedNow)>& marked) {
    int first = -1;
    int last = -1;
    markedCount_ = 0;
    for (std::size_t row = 0; row < marks_.size(); ++row) {
        // The parent row is tested first, so marked isn't called for it and a mark it had is
        // removed.
        const bool now = !isParent(row) && marked(row, marks_[row] != 0);
        if (now != (marks_[row] != 0)) {
            if (first < 0) first = static_cast<int>(row);
            last = static_cast<int>(row);
            marks_[row] = now ? 1 : 0;
        }
        if (now) ++markedCount_;
    }
    // Changes in rows 2 and 7 give {2, 7}; rows between them may be unchanged.
    if (first < 0) return std::nullopt;
    return RowRange{first, last};
}

}  // namespace skerro
