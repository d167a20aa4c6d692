// The file table's keys on a real folder: cursor movement and range marks, shortcuts handed to the
// host, quick search, the quick filter, sorting, view modes and the typed path of the path field.
#include "panels/PanelController.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "panels/PanelQuickSearch.h"
#include "panels/PanelTestSupport.h"
#include "platform/Clock.h"
#include "platform/StandardPaths.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::markedNames;
using test::rowNames;
using test::waitForListing;
using Names = std::vector<std::string>;
using KeyPress = PanelController::KeyPress;

// Rows are 20 high in a table 220 high: a page is 10 rows.
KeyPress named(KeyCode code, ModifierKeys modifiers = {}) {
    KeyPress press;
    press.event.key = KeyboardKey::named(code);
    press.event.modifiers = modifiers;
    // 220 / 20 makes 11 visible rows, one more than the page of 10 the cases count on: PageDown
    // from row 3 ends on row 13.
    press.visibleHeight = 220;
    press.rowHeight = 20;
    return press;
}

// Goes through named() so that the press has the same table and row heights, then replaces the key
// with the numbered one.
KeyPress functionKey(int number, ModifierKeys modifiers = {}) {
    KeyPress press = named(KeyCode::function, modifiers);
    press.event.key = KeyboardKey::functionKey(number);
    return press;
}

KeyPress typed(const std::string& text, ModifierKeys modifiers = {}) {
    KeyPress press = named(KeyCode::character, modifiers);
    // The key itself carries no character. The letter is only in event.text and characters, so a
    // shortcut such as Meta+S has to be recognised from the text.
    press.event.key = KeyboardKey::characterKey({});
    press.event.text = text;
    press.characters = text;
    return press;
}

// The four flags are positional: control, alt, shift, meta. The Alt presses further down spell it
// out as {false, true, false, false}.
constexpr ModifierKeys shift{false, false, true, false};
constexpr ModifierKeys ctrl{true, false, false, false};
constexpr ModifierKeys meta{false, false, false, true};

// Each test gets its own folder, recorders and listed panel. The host comes from the base fixture.
class PanelControllerKeysTest : public test::PanelControllerFixture {
protected:
    void SetUp() override {
        // The settings object is shared and tests below change both of these values, so each test
        // starts by setting them again. An empty set of key bindings means the default shortcuts
        // apply.
        AppSettings::shared().setQuickSearchMode(QuickSearchMode::letters);
        AppSettings::shared().setKeyBindings({});
        for (int number = 0; number < 20; ++number) {
            char name[32];
            // Two digits keep the order by name equal to the order by number: without the zero,
            // f10.txt would sort before f2.txt.
            std::snprintf(name, sizeof name, "f%02d.txt", number);
            // File number n holds n + 1 bytes, so no two sizes are equal and sorting by size gives
            // one definite order: f00.txt has 1 byte, f19.txt has 20.
            tree.file(name, std::string(static_cast<std::size_t>(number + 1), 'x'));
        }
        // The files must exist before this, because the tests count on them being in the first
        // listing.
        panel = test::makeListedPanel(tree.root(), &host);
        // Commands the host receives are passed on to this panel. Space and Meta+S rely on it: the
        // key only reaches the host, and the mark or the filter comes from the command.
        host.dispatchTo = panel.get();
    }

    // The row must be 0 or more. The cast would turn -1, the cursor of an empty list, into a huge
    // index.
    std::string nameAt(int row) const { return panel->listing().item(static_cast<std::size_t>(row)).name; }

    // Rows: "..", "docs", "src", "f00.txt" ... "f19.txt" (23 rows).
    test::TempTree tree{{"docs/"}, {"src/"}};
    // Counts the beeps. The panel is declared after it and after the tree, so it is destroyed
    // first, while both still exist.
    test::ScopedRecorders recorders;
    std::unique_ptr<PanelController> panel;
};

