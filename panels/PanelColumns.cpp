/*
 * Holds the table that describes the columns of a file panel and answers the panel's column
 * questions from it: cell texts, sorting, visibility and row height. Each row of the table carries
 * function pointers, so drawing a row and comparing two entries run through the same lookup
 * without a case per column. A sort first finds its column by the tab's sort value, then uses that
 * column's key, and falls back on the name when keys tie. Apart from the table, built on first
 * use, and one stored user setting, nothing is kept between calls.
 */
#include "panels/PanelColumns.h"

#include <algorithm>
#include <compare>

#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "platform/UserDefaults.h"

namespace skerro::PanelColumns {

namespace {

constexpr int thumbnailRowHeight = 72;
constexpr int retro95Style = 7;
constexpr int retro31Style = 10;

using Key = PanelSortKey::Kind;

// These small adapters give every column the same plain function signature. A function pointer
// cannot capture anything, so whatever a cell needs beyond the item has to arrive in the context.
std::string nameText(const FileItem& item, const FileRowCells::RowTextContext& context) {
    return FileRowCells::displayName(item, context.extColumnVisible, context.isRenaming);
}
std::string extText(const FileItem& item, const FileRowCells::RowTextContext& context) {
    return FileRowCells::extensionText(item, context.isRenaming);
}
std::string sizeText(const FileItem& item, const FileRowCells::RowTextContext& context) {
    return FileRowCells::sizeText(item, context.application);
}
std::string dateText(const FileItem& item, const FileRowCells::RowTextContext&) { return FileRowCells::dateText(item); }
std::string typeText(const FileItem&, const FileRowCells::RowTextContext& context) { return context.kindText; }
std::string permText(const FileItem& item, const FileRowCells::RowTextContext&) {
    return FileRowCells::permissionText(item);
}

std::string extensionKey(const FileItem& item) { return item.fileExtension(); }
std::int64_t sizeKey(const FileItem& item) { return item.size; }
// An entry without a date counts as the earliest one, so ascending order puts it ahead of the
// dated entries of its group.
std::int64_t dateKey(const FileItem& item) { return item.modified.value_or(Date::min()).time_since_epoch().count(); }
std::int64_t permissionsKey(const FileItem& item) { return item.posixPermissions.value_or(0); }

// Plain folders sort before files and packages in either direction.
bool isPlainFolder(const FileItem& item) { return item.isDirectory && !item.isPackage; }

// Serves the two text kinds only. An empty std::function throws when called, so without a kind
// text every key is empty and the names decide.
std::string keyText(const PanelSortKey& key, const FileItem& item, const KindText& kindText) {
    if (key.kind == Key::text) return key.text(item);
    return kindText ? kindText(item) : std::string();
}

}  // namespace

// A row's position here is its index in rowTexts and indexOf. Keep `count` equal to the number of
// rows: a missing row would be zero-filled and rowTexts would call its null `text`. The sort key's
// braces fill kind, number and text in that order, hence the nullptr in the Ext row.
const std::array<PanelColumn, count>& all() {
    // clang-format off
    static const std::array<PanelColumn, count> columns = {{
        // identifier, title,           width, minimum, right, sort,                    sort key,
        //     cell text, tool tip,                  icon,  shown in (brief, full, thumbnails, only when the user showed it)
        {"name", translatable("Name"),  230,   100,     false, SortColumn::name,        {Key::name},
             nameText,  nullptr,                   true,  {true, true, true, false}},
        // Wide enough for the common extensions of up to six letters (SHA256, tar.gz).
        {"ext",  translatable("Ext"),   64,    28,      false, SortColumn::ext,         {Key::text, nullptr, extensionKey},
             extText,   nullptr,                   false, {false, true, false, false}},
        {"size", translatable("Size"),  85,    50,      true,  SortColumn::size,        {Key::number, sizeKey},
             sizeText,  FileRowCells::sizeToolTip, false, {false, true, true, false}},
        {"date", translatable("Date"),  105,   70,      false, SortColumn::date,        {Key::number, dateKey},
             dateText,  nullptr,                   false, {false, true, true, false}},
        {"type", translatable("Type"),  110,   60,      false, SortColumn::type,        {Key::kindText},
             typeText,  nullptr,                   false, {false, true, false, true}},
        {"perm", translatable("Attr."), 80,    40,      false, SortColumn::permissions, {Key::number, permissionsKey},
             permText,  nullptr,                   false, {false, true, false, false}},
    }};
    // clang-format on
    return columns;
}

std::optional<std::size_t> indexOf(std::string_view identifier) {
    const auto& columns = all();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].identifier == identifier) return i;
    return std::nullopt;
}

const PanelColumn& sortingBy(SortColumn column) {
    for (const PanelColumn& candidate : all())
        if (candidate.sortColumn == column) return candidate;
    // A sort value that no row carries falls back to the first row, Name.
    return all().front();
}

RowTexts rowTexts(const FileItem& item, const FileRowCells::RowTextContext& context) {
    RowTexts texts;
    for (std::size_t i = 0; i < count; ++i) texts[i] = all()[i].text(item, context);
    return texts;
}

