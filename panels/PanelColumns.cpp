#include "panels/PanelColumns.h"

#include <algorithm>

#include "platform/Translatable.h"
#include "platform/UserDefaults.h"

namespace skerro::PanelColumns {

namespace {

constexpr int thumbnailRowHeight = 72;
constexpr int retro95Style = 7;
constexpr int retro31Style = 10;

}  // namespace

const std::array<PanelColumn, count>& all() {
    static const std::array<PanelColumn, count> columns = {{
        {"name", translatable("Name"), 230, 100, SortColumn::name, false},
        // Wide enough for the common extensions of up to six letters (SHA256, tar.gz).
        {"ext", translatable("Ext"), 64, 28, SortColumn::ext, false},
        {"size", translatable("Size"), 85, 50, SortColumn::size, true},
        {"date", translatable("Date"), 105, 70, SortColumn::date, false},
        {"type", translatable("Type"), 110, 60, SortColumn::type, false},
        {"perm", translatable("Attr."), 80, 40, SortColumn::permissions, false},
    }};
    return columns;
}

std::optional<std::size_t> indexOf(std::string_view identifier) {
    const auto& columns = all();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].identifier == identifier) return i;
    return std::nullopt;
}

std::optional<bool> isVisible(std::string_view identifier, PanelViewMode mode, bool showTypeColumn) {
    const bool full = mode == PanelViewMode::full;
    if (identifier == "name") return true;
    if (identifier == "ext" || identifier == "perm") return full;
    if (identifier == "size" || identifier == "date") return mode != PanelViewMode::brief;
    if (identifier == "type") return full && showTypeColumn;
    return std::nullopt;
}

int rowHeight(PanelViewMode mode, double fontSize, int chromeStyle) {
    if (mode == PanelViewMode::thumbnails) return thumbnailRowHeight;
    double height = 0;
    if (chromeStyle == retro95Style) {
        height = std::max(fontSize + 5, 20.0);
    } else if (chromeStyle == retro31Style) {
        height = std::max(fontSize + 3, 18.0);
    } else {
        height = std::max(fontSize + 8, 21.0);
    }
    return static_cast<int>(height + 0.5);
}

bool showTypeColumn() { return UserDefaults::standard().boolean(showTypeColumnKey); }

void setShowTypeColumn(bool shown) { UserDefaults::standard().setBool(showTypeColumnKey, shown); }

std::string layoutAutosaveName(int side) { return "OSTRELPanel" + std::to_string(side); }

}  // namespace skerro::PanelColumns