// One table covers movement, marking and the keys the panel declines. Each case gives a start row
// and the cursor, marks and return value expected after one press.
TEST_F(PanelControllerKeysTest, KeysMoveTheCursorAndMarkRangesAsTheTableSays) {
    // The row numbers in the cases depend on this: 3 rows for the parent entry and the folders,
    // then 20 files, so the last row is 22.
    ASSERT_EQ(panel->listing().rowCount(), 23u);
    struct Case {
        const char* what;
        KeyPress press;
        int start;
        int cursor;
        std::vector<int> markedRows;
        // False means the panel did not use the key and leaves it to the table widget.
        bool handled = true;
    };
    // Targets are clamped to rows 0 to 22: PageDown from 20 would reach 30 and stops at 22, PageUp
    // from 5 would reach -5 and stops at 0. Shift+Down marks the row it leaves, even on row 22
    // where the cursor can't move. Shift with a longer jump marks both ends and what lies between,
    // except row 0: Shift+Home from 2 marks only 1 and 2.
    const std::vector<Case> cases = {
        {"Down", named(KeyCode::down), 3, 4, {}},
        {"Up at the top", named(KeyCode::up), 0, 0, {}},
        {"PageDown", named(KeyCode::pageDown), 3, 13, {}},
        {"PageDown near the end", named(KeyCode::pageDown), 20, 22, {}},
        {"PageUp", named(KeyCode::pageUp), 5, 0, {}},
        {"Home", named(KeyCode::home), 10, 0, {}},
        {"End", named(KeyCode::end), 2, 22, {}},
        {"Shift+Down marks the row left", named(KeyCode::down, shift), 3, 4, {3}},
        {"Shift+Up marks the row left", named(KeyCode::up, shift), 6, 5, {6}},
        {"Shift+Down on the last row", named(KeyCode::down, shift), 22, 22, {22}},
        {"Shift+PageDown marks start to target",
         named(KeyCode::pageDown, shift),
         3,
         13,
         {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"Shift+Home never marks the parent entry", named(KeyCode::home, shift), 2, 0, {1, 2}},
        {"Shift+Up on the parent entry", named(KeyCode::up, shift), 0, 0, {}},
        {"Space marks and moves down (toggleMark)", named(KeyCode::space), 3, 4, {3}},
        {"Insert marks and moves down (markAndDown)", named(KeyCode::insert), 5, 6, {5}},
        {"Ctrl+Down is a shortcut (openItem on a file)", named(KeyCode::down, ctrl), 3, 3, {}},
        {"Left goes to the table", named(KeyCode::left), 4, 4, {}, false},
        {"Right goes to the table", named(KeyCode::right), 4, 4, {}, false},
        {"Escape with no search and no filter goes to the table", named(KeyCode::escape), 4, 4, {}, false},
        {"Ctrl+letter without a shortcut goes to the table", typed("j", ctrl), 4, 4, {}, false},
        {"Alt+letter is never typed text", typed("j", {false, true, false, false}), 4, 4, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The panel is reused for the whole table, so marks from the previous case have to go
        // first.
        panel->unmarkAll();
        panel->moveCursor(c.start);
        EXPECT_EQ(panel->fileTableKeyDown(c.press), c.handled);
        EXPECT_EQ(panel->selection().cursor(), c.cursor);
        Names expected;
        // Rows are turned into names because markedNames gives names in row order. The rows in a
        // case must therefore be listed in ascending order.
        for (int row : c.markedRows) expected.push_back(nameAt(row));
        EXPECT_EQ(markedNames(*panel), expected);
    }
}

// With no rows there is nothing to clamp to. The keys must still count as handled, and the range
// keys must not mark a row that doesn't exist.
TEST_F(PanelControllerKeysTest, InAnEmptyListCursorKeysAreHandledAndMarkNothing) {
    auto empty = test::makeListedPanel(tree.path("docs"), &host);
    // An empty folder still shows the parent entry, so that is switched off and the folder listed
    // again to get zero rows.
    AppSettings::shared().setShowParentEntry(false);
    empty->reloadListing();
    ASSERT_TRUE(waitForListing(*empty));
    // Set back because the setting is shared with other tests. This has to wait for the listing to
    // finish, or the parent entry could be in it again.
    AppSettings::shared().setShowParentEntry(true);
    ASSERT_EQ(empty->listing().rowCount(), 0u);
    for (KeyPress press : {named(KeyCode::down), named(KeyCode::pageDown, shift), named(KeyCode::end, shift)}) {
        EXPECT_TRUE(empty->fileTableKeyDown(press));
        // -1 is the cursor value for a list without rows.
        EXPECT_EQ(empty->selection().cursor(), -1);
        EXPECT_EQ(empty->selection().markedCount(), 0);
    }
}

TEST_F(PanelControllerKeysTest, ShortcutsGoToTheHostAfterThePanelBecameActive) {
    // Creating the panel may already have activated it, so the test counts from here and not from
    // zero.
    const int activations = host.activations;
    // The host now only records commands. Otherwise parentDirectory or newTab would really run and
    // change the panel between cases.
    host.dispatchTo = nullptr;
    struct Case {
        KeyPress press;
        CommandID command;
    };
    for (const Case& c : std::initializer_list<Case>{
             {named(KeyCode::returnKey), CommandID::openItem},
             {named(KeyCode::backspace), CommandID::parentDirectory},
             {named(KeyCode::tab), CommandID::switchPanel},
             {named(KeyCode::forwardDelete), CommandID::delete_},
             {typed("s", meta), CommandID::quickFilter},
             {typed("t", ctrl), CommandID::newTab},
             {named(KeyCode::left, {false, true, false, false}), CommandID::back},
             {typed("\\", meta), CommandID::rootDirectory},
             {functionKey(1), CommandID::help},
         }) {
        // Cleared for each key, so that the comparison also fails when one press sends two
        // commands.
        host.performed.clear();
        EXPECT_TRUE(panel->fileTableKeyDown(c.press)) << rawValue(c.command);
        EXPECT_EQ(host.performed, std::vector<CommandID>{c.command}) << rawValue(c.command);
    }
    // One activation for each of the nine presses above.
    EXPECT_EQ(host.activations, activations + 9);

    // The user's bindings replace the defaults; the first command in declaration order wins.
    AppSettings::shared().setKeyBindings({{"openItem", {KeyShortcut{"o", KeyShortcut::Modifiers::command()}}},
                                          {"help", {KeyShortcut{"o", KeyShortcut::Modifiers::command()}}}});
    host.performed.clear();
    // Not handled, since the new bindings hold no command for Return. The list is not cleared
    // after this press, so the last check also shows that Return sent nothing.
    EXPECT_FALSE(panel->fileTableKeyDown(named(KeyCode::returnKey))) << "Return is no longer bound";
    EXPECT_TRUE(panel->fileTableKeyDown(typed("o", ctrl)));
    // Both commands are bound to the same key and only one may run. It is help, although the call
    // above names openItem first.
    EXPECT_EQ(host.performed, std::vector<CommandID>{CommandID::help});
}

// Types a search letter by letter in a long list, then a letter that fits nothing, then Backspace
// and Escape, checking text and cursor after each stage.
TEST_F(PanelControllerKeysTest, QuickSearchFindsReadmeAmongAThousandNames) {
    test::TempTree many;
    for (int number = 0; number < 1000; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "entry%04d.dat", number);
        many.file(name);
    }
    many.file("ReadMe.md");
    // Contains "read" but does not begin with it, so it competes with ReadMe.md only as the weaker
    // kind of match.
    many.file("thread.txt");
    auto big = test::makeListedPanel(many.root(), &host);
    // 1000 numbered files, the two added names and the parent entry.
    ASSERT_EQ(big->listing().rowCount(), 1003u);
    big->moveCursor(0);
    // The first "r" already has to skip a thousand names such as entry0000.dat, which contain an r
    // but don't begin with one. The capital E shows that case is ignored when matching.
    for (const char* letter : {"r", "E", "a", "d"}) EXPECT_TRUE(big->fileTableKeyDown(typed(letter)));
    EXPECT_EQ(big->cursorItem().value().name, "ReadMe.md") << "a name beginning with the text beats one containing it";
    // The text keeps the case in which it was typed, although matching ignores it.
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(*big).text(), "rEad");
    EXPECT_NE(big->statusText().find("Quick search: rEad"), std::string::npos);

    const int beeps = recorders.presenter->beeps;
    // "rEadq" matches no name. The key still counts as handled, so the table does not get a letter
    // the search has refused.
    EXPECT_TRUE(big->fileTableKeyDown(typed("q")));
    EXPECT_EQ(recorders.presenter->beeps, beeps + 1) << "nothing matches: a beep";
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(*big).text(), "rEad") << "the search text returns to what it was";
    EXPECT_EQ(big->cursorItem().value().name, "ReadMe.md");

    // Without a search Backspace is the shortcut for parentDirectory. While one is running it must
    // take off the last letter and not leave the folder.
    EXPECT_TRUE(big->fileTableKeyDown(named(KeyCode::backspace)));
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(*big).text(), "rEa");
    EXPECT_EQ(big->cursorItem().value().name, "ReadMe.md") << "Backspace does not move the cursor";
    EXPECT_TRUE(big->fileTableKeyDown(named(KeyCode::escape)));
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(*big).text(), "");
    EXPECT_EQ(big->statusText().find("Quick search"), std::string::npos);
}