bool sortsBefore(const SortDescriptorSpec& sort, const FileItem& a, const FileItem& b, const KindText& kindText) {
    // The parent entry and folder rules return before the direction is looked at, which keeps them
    // the same in a descending sort.
    if (a.isParentLink != b.isParentLink) return a.isParentLink;
    bool aFolder = isPlainFolder(a);
    bool bFolder = isPlainFolder(b);
    if (aFolder != bFolder) return aFolder;

    const PanelSortKey& key = sortingBy(sort.column).sortKey;
    // Stays equivalent for the name kind, which leaves the whole decision to the name comparison
    // below.
    std::weak_ordering cmp = std::weak_ordering::equivalent;
    if (key.kind == Key::number) {
        cmp = key.number(a) <=> key.number(b);
    } else if (key.kind != Key::name) {
        cmp = localizedCaseInsensitiveCompare(keyText(key, a, kindText), keyText(key, b, kindText));
    }
    if (cmp == 0) cmp = localizedStandardCompare(a.name, b.name);
    // Descending asks for cmp > 0 rather than negating the ascending answer: equal entries must
    // give false both ways, or std::sort has undefined behaviour.
    return sort.ascending ? cmp < 0 : cmp > 0;
}

// The same order as sortsBefore, but each entry's collation keys are made once instead of in every
// comparison: a listing of 100,000 names sorts several times faster.
void sortItems(const SortDescriptorSpec& sort, std::vector<FileItem>& items, const KindText& kindText) {
    // The sort shuffles these keys and leaves the items in place; `index` leads back to the item.
    struct ItemKey {
        int group = 2;  // 0 the parent entry, 1 plain folders, 2 files and packages
        std::string nameKey;
        std::string textKey;
        std::int64_t number = 0;
        std::size_t index = 0;
    };
    const PanelSortKey& key = sortingBy(sort.column).sortKey;
    const bool byText = key.kind == Key::text || key.kind == Key::kindText;
    const bool byNumber = key.kind == Key::number;
    std::vector<ItemKey> keys(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FileItem& item = items[i];
        ItemKey& itemKey = keys[i];
        itemKey.index = i;
        itemKey.group = item.isParentLink ? 0 : (isPlainFolder(item) ? 1 : 2);
        // Needed whatever the column, since ties on its key are broken by name.
        itemKey.nameKey = localizedStandardSortKey(item.name);
        if (byText) itemKey.textKey = localizedCaseInsensitiveSortKey(keyText(key, item, kindText));
        if (byNumber) itemKey.number = key.number(item);
    }
    std::sort(keys.begin(), keys.end(), [&](const ItemKey& a, const ItemKey& b) {
        if (a.group != b.group) return a.group < b.group;
        int cmp = 0;
        if (byText) cmp = a.textKey.compare(b.textKey);
        // Compared, not subtracted: the difference of two 64-bit values can overflow.
        if (byNumber) cmp = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        if (cmp == 0) cmp = a.nameKey.compare(b.nameKey);
        // Names with equal collation keys are ordered by their bytes, so the result does not
        // depend on std::sort, which is not stable.
        if (cmp == 0) cmp = items[a.index].name.compare(items[b.index].name);
        return sort.ascending ? cmp < 0 : cmp > 0;
    });
    std::vector<FileItem> sorted;
    sorted.reserve(items.size());
    // Each index occurs once, so every item is moved out exactly once, and only after the
    // comparisons that read `items` are over.
    for (const ItemKey& itemKey : keys) sorted.push_back(std::move(items[itemKey.index]));
    items.swap(sorted);
}

std::optional<bool> isVisible(std::string_view identifier, PanelViewMode mode, bool showTypeColumn) {
    const std::optional<std::size_t> index = indexOf(identifier);
    if (!index) return std::nullopt;
    const PanelColumn::Modes& modes = all()[*index].shownIn;
    // The user's choice can only hide a column here; when it is shown, the mode still decides, so
    // Type stays out of brief.
    if (modes.onlyWhenShownByUser && !showTypeColumn) return false;
    switch (mode) {
        case PanelViewMode::brief: return modes.brief;
        case PanelViewMode::full: return modes.full;
        case PanelViewMode::thumbnails: return modes.thumbnails;
    }
    // Reached only by a value outside the three modes.
    return false;
}

// With a 13 point font the styles give 20 (retro95Style), 18 (retro31Style) and 21 (any other).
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
    // Rounds to the nearest pixel, halves up: a 13.5 font in the default style gives 21.5, so 22.
    return static_cast<int>(height + 0.5);
}

bool showTypeColumn() { return UserDefaults::standard().boolean(showTypeColumnKey); }

void setShowTypeColumn(bool shown) { UserDefaults::standard().setBool(showTypeColumnKey, shown); }

// Changing the prefix would leave layouts stored under the old key unread.
std::string layoutAutosaveName(int side) { return "OSTRELPanel" + std::to_string(side); }

}  // namespace skerro::PanelColumns
