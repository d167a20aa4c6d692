/*
 * Saves and reloads the tabs of both panels through a settings file in a temporary folder. save()
 * writes the tabs as JSON under tabsKey and the split ratio under splitRatioKey; load() returns
 * the stored snapshots, and restoredTabs() turns those of one side, 0 for left and 1 for right,
 * into live tabs. Damage is handled at two levels: text that does not fit the expected shape costs
 * both sides their tabs, while a missing folder or an empty side is made good on its own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/LocalFileProvider.h"
#include "panels/PanelTestSupport.h"
#include "panels/SearchResultsProvider.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"
#include "shell/SessionStore.h"
#include "support/TempTree.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

// The folder is not created here, so a test can save a tab whose folder does not exist.
std::shared_ptr<PanelTab> localTab(const fs::path& folder, SortColumn column = SortColumn::name, bool ascending = true,
                                   PanelViewMode mode = PanelViewMode::full, bool locked = false) {
    auto tab = std::make_shared<PanelTab>(LocalFileProvider::shared(), folder);
    tab->sort = SortDescriptorSpec{column, ascending};
    tab->viewMode = mode;
    tab->locked = locked;
    return tab;
}

// Declaration order is initialisation order: the folder first, the settings file inside it next,
// then the store that works on those settings.
struct SessionFixture {
    test::TempTree tree;
    UserDefaults defaults{tree.path("standard.json")};
    SessionStore store{defaults};

    // Bypasses save() to plant text it would not write itself, as a data value because that is the
    // form save() uses.
    void storeText(const std::string& json) { defaults.setData(SessionStore::tabsKey, {json.begin(), json.end()}); }
};

// Filter and back history must be empty as well: a restored tab starts without either.
void expectTab(const PanelTab& tab, const fs::path& folder, SortDescriptorSpec sort, PanelViewMode mode, bool locked) {
    EXPECT_EQ(tab.directory, folder);
    EXPECT_EQ(tab.provider, LocalFileProvider::shared());
    EXPECT_EQ(tab.sort, sort);
    EXPECT_EQ(tab.viewMode, mode);
    EXPECT_EQ(tab.locked, locked);
    EXPECT_TRUE(tab.filter.empty());
    EXPECT_TRUE(tab.back.empty());
}

}  // namespace

TEST(SessionStoreTest, TabsComeBackWithTheirFolderSortViewAndLockEvenForNamesThatAreNotUTF8) {
    SessionFixture fixture;
    const fs::path plain = fixture.tree.folder("plain");
    // The bytes 0xE9 and 0xFF are not valid UTF-8 here, so JSON text cannot hold this name as it
    // is. The folder must exist, or restoring would open its parent.
    const fs::path odd = fixture.tree.folder("caf\xE9-\xFF");
    fixture.store.save({{localTab(plain, SortColumn::size, false, PanelViewMode::brief, true), localTab(odd)},
                        {localTab(fixture.tree.root(), SortColumn::date, true, PanelViewMode::thumbnails)}},
                       0.3);

    // The stored form: a data value of JSON, the odd path readable and exact beside it.
    const auto data = UserDefaults(fixture.defaults.file()).data(SessionStore::tabsKey);
    ASSERT_TRUE(data);
    const auto json = nlohmann::json::parse(data->begin(), data->end());
    // Each of the two bad bytes appears as U+FFFD, which is EF BF BD in UTF-8. That path no longer
    // leads back to the folder, so pathBytes is stored beside it, and is absent for the plain
    // name.
    EXPECT_EQ(json[0][1]["path"], fixture.tree.root().string() + "/caf\xEF\xBF\xBD-\xEF\xBF\xBD");
    EXPECT_TRUE(json[0][1].contains("pathBytes"));
    EXPECT_FALSE(json[0][0].contains("pathBytes"));
    EXPECT_DOUBLE_EQ(fixture.defaults.doubleValue(SessionStore::splitRatioKey), 0.3);

    // A second store on the same settings, so nothing kept in the first store's memory can help
    // the result.
    const SessionStore::PanelSnapshots stored = SessionStore(fixture.defaults).load();
    const auto left = SessionStore::restoredTabs(stored, 0);
    const auto right = SessionStore::restoredTabs(stored, 1);
    ASSERT_EQ(left.size(), 2u);
    ASSERT_EQ(right.size(), 1u);
    expectTab(*left[0], plain, {SortColumn::size, false}, PanelViewMode::brief, true);
    expectTab(*left[1], odd, {SortColumn::name, true}, PanelViewMode::full, false);
    // Path comparison goes element by element and lets a doubled slash pass, so the raw strings
    // are compared too.
    EXPECT_EQ(left[1]->directory.native(), odd.native()) << "byte for byte";
    expectTab(*right[0], fixture.tree.root(), {SortColumn::date, true}, PanelViewMode::thumbnails, false);
}

TEST(SessionStoreTest, AMissingFolderOpensItsNearestExistingParentKeepingTheTabsSettings) {
    SessionFixture fixture;
    const fs::path projects = fixture.tree.folder("projects");
    // Neither old nor deeper is created, so the search climbs two levels to reach projects.
    const fs::path gone = projects / "old" / "deeper";
    fixture.tree.file("projects/file.txt", "x");
    const fs::path link = fixture.tree.symlink("link", projects);
    fixture.store.save({{localTab(gone, SortColumn::ext, false, PanelViewMode::brief, true),
                         localTab(projects / "file.txt"), localTab(link)},
                        {localTab("/")}},
                       0.5);
    const auto left = SessionStore::restoredTabs(fixture.store.load(), 0);
    ASSERT_EQ(left.size(), 3u);
    expectTab(*left[0], projects, {SortColumn::ext, false}, PanelViewMode::brief, true);
    EXPECT_EQ(left[1]->directory, projects) << "a file where the folder was: its folder";
    EXPECT_EQ(left[2]->directory, link) << "a link to a folder counts as the folder";

    // Climbing needs an absolute path: a relative or empty one gives the home folder, while a
    // missing absolute one can end at the root.
    EXPECT_EQ(SessionStore::nearestExistingFolder("relative/path"), StandardPaths::home());
    EXPECT_EQ(SessionStore::nearestExistingFolder(""), StandardPaths::home());
    EXPECT_EQ(SessionStore::nearestExistingFolder("/no-such-folder-anywhere/x"), fs::path("/"));
}

TEST(SessionStoreTest, ASessionOfTenThousandTabsRestoresTheFirstHundredASide) {
    SessionFixture fixture;
    const fs::path folder = fixture.tree.folder("many");
    nlohmann::json side = nlohmann::json::array();
    // None of the gone-N folders exist, so the restored tabs fall back to many. Only entry 0 is
    // locked, which marks the start of the list: a locked first tab shows that the cut fell on the
    // end.
    for (int i = 0; i < 10000; ++i)
        side.push_back(PanelTab::Snapshot{folder / ("gone-" + std::to_string(i)),
                                          SortDescriptorSpec{SortColumn::name, true}, PanelViewMode::full, i == 0});
    fixture.storeText(nlohmann::json::array({side, side}).dump());
    const SessionStore::PanelSnapshots stored = fixture.store.load();
    for (int sideIndex : {0, 1}) {
        const auto tabs = SessionStore::restoredTabs(stored, sideIndex);
        ASSERT_EQ(tabs.size(), SessionStore::largestTabCount) << sideIndex;
        EXPECT_TRUE(tabs.front()->locked) << "the first ones, in their order";
        EXPECT_EQ(tabs.back()->directory, folder);
    }
}

TEST(SessionStoreTest, ServerArchiveAndSearchTabsAreNotSavedAndAPanelOfOnlySuchTabsGetsItsDefault) {
    SessionFixture fixture;
    auto server = std::make_shared<PanelTab>(std::make_shared<test::TestProvider>(), "/srv");
    auto archive =
        std::make_shared<PanelTab>(std::make_shared<test::TestProvider>(test::TestProvider::Kind::archive), "/");
    auto results = std::make_shared<PanelTab>(SearchResultsProvider::fromResults({}), "/");
    fixture.store.save({{server, localTab(fixture.tree.root()), archive}, {results}}, 0.5);

    const SessionStore::PanelSnapshots stored = fixture.store.load();
    // The side with nothing to save still has its empty list, so left stays at index 0 and right
    // at 1.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].size(), 1u);
    EXPECT_TRUE(stored[1].empty());
    const auto right = SessionStore::restoredTabs(stored, 1);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0]->directory, SessionStore::defaultFolder(1));
}

TEST(SessionStoreTest, AMalformedOrWronglyShapedSessionGivesBothDefaultsAndChangesNothingStored) {
    const std::string valid = R"({"path": "/", "sort": {"column": "size", "ascending": false},
                                  "viewMode": "brief", "locked": true})";
    // Five of these texts hold a valid left panel, yet a wrong number of lists or one bad snapshot
    // on the right discards that too. The bad snapshots have missing keys, an unknown column name
    // or a number as path.
    for (const std::string& text : {
             std::string("not json"),
             "[[" + valid + "]]",                                    // one panel list
             "[[" + valid + "], [" + valid + "], [" + valid + "]]",  // three
             "[[" + valid + "], [{\"path\": \"/\"}]]",               // a snapshot without its keys
             "[[" + valid +
                 "], [{\"path\": \"/\", \"sort\": {\"column\": \"colour\", \"ascending\": true},"
                 " \"viewMode\": \"full\", \"locked\": false}]]",
             "[[" + valid +
                 "], [{\"path\": 7, \"sort\": {\"column\": \"name\", \"ascending\": true},"
                 " \"viewMode\": \"full\", \"locked\": false}]]",
             std::string("{\"left\": []}"),
         }) {
        SCOPED_TRACE(text);
        SessionFixture fixture;
        fixture.storeText(text);
        fixture.defaults.setDouble(SessionStore::splitRatioKey, 0.3);
        const auto stored = fixture.store.load();
        for (int side : {0, 1}) {
            const auto tabs = SessionStore::restoredTabs(stored, side);
            ASSERT_EQ(tabs.size(), 1u);
            EXPECT_EQ(tabs[0]->directory, SessionStore::defaultFolder(side));
            // The valid snapshot sorts by size descending, so a default sort shows that nothing of
            // it was used.
            EXPECT_EQ(tabs[0]->sort, SortDescriptorSpec{});
        }
        // Reading writes nothing: the stored session and the ratio stay for the user to keep.
        const auto data = fixture.defaults.data(SessionStore::tabsKey);
        EXPECT_EQ(std::string(data->begin(), data->end()), text);
        EXPECT_DOUBLE_EQ(fixture.defaults.doubleValue(SessionStore::splitRatioKey), 0.3);
    }
    // A missing session, or one stored as something other than data, is the same.
    SessionFixture fixture;
    EXPECT_TRUE(fixture.store.load().empty());
    fixture.defaults.setObject(SessionStore::tabsKey, nlohmann::json::array({nlohmann::json::array()}));
    EXPECT_TRUE(fixture.store.load().empty());
}

TEST(SessionStoreTest, AnEmptyPanelListGivesThatSideAloneItsDefault) {
    SessionFixture fixture;
    // An empty side is a valid session, unlike the malformed ones above, so the right panel keeps
    // its own tab while the left opens the home folder.
    fixture.store.save({{}, {localTab(fixture.tree.root(), SortColumn::type)}}, 0.5);
    const auto stored = fixture.store.load();
    EXPECT_EQ(SessionStore::restoredTabs(stored, 0)[0]->directory, StandardPaths::home());
    EXPECT_EQ(SessionStore::restoredTabs(stored, 1)[0]->directory, fixture.tree.root());
    EXPECT_EQ(SessionStore::defaultFolder(1), StandardPaths::userDirectory("DOWNLOAD"));
}
