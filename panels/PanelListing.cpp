/*
 * Keeps the order and the visible rows of one folder listing as arrays of integers beside the
 * stored entries. prepare() works out group, size and name rank per entry and sorts where it can;
 * arrange() then reuses or redoes the order, applies the filter and fills rows_ with entry
 * indices, which the row queries and tally() read. The parent entry passed to arrange() sits
 * outside rows_, so while it is present a panel row is the place in rows_ plus one. The arrays by
 * entry share one index, so entries must keep their places once prepared.
 */
#include "panels/PanelListing.h"

#include <algorithm>
#include <numeric>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

// 0 the parent entry, 1 plain folders, 2 files and packages: the sort's first key in either direction.
int groupOf(const FileItem& item) {
    if (item.isParentLink) return 0;
    return item.isDirectory && !item.isPackage ? 1 : 2;
}

// A key made from kind texts is made again at every arrange: the window layer's texts may change.
bool keyUsesKindTexts(const SortDescriptorSpec& sort) {
    return PanelColumns::sortingBy(sort.column).sortKey.kind == PanelSortKey::Kind::kindText;
}

bool isTrimmed(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string basicKindText(const FileItem& item) {
    if (item.isParentLink) return {};
    // The order of the tests matters: a link to a package passes by both link tests and the folder
    // test, and is described by its extension.
    if (item.isSymlink && !item.isDirectory) return localized("Symbolic link");
    if (item.isSymlink && item.isDirectory && !item.isPackage) return localized("Folder (link)");
    if (item.isDirectory && !item.isPackage) return localized("Folder");
    const std::string extension = item.fileExtension();
    if (extension.empty()) return localized("File");
    return uppercased(sanitizedUTF8(extension));
}

PanelListing PanelListing::prepare(std::vector<FileItem> items, const SortDescriptorSpec& sort) {
    PanelListing listing;
    listing.items_ = std::move(items);
    listing.groups_.resize(listing.items_.size());
    listing.sizes_.resize(listing.items_.size());
    for (std::size_t i = 0; i < listing.items_.size(); ++i) {
        listing.groups_[i] = static_cast<std::uint8_t>(groupOf(listing.items_[i]));
        listing.sizes_[i] = std::max<std::int64_t>(listing.items_[i].size, 0);
    }
    // Names are ranked even when the sort needs kind texts, so that arrange() has only those texts
    // left to rank before it sorts.
    listing.ensureNameRanks();
    if (!keyUsesKindTexts(sort)) listing.computeOrder(sort, {});
    return listing;
}

std::optional<WildcardMask> PanelListing::filterMask(std::string_view filter) {
    std::string_view text = trimmed(filter);
    if (text.empty()) return std::nullopt;
    if (text.find_first_of("*?") != std::string_view::npos) return WildcardMask(std::string(text));
    return WildcardMask("*" + std::string(text) + "*");
}

void PanelListing::clear() { *this = PanelListing(); }

namespace {

// Ranks of texts: the place of each in the order of its key; equal keys share a rank when asked.
std::vector<std::uint32_t> ranksOf(const std::vector<std::string>& keys, const std::vector<FileItem>* tieBreakNames) {
    // Sorts indices rather than the texts, then writes each index's place back, so the result is
    // by entry and not by place.
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        int cmp = keys[a].compare(keys[b]);
        if (cmp == 0 && tieBreakNames) cmp = (*tieBreakNames)[a].name.compare((*tieBreakNames)[b].name);
        return cmp < 0;
    });
    std::vector<std::uint32_t> ranks(keys.size());
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Without tie-break names, equal keys share a rank: the keys b, a, b get the ranks 1, 0,
        // 1. With them the rank rises at every step, so even two identical names get different
        // ranks.
        if (i > 0 && (tieBreakNames || keys[order[i]] != keys[order[i - 1]])) ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

}  // namespace

void PanelListing::ensureNameRanks() {
    // Names do not change once the entries are stored, so a matching count is enough to tell that
    // the ranks are current.
    if (nameRanks_.size() == items_.size()) return;
    std::vector<std::string> keys(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) keys[i] = localizedStandardSortKey(items_[i].name);
    nameRanks_ = ranksOf(keys, &items_);
}

