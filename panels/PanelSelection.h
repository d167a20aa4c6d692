#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace skerro {

// A panel's cursor and marks over its rows, by row index: which row the cursor is on and which rows
// are marked. It knows nothing of the items; the caller says which row is the parent entry (never
// marked) and announces the changes it reports.
class PanelSelection {
public:
    // A new listing: its marks (one per row, 1 for marked) and the cursor's row (-1 for none).
    void reset(std::vector<std::uint8_t> marks, int cursor);
    void clear() { reset({}, -1); }

    int rowCount() const { return static_cast<int>(marks_.size()); }
    int cursor() const { return cursor_; }
    bool isMarked(int row) const { return row >= 0 && row < rowCount() && marks_[static_cast<std::size_t>(row)] != 0; }
    int markedCount() const { return markedCount_; }
    // One entry per row, 1 for marked.
    const std::vector<std::uint8_t>& marks() const { return marks_; }

    // Puts the cursor on `row`, kept within the rows; gives the row it left when it moved. Nothing
    // happens without rows.
    std::optional<int> moveCursor(int row);

    // Marks an unmarked row or unmarks a marked one; false for a row out of range.
    bool toggle(int row);

    // The marks become what `marked(row, markedNow)` says for each row, the parent entry's row
    // (`isParent`) never marked; gives the first and last row whose mark changed, if any did.
    using RowRange = std::pair<int, int>;
    std::optional<RowRange> setWhere(const std::function<bool(std::size_t row)>& isParent,
                                     const std::function<bool(std::size_t row, bool markedNow)>& marked);

private:
    std::vector<std::uint8_t> marks_;
    int markedCount_ = 0;
    int cursor_ = -1;
};

}  // namespace skerro