// Calls the search directly, without key presses, to check which name wins from different cursor
// rows.
TEST_F(PanelControllerKeysTest, QuickSearchStartsAtTheCursorAndPrefersBeginnings) {
    test::TempTree small{{"area.txt"}, {"bread.txt"}, {"red.txt"}, {"rest.txt"}, {"zz.txt"}};
    auto list = test::makeListedPanel(small.root(), &host);
    ASSERT_EQ(rowNames(*list), (Names{"..", "area.txt", "bread.txt", "red.txt", "rest.txt", "zz.txt"}));
    // Row 4 is rest.txt. red.txt in row 3 begins with "re" as well, so a search from the top would
    // stop there.
    list->moveCursor(4);
    PanelControllerTestAccess::extendQuickSearch(*list, "r");
    PanelControllerTestAccess::extendQuickSearch(*list, "e");
    EXPECT_EQ(list->cursorItem().value().name, "rest.txt") << "the cursor row is tested first";
    // Without the reset the next letters would be added to the old text, giving "rere".
    PanelControllerTestAccess::resetQuickSearch(*list);
    // Row 1 is area.txt, which itself contains "re". A beginning further down still beats both it
    // and bread.txt.
    list->moveCursor(1);
    PanelControllerTestAccess::extendQuickSearch(*list, "re");
    EXPECT_EQ(list->cursorItem().value().name, "red.txt") << "bread.txt, right after the cursor, only contains it";
    PanelControllerTestAccess::resetQuickSearch(*list);
    // From the last row the search has to wrap round to the top. It then meets area.txt in row 1
    // before bread.txt in row 2, and both contain "rea".
    list->moveCursor(5);
    PanelControllerTestAccess::extendQuickSearch(*list, "rea");
    EXPECT_EQ(list->cursorItem().value().name, "area.txt") << "no name begins with it: the first that contains it";

    // A cursor key ends the search; with the command-line mode letters go to the command line.
    PanelControllerTestAccess::extendQuickSearch(*list, "z");
    EXPECT_TRUE(list->fileTableKeyDown(named(KeyCode::up)));
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(*list).text(), "");
    AppSettings::shared().setQuickSearchMode(QuickSearchMode::commandLine);
    // Read after the Up key has moved the cursor, to show that letters sent to the command line
    // leave it where it is.
    const int cursor = list->selection().cursor();
    EXPECT_TRUE(list->fileTableKeyDown(typed("l")));
    EXPECT_TRUE(list->fileTableKeyDown(typed("s")));
    // Each letter is added to what the command line already holds: "l", then "s".
    EXPECT_EQ(host.commandLine, "ls");
    EXPECT_EQ(list->selection().cursor(), cursor);
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(*list).text(), "");
}

