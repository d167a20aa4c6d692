#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/FileItem.h"
#include "panels/PanelTab.h"

namespace skerro {

// The six columns of a panel's file table, in the order they are created. Other parts of the program
// find a column by its identifier.
struct PanelColumn {
    std::string_view identifier;  // "name", "ext", "size", "date", "type", "perm"
    std::string_view title;       // English; shown localized
    int width = 0;
    int minimumWidth = 0;
    SortColumn sortColumn = SortColumn::name;  // the attributes column ("perm") sorts by permissions
    bool alignsRight = false;                  // header and cells of the Size column
};

namespace PanelColumns {

inline constexpr std::size_t count = 6;
const std::array<PanelColumn, count>& all();
// The position of a column in creation order; none for an unknown identifier.
std::optional<std::size_t> indexOf(std::string_view identifier);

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
