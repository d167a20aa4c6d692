/*
 * Checks the column table of the file list: which columns a view mode shows, row heights, the
 * stored choice for the type column, and sorting. The table is read through PanelColumns::all() in
 * creation order, and the expected values are written out here, so a change to the table has to be
 * made in both places. The sort tests run the comparison directly and through sortItems, which
 * must agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "panels/PanelColumns.h"
#include "platform/UserDefaults.h"

using namespace skerro;
namespace fs = std::filesystem;

TEST(PanelColumnsTest, EachViewModeShowsItsColumns) {
    // Only full mode reacts to the type choice. Brief mode keeps to the name even with the choice
    // on, and thumbnails mode leaves out the type column although it is asked for.
    struct Case {
        PanelViewMode mode;
        bool showType;
        const char* shown;  // in creation order
    };
    for (const Case& c : std::initializer_list<Case>{
             {PanelViewMode::brief, false, "name"},
             {PanelViewMode::brief, true, "name"},
             {PanelViewMode::full, false, "name ext size date perm"},
             {PanelViewMode::full, true, "name ext size date type perm"},
             {PanelViewMode::thumbnails, true, "name size date"},
         }) {
        std::string shown;
        for (const PanelColumn& column : PanelColumns::all()) {
            // The result is empty for an identifier the table does not know, which differs from
            // false for a known but hidden column. Inside this loop the identifiers come from the
            // table, so the fallback only unwraps the value.
            if (PanelColumns::isVisible(column.identifier, c.mode, c.showType).value_or(false))
                shown += (shown.empty() ? "" : " ") + std::string(column.identifier);
        }
        EXPECT_EQ(shown, c.shown) << "mode " << static_cast<int>(c.mode) << ", type shown " << c.showType;
    }
    EXPECT_EQ(PanelColumns::isVisible("owner", PanelViewMode::full, true), std::nullopt);
    EXPECT_EQ(PanelColumns::all()[*PanelColumns::indexOf("perm")].sortColumn, SortColumn::permissions);
    EXPECT_EQ(PanelColumns::indexOf("nope"), std::nullopt);
}

TEST(PanelColumnsTest, RowHeightsFollowFontSizeModeAndChromeStyle) {
    struct Case {
        PanelViewMode mode;
        double fontSize;
        int style;
        int height;
    };
    // The height is the font size plus a margin, but not less than a floor, and both depend on the
    // style. In style 0, 14 + 8 gives 22. In style 7, fonts 12 and 14 both end at 20, while 18
    // gives 23; in style 10 the same fonts give 18, 18 and 21. The thumbnails case expects 72.
    for (const Case& c : std::initializer_list<Case>{
             {PanelViewMode::full, 12, 1, 21},  // 12 + 8 is below the floor of 21
             {PanelViewMode::full, 12, 7, 20},
             {PanelViewMode::full, 12, 10, 18},
             {PanelViewMode::brief, 14, 0, 22},
             {PanelViewMode::full, 14, 7, 20},
             {PanelViewMode::full, 14, 10, 18},
             {PanelViewMode::full, 18, 7, 23},
             {PanelViewMode::full, 18, 10, 21},
             {PanelViewMode::thumbnails, 30, 7, 72},
         }) {
        EXPECT_EQ(PanelColumns::rowHeight(c.mode, c.fontSize, c.style), c.height)
            << "font " << c.fontSize << ", style " << c.style << ", mode " << static_cast<int>(c.mode);
    }
}

TEST(PanelColumnsTest, TheTypeColumnChoiceIsKeptInTheStandardDefaults) {
    // The standard defaults are shared by the whole process, so a value left by another test has
    // to go before the absent case can be checked.
    UserDefaults::standard().remove(PanelColumns::showTypeColumnKey);
    EXPECT_FALSE(PanelColumns::showTypeColumn()) << "absent counts as hidden";
    PanelColumns::setShowTypeColumn(true);
    // The key is spelled out instead of using the constant, so that renaming it shows up here: a
    // choice saved under the old key would no longer be found. The layout names below are fixed in
    // the same way.
    EXPECT_TRUE(UserDefaults::standard().boolean("panel.showTypeColumn"));
    EXPECT_TRUE(PanelColumns::showTypeColumn());
    PanelColumns::setShowTypeColumn(false);
    EXPECT_FALSE(PanelColumns::showTypeColumn());
    EXPECT_EQ(PanelColumns::layoutAutosaveName(0), "OSTRELPanel0");
    EXPECT_EQ(PanelColumns::layoutAutosaveName(1), "OSTRELPanel1");
}

// Every column is one row of the table: its title, width, alignment, texts and sort as they were
// before the table held them, and each sort of a tab reaches exactly one column.
TEST(PanelColumnsTest, EachColumnIsOneRowOfTheTable) {
    struct Case {
        const char* identifier;
        const char* title;
        int width;
        int minimumWidth;
        bool alignsRight;
        SortColumn sort;
        bool icon;
        bool toolTip;
    };
    const std::vector<Case> cases = {
        {"name", "Name", 230, 100, false, SortColumn::name, true, false},
        {"ext", "Ext", 64, 28, false, SortColumn::ext, false, false},
        {"size", "Size", 85, 50, true, SortColumn::size, false, true},
        {"date", "Date", 105, 70, false, SortColumn::date, false, false},
        {"type", "Type", 110, 60, false, SortColumn::type, false, false},
        {"perm", "Attr.", 80, 40, false, SortColumn::permissions, false, false},
    };
    // A fatal check, because the loop indexes the table with positions from the expected list.
    ASSERT_EQ(PanelColumns::count, cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const PanelColumn& column = PanelColumns::all()[i];
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(column.identifier, c.identifier);
        EXPECT_EQ(column.title, c.title);
        EXPECT_EQ(column.width, c.width);
        EXPECT_EQ(column.minimumWidth, c.minimumWidth);
        EXPECT_EQ(column.alignsRight, c.alignsRight);
        EXPECT_EQ(column.sortColumn, c.sort);
        // Compares addresses, so sortingBy must return the row of the table itself. A copy with
        // equal contents would fail, and so would two columns sharing one sort.
        EXPECT_EQ(&PanelColumns::sortingBy(c.sort), &column);
        EXPECT_EQ(column.showsIcon, c.icon);
        // A column without a tool tip has a null function here, so callers must test it before the
        // call; the text function is present in every column.
        EXPECT_EQ(column.toolTip != nullptr, c.toolTip);
        EXPECT_NE(column.text, nullptr);
    }
    // The set drops duplicates, so its size reaches the number of sorts only if the columns cover
    // that many different ones.
    std::set<SortColumn> sorted;
    for (const PanelColumn& column : PanelColumns::all()) sorted.insert(column.sortColumn);
    EXPECT_EQ(sorted.size(), allSortColumns().size()) << "every sort of a tab has its column";
    FileItem sized;
    sized.name = "a.bin";
    sized.size = 1234567;
    EXPECT_EQ(PanelColumns::all()[*PanelColumns::indexOf("size")].toolTip(sized), FileRowCells::sizeToolTip(sized));
}

class PanelColumnsSortTest : public ::testing::Test {
protected:
    // Date and permissions are optional and stay empty by default, which lets the sort tests cover
    // items where these values are unknown.
    static FileItem file(std::string name, std::int64_t size = 0, std::optional<Date> modified = std::nullopt,
                         std::optional<int> permissions = std::nullopt) {
        FileItem item;
        item.url = fs::path("/data") / name;
        item.name = std::move(name);
        item.size = size;
        item.modified = modified;
        item.posixPermissions = permissions;
        return item;
    }
    // Size -1 marks the folder as unmeasured. For a package, which sorts among the files, it also
    // means a place before any file of 0 bytes or more.
    static FileItem folder(std::string name, bool package = false) {
        FileItem item = file(std::move(name), -1);
        item.isDirectory = true;
        item.isPackage = package;
        return item;
    }
    static FileItem parentEntry() {
        FileItem item = folder("..");
        item.url = "/";
        item.isParentLink = true;
        return item;
    }
    // Seconds after a fixed moment, so only the differences between items matter: at(10) is
    // earlier than at(20).
    static Date at(int seconds) { return dateFromSecondsSince1970(1'700'000'000 + seconds); }
    static std::string namesOf(const std::vector<FileItem>& items) {
        std::string out;
        for (const auto& item : items) out += (out.empty() ? "" : ", ") + item.name;
        return out;
    }
};

TEST_F(PanelColumnsSortTest, SortOrderPerColumnAndDirection) {
    // 'File 2' and 'File 10' compare by number; plain folders come first in both directions, the
    // package among the files; the parent entry always leads.
    std::vector<FileItem> items = {
        file("File 10.txt", 5, at(20), 0644),
        file("b.md", 5, at(10), 0755),
        file("File 2.txt", 100, std::nullopt),
        folder("beta"),
        folder("Alpha"),
        folder("Tool.app", true),
        parentEntry(),
        file("c.TXT", 7, at(10), 0600),
    };
    // Stands in for the type text of a row. "c.TXT" and "File 2.txt" are expected to tie on it, so
    // their order then comes from the name.
    auto kind = [](const FileItem& item) {
        if (item.isDirectory && !item.isPackage) return std::string("Folder");
        return item.isPackage ? std::string("Application") : "Document " + item.fileExtension();
    };
    struct Case {
        SortColumn column;
        bool ascending;
        const char* order;
    };
    // Equal keys fall back to the name, and descending turns that round too. By size, b.md and
    // File 10.txt both have 5 and stand in this order ascending, but swapped descending. Missing
    // values count as smallest: by date, File 2.txt and Tool.app come before at(10) when ascending
    // and last when descending. Permissions run 0600, 0644, 0755 after the two items without any.
    for (const Case& c : std::initializer_list<Case>{
             {SortColumn::name, true, ".., Alpha, beta, b.md, c.TXT, File 2.txt, File 10.txt, Tool.app"},
             {SortColumn::name, false, ".., beta, Alpha, Tool.app, File 10.txt, File 2.txt, c.TXT, b.md"},
             {SortColumn::ext, true, ".., Alpha, beta, Tool.app, b.md, c.TXT, File 2.txt, File 10.txt"},
             {SortColumn::size, true, ".., Alpha, beta, Tool.app, b.md, File 10.txt, c.TXT, File 2.txt"},
             {SortColumn::size, false, ".., beta, Alpha, File 2.txt, c.TXT, File 10.txt, b.md, Tool.app"},
             {SortColumn::date, true, ".., Alpha, beta, File 2.txt, Tool.app, b.md, c.TXT, File 10.txt"},
             {SortColumn::date, false, ".., beta, Alpha, File 10.txt, c.TXT, b.md, Tool.app, File 2.txt"},
             {SortColumn::type, true, ".., Alpha, beta, Tool.app, b.md, c.TXT, File 2.txt, File 10.txt"},
             {SortColumn::permissions, true, ".., Alpha, beta, File 2.txt, Tool.app, c.TXT, File 10.txt, b.md"},
         }) {
        SortDescriptorSpec spec{c.column, c.ascending};
        std::vector<FileItem> sorted = items;
        // All names differ and the name settles ties, so there is exactly one right order and the
        // unstable std::sort can be compared with a fixed text.
        std::sort(sorted.begin(), sorted.end(),
                  [&](const FileItem& a, const FileItem& b) { return PanelColumns::sortsBefore(spec, a, b, kind); });
        std::string expected = c.order;
        EXPECT_EQ(namesOf(sorted), expected) << rawValue(c.column) << (c.ascending ? " ascending" : " descending");
        std::vector<FileItem> viaSort = items;
        PanelColumns::sortItems(spec, viaSort, kind);
        EXPECT_EQ(namesOf(viaSort), expected) << "sortItems() of " << rawValue(c.column);
    }
}

// Names are bytes: invalid UTF-8, names equal but for case, and equal keys must still give a
// strict weak order, or std::sort misbehaves.
TEST_F(PanelColumnsSortTest, SortIsAStrictWeakOrderEvenForNamesThatAreNotUTF8) {
    std::vector<FileItem> items;
    for (const char* name : {"a", "A", "a\xff", "a\xfe", "\xff", "\xfe\xff", "b", "B", "b.txt", "B.TXT", "a.\xff",
                             "e\xcc\x81", "\xc3\xa9", "10", "9", ""}) {
        // Size, date and permissions are the same for each file, so sorting by these columns has
        // to rely on the tie-break by name, where the odd bytes matter.
        items.push_back(file(name, 3, at(1), 0644));
    }
    items.push_back(folder("dir"));
    items.push_back(folder("Dir"));
    auto kind = [](const FileItem& item) { return item.fileExtension().empty() ? "plain" : "typed"; };
    for (SortColumn column : allSortColumns()) {
        for (bool ascending : {true, false}) {
            SortDescriptorSpec spec{column, ascending};
            auto less = [&](const FileItem& a, const FileItem& b) {
                return PanelColumns::sortsBefore(spec, a, b, kind);
            };
            // Tries every pair and triple of the items against the rules for a strict weak order.
            // No item comes before itself, and no two items come before each other.
            for (const auto& a : items) {
                EXPECT_FALSE(less(a, a)) << a.name;
                for (const auto& b : items) {
                    if (less(a, b)) {
                        EXPECT_FALSE(less(b, a)) << a.name << " / " << b.name;
                    }
                    for (const auto& c : items) {
                        // The order must carry over: if a is before b and b before c, a is before
                        // c.
                        if (less(a, b) && less(b, c)) {
                            EXPECT_TRUE(less(a, c)) << a.name << " < " << b.name << " < " << c.name;
                        }
                        // Two items tie when neither comes before the other. Ties have to carry
                        // over as well, or groups of equal items would overlap and a sort could
                        // give contradictory results.
                        bool abTie = !less(a, b) && !less(b, a);
                        bool bcTie = !less(b, c) && !less(c, b);
                        if (abTie && bcTie) {
                            EXPECT_TRUE(!less(a, c) && !less(c, a)) << a.name << " ~ " << b.name << " ~ " << c.name;
                        }
                    }
                }
            }
            // The standard stable sort with the same comparison serves as the reference for
            // sortItems.
            std::vector<FileItem> expected = items;
            std::stable_sort(expected.begin(), expected.end(), less);
            std::vector<FileItem> viaSort = items;
            PanelColumns::sortItems(spec, viaSort, kind);
            for (std::size_t i = 0; i < items.size(); ++i) {
                // Ties may land in either order; both must be ties of the expected entry.
                EXPECT_FALSE(less(viaSort[i], expected[i]) || less(expected[i], viaSort[i]))
                    << rawValue(column) << " at " << i << ": " << viaSort[i].name << " vs " << expected[i].name;
            }
        }
    }
}
