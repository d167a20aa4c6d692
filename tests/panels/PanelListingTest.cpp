/*
 * Checks how a listing turns a folder's items into rows under a filter, a sort order and an
 * optional parent entry. The tests build items in memory, hand them to prepare() once, then call
 * arrange() and read the rows back by name; only the kind texts are checked without a listing. A
 * listing can be arranged repeatedly, and what it shows must depend on the latest arguments, not
 * on the arrangement before. The order test takes its expected rows from the shared sort rule, the
 * others write them out.
 */
#include "panels/PanelListing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace skerro {
namespace {

FileItem entry(std::string name, bool folder = false, std::int64_t size = 0, int minutes = 0, int mode = 0644) {
    FileItem item;
    // The path has to be built before the name is moved from on the next line.
    item.url = "/f/" + name;
    item.name = std::move(name);
    item.isDirectory = folder;
    // A folder has the size -1 whatever the caller passes, so all folders tie when sorted by size.
    item.size = folder ? -1 : size;
    item.modified = Date(std::chrono::minutes(minutes));
    item.posixPermissions = mode;
    return item;
}

// Names that exercise every key: numbers compared by value, case, extensions, folders, a link, a
// name that is not valid UTF-8, equal sizes and dates so the name has to break ties.
std::vector<FileItem> variedListing() {
    // The first two share size 30 and minute 5, so by either key their names decide, and 2 has to
    // come before 10 although the character 1 sorts before 2.
    std::vector<FileItem> items = {
        entry("File 10.txt", false, 30, 5),
        entry("file 2.TXT", false, 30, 5),
        entry("Zeta", true),
        entry("alpha", true),
        entry("b.pdf", false, 7, 1, 0600),
        entry("B.md", false, 900, 9, 0755),
        entry("\xff\xfe-raw.bin", false, 1, 2),
        entry("notes", false, 0, 2),
        entry(".hidden.cfg", false, 4, 3),
        entry("Über.tar.gz", false, 12, 4),
    };
    FileItem link = entry("link.txt", false, 11, 7, 0777);
    link.isSymlink = true;
    items.push_back(link);
    return items;
}

// Includes the parent entry when the listing has one, since that is a row like the others.
std::vector<std::string> names(const PanelListing& listing) {
    std::vector<std::string> result;
    for (std::size_t row = 0; row < listing.rowCount(); ++row) result.push_back(listing.item(row).name);
    return result;
}

// Sorts its own copy with the shared rule and no shortcuts. The sort is stable, so items the rule
// cannot tell apart stay in input order, and the listing has to keep them that way too.
std::vector<std::string> expectedOrder(std::vector<FileItem> items, const SortDescriptorSpec& sort) {
    std::stable_sort(items.begin(), items.end(), [&](const FileItem& a, const FileItem& b) {
        return PanelColumns::sortsBefore(sort, a, b, basicKindText);
    });
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.name);
    return result;
}

// The rows must come in the order the shared sort rule gives, for every column and direction,
// whether the order is made afresh, turned around or made again for another column.
TEST(PanelListingTest, OrdersRowsAsTheSortRuleForEveryColumnAndDirection) {
    const auto items = variedListing();
    // This one listing is kept through all columns and directions, so each arrangement starts from
    // the rows of the one before: first the same column turned around, then a new column. The
    // fresh listing in the loop has no such past, and both must give the same rows.
    PanelListing turned = PanelListing::prepare(items, SortDescriptorSpec{});
    for (SortColumn column : allSortColumns()) {
        for (bool ascending : {true, false}) {
            const SortDescriptorSpec sort{column, ascending};
            SCOPED_TRACE(rawValue(column) + (ascending ? " ascending" : " descending"));
            PanelListing fresh = PanelListing::prepare(items, sort);
            fresh.arrange("", sort, basicKindText, std::nullopt);
            EXPECT_EQ(names(fresh), expectedOrder(items, sort));
            turned.arrange("", sort, basicKindText, std::nullopt);
            EXPECT_EQ(names(turned), expectedOrder(items, sort));
        }
    }
}

