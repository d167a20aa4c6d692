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

std::int64_t numberOf(const FileItem& item, SortColumn column) {
    switch (column) {
        case SortColumn::size: return item.size;
        case SortColumn::date: return item.modified.value_or(Date::min()).time_since_epoch().count();
        case SortColumn::permissions: return item.posixPermissions.value_or(0);
        default: return 0;
    }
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
    listing.ensureNameKeys();
    if (sort.column != SortColumn::type) listing.computeOrder(sort, {});
    return listing;
}

std::optional<WildcardMask> PanelListing::filterMask(std::string_view filter) {
    std::string_view text = trimmed(filter);
    if (text.empty()) return std::nullopt;
    if (text.find_first_of("*?") != std::string_view::npos) return WildcardMask(std::string(text));
    return WildcardMask("*" + std::string(text) + "*");
}

void PanelListing::clear() { *this = PanelListing(); }

void PanelListing::ensureNameKeys() {
    if (nameKeys_.size() == items_.size()) return;
    nameKeys_.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) nameKeys_[i] = localizedStandardSortKey(items_[i].name);
}

void PanelListing::ensureTextKeys(SortColumn column, const KindText& kindText) {
    // Kind texts come from outside and may change; only extensions are kept.
    if (column == SortColumn::ext && textKeysColumn_ == column && textKeys_.size() == items_.size()) return;
    textKeys_.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const FileItem& item = items_[i];
        std::string text = column == SortColumn::ext ? item.fileExtension()
                                                     : (kindText ? kindText(item) : basicKindText(item));
        textKeys_[i] = localizedCaseInsensitiveSortKey(text);
    }
    textKeysColumn_ = column;
}

// The order SortDescriptorSpec::sortsBefore gives, from keys made once per entry. Turning only the
// direction reverses each group, which is the same order without sorting again.
void PanelListing::computeOrder(const SortDescriptorSpec& sort, const KindText& kindText) {
    if (orderSort_ && *orderSort_ == sort && sort.column != SortColumn::type && order_.size() == items_.size())
        return;
    if (orderSort_ && orderSort_->column == sort.column && orderSort_->ascending != sort.ascending &&
        order_.size() == items_.size()) {
        auto begin = order_.begin();
        while (begin != order_.end()) {
            const int group = groupOf(items_[*begin]);
            auto end = std::find_if(begin, order_.end(), [&](std::uint32_t i) { return groupOf(items_[i]) != group; });
            std::reverse(begin, end);
            begin = end;
        }
        orderSort_ = sort;
        return;
    }
    ensureNameKeys();
    const bool byText = sort.column == SortColumn::ext || sort.column == SortColumn::type;
    const bool byNumber = sort.column == SortColumn::size || sort.column == SortColumn::date ||
                          sort.column == SortColumn::permissions;
    if (byText) ensureTextKeys(sort.column, kindText);
    order_.resize(items_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    struct Key {
        int group;
        std::int64_t number;
    };
    std::vector<Key> keys(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i)
        keys[i] = Key{groupOf(items_[i]), byNumber ? numberOf(items_[i], sort.column) : 0};
    const bool ascending = sort.ascending;
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (keys[a].group != keys[b].group) return keys[a].group < keys[b].group;
        int cmp = 0;
        if (byText) cmp = textKeys_[a].compare(textKeys_[b]);
        if (byNumber) cmp = keys[a].number < keys[b].number ? -1 : (keys[a].number > keys[b].number ? 1 : 0);
        if (cmp == 0) cmp = nameKeys_[a].compare(nameKeys_[b]);
        if (cmp == 0) cmp = items_[a].name.compare(items_[b].name);
        return ascending ? cmp < 0 : cmp > 0;
    });
    orderSort_ = sort;
}

void PanelListing::arrange(std::string_view filter, const SortDescriptorSpec& sort, const KindText& kindText,
                           std::optional<FileItem> parentEntry) {
    computeOrder(sort, kindText);
    const std::string filterText(trimmed(filter));
    if (!filterText.empty() && (passesFilter_ != filterText || passes_.size() != items_.size())) {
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

std::optional<std::size_t> PanelListing::rowNamed(std::string_view name) const {
    for (std::size_t row = 0; row < rowCount(); ++row)
        if (item(row).name == name) return row;
    return std::nullopt;
}

}  // namespace skerro
