// The tab list on its own, without a panel or a listing: which tab is shown after each command,
// which tab is asked to keep its cursor, what the owner hears, and the providers closed tabs give up.
#include "panels/PanelTabs.h"

#include <gtest/gtest.h>

#include "panels/PanelTestSupport.h"
#include "platform/StandardPaths.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TestProvider;

// Each test gets a new fixture from gtest, so `events` and `released` start empty. The hooks hold
// `this`, so a list made here must not outlive the test that made it; tests own their lists as
// locals, which die before the fixture does.
class PanelTabsTest : public ::testing::Test {
protected:
    std::shared_ptr<PanelTab> tabAt(const std::string& folder) {
        return std::make_shared<PanelTab>(LocalFileProvider::shared(), tree.path(folder));
    }

    // Tabs at a, b, c, d (as many as asked) showing `shown`, with every hook recorded in `events`.
    std::unique_ptr<PanelTabs> makeTabs(int count, int shown) {
        PanelTabs::TabList list;
        for (int i = 0; i < count; ++i) list.push_back(tabAt(std::string(1, static_cast<char>('a' + i))));
        auto tabs = std::make_unique<PanelTabs>(std::move(list));
        // Selecting before the hooks are set keeps this first selection out of `events`.
        tabs->select(shown);
        hook(*tabs);
        return tabs;
    }

    void hook(PanelTabs& tabs) {
        PanelTabs::Hooks hooks;
        hooks.leaving = [this](PanelTab& tab) { events.push_back("leave " + tab.title()); };
        // Reads the current tab when the hook fires, so a "show" entry also proves that the list
        // had already moved its index by then. The reference stays good after makeTabs returns,
        // since the list lives on the heap and only its pointer moves.
        hooks.show = [this, &tabs] { events.push_back("show " + tabs.current().title()); };
        hooks.changed = [this] { events.push_back("changed"); };
        hooks.closingShown = [this] { events.push_back("closing shown"); };
        hooks.closed = [this](std::vector<std::shared_ptr<FileProvider>> providers) {
            events.push_back("closed");
            // Holding the shared pointers keeps the given-up providers alive, so a test can still
            // look for them after their tabs are gone.
            released.insert(released.end(), providers.begin(), providers.end());
        };
        tabs.setHooks(std::move(hooks));
    }

    static std::vector<std::string> titles(const PanelTabs& tabs) {
        std::vector<std::string> result;
        for (const auto& tab : tabs) result.push_back(tab->title());
        return result;
    }

    test::TempTree tree{{"a/"}, {"b/"}, {"c/"}, {"d/"}};
    test::ScopedRecorders recorders;
    std::vector<std::string> events;
    std::vector<std::shared_ptr<FileProvider>> released;
};

using Strings = std::vector<std::string>;

// Nulls are dropped before the index matters: of three entries only b is left, and it sits at
// index 0.
TEST_F(PanelTabsTest, AnEmptyListGivesOneHomeTabAndNullTabsAreDropped) {
    PanelTabs empty({});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty.current().provider, LocalFileProvider::shared());
    EXPECT_EQ(empty.current().directory, StandardPaths::home());

    PanelTabs withNulls({nullptr, tabAt("b"), nullptr});
    ASSERT_EQ(withNulls.size(), 1u);
    EXPECT_EQ(withNulls.current().directory, tree.path("b"));
    EXPECT_EQ(withNulls.index(), 0);
}

