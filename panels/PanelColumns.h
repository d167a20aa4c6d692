#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileItem.h"
#include "panels/FileRowCells.h"
#include "panels/PanelTab.h"

namespace skerro {

// How a column orders entries between the rules every column shares: the parent entry first, plain
// folders before files and packages (in either direction), ties broken by the name.
struct PanelSortKey {
    enum class Kind {
        name,      // the name alone
        number,    // a number, then the name
        text,      // a text compared case-insensitively in the user's collation, then the name
        kindText,  // the same with the kind text the window layer gives (it may change between sorts)
    };
    Kind kind = Kind::name;
    std::int64_t (*number)(const FileItem& item) = nullptr;  // Kind::number
    std::string (*text)(const FileItem& item) = nullptr;     // Kind::text
};

// One column of a panel's file table: everything about it is this row, so a new column is one row.
// Other parts of the program find a column by its identifier.
struct PanelColumn {
    std::string_view identifier;  // "name", "ext", "size", "date", "type", "perm"
    std::string_view title;       // English; shown localized
    int width = 0;
    int minimumWidth = 0;
    bool alignsRight = false;  // header and cells
    // The tab's sort that a click on the header picks; its key is `sortKey`.
    SortColumn sortColumn = SortColumn::name;
    PanelSortKey sortKey;
    std::string (*text)(const FileItem& item, const FileRowCells::RowTextContext& context) = nullptr;
    std::optional<std::string> (*toolTip)(const FileItem& item) = nullptr;  // none: the cell has no tool tip
    bool showsIcon = false;                                                 // the item's icon leads the cell
    // Which view modes show the column; `onlyWhenShownByUser` hides it unless the user showed it in
    // the header's column menu (the Type column).
    struct Modes {
        bool brief = false;
        bool full = false;
        bool thumbnails = false;
        bool onlyWhenShownByUser = false;
    };
    Modes shownIn;
};

namespace PanelColumns {

inline constexpr std::size_t count = 6;
// The columns in the order they are created, the order of a row's texts.
const std::array<PanelColumn, count>& all();
// The position of a column in creation order; none for an unknown identifier.
std::optional<std::size_t> indexOf(std::string_view identifier);
// The column a tab's sort orders by.
const PanelColumn& sortingBy(SortColumn column);

// All texts of a row at once, in creation order.
using RowTexts = std::array<std::string, count>;
RowTexts rowTexts(const FileItem& item, const FileRowCells::RowTextContext& context);

// The kind text of an entry for the Type column's key.
using KindText = std::function<std::string(const FileItem&)>;
// A strict less-than for std::sort in the order of a tab's sort: the rules every column shares, the
// column's key, then the direction. No kind text sorts the Type column as if every kind were empty.
bool sortsBefore(const SortDescriptorSpec& sort, const FileItem& a, const FileItem& b, const KindText& kindText);
// Sorts entries in the order sortsBefore gives, computing each entry's comparison key once.
void sortItems(const SortDescriptorSpec& sort, std::vector<FileItem>& items, const KindText& kindText);

// Whether a view mode shows a column: Name always; Ext and Attr. only in full; Size and Date in all
// but brief; Type in full exactly when the user showed it. None for an unknown identifier (its
// visibility stays as it is).
std::optional<bool> isVisible(std::string_view identifier, PanelViewMode mode, bool showTypeColumn);

// Rows are 72 pixels in the thumbnails mode; otherwise the font size plus a margin with a floor that
// the two retro chrome styles keep tighter.
int rowHeight(PanelViewMode mode, double fontSize, int chromeStyle);

// Whether the user showed the Type column ("panel.showTypeColumn" in the standard defaults; absent is
// false). Written only by the header's column menu.
inline constexpr const char* showTypeColumnKey = "panel.showTypeColumn";
bool showTypeColumn();
void setShowTypeColumn(bool shown);

// The defaults key under which a panel's column layout (order, widths, hidden columns) is kept:
// "OSTRELPanel" followed by the side, 0 left and 1 right.
std::string layoutAutosaveName(int side);

}  // namespace PanelColumns

}  // namespace skerro
