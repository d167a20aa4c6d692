/*
 * Checks what a tab holds and what survives when it is copied or saved. A duplicate passes on
 * provider, folder, sorting and view mode directly, except that a tab with administrative access
 * gets a new standard connection. Saving goes from a tab to a snapshot, to JSON and back: snapshot
 * gives a value for a local folder alone, the conversion to JSON rejects incomplete or wrongly
 * typed data, and fromSnapshot builds a tab or falls back to the home folder. Most tests compare
 * the new tab with the old one field by field.
 */
#include "panels/PanelTab.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/LocalFileProvider.h"
#include "panels/PanelTestSupport.h"
#include "panels/SearchResultsProvider.h"
#include "platform/StandardPaths.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using test::TestProvider;

TEST(PanelTabTest, NewTabsSortByNameInFullViewUnlockedWithoutHistory) {
    PanelTab tab(LocalFileProvider::shared(), "/tmp");
    EXPECT_EQ(tab.sort, (SortDescriptorSpec{SortColumn::name, true}));
    EXPECT_EQ(tab.viewMode, PanelViewMode::full);
    EXPECT_TRUE(tab.filter.empty());
    EXPECT_FALSE(tab.locked);
    EXPECT_TRUE(tab.back.empty() && tab.forward.empty() && tab.cursorMemory.empty());
}

// Away from the root the title is the last part of the path, and a slash at the end does not make
// it empty. At "/" there is no last part, so an archive or server gives its own name and the local
// disk shows "/".
TEST(PanelTabTest, TitleNamesTheArchiveOrServerAtItsRootAndElseTheFolder) {
    auto server = std::make_shared<TestProvider>(TestProvider::Kind::server, "sftp://anna@files.example");
    auto archive = std::make_shared<TestProvider>(TestProvider::Kind::archive);
    struct Case {
        std::shared_ptr<FileProvider> provider;
        const char* directory;
        const char* title;
    };
    for (const Case& c : std::initializer_list<Case>{
             {LocalFileProvider::shared(), "/home/anna/Projects", "Projects"},
             {LocalFileProvider::shared(), "/home/anna/Projects/", "Projects"},
             {LocalFileProvider::shared(), "/", "/"},
             {server, "/", "sftp://anna@files.example"},
             {server, "/var/www", "www"},
             {archive, "/", "Backup.zip"},
             {archive, "/docs/2024", "2024"},
         }) {
        EXPECT_EQ(PanelTab(c.provider, c.directory).title(), c.title) << c.directory;
    }
}

TEST(PanelTabTest, DuplicateSharesTheProviderAndFolderButNotFilterLockOrHistory) {
    auto server = std::make_shared<TestProvider>();
    PanelTab tab(server, "/srv/data");
    tab.sort = SortDescriptorSpec{SortColumn::date, false};
    tab.viewMode = PanelViewMode::brief;
    tab.filter = "*.log";
    tab.locked = true;
    // Filter, lock, history and cursor memory are all filled first, so that the empty fields of
    // the copy mean something.
    tab.back.push_back(HistoryEntry{server, "/srv"});
    tab.forward.push_back(HistoryEntry{server, "/srv/data/x"});
    tab.cursorMemory["/srv/data"] = "a.log";

    auto copy = tab.duplicate();
    // Compares pointers: both tabs use the same connection, and no second one is opened.
    EXPECT_EQ(copy->provider, tab.provider);
    EXPECT_EQ(copy->directory, tab.directory);
    EXPECT_EQ(copy->sort, tab.sort);
    EXPECT_EQ(copy->viewMode, PanelViewMode::brief);
    EXPECT_TRUE(copy->filter.empty());
    EXPECT_FALSE(copy->locked);
    EXPECT_TRUE(copy->back.empty() && copy->forward.empty() && copy->cursorMemory.empty());
}

TEST(PanelTabTest, DuplicateOfAnAdministrativeTabIsAStandardConnectionAtItsRoot) {
    auto administrative = std::make_shared<TestProvider>();
    administrative->administrative = true;
    // The root of the standard connection differs from the tab's folder /etc/ssh. The copy must
    // not start there, since a standard connection may have no access to it.
    administrative->root = "/home/anna";
    PanelTab tab(administrative, "/etc/ssh");
    tab.sort = SortDescriptorSpec{SortColumn::size, true};
    tab.viewMode = PanelViewMode::thumbnails;

    auto copy = tab.duplicate();
    // One standard connection may be made for one duplicate, and the copy must hold that very one.
    ASSERT_EQ(administrative->madeStandard.size(), 1u);
    EXPECT_EQ(copy->provider, administrative->madeStandard.front());
    EXPECT_FALSE(copy->provider->hasAdministrativeAccess());
    EXPECT_EQ(copy->directory, "/home/anna");
    EXPECT_EQ(copy->sort, tab.sort);
    EXPECT_EQ(copy->viewMode, PanelViewMode::thumbnails);
}

