// Tab commands: each tab keeps its own cursor through closing and switching, locked tabs ask first,
// "Close Other Tabs" gives up what only the closed tabs held, the context menu and dropped folders.
#include "panels/PanelController.h"

#include <gtest/gtest.h>

#include "panels/PanelTestSupport.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::rowNames;
using test::TestProvider;
using test::waitForListing;
using Names = std::vector<std::string>;

// These tests drive a panel's tab commands against a real temporary tree: SetUp builds one panel
// with three tabs on folders a, b and c and lists the first. Commands such as close, select,
// append and menu act on panel->tabs(), and whenever the shown tab changes, the new folder is
// listed in the background. A test therefore waits for that listing before it reads rows or the
// cursor, and skips the wait where the point is that nothing is listed. Questions to the user go
// to the presenter in recorders, which replies from a prepared list of answers.
class PanelControllerTabsTest : public test::PanelControllerFixture {
protected:
    void SetUp() override {
        panel = std::make_unique<PanelController>(
            0, std::vector<std::shared_ptr<PanelTab>>{tabAt("a"), tabAt("b"), tabAt("c")});
        panel->setHost(&host);
        panel->reloadListing();
        ASSERT_TRUE(waitForListing(*panel));
    }

    std::shared_ptr<PanelTab> tabAt(const std::string& folder) {
        return std::make_shared<PanelTab>(LocalFileProvider::shared(), tree.path(folder));
    }

    // The assertion ends just this helper when the listing does not arrive; the calling test runs
    // on and fails at its own checks.
    void select(int index) {
        panel->tabs().select(index);
        ASSERT_TRUE(waitForListing(*panel));
    }

    void cursorOn(const std::string& name) { test::cursorOn(*panel, name); }

    // With no item under the cursor this returns a text that matches no file in the tree, so a
    // comparison fails readably instead of reading through null.
    std::string cursorName() const { return panel->cursorItem() ? panel->cursorItem()->name : "(none)"; }

    // The tree is declared before the panel, so the panel is destroyed first and the folders
    // outlive it.
    test::TempTree tree{{"a/a1"}, {"a/a2"}, {"a/a3"}, {"b/b1"}, {"b/b2"}, {"c/c1"}, {"c/c2"}, {"c/c3"}, {"d/"}};
    test::ScopedRecorders recorders;
    std::unique_ptr<PanelController> panel;
};

TEST_F(PanelControllerTabsTest, ClosingAndSwitchingTabsKeepEachTabsOwnCursor) {
    cursorOn("a2");
    select(1);
    cursorOn("b2");
    select(2);
    cursorOn("c3");
    select(0);
    EXPECT_EQ(cursorName(), "a2");
    // Cycling wraps at both ends: with three tabs, -1 from index 0 gives 2, and the later +1 from
    // index 2 gives 0.
    panel->tabs().cycle(-1);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().index(), 2) << "backward from the first is the last";
    EXPECT_EQ(cursorName(), "c3");
    panel->tabs().cycle(1);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().index(), 0);
    EXPECT_EQ(cursorName(), "a2");

    // With C current, closing C shows B with B's cursor; C's cursor goes into no other tab.
    select(2);
    // The cursor moves from c3 to c1 just before the close, and no other folder holds a c1.
    // Finding that name in a remaining tab's cursor memory would prove that the close wrote the
    // cursor to the wrong tab.
    cursorOn("c1");
    // Without an argument, close acts on the current tab. Index 2 of three goes away, so the new
    // last tab, index 1, is shown.
    panel->tabs().close();
    ASSERT_TRUE(waitForListing(*panel));
    ASSERT_EQ(panel->tabs().size(), 2u);
    EXPECT_EQ(panel->tabs().index(), 1);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("b"));
    EXPECT_EQ(cursorName(), "b2");
    for (const auto& tab : panel->tabs())
        for (const auto& [folder, name] : tab->cursorMemory)
            EXPECT_NE(name, "c1") << "tab at " << tab->directory << " remembers " << folder;

    // Closing A while it is current makes the former B current at index 0, with its cursor.
    select(0);
    cursorOn("a3");
    // The index stays 0 while the tab behind it changes from a to b, so an unchanged index must
    // not be taken to mean that nothing has to be listed.
    panel->tabs().close(0);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().index(), 0);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("b"));
    EXPECT_EQ(cursorName(), "b2");
    panel->tabs().close();
    EXPECT_EQ(panel->tabs().size(), 1u) << "the last tab stays";
    // Indexes outside the list are ignored instead of being clamped to a tab.
    panel->tabs().close(5);
    panel->tabs().close(-1);
    EXPECT_EQ(panel->tabs().size(), 1u);
}

