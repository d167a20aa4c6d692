// Cursor, marks, the items a command gets, the status line and the change callbacks of a panel.
#include "panels/PanelController.h"

#include <gtest/gtest.h>

#include "panels/PanelTestSupport.h"
#include "settings/Formatters.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::markedNames;
using test::rowNamed;
using test::rowNames;
using test::waitForListing;
using Names = std::vector<std::string>;

class PanelControllerMarksTest : public test::PanelControllerFixture {
protected:
    // The expected status texts need a fixed locale: the comma in "4,883 k" comes from en_US and
    // would differ under other settings.
    void SetUp() override { setFormattingLocale("en_US", "UTC"); }

    // Rows: "..", "docs", "src", "a.txt", "b.log", "c.txt", "d.md".
    test::TempTree tree{{"docs/"}, {"src/"}, {"a.txt", "a"}, {"b.log", "bb"}, {"c.txt", "ccc"}, {"d.md", "dddd"}};
    // Created by the member initializer, so it is listed before SetUp runs. The tree has to stay
    // declared above it, because its folder must exist by then.
    std::unique_ptr<PanelController> panel = test::makeListedPanel(tree.root(), &host);
};

// Follows selectedItems through its cases: parent entry, cursor item, marks, and a listing under
// way.
TEST_F(PanelControllerMarksTest, CommandsGetTheMarksElseTheCursorItemButNeverTheParentEntry) {
    ASSERT_EQ(rowNames(*panel), (Names{"..", "docs", "src", "a.txt", "b.log", "c.txt", "d.md"}));
    panel->moveCursor(0);
    EXPECT_TRUE(panel->selectedItems().empty()) << "cursor on the parent entry";
    panel->moveCursor(4);
    ASSERT_EQ(panel->selectedItems().size(), 1u);
    EXPECT_EQ(panel->selectedItems()[0].name, "b.log");
    panel->toggleMark(5);
    panel->toggleMark(1);
    // Toggling the parent entry does nothing, so two marks remain from three calls.
    panel->toggleMark(0);
    // Names come in row order and not in the order of marking: row 5 was marked before row 1.
    // b.log under the cursor is left out as soon as there are marks.
    EXPECT_EQ(markedNames(*panel), (Names{"docs", "c.txt"}));
    EXPECT_EQ(panel->selectedItems().size(), 2u);
    EXPECT_EQ(panel->selection().cursor(), 4) << "marking does not move the cursor";

    panel->reloadListing();
    // Checked before the wait, while the new listing is still on its way. The marks are not lost,
    // only withheld, and both are back once it has arrived.
    EXPECT_TRUE(panel->selectedItems().empty()) << "nothing while a listing loads";
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->selectedItems().size(), 2u);
}