// The parent entry is passed to arrange() and is not among the prepared items, which is why there
// is one row more than items. Sizes run downwards here, yet the folders with their -1 still stand
// before the files, so Zeta is in row 1, right after the parent entry.
TEST(PanelListingTest, PutsTheParentEntryFirstInEveryOrder) {
    PanelListing listing = PanelListing::prepare(variedListing(), SortDescriptorSpec{});
    FileItem parent = entry("..", true);
    parent.isParentLink = true;
    listing.arrange("", SortDescriptorSpec{SortColumn::size, false}, basicKindText, parent);
    ASSERT_TRUE(listing.hasParentEntry());
    EXPECT_EQ(listing.item(0).name, "..");
    EXPECT_EQ(listing.rowCount(), variedListing().size() + 1);
    // Folders tie on size; descending, the names break the tie backwards too.
    EXPECT_EQ(listing.rowNamed("Zeta"), std::optional<std::size_t>(1));
    EXPECT_EQ(listing.rowNamed("missing"), std::nullopt);
}

TEST(PanelListingTest, QuickFilterKeepsMatchingNamesAndEveryPlainFolder) {
    std::vector<FileItem> items = {entry("a.txt"),  entry("Notes.TXT"),  entry("b.txt"),    entry("atxt.md"),
                                   entry("readme"), entry("docs", true), entry("arch.txt"), entry("text.txt.bak")};
    // A package is a directory that the filter treats like a file: unlike docs it disappears when
    // its name does not match.
    FileItem package = entry("Tool.app", true);
    package.isPackage = true;
    items.push_back(package);
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    };
    // Plain text matches anywhere in the name, whatever the case, so txt finds atxt.md. A pattern
    // with wildcards has to fit the whole name, so *.txt leaves out text.txt.bak. What follows the
    // bar is excluded: a* removes a.txt and arch.txt again. Spaces around the filter are dropped,
    // and a filter of nothing but blanks shows everything.
    for (const Case& c : std::initializer_list<Case>{
             {"txt", {"docs", "a.txt", "arch.txt", "atxt.md", "b.txt", "Notes.TXT", "text.txt.bak"}},
             {"*.txt|a*", {"docs", "b.txt", "Notes.TXT"}},
             {"  \t ",
              {"docs", "a.txt", "arch.txt", "atxt.md", "b.txt", "Notes.TXT", "readme", "text.txt.bak", "Tool.app"}},
             {" read ", {"docs", "readme"}},
             {"?.txt", {"docs", "a.txt", "b.txt"}},
             {"zzz", {"docs"}},
         }) {
        SCOPED_TRACE(std::string("filter \"") + c.filter + "\"");
        PanelListing listing = PanelListing::prepare(items, SortDescriptorSpec{});
        listing.arrange(c.filter, SortDescriptorSpec{}, basicKindText, std::nullopt);
        EXPECT_EQ(names(listing), c.shown);
    }
}

TEST(PanelListingTest, ChangingOnlyTheFilterOrOnlyTheSortKeepsTheOtherInForce) {
    std::vector<FileItem> items = {entry("c.log", false, 3), entry("a.log", false, 1), entry("b.txt", false, 2),
                                   entry("d.log", false, 0)};
    PanelListing listing = PanelListing::prepare(items, SortDescriptorSpec{});
    listing.arrange("log", SortDescriptorSpec{}, basicKindText, std::nullopt);
    EXPECT_EQ(names(listing), (std::vector<std::string>{"a.log", "c.log", "d.log"}));
    // The filter stays and only the order changes: sizes 3, 1, 0, with b.txt still hidden.
    listing.arrange("log", SortDescriptorSpec{SortColumn::size, false}, basicKindText, std::nullopt);
    EXPECT_EQ(names(listing), (std::vector<std::string>{"c.log", "a.log", "d.log"}));
    // Now the order stays and the filter goes. b.txt, with size 2, has to return to its place
    // between 3 and 1 and not at the end.
    listing.arrange("", SortDescriptorSpec{SortColumn::size, false}, basicKindText, std::nullopt);
    EXPECT_EQ(names(listing), (std::vector<std::string>{"c.log", "b.txt", "a.log", "d.log"}));
}