void PanelListing::ensureTextRanks(const PanelColumn& column, const KindText& kindText) {
    // Kind texts come from outside and may change; only the entries' own texts are kept.
    const bool byKindText = column.sortKey.kind == PanelSortKey::Kind::kindText;
    // The ranks of one column are kept at a time, so switching between two text columns ranks
    // again at each switch.
    if (!byKindText && textRanksColumn_ == column.sortColumn && textRanks_.size() == items_.size()) return;
    std::vector<std::string> keys(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const FileItem& item = items_[i];
        keys[i] = localizedCaseInsensitiveSortKey(!byKindText ? column.sortKey.text(item)
                                                  : kindText  ? kindText(item)
                                                              : basicKindText(item));
    }
    textRanks_ = ranksOf(keys, nullptr);
    textRanksColumn_ = column.sortColumn;
}

// The order PanelColumns::sortsBefore gives, from integer keys made once per entry. Turning
// only the direction reverses each group, which is the same order without sorting again.
void PanelListing::computeOrder(const SortDescriptorSpec& sort, const KindText& kindText) {
    if (orderSort_ && *orderSort_ == sort && !keyUsesKindTexts(sort) && order_.size() == items_.size()) return;
    if (orderSort_ && orderSort_->column == sort.column && orderSort_->ascending != sort.ascending &&
        order_.size() == items_.size()) {
        // This needs each group to be one unbroken run in order_, which the full sort below
        // ensures by comparing groups first. Folders a, b and files c, d, e become b, a, e, d, c.
        auto begin = order_.begin();
        while (begin != order_.end()) {
            const std::uint8_t group = groups_[*begin];
            auto end = std::find_if(begin, order_.end(), [&](std::uint32_t i) { return groups_[i] != group; });
            std::reverse(begin, end);
            begin = end;
        }
        orderSort_ = sort;
        return;
    }
    ensureNameRanks();
    const PanelColumn& column = PanelColumns::sortingBy(sort.column);
    const bool byText =
        column.sortKey.kind == PanelSortKey::Kind::text || column.sortKey.kind == PanelSortKey::Kind::kindText;
    if (byText) ensureTextRanks(column, kindText);
    struct Key {
        std::uint64_t primary;  // the column's value, ordered as unsigned
        std::uint32_t rank;
        std::uint32_t index;
        int group;
    };
    std::vector<Key> keys(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Stays 0 when the column's key is neither text nor number; entries of a group then tie
        // and the name rank alone decides.
        std::uint64_t primary = 0;
        if (byText) {
            primary = textRanks_[i];
        } else if (column.sortKey.kind == PanelSortKey::Kind::number) {
            // Flipping the sign bit keeps the order of signed values among unsigned ones.
            primary = static_cast<std::uint64_t>(column.sortKey.number(items_[i])) ^ (std::uint64_t{1} << 63);
        }
        // For a number key, -1 has become 2^63 - 1 and 0 has become 2^63 by now, so -1 still sorts
        // before 0.
        keys[i] = Key{primary, nameRanks_[i], static_cast<std::uint32_t>(i), groups_[i]};
    }
    const bool ascending = sort.ascending;
    // The direction applies to the value and the name rank but not to the group, so folders stay
    // ahead of files in a descending sort. Name ranks are distinct, so no two entries compare
    // equal and it does not matter that std::sort is unstable.
    std::sort(keys.begin(), keys.end(), [ascending](const Key& a, const Key& b) {
        if (a.group != b.group) return a.group < b.group;
        if (a.primary != b.primary) return ascending ? a.primary < b.primary : a.primary > b.primary;
        return ascending ? a.rank < b.rank : a.rank > b.rank;
    });
    order_.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order_[i] = keys[i].index;
    orderSort_ = sort;
}

void PanelListing::arrange(std::string_view filter, const SortDescriptorSpec& sort, const KindText& kindText,
                           std::optional<FileItem> parentEntry) {
    // The order has to be current before the rows are filled, since they take over its sequence.
    computeOrder(sort, kindText);
    const std::string filterText(trimmed(filter));
    // The verdicts depend on the trimmed filter and the entries, not on the sort, so sorting anew
    // keeps them. Clearing the filter leaves them in place too, and typing the same text again
    // reuses them.
    if (!filterText.empty() && (passesFilter_ != filterText || passes_.size() != items_.size())) {
        // The text is trimmed and not empty here, so filterMask() always returns a mask and it can
        // be dereferenced below.
        const std::optional<WildcardMask> mask = filterMask(filterText);
        passes_.resize(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const FileItem& item = items_[i];
            passes_[i] = (item.isDirectory && !item.isPackage) || mask->matches(item.name);
        }
        passesFilter_ = filterText;
    }
    rows_.clear();
    rows_.reserve(order_.size());
    if (filterText.empty()) {
        rows_.assign(order_.begin(), order_.end());
    } else {
        for (std::uint32_t index : order_)
            if (passes_[index]) rows_.push_back(index);
    }
    parentEntry_ = std::move(parentEntry);
}