TEST_F(PanelControllerKeysTest, TheQuickSearchEndsTwoSecondsAfterTheLastLetter) {
    PanelControllerTestAccess::extendQuickSearch(*panel, "f1");
    ASSERT_EQ(PanelControllerTestAccess::quickSearch(*panel).text(), "f1");
    // Runs the main loop for half of the two seconds, so the first timer is well under way but has
    // not fired.
    Dispatch::main().runFor(1.0);
    // f15.txt matches "f15", so this letter is accepted and the time starts again.
    PanelControllerTestAccess::extendQuickSearch(*panel, "5");
    // Taken just after the timer was restarted, so the measured time can come out slightly shorter
    // than the timeout. The 0.05 below allows for that.
    const double lastLetter = monotonicSeconds();
    // The first letter's timer was due a second from now: had it not been replaced, the search would
    // end then. A slow machine only makes the end later, never sooner.
    ASSERT_TRUE(
        Dispatch::main().runUntil([&] { return PanelControllerTestAccess::quickSearch(*panel).text().empty(); }, 20));
    // If the first timer were still running, the search would end about 1 second after this
    // letter, well below the limit of 1.95.
    EXPECT_GE(monotonicSeconds() - lastLetter, PanelQuickSearch::timeout - 0.05)
        << "the first timer was replaced by the second";
}