TEST(PanelTabTest, SnapshotsKeepFolderSortViewModeAndLockOnly) {
    test::TempTree tree({{"work/"}});
    PanelTab tab(LocalFileProvider::shared(), tree.path("work"));
    tab.sort = SortDescriptorSpec{SortColumn::ext, false};
    tab.viewMode = PanelViewMode::brief;
    tab.locked = true;
    // Filter and history are set just to show that they do not get into the snapshot.
    tab.filter = "*.c";
    tab.back.push_back(HistoryEntry{LocalFileProvider::shared(), "/"});

    auto snapshot = tab.snapshot();
    ASSERT_TRUE(snapshot);
    nlohmann::json json = *snapshot;
    // The comparison covers the whole object, so an additional key would fail as well as a missing
    // one. The names and words here are the stored form: changing them would make snapshots saved
    // earlier unreadable.
    EXPECT_EQ(json, (nlohmann::json{{"path", tree.path("work").string()},
                                    {"sort", {{"column", "ext"}, {"ascending", false}}},
                                    {"viewMode", "brief"},
                                    {"locked", true}}));
    auto restored = PanelTab::fromSnapshot(json.get<PanelTab::Snapshot>());
    EXPECT_EQ(restored->provider, LocalFileProvider::shared());
    EXPECT_EQ(restored->directory, tree.path("work"));
    EXPECT_EQ(restored->sort, tab.sort);
    EXPECT_EQ(restored->viewMode, PanelViewMode::brief);
    EXPECT_TRUE(restored->locked);
    EXPECT_TRUE(restored->filter.empty() && restored->back.empty() && restored->cursorMemory.empty());
}

TEST(PanelTabTest, SnapshotDecodingNeedsAllFourKeysWithTheirTypes) {
    const nlohmann::json valid = {
        {"path", "/tmp"}, {"sort", {{"column", "name"}, {"ascending", true}}}, {"viewMode", "full"}, {"locked", false}};
    // The base has to decode first; after that a failure below can come only from the one thing
    // changed in each copy.
    EXPECT_NO_THROW(valid.get<PanelTab::Snapshot>());
    struct Case {
        const char* what;
        nlohmann::json json;
    };
    nlohmann::json withoutLocked = valid;
    withoutLocked.erase("locked");
    nlohmann::json withoutSort = valid;
    withoutSort.erase("sort");
    nlohmann::json listMode = valid;
    listMode["viewMode"] = "list";
    nlohmann::json textLock = valid;
    textLock["locked"] = "no";
    nlohmann::json numberPath = valid;
    numberPath["path"] = 7;
    // A missing key is not filled with a default, and an unknown view mode is an error like a
    // wrong type. Callers can catch them all as the JSON library's exception.
    for (const Case& c : std::initializer_list<Case>{{"no locked", withoutLocked},
                                                     {"no sort", withoutSort},
                                                     {"view mode list", listMode},
                                                     {"locked as text", textLock},
                                                     {"path as number", numberPath}}) {
        EXPECT_THROW(c.json.get<PanelTab::Snapshot>(), nlohmann::json::exception) << c.what;
    }
}

TEST(PanelTabTest, SnapshotKeepsAFolderNameThatIsNotUtf8ByteForByte) {
    test::TempTree tree;
    // The byte E9 alone is not valid UTF-8, although file systems on Linux accept it in a name.
    const std::filesystem::path folder = tree.folder("caf\xe9");
    PanelTab tab(LocalFileProvider::shared(), folder);
    nlohmann::json json = *tab.snapshot();
    // The JSON library throws when it writes a string that is not valid UTF-8, so the snapshot has
    // to store such a path in another form.
    EXPECT_NO_THROW((void)json.dump());
    // Goes through text and back, as a saved session would, because the object in memory could
    // still hold what the text cannot.
    auto restored = PanelTab::fromSnapshot(nlohmann::json::parse(json.dump()).get<PanelTab::Snapshot>());
    EXPECT_EQ(restored->directory.string(), folder.string());
}

TEST(PanelTabTest, OnlyLocalFolderTabsHaveSnapshotsAndMissingFoldersRestoreHome) {
    test::TempTree tree({{"file.txt", "x"}});
    EXPECT_FALSE(PanelTab(std::make_shared<TestProvider>(), "/").snapshot());
    EXPECT_FALSE(PanelTab(SearchResultsProvider::fromResults({}), "/").snapshot());
    // One path does not exist and the other is a file; neither can be shown as a folder. The tab
    // is kept all the same with its sorting, view mode and lock, and just its place changes to the
    // home folder.
    for (const auto& path : {tree.path("gone"), tree.path("file.txt")}) {
        auto restored =
            PanelTab::fromSnapshot(PanelTab::Snapshot{path, {SortColumn::size, false}, PanelViewMode::brief, true});
        EXPECT_EQ(restored->directory, StandardPaths::home()) << path;
        EXPECT_EQ(restored->sort, (SortDescriptorSpec{SortColumn::size, false}));
        EXPECT_EQ(restored->viewMode, PanelViewMode::brief);
        EXPECT_TRUE(restored->locked);
    }
}

}  // namespace
}  // namespace skerro