bool PanelListing::setSize(const std::filesystem::path& url, std::int64_t size) {
    bool found = false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // The loop goes on after a match, because every entry at this path gets the size.
        if (items_[i].url != url) continue;
        // The entry keeps the value as given while sizes_ holds it clamped: -1 stays -1 here and
        // counts as 0 in tally().
        items_[i].size = size;
        sizes_[i] = std::max<std::int64_t>(size, 0);
        found = true;
    }
    // Forgetting the sort makes both shortcuts in computeOrder() fail, so the next arrange() sorts
    // afresh. Until then the rows keep their old order.
    if (found && orderSort_ && orderSort_->column == SortColumn::size) orderSort_.reset();
    return found;
}

std::vector<FileItem> PanelListing::rowItems() const {
    std::vector<FileItem> items;
    items.reserve(rowCount());
    for (std::size_t row = 0; row < rowCount(); ++row) items.push_back(item(row));
    return items;
}

std::vector<FileItem> PanelListing::markedItems(const std::vector<std::uint8_t>& marks) const {
    std::vector<FileItem> marked;
    // The marks may be shorter than the rows; rows past their end count as unmarked.
    for (std::size_t row = 0; row < rowCount() && row < marks.size(); ++row)
        if (marks[row] != 0 && !item(row).isParentLink) marked.push_back(item(row));
    return marked;
}

std::vector<std::size_t> PanelListing::rowsWithURL(const std::filesystem::path& url) const {
    std::vector<std::size_t> rows;
    const std::size_t offset = parentEntry_ ? 1 : 0;
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (items_[rows_[row]].url == url) rows.push_back(row + offset);
    return rows;
}

std::optional<std::size_t> PanelListing::rowNamed(std::string_view name) const {
    const std::size_t offset = parentEntry_ ? 1 : 0;
    if (parentEntry_ && parentEntry_->name == name) return 0;
    // Names are compared once per entry, in storage order, and the rows are then searched by index
    // alone. Among several entries of this name the first in row order wins; one hidden by the
    // filter gives no row.
    std::vector<std::uint32_t> matches;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].name == name) matches.push_back(static_cast<std::uint32_t>(i));
    if (matches.empty()) return std::nullopt;
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (std::find(matches.begin(), matches.end(), rows_[row]) != matches.end()) return row + offset;
    return std::nullopt;
}

std::vector<std::uint8_t> PanelListing::rowsNamed(const std::unordered_set<std::string>& names) const {
    std::vector<std::uint8_t> byRow(rowCount(), 0);
    if (names.empty()) return byRow;
    const std::size_t offset = parentEntry_ ? 1 : 0;
    // With 1000 entries, 100 rows take this path (400 < 1000), while 300 rows take the full pass
    // below (1200).
    if (rows_.size() * 4 < items_.size()) {
        // A narrow filter shows few rows: looking at those is cheaper than a pass over all entries.
        for (std::size_t row = 0; row < rows_.size(); ++row)
            byRow[row + offset] = names.count(items_[rows_[row]].name) != 0 ? 1 : 0;
        return byRow;
    }
    std::vector<std::uint8_t> byItem(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) byItem[i] = names.count(items_[i].name) != 0 ? 1 : 0;
    // Writing starts at the offset on both paths, so row 0 stays 0 when it is the parent entry.
    for (std::size_t row = 0; row < rows_.size(); ++row) byRow[row + offset] = byItem[rows_[row]];
    return byRow;
}

PanelListing::Tally PanelListing::tally(const std::vector<std::uint8_t>& marks) const {
    Tally tally;
    const std::size_t offset = parentEntry_ ? 1 : 0;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const std::uint32_t i = rows_[row];
        // Skips a parent link that is stored among the entries themselves; the separate parent
        // entry is not in rows_ at all.
        if (groups_[i] == 0) continue;
        const bool marked = row + offset < marks.size() && marks[row + offset] != 0;
        const std::int64_t size = sizes_[i];
        if (groups_[i] == 1) {
            ++tally.folders;
            if (marked) ++tally.markedFolders;
        } else {
            ++tally.files;
            tally.totalSize += size;
            if (marked) ++tally.markedFiles;
        }
        // Folder sizes count only here: a marked folder of 500 with files of 100 (marked) and 50
        // gives a total of 150 and a marked size of 600.
        if (marked) tally.markedSize += size;
    }
    return tally;
}

}  // namespace skerro