// Narrows the list twice and then closes the filter, following the cursor and the marks by name
// while their row numbers change.
TEST_F(PanelControllerKeysTest, TheQuickFilterKeepsTheCursorOnAVisibleRowAndTheMarksOnTheirNames) {
    std::vector<PanelChange::Kind> changes;
    // The subscription has to stay in a variable: the callbacks stop when it is given up.
    auto subscription = panel->observe([&](const PanelChange& change) { changes.push_back(change.kind); });
    EXPECT_TRUE(panel->fileTableKeyDown(typed("s", meta))) << "the quickFilter shortcut";
    EXPECT_TRUE(panel->quickFilter().isVisible());
    // Looks for the kind anywhere in the list, since opening the filter may report other changes
    // too.
    EXPECT_NE(std::find(changes.begin(), changes.end(), PanelChange::Kind::focusFilter), changes.end());

    // File number n is in row 3 + n, after the parent entry and the two folders.
    panel->moveCursor(3 + 12);  // f12.txt
    panel->toggleMark(3 + 11);  // f11.txt
    panel->toggleMark(3 + 5);   // f05.txt
    panel->quickFilter().textDidChange("f1");
    EXPECT_EQ(rowNames(*panel), (Names{"..", "docs", "src", "f10.txt", "f11.txt", "f12.txt", "f13.txt", "f14.txt",
                                       "f15.txt", "f16.txt", "f17.txt", "f18.txt", "f19.txt"}))
        << "plain folders always pass";
    // The cursor follows the item and not the row: f12.txt was in row 15 and is now in row 5.
    EXPECT_EQ(panel->cursorItem().value().name, "f12.txt");
    // f05.txt is filtered out, so its mark is not among the marked names while the filter hides
    // it.
    EXPECT_EQ(markedNames(*panel), (Names{"f11.txt"}));
    EXPECT_NE(panel->statusText().find("Filter: f1"), std::string::npos);

    panel->quickFilter().textDidChange("f0");
    // Any row that is shown will do. This has to be an ASSERT because the next line casts the
    // cursor to an unsigned type.
    ASSERT_GE(panel->selection().cursor(), 0) << "the cursor item went: the cursor goes to a row that is shown";
    EXPECT_LT(static_cast<std::size_t>(panel->selection().cursor()), panel->listing().rowCount());
    panel->moveCursor(5);
    // Noted before Escape brings the hidden rows back, so that the cursor can be compared by name
    // afterwards.
    const std::string cursorName = panel->listing().item(5).name;

    EXPECT_TRUE(panel->fileTableKeyDown(named(KeyCode::escape))) << "Escape in the list closes the filter";
    EXPECT_FALSE(panel->quickFilter().isVisible());
    EXPECT_EQ(panel->tabs().current().filter, "");
    EXPECT_EQ(panel->listing().rowCount(), 23u);
    EXPECT_EQ(panel->cursorItem().value().name, cursorName);
    EXPECT_FALSE(panel->fileTableKeyDown(named(KeyCode::escape))) << "nothing left to end";
}