TEST_F(PanelControllerMarksTest, MarkAllInvertAndMarksByMaskLeaveTheParentEntryAlone) {
    PanelControllerTestAccess::markAll(*panel);
    // Seven rows without the parent entry.
    EXPECT_EQ(panel->selection().markedCount(), 6);
    EXPECT_FALSE(panel->selection().isMarked(0));
    panel->unmarkAll();
    panel->toggleMark(3);
    panel->toggleMark(6);
    PanelControllerTestAccess::invertMarks(*panel);
    EXPECT_EQ(markedNames(*panel), (Names{"docs", "src", "b.log", "c.txt"}));
    // Inverting twice must give back the first marks, which works only if the parent entry is
    // skipped both times.
    PanelControllerTestAccess::invertMarks(*panel);
    EXPECT_EQ(markedNames(*panel), (Names{"a.txt", "d.md"}));

    struct Case {
        const char* mask;
        // True adds marks to the matching rows, false removes them. Rows the mask does not match
        // keep what they had.
        bool select;
        Names before;
        Names after;
    };
    // Names after the | are left out of the mask. "*|a*" does not touch a.txt, which keeps its
    // earlier mark, and "*.txt|c*" unmarks a.txt but not c.txt. "*.TXT" matches a.txt, so case is
    // ignored, and "*" takes in folders too.
    for (const Case& c : std::initializer_list<Case>{
             {"*", true, {}, {"docs", "src", "a.txt", "b.log", "c.txt", "d.md"}},
             {"*.txt", true, {"b.log"}, {"b.log", "a.txt", "c.txt"}},
             {"*.TXT", false, {"a.txt", "b.log", "c.txt"}, {"b.log"}},
             {"*|a*", true, {"a.txt"}, {"docs", "src", "a.txt", "b.log", "c.txt", "d.md"}},
             {"*.txt|c*", false, {"a.txt", "c.txt", "d.md"}, {"c.txt", "d.md"}},
         }) {
        SCOPED_TRACE(std::string(c.mask) + (c.select ? " select" : " unselect"));
        panel->unmarkAll();
        // A toggle sets a mark here only because unmarkAll has just cleared them all.
        for (const std::string& name : c.before) panel->toggleMark(rowNamed(*panel, name));
        panel->markGroup(c.mask, c.select);
        Names expected = c.after;
        Names actual = markedNames(*panel);
        // Both lists are sorted because the cases don't give their names in row order.
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(PanelControllerMarksTest, ARangeAddsItsRowsButNeverTheParentEntry) {
    panel->toggleMark(6);
    panel->markRange(3, 1);
    EXPECT_EQ(markedNames(*panel), (Names{"docs", "src", "a.txt", "d.md"})) << "either order; other marks stay";
    panel->markRange(0, 2);
    EXPECT_FALSE(panel->selection().isMarked(0));
    // Row 99 is cut back to 6. Only row 5 is new, as row 6 was marked at the start, so rows 1, 2,
    // 3, 5 and 6 make five.
    panel->markRange(5, 99);
    EXPECT_EQ(panel->selection().markedCount(), 5) << "clamped to the rows";
}

TEST_F(PanelControllerMarksTest, AFolderWithOnlyTheParentEntryHasNothingToMark) {
    // A folder with no files lists just the parent entry. The cursor has no other row to be on, so
    // a command gets no items either.
    test::TempTree empty;
    auto emptyPanel = test::makeListedPanel(empty.root(), &host);
    PanelControllerTestAccess::markAll(*emptyPanel);
    PanelControllerTestAccess::invertMarks(*emptyPanel);
    EXPECT_EQ(emptyPanel->selection().markedCount(), 0);
    EXPECT_TRUE(emptyPanel->selectedItems().empty());
}

TEST_F(PanelControllerMarksTest, MarksFollowTheirNamesAcrossRelistsAndResortsAndVanishWithThem) {
    panel->toggleMark(3);  // a.txt
    panel->toggleMark(5);  // c.txt
    panel->setSort(SortDescriptorSpec{SortColumn::size, false});
    // Descending order turns the folders round as well but keeps them above the files. a.txt moves
    // from row 3 to row 6.
    EXPECT_EQ(rowNames(*panel), (Names{"..", "src", "docs", "d.md", "c.txt", "b.log", "a.txt"}));
    EXPECT_EQ(markedNames(*panel), (Names{"c.txt", "a.txt"}));

    // Marks kept by row number would be wrong after this. The marked rows were 4 and 6, and in the
    // new listing these are b.log and the empty 0-new.txt.
    fs::remove(tree.path("c.txt"));
    test::writeFile(tree.path("0-new.txt"), "");
    panel->reloadListing(std::nullopt, true);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(markedNames(*panel), Names{"a.txt"});

    // Has to come before the navigation, which drops the marks and would leave nothing to
    // remember.
    panel->rememberSelection();
    panel->navigate(tree.path("docs"));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->selection().markedCount(), 0) << "navigation never keeps marks";
    panel->navigate(tree.root());
    ASSERT_TRUE(waitForListing(*panel));
    PanelControllerTestAccess::restoreSelection(*panel);
    EXPECT_EQ(markedNames(*panel), Names{"a.txt"});
    // Restoring does not use up the saved names, so they could be restored again.
    EXPECT_EQ(PanelControllerTestAccess::savedSelection(*panel), (std::set<std::string>{"a.txt"}));
}

TEST_F(PanelControllerMarksTest, TheCursorIsClampedAndEveryMoveIsReported) {
    const int before = host.selectionChanges;
    panel->moveCursor(100);
    EXPECT_EQ(panel->selection().cursor(), 6);
    panel->moveCursor(-3);
    EXPECT_EQ(panel->selection().cursor(), 0);
    // The cursor is on row 0 already, yet the host is told again: three calls give three reports.
    panel->moveCursor(0);
    EXPECT_EQ(host.selectionChanges, before + 3);
}

TEST_F(PanelControllerMarksTest, ChangeCallbacksSayWhatChanged) {
    std::vector<PanelChange> changes;
    auto subscription = panel->observe([&](const PanelChange& change) { changes.push_back(change); });
    panel->moveCursor(3);
    // Gives two changes, the marked row and then the status line, which is why the marks of the
    // mask come at index 3.
    panel->toggleMark(4);
    panel->markGroup("*.txt", true);
    // The checks below index up to 3, so the test has to stop here if fewer changes came.
    ASSERT_GE(changes.size(), 4u);
    EXPECT_EQ(changes[0].kind, PanelChange::Kind::cursor);
    // The range of a cursor change runs from the old row to the new one, so both can be redrawn.
    EXPECT_EQ(changes[0].firstRow, 0);
    EXPECT_EQ(changes[0].lastRow, 3);
    EXPECT_EQ(changes[1].kind, PanelChange::Kind::marks);
    EXPECT_EQ(changes[1].firstRow, 4);
    EXPECT_EQ(changes[1].lastRow, 4);
    EXPECT_EQ(changes[2].kind, PanelChange::Kind::status);
    EXPECT_EQ(changes[3].kind, PanelChange::Kind::marks);
    EXPECT_EQ(changes[3].firstRow, 3);
    // The mask marks rows 3 and 5, reported as one range that spans them. Row 4 lies inside it
    // although it did not change.
    EXPECT_EQ(changes[3].lastRow, 5);

    changes.clear();
    // Giving up the subscription ends the callbacks, so the next move must not be recorded.
    subscription.reset();
    panel->moveCursor(1);
    EXPECT_TRUE(changes.empty());
}

TEST_F(PanelControllerMarksTest, TheStatusLineCountsFilesFoldersAndKilobytesRoundedUp) {
    // The files hold 1 + 2 + 3 + 4 = 10 bytes, which rounds up to 1 k. The parent entry is not
    // counted as a folder.
    EXPECT_EQ(panel->statusText(), "0 k / 1 k in 0 / 4 file(s), 0 / 2 dir(s)");
    panel->toggleMark(1);
    panel->toggleMark(6);
    EXPECT_EQ(panel->statusText(), "1 k / 1 k in 1 / 4 file(s), 1 / 2 dir(s)");

    struct Case {
        std::int64_t bytes;
        const char* total;
    };
    // Sizes are divided by 1024 and rounded up: 1025 bytes give 2 k, and 5,000,000 / 1024 = 4882.8
    // gives 4,883 k. Zero stays zero.
    for (const Case& c :
         std::initializer_list<Case>{{0, "0 k"}, {1, "1 k"}, {1024, "1 k"}, {1025, "2 k"}, {5'000'000, "4,883 k"}}) {
        test::TempTree single;
        test::writeFile(single.path("file"), std::string(static_cast<std::size_t>(c.bytes), 'x'));
        auto one = test::makeListedPanel(single.root(), &host);
        EXPECT_EQ(one->statusText(), std::string("0 k / ") + c.total + " in 0 / 1 file(s), 0 / 0 dir(s)") << c.bytes;
    }
}

TEST_F(PanelControllerMarksTest, QuickSearchFilterAndDragHintJoinTheStatusLine) {
    // Leaves a.txt and c.txt. The totals then count the visible files only, while both folders
    // remain.
    panel->setFilter("txt");
    PanelControllerTestAccess::setQuickSearch(*panel, "a");
    EXPECT_EQ(panel->statusText(),
              "0 k / 1 k in 0 / 2 file(s), 0 / 2 dir(s)   \u00B7   Quick search: a   \u00B7   Filter: txt");
    // The hint replaces the whole line and does not join the other parts. They return when the
    // hover ends.
    PanelControllerTestAccess::setListNavigationHovered(*panel, true);
    EXPECT_EQ(panel->statusText(), "Open folder – no files will be transferred");
    PanelControllerTestAccess::setListNavigationHovered(*panel, false);
    PanelControllerTestAccess::setQuickSearch(*panel, "");
    EXPECT_EQ(panel->statusText(), "0 k / 1 k in 0 / 2 file(s), 0 / 2 dir(s)   \u00B7   Filter: txt");
}

TEST_F(PanelControllerMarksTest, ClicksAndTheContextMenuGoThroughTheHost) {
    panel->moveCursor(3);
    const int activations = host.activations;
    panel->fileTableDidClick();
    EXPECT_EQ(host.activations, activations + 1);
    // The menu request activates the panel as a click does, then hands the host the items a
    // command would get. With no marks that is the cursor item.
    panel->fileTableMenuRequested();
    EXPECT_EQ(host.activations, activations + 2);
    ASSERT_EQ(host.contextMenus.size(), 1u);
    ASSERT_EQ(host.contextMenus[0].size(), 1u);
    EXPECT_EQ(host.contextMenus[0][0].name, "a.txt");
}

TEST(PanelKeyInputTest, ControlAndFunctionKeyCharactersAreNeverTypedText) {
    struct Case {
        const char* text;
        bool special;
    };
    for (const Case& c : std::initializer_list<Case>{{"", false},
                                                     {"abc", false},
                                                     {"ü ß", false},
                                                     {"\t", true},
                                                     {"\x1b", true},
                                                     {"a\u200Bb", true},
                                                     {"\uF700", true},
                                                     {"\uF704", true},
                                                     {"\U0001F600", false},
                                                     {"\U00020000", false}}) {
        EXPECT_EQ(containsControlOrFunctionKeyCharacters(c.text), c.special) << c.text;
    }
}

}  // namespace
}  // namespace skerro
