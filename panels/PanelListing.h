#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/FileItem.h"
#include "core/WildcardMask.h"
#include "panels/PanelColumns.h"

namespace skerro {

// The kind text of an entry for the "type" column without the desktop's type descriptions: "" for
// the parent entry, "Symbolic link", "Folder (link)", "Folder", "File" for a name without
// extension, else the extension in upper case. The window layer installs the desktop's own.
std::string basicKindText(const FileItem& item);

// The rows a panel shows, built from one listing: the entries as listed, the sort keys of their
// names, the order of the tab's sort, which entries pass the quick filter, and the parent entry.
// Rows are indices into the listing, so filtering and re-sorting never copy an entry, and the
// order and the filter's verdicts are kept so that changing only one of them redoes only that part.
// A plain value; one thread at a time.
class PanelListing {
public:
    using KindText = PanelColumns::KindText;

    PanelListing() = default;

    // The expensive half, for a background thread: takes a listing, ranks its names in the sort's
    // name order and, unless the sort needs kind texts (the window layer gives those on the main
    // thread only), puts the entries in the order of `sort`. The listing has no rows until arranged.
    static PanelListing prepare(std::vector<FileItem> items, const SortDescriptorSpec& sort);

    // The quick filter's mask for a filter as typed: none for an empty filter (blanks and tabs
    // around are ignored); the text itself when it holds "*" or "?", else "*text*".
    static std::optional<WildcardMask> filterMask(std::string_view filter);

    // Rebuilds the rows: the parent entry first when given, then the entries that pass the filter
    // (plain folders always pass) in the order of `sort`.
    void arrange(std::string_view filter, const SortDescriptorSpec& sort, const KindText& kindText,
                 std::optional<FileItem> parentEntry);
    // No entries and no rows.
    void clear();

    // The folder the entries were read from, by the path they were listed at and by its node, where
    // the provider could tell (a local folder).
    struct Folder {
        std::filesystem::path path;
        FolderNode node;
    };
    void setFolder(std::optional<Folder> folder) { folder_ = std::move(folder); }
    const std::optional<Folder>& folder() const { return folder_; }

    const std::vector<FileItem>& allItems() const { return items_; }
    std::size_t rowCount() const { return rows_.size() + (parentEntry_ ? 1 : 0); }
    const FileItem& item(std::size_t row) const {
        if (parentEntry_) return row == 0 ? *parentEntry_ : items_[rows_[row - 1]];
        return items_[rows_[row]];
    }
    bool hasParentEntry() const { return parentEntry_.has_value(); }
    // A copy of every row's item, in row order.
    std::vector<FileItem> rowItems() const;
    // The items of the marked rows (`marks` by row) in row order, never the parent entry.
    std::vector<FileItem> markedItems(const std::vector<std::uint8_t>& marks) const;
    // Gives every entry at `url` a measured size (below 0: unknown); false when none is there. A
    // listing sorted by size is put in order again at the next arrange.
    bool setSize(const std::filesystem::path& url, std::int64_t size);
    // The rows showing entries at `url`.
    std::vector<std::size_t> rowsWithURL(const std::filesystem::path& url) const;
    // The first row whose entry has exactly this name.
    std::optional<std::size_t> rowNamed(std::string_view name) const;
    // By row: 1 where the entry's name is one of `names`; never the parent entry.
    std::vector<std::uint8_t> rowsNamed(const std::unordered_set<std::string>& names) const;

    // What the status line counts over the rows, the parent entry left out: plain folders are
    // folders, everything else files; sizes below 0 count as 0; `marks` is by row.
    struct Tally {
        std::int64_t files = 0;
        std::int64_t folders = 0;
        std::int64_t markedFiles = 0;
        std::int64_t markedFolders = 0;
        std::int64_t totalSize = 0;   // of the files
        std::int64_t markedSize = 0;  // of the marked files and folders
    };
    Tally tally(const std::vector<std::uint8_t>& marks) const;

private:
    void ensureNameRanks();
    void ensureTextRanks(const PanelColumn& column, const KindText& kindText);
    void computeOrder(const SortDescriptorSpec& sort, const KindText& kindText);

    // Entries are read in the order they are stored wherever a pass over all of them will do:
    // reading them in row order would miss the processor's caches at every row.
    std::vector<FileItem> items_;
    std::vector<std::uint8_t> groups_;  // 0 the parent entry, 1 plain folders, 2 files and packages
    std::vector<std::int64_t> sizes_;   // sizes below 0 as 0, for the status line
    // Each entry's place in name order (collation key, then bytes): every column breaks its ties by
    // it, so no sort compares texts twice.
    std::vector<std::uint32_t> nameRanks_;
    // Each entry's place among the extensions or kind texts of `textRanksColumn_`; equal texts share one.
    std::vector<std::uint32_t> textRanks_;
    std::optional<SortColumn> textRanksColumn_;
    std::vector<std::uint32_t> order_;  // every entry, in the order of `orderSort_`
    std::optional<SortDescriptorSpec> orderSort_;
    std::vector<std::uint8_t> passes_;  // by entry, for `passesFilter_`
    std::optional<std::string> passesFilter_;
    std::vector<std::uint32_t> rows_;
    std::optional<FileItem> parentEntry_;
    std::optional<Folder> folder_;
};

}  // namespace skerro