// The field and the tab's filter are two states: the field can be closed while a filter is active,
// and it can be open and empty while the tab still has one.
TEST_F(PanelControllerKeysTest, TheFilterFieldsKeysAndAMaskTypedInThePath) {
    panel->quickFilter().toggle();
    panel->quickFilter().textDidChange("f0");
    EXPECT_TRUE(panel->quickFilter().command(PanelFieldCommand::insertNewline));
    EXPECT_TRUE(panel->quickFilter().isVisible()) << "Return leaves the filter in place";
    // Commands the field has no use for are returned as not handled.
    EXPECT_FALSE(panel->quickFilter().command(PanelFieldCommand::other));
    EXPECT_TRUE(panel->quickFilter().command(PanelFieldCommand::cancel));
    EXPECT_FALSE(panel->quickFilter().isVisible());
    EXPECT_EQ(panel->tabs().current().filter, "");

    // A mask typed in the path line filters while the field stays closed; the first Escape in the
    // list opens the field with the filter kept, Escape in the field then clears it.
    panel->pathField().goTo(tree.root().string() + "/*0?.txt");
    // Checked without waiting for a listing, because the typed folder is the one already shown.
    EXPECT_EQ(panel->tabs().current().filter, "*0?.txt");
    EXPECT_FALSE(panel->quickFilter().isVisible());
    // The ? stands for exactly one character, so f00.txt to f09.txt pass and f10.txt does not.
    // Folders are kept although the mask does not match them.
    EXPECT_EQ(rowNames(*panel), (Names{"..", "docs", "src", "f00.txt", "f01.txt", "f02.txt", "f03.txt", "f04.txt",
                                       "f05.txt", "f06.txt", "f07.txt", "f08.txt", "f09.txt"}));
    EXPECT_TRUE(panel->fileTableKeyDown(named(KeyCode::escape)));
    EXPECT_TRUE(panel->quickFilter().isVisible());
    // The mask is not copied into the field. It stays in the tab only, as the next line checks.
    EXPECT_EQ(panel->quickFilter().text(), "");
    EXPECT_EQ(panel->tabs().current().filter, "*0?.txt");
    panel->quickFilter().command(PanelFieldCommand::cancel);
    EXPECT_EQ(panel->tabs().current().filter, "");
    EXPECT_EQ(panel->listing().rowCount(), 23u);
}

// Row 3 is the first file in each check, because the parent entry and the folders stay on top
// whatever the sort.
TEST_F(PanelControllerKeysTest, SortingByAColumnTwiceReversesItAndViewModesAreStoredOnce) {
    PanelControllerTestAccess::sortBy(*panel, SortColumn::size);
    EXPECT_EQ(panel->listing().item(3).name, "f00.txt");
    PanelControllerTestAccess::sortBy(*panel, SortColumn::size);
    EXPECT_FALSE(panel->tabs().current().sort.ascending);
    EXPECT_EQ(panel->listing().item(3).name, "f19.txt") << "descending sizes";
    // A newly chosen column starts ascending, even though the previous one was left descending.
    PanelControllerTestAccess::sortBy(*panel, SortColumn::name);
    EXPECT_EQ(panel->tabs().current().sort, (SortDescriptorSpec{SortColumn::name, true}));
    EXPECT_EQ(panel->listing().item(3).name, "f00.txt");

    const int saves = host.sessionSaves;
    // Choosing the mode already in use must not store the session again.
    PanelControllerTestAccess::setViewMode(*panel, PanelViewMode::full);
    EXPECT_EQ(host.sessionSaves, saves) << "the mode the tab has already";
    EXPECT_TRUE(panel->fileTableKeyDown(functionKey(1, meta))) << "viewBrief";
    EXPECT_EQ(panel->tabs().current().viewMode, PanelViewMode::brief);
    EXPECT_EQ(host.sessionSaves, saves + 1);
}