// Closing from four tabs a b c d: which tab is shown afterwards, and what the owner hears. Closing
// the tab shown lists the next one without keeping the closed tab's cursor anywhere else; closing
// another tab keeps the rows shown.
TEST_F(PanelTabsTest, ClosingATabShowsTheRightOneAndTellsTheOwner) {
    struct Case {
        int shown;
        // No value means the tab shown, whichever it is; the first row closes c this way.
        std::optional<int> closing;
        Strings remaining;
        std::string current;
        Strings heard;
    };
    // The tab to the left takes over, so closing c at 2 shows b. Closing a at 0 has nothing to its
    // left, so the new first tab, b, is shown. Closing a hidden tab before the one shown keeps the
    // same tab, though its index drops: c goes from 2 to 1, and the owner hears only "changed" and
    // "closed".
    const Case cases[] = {
        {2, std::nullopt, {"a", "b", "d"}, "b", {"closing shown", "leave c", "show b", "closed"}},
        {0, 0, {"b", "c", "d"}, "b", {"closing shown", "leave a", "show b", "closed"}},
        {3, 3, {"a", "b", "c"}, "c", {"closing shown", "leave d", "show c", "closed"}},
        {2, 0, {"b", "c", "d"}, "c", {"changed", "closed"}},
        {1, 3, {"a", "b", "c"}, "b", {"changed", "closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shown " << c.shown << ", closing " << c.closing.value_or(-1));
        auto tabs = makeTabs(4, c.shown);
        events.clear();
        tabs->close(c.closing);
        EXPECT_EQ(titles(*tabs), c.remaining);
        EXPECT_EQ(tabs->current().title(), c.current);
        // The order counts as well as the entries: "closing shown" comes before the index moves,
        // and "closed" comes last, once the next tab is already shown.
        EXPECT_EQ(events, c.heard);
    }
}

TEST_F(PanelTabsTest, CommandsOutsideTheListOrOnTheLastTabChangeNothing) {
    auto tabs = makeTabs(1, 0);
    events.clear();
    tabs->close();
    tabs->close(0);
    tabs->cycle(1);
    tabs->closeOthers(0);
    tabs->select(3);
    tabs->setLocked(4, true);
    tabs->duplicate(-1);
    tabs->append(nullptr);
    // With its null dropped this list is empty, and replace then leaves the tabs as they are,
    // where the constructor would make a home tab.
    tabs->replace({nullptr}, 0);
    EXPECT_TRUE(tabs->menu(2).empty());
    EXPECT_EQ(titles(*tabs), Strings{"a"});
    EXPECT_TRUE(events.empty());

    auto three = makeTabs(3, 1);
    events.clear();
    // With three tabs, 3 is the first index past the end. An index of -1 is refused too and is not
    // read as "the tab shown"; only a missing value means that.
    three->close(3);
    three->close(-1);
    EXPECT_EQ(titles(*three), (Strings{"a", "b", "c"}));
    EXPECT_TRUE(events.empty());
}

TEST_F(PanelTabsTest, SelectingAndCyclingKeepTheLeftTabsCursorAndWrapRound) {
    auto tabs = makeTabs(3, 0);
    events.clear();
    tabs->cycle(-1);
    EXPECT_EQ(tabs->index(), 2) << "backward from the first is the last";
    tabs->cycle(1);
    EXPECT_EQ(tabs->index(), 0);
    // Steps may be larger than the list: from 0, seven steps over three tabs end at 7 mod 3 = 1.
    tabs->cycle(7);
    EXPECT_EQ(tabs->index(), 1);
    // Selecting the tab already shown still leaves it and shows it again, which gives the last two
    // entries below.
    tabs->select(1);
    EXPECT_EQ(events, (Strings{"leave a", "show c", "leave c", "show a", "leave a", "show b", "leave b", "show b"}));
}

TEST_F(PanelTabsTest, NewAndDuplicatedTabsGoRightAfterTheirOriginUnlocked) {
    auto tabs = makeTabs(3, 1);
    tabs->current().locked = true;
    // The new tab opens on the folder of the tab shown, b, at index 2, and does not take over its
    // lock.
    tabs->openNew(true);
    EXPECT_EQ(titles(*tabs), (Strings{"a", "b", "b", "c"}));
    EXPECT_EQ(tabs->index(), 2);
    EXPECT_FALSE(tabs->current().locked);
    EXPECT_TRUE((*tabs)[1]->locked);

    tabs->openNew(false, tree.path("d"));
    EXPECT_EQ(tabs->index(), 3);
    EXPECT_EQ(tabs->current().directory, tree.path("d"));
    EXPECT_EQ(tabs->current().provider, LocalFileProvider::shared());

    // A copy made before the tab shown moves it one place on; the copy is shown.
    tabs->select(3);
    // Locking a first shows that the copy of a locked tab starts unlocked as well.
    tabs->setLocked(0, true);
    events.clear();
    tabs->duplicate(0);
    EXPECT_EQ(titles(*tabs), (Strings{"a", "a", "b", "b", "d", "c"}));
    EXPECT_EQ(tabs->index(), 1);
    EXPECT_FALSE(tabs->current().locked);
    EXPECT_EQ(events, (Strings{"leave d", "show a"})) << "the tab left is the one shown before, not the one now there";
}

TEST_F(PanelTabsTest, ReplacingTheListKeepsTheLeftTabsCursorAndClampsTheIndex) {
    auto tabs = makeTabs(2, 1);
    events.clear();
    // The index is clamped against the tabs left after the null is dropped: two remain, so 9
    // becomes 1. Clamped against the three entries given, it would become 2, past the end.
    tabs->replace({tabAt("c"), nullptr, tabAt("d")}, 9);
    EXPECT_EQ(titles(*tabs), (Strings{"c", "d"}));
    EXPECT_EQ(tabs->index(), 1);
    EXPECT_EQ(events, (Strings{"leave b", "show d"}));
    tabs->replace({tabAt("a")}, -3);
    EXPECT_EQ(tabs->index(), 0);
}

// With no answers queued, the recording presenter keeps each question open until the test answers
// it. Button 0 closes the tab and button 1 cancels.
TEST_F(PanelTabsTest, ALockedTabClosesOnlyWhenTheAnswerSaysSoEvenAfterTheListMoved) {
    auto tabs = makeTabs(3, 0);
    tabs->setLocked(2, true);
    events.clear();
    tabs->close(2);
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    EXPECT_EQ(recorders.presenter->alerts[0].message, "Close locked tab?");
    EXPECT_EQ(recorders.presenter->alerts[0].informativeText, "c");
    EXPECT_EQ(tabs->size(), 3u) << "nothing closes while the question is open";

    // The tab moves while the question is open: the answer still closes it, found by identity.
    tabs->duplicate(0);
    // The copy of a has pushed c from index 2 to 3, and b now stands at 2. Closing by the
    // remembered index would take b.
    recorders.presenter->answer(0);
    EXPECT_EQ(titles(*tabs), (Strings{"a", "a", "b"}));

    tabs->setLocked(2, true);
    tabs->close(2);
    recorders.presenter->answer(1);
    EXPECT_EQ(tabs->size(), 3u) << "Cancel keeps it";

    // An answer after the tabs are gone does nothing.
    tabs->close(2);
    // The open answer now outlives the list, so it has to notice that the list is gone before
    // touching any tab.
    tabs.reset();
    recorders.presenter->answer(0);
}

// A provider can be held by a tab directly or by an entry in its back or forward history. The
// three test providers cover one case each, so a release that looked only at the tabs' own
// providers would miss two of them.
TEST_F(PanelTabsTest, ClosedTabsGiveUpTheirProvidersAndTheirHistorysOnes) {
    auto server = std::make_shared<TestProvider>();
    auto inHistory = std::make_shared<TestProvider>();
    auto kept = std::make_shared<TestProvider>();
    auto tabs = makeTabs(2, 0);
    auto serverTab = std::make_shared<PanelTab>(server, "/");
    serverTab->forward.push_back({inHistory, "/x"});
    tabs->append(serverTab);
    tabs->current().back.push_back({kept, "/y"});
    tabs->select(0);
    EXPECT_TRUE(tabs->holdsProvider(*inHistory));
    EXPECT_TRUE(tabs->holdsProvider(*kept));

    events.clear();
    tabs->closeOthers(1);
    EXPECT_EQ(titles(*tabs), Strings{"b"});
    // Unlike close, closeOthers sends neither "closing shown" nor "leave" here, although the tab
    // shown is among those closed.
    EXPECT_EQ(events, (Strings{"show b", "closed"})) << "the tab shown is closed: its cursor is kept nowhere";
    EXPECT_NE(std::find(released.begin(), released.end(), server), released.end());
    EXPECT_NE(std::find(released.begin(), released.end(), inHistory), released.end());
    EXPECT_NE(std::find(released.begin(), released.end(), kept), released.end());
    EXPECT_FALSE(tabs->holdsProvider(*server));
    EXPECT_FALSE(tabs->holdsProvider(*inHistory));
    // The remaining tab b still uses the shared local provider.
    EXPECT_TRUE(tabs->holdsProvider(*LocalFileProvider::shared()));
}

TEST_F(PanelTabsTest, TheMenuActsOnTheTabItWasMadeForWhereverItIsThen) {
    auto tabs = makeTabs(3, 0);
    // Taken while b is at index 1 and kept on purpose while the list changes below.
    const PanelMenu menu = tabs->menu(1);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].title, "Lock Tab");
    EXPECT_EQ(menu[1].title, "Duplicate Tab");
    EXPECT_EQ(menu[2].title, "Close Tab");
    EXPECT_EQ(menu[3].title, "Close Other Tabs");

    tabs->close(0);  // b is now first
    // Index 1 now belongs to c, so a block that had kept the number would lock the wrong tab.
    menu[0].block();
    EXPECT_TRUE((*tabs)[0]->locked);
    EXPECT_EQ(tabs->menu(0)[0].title, "Unlock Tab");
    menu[3].block();
    EXPECT_EQ(titles(*tabs), Strings{"b"});
    EXPECT_EQ(tabs->menu(0).size(), 2u) << "no Close Tab and no Close Other Tabs for the only tab";

    // The list is a temporary destroyed at the end of this statement, so the menu outlives it.
    const PanelMenu stale = makeTabs(2, 0)->menu(1);
    stale[1].block();  // its tabs are gone: nothing happens
}

}  // namespace
}  // namespace skerro