TEST_F(PanelControllerTabsTest, ClosingAnotherTabKeepsTheShownTabsRowsAndMarks) {
    select(1);
    cursorOn("b2");
    // Row 0 is the parent entry, so row 1 is b1. The mark and the cursor sit on different rows,
    // which lets the checks below tell them apart.
    panel->toggleMark(1);
    // Closing a tab in front of the shown one moves b from index 1 to 0. No wait follows, because
    // a wait would hide a needless relisting, and a relisting is what the next check rules out.
    panel->tabs().close(0);
    EXPECT_FALSE(panel->isLoadingListing()) << "the tab shown is not listed again";
    EXPECT_EQ(panel->tabs().index(), 0);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("b"));
    EXPECT_EQ(cursorName(), "b2");
    EXPECT_EQ(test::markedNames(*panel), (Names{"b1"}));
}

TEST_F(PanelControllerTabsTest, ALockedTabAsksBeforeItCloses) {
    panel->tabs().setLocked(1, true);
    // An answer is the index of the button pressed: 1 is Cancel and 0 is Close Tab.
    recorders.presenter->answers = {1};
    panel->tabs().close(1);
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    // This refers into the recorded alerts, so it is read before the later closes can add to them.
    const PanelAlert& question = recorders.presenter->alerts[0];
    EXPECT_EQ(question.message, "Close locked tab?");
    EXPECT_EQ(question.informativeText, "b");
    EXPECT_EQ(question.buttonTitles(), (std::vector<std::string>{"Close Tab", "Cancel"}));
    EXPECT_TRUE(question.buttons[0].answersReturn);
    EXPECT_TRUE(question.buttons[1].answersEscape);
    EXPECT_EQ(panel->tabs().size(), 3u) << "Cancel keeps it";

    // An answer of -1 matches no button and stands for a question dismissed without a choice; it
    // has to count as Cancel.
    recorders.presenter->answers = {-1};
    panel->tabs().close(1);
    EXPECT_EQ(panel->tabs().size(), 3u) << "closed without an answer keeps it";

    recorders.presenter->answers = {0};
    // Tab b goes and c moves up from index 2 to 1. The shown tab is still a, so there is no
    // listing to wait for.
    panel->tabs().close(1);
    EXPECT_EQ(panel->tabs().size(), 2u);
    EXPECT_EQ(panel->tabs()[1]->directory, tree.path("c"));
}

TEST_F(PanelControllerTabsTest, CloseOtherTabsReleasesTheProvidersOnlyTheClosedTabsHeld) {
    auto onlyHere = std::make_shared<TestProvider>();
    auto shared = std::make_shared<TestProvider>();
    auto inHistory = std::make_shared<TestProvider>();
    auto archive = std::make_shared<TestProvider>(TestProvider::Kind::archive);
    auto second = std::make_shared<PanelTab>(onlyHere, tree.path("b"));
    // inHistory is held by this back entry alone and by no tab's current folder, so releasing it
    // requires looking through the history of closed tabs too.
    second->back.push_back(HistoryEntry{inHistory, tree.path("c")});
    panel->tabs().append(second);
    panel->tabs().append(std::make_shared<PanelTab>(shared, tree.path("c")));
    panel->tabs().append(std::make_shared<PanelTab>(archive, tree.path("c")));
    ASSERT_TRUE(waitForListing(*panel));
    // This second panel has no host and is never listed. Having a tab on the shared provider is
    // enough to keep that provider open.
    auto other = std::make_unique<PanelController>(
        1, std::vector<std::shared_ptr<PanelTab>>{std::make_shared<PanelTab>(shared, tree.path("d"))});

    panel->tabs().setLocked(0, true);
    panel->tabs().setLocked(1, true);
    // The current tab is made one of those about to close, so the command also has to switch to
    // tab 0 and list it. Tab 1 is locked and closes as well, which shows that the lock is not
    // asked about here.
    select(2);
    cursorOn("c2");
    const PanelMenu menu = panel->tabs().menu(0);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].title, "Unlock Tab");
    EXPECT_EQ(menu[3].title, "Close Other Tabs");
    menu[3].block();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_TRUE(recorders.presenter->alerts.empty()) << "no question, locked tabs or not";
    ASSERT_EQ(panel->tabs().size(), 1u);
    EXPECT_TRUE(panel->tabs().current().locked);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("a"));
    EXPECT_EQ(onlyHere->closes, 1);
    EXPECT_EQ(inHistory->closes, 1) << "a history entry of a closed tab is gone with it";
    EXPECT_EQ(shared->closes, 0) << "the other panel still shows it";
    EXPECT_EQ(archive->closes, 0) << "archives are never closed here";

    const PanelMenu single = panel->tabs().menu(0);
    ASSERT_EQ(single.size(), 2u) << "no Close Tab and no Close Other Tabs for the only tab";
    // The block changes the lock, not the menu already built. The new title is therefore read from
    // a fresh menu.
    single[0].block();
    EXPECT_FALSE(panel->tabs().current().locked);
    EXPECT_EQ(panel->tabs().menu(0)[0].title, "Lock Tab");
}