TEST_F(PanelControllerKeysTest, TypedPathsGoWhereTheyNameWithTheMaskAsFilter) {
    // Added after the panel was listed. The loop goes to the root anew for each case, so the
    // folder is known by then.
    tree.build({{"sub/notes.log"}, {"sub/more.log"}, {"sub/readme.md"}});
    const std::string root = tree.root().string();
    struct Case {
        std::string typed;
        fs::path directory;
        std::string filter;
        std::optional<std::string> cursorName;
        // Set only for the path that does not exist, where the panel beeps and stays where it is.
        bool beeps = false;
    };
    // "*" and "*.*" leave the filter empty, as they let everything through. Blanks around the path
    // and a slash after the mask are ignored. A path to a file opens its folder with the cursor on
    // that file, and a relative path counts from the current folder.
    const std::vector<Case> cases = {
        {root + "/sub/*.log", tree.path("sub"), "*.log", std::nullopt},
        {root + "/sub/*.*", tree.path("sub"), "", std::nullopt},
        {root + "/sub/*", tree.path("sub"), "", std::nullopt},
        {root + "/sub/*.log/", tree.path("sub"), "*.log", std::nullopt},
        {"  " + root + "/sub/  ", tree.path("sub"), "", std::nullopt},
        {root + "/sub/readme.md", tree.path("sub"), "", "readme.md"},
        {"sub/*.md", tree.path("sub"), "*.md", std::nullopt},
        {root + "/missing", tree.root(), "", std::nullopt, true},
        {"~", StandardPaths::home(), "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case needs the root as its current folder, above all the relative one. The filter
        // of the case before must be gone too: the missing path comes after "*.md" and expects
        // none.
        panel->navigate(tree.root(), LocalFileProvider::shared(), std::nullopt, false);
        ASSERT_TRUE(waitForListing(*panel));
        // Read after the navigation, so that only a beep from the typed path is counted.
        const int beeps = recorders.presenter->beeps;
        panel->pathField().goTo(c.typed);
        ASSERT_TRUE(waitForListing(*panel));
        EXPECT_EQ(panel->tabs().current().directory, c.directory);
        EXPECT_EQ(panel->tabs().current().filter, c.filter);
        EXPECT_EQ(recorders.presenter->beeps, beeps + (c.beeps ? 1 : 0));
        if (c.cursorName) {
            EXPECT_EQ(panel->cursorItem()->name, *c.cursorName);
        }
    }
}

TEST_F(PanelControllerKeysTest, TypingTheCurrentFolderWithAMaskOnlyChangesTheFilter) {
    panel->moveCursor(4);
    panel->pathField().goTo(tree.root().string() + "/f1*");
    // Asked straight after goTo with no wait between, since a wait would hide a listing that had
    // been started.
    EXPECT_FALSE(panel->isLoadingListing()) << "no new listing";
    EXPECT_TRUE(panel->tabs().current().back.empty()) << "no history step";
    EXPECT_EQ(panel->tabs().current().filter, "f1*");
    // Ten names from f10.txt to f19.txt, and the three rows a filter does not remove.
    EXPECT_EQ(panel->listing().rowCount(), 13u);
}

// The provider is a test double that poses as a server but works with paths of the temporary
// folder.
TEST_F(PanelControllerKeysTest, OnAServerTheTitleFormOfAPathWorksAndRelativePathsBeep) {
    auto server = std::make_shared<test::TestProvider>(test::TestProvider::Kind::server, "sftp://me@example.org");
    panel->navigate(tree.root(), server, std::nullopt, false);
    ASSERT_TRUE(waitForListing(*panel));
    // The provider's title followed directly by an absolute path. It has to be understood as a
    // path on this server and not as a relative name.
    panel->pathField().goTo("sftp://me@example.org" + tree.path("docs").string());
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs"));
    // The panel must keep the same provider object and not fall back to the local files.
    EXPECT_EQ(panel->tabs().current().provider, server);

    const int beeps = recorders.presenter->beeps;
    panel->pathField().goTo("src");
    EXPECT_EQ(recorders.presenter->beeps, beeps + 1);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs"));
    EXPECT_TRUE(panel->pathField().command(PanelFieldCommand::cancel, "anything"));
}

}  // namespace
}  // namespace skerro