TEST(PanelListingTest, KindTextsComeFromTheInstalledFunction) {
    std::vector<FileItem> items = {entry("one.aaa"), entry("two.bbb"), entry("three.ccc")};
    // These kinds run against the extensions: one.aaa gets Z and three.ccc gets X. Sorting by
    // extension would give one, two, three, so the reversed rows show that the passed function was
    // used.
    auto reversedKinds = [](const FileItem& item) {
        return item.name == "one.aaa" ? std::string("Z") : item.name == "two.bbb" ? "Y" : "X";
    };
    // prepare() is given the order but no kind function; the texts that decide the order arrive
    // with arrange().
    PanelListing listing = PanelListing::prepare(items, SortDescriptorSpec{SortColumn::type, true});
    listing.arrange("", SortDescriptorSpec{SortColumn::type, true}, reversedKinds, std::nullopt);
    EXPECT_EQ(names(listing), (std::vector<std::string>{"three.ccc", "two.bbb", "one.aaa"}));
}

// The more special property wins: the parent entry is a directory too but has no kind text, and a
// link to a folder is not called a plain folder. For files the extension in capitals is the kind,
// and a name without one gives File.
TEST(PanelListingTest, BasicKindTexts) {
    FileItem link = entry("to-file");
    link.isSymlink = true;
    FileItem folderLink = entry("to-folder", true);
    folderLink.isSymlink = true;
    FileItem parent = entry("..", true);
    parent.isParentLink = true;
    struct Case {
        FileItem item;
        std::string kind;
    };
    for (const Case& c : std::initializer_list<Case>{{parent, ""},
                                                     {link, "Symbolic link"},
                                                     {folderLink, "Folder (link)"},
                                                     {entry("docs", true), "Folder"},
                                                     {entry("Makefile"), "File"},
                                                     {entry("photo.jpeg"), "JPEG"}}) {
        EXPECT_EQ(basicKindText(c.item), c.kind) << c.item.name;
    }
}

// Callers read a command's items here: the rows in row order, and the marked ones without the
// parent entry, whatever marks say about rows the listing no longer has.
TEST(PanelListingTest, RowItemsAndMarkedItemsFollowTheRows) {
    // Folders come first and tie on size, so alpha stands before Zeta; the files follow with 11,
    // 30 and 30 bytes, the tie settled by 2 before 10.
    PanelListing listing = PanelListing::prepare(variedListing(), SortDescriptorSpec{SortColumn::size, true});
    FileItem parent = entry("..", true);
    parent.isParentLink = true;
    listing.arrange("txt", SortDescriptorSpec{SortColumn::size, true}, basicKindText, parent);
    std::vector<std::string> rowNames;
    for (const FileItem& item : listing.rowItems()) rowNames.push_back(item.name);
    EXPECT_EQ(rowNames, names(listing));
    // Stops the test on a mismatch, because the marks below are given by row number and mean
    // nothing for other rows.
    ASSERT_EQ(rowNames, (std::vector<std::string>{"..", "alpha", "Zeta", "link.txt", "file 2.TXT", "File 10.txt"}));

    struct Case {
        std::vector<std::uint8_t> marks;
        std::vector<std::string> marked;
    };
    // A mark belongs to the row with the same index. In the first case rows 0, 2, 4 and 5 are
    // marked, and row 0 is skipped as the parent entry. Eight marks for six rows: the last two are
    // ignored. With only four marks, rows 4 and 5 count as unmarked.
    for (const Case& c : std::initializer_list<Case>{
             {{1, 0, 1, 0, 1, 1}, {"Zeta", "file 2.TXT", "File 10.txt"}},
             {{1, 1, 1, 1, 1, 1, 1, 1}, {"alpha", "Zeta", "link.txt", "file 2.TXT", "File 10.txt"}},
             {{0, 0, 0, 1}, {"link.txt"}},
             {{}, {}},
         }) {
        std::vector<std::string> marked;
        for (const FileItem& item : listing.markedItems(c.marks)) marked.push_back(item.name);
        EXPECT_EQ(marked, c.marked) << c.marks.size() << " marks";
    }
}

}  // namespace
}  // namespace skerro