TEST_F(PanelControllerTabsTest, ClosingATabReleasesItsServerUnlessAnotherTabOfThePanelUsesIt) {
    auto server = std::make_shared<TestProvider>();
    panel->tabs().append(std::make_shared<PanelTab>(server, tree.path("c")));
    panel->tabs().append(std::make_shared<PanelTab>(server, tree.path("b")));
    ASSERT_TRUE(waitForListing(*panel));
    // The two server tabs are at indexes 3 and 4. Closing 4 leaves 3 still using the provider, so
    // it is not closed until 3 goes as well.
    panel->tabs().close(4);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(server->closes, 0);
    panel->tabs().close(3);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(server->closes, 1);
}

TEST_F(PanelControllerTabsTest, NewTabsGoAfterTheCurrentOneAndCopiesFromTheOtherPanelAtTheEnd) {
    select(0);
    // The copy of a goes in at index 1 and is selected, giving a, a, b, c.
    panel->tabs().openNew(true);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().index(), 1);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("a"));
    EXPECT_EQ(panel->tabs().size(), 4u);

    auto other = test::makeListedPanel(tree.path("d"), &host, 1);
    // append ignores the current position: from index 1 the new tab goes to the end, index 4 of
    // five, and is selected.
    panel->tabs().append(other->tabs().current().duplicate());
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().index(), 4);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("d"));

    // The menu belongs to tab 0 while tab 4 is current. The copy lands at index 1, so its place
    // follows the tab the menu was opened for, not the current one.
    panel->tabs().menu(0)[1].block();  // Duplicate Tab
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().index(), 1);
    EXPECT_EQ(panel->tabs().size(), 6u);
    EXPECT_EQ(panel->tabs()[1]->directory, tree.path("a"));
}

TEST_F(PanelControllerTabsTest, FoldersDroppedOnTheTabBarOpenWhereTheyWereDropped) {
    // Both drops are refused, the first for a path that is not absolute and the second because
    // there is no tab 7. Neither leaves a tab behind, as the count of four after the next drop
    // shows.
    EXPECT_FALSE(panel->dragAndDrop().openDroppedFolder({"relative/folder", std::nullopt}, std::nullopt, false));
    EXPECT_FALSE(panel->dragAndDrop().openDroppedFolder({tree.path("d"), std::nullopt}, 7, false));

    EXPECT_TRUE(panel->dragAndDrop().openDroppedFolder({tree.path("d"), std::nullopt}, std::nullopt, true));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().size(), 4u);
    EXPECT_EQ(panel->tabs().index(), 1);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("d"));

    // The tabs are now a, d, b, c, so index 3 is the tab on c. The name passed with the folder
    // puts the cursor on c2 once the listing is in.
    EXPECT_TRUE(panel->dragAndDrop().openDroppedFolder({tree.path("c"), "c2"}, 3, false));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().index(), 3);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("c"));
    EXPECT_EQ(cursorName(), "c2");
}

TEST_F(PanelControllerTabsTest, SwitchingTabsShowsEachTabsFilter) {
    panel->quickFilter().toggle();
    // The rows are read with no wait because the filter works on items already listed. The parent
    // entry stays visible although it does not match.
    panel->quickFilter().textDidChange("a2");
    EXPECT_EQ(rowNames(*panel), (Names{"..", "a2"}));
    select(1);
    EXPECT_FALSE(panel->quickFilter().isVisible());
    EXPECT_EQ(panel->quickFilter().text(), "");
    EXPECT_EQ(rowNames(*panel), (Names{"..", "b1", "b2"}));
    select(0);
    EXPECT_TRUE(panel->quickFilter().isVisible());
    EXPECT_EQ(panel->quickFilter().text(), "a2");
    EXPECT_EQ(rowNames(*panel), (Names{"..", "a2"}));
}

}  // namespace
}  // namespace skerro
