/*
 * Checks the list of recently visited folders and its copy in the user defaults. Each test records
 * paths through a HistoryStore over a defaults file in a temporary tree, then compares the list in
 * memory with the stored array. Building a second store over the same defaults stands for the next
 * program start.
 */
#include "panels/HistoryStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/LocalFileProvider.h"
#include "panels/PanelTestSupport.h"
#include "panels/SearchResultsProvider.h"
#include "platform/UserDefaults.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using Paths = std::vector<std::string>;

// The tree is declared before the defaults, whose file path comes from it; members are built in
// this order.
class HistoryStoreTest : public ::testing::Test {
protected:
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    const std::shared_ptr<LocalFileProvider>& local = LocalFileProvider::shared();
};

TEST_F(HistoryStoreTest, KeepsLocalFoldersNewestFirstWithoutDuplicates) {
    HistoryStore store(defaults);
    store.record("/a", local);
    store.record("/b", local);
    // Recording a known folder again moves it to the front instead of adding a second entry.
    store.record("/a", local);
    EXPECT_EQ(store.recent(), (Paths{"/a", "/b"}));
    EXPECT_EQ(defaults.array(HistoryStore::defaultsKey), nlohmann::json(Paths{"/a", "/b"}));
    EXPECT_EQ(HistoryStore(defaults).recent(), (Paths{"/a", "/b"})) << "read back at the next start";
}

TEST_F(HistoryStoreTest, KeepsTheThirtyNewest) {
    HistoryStore store(defaults);
    // This records 31 folders, one more than is kept, so "/folder-0" drops out.
    for (int i = 0; i <= 30; ++i) store.record("/folder-" + std::to_string(i), local);
    ASSERT_EQ(store.recent().size(), 30u);
    EXPECT_EQ(store.recent().front(), "/folder-30");
    EXPECT_EQ(store.recent().back(), "/folder-1");
    EXPECT_EQ(defaults.array(HistoryStore::defaultsKey)->size(), 30u);
}

TEST_F(HistoryStoreTest, ArchivesServersAndResultListsAreNeverRecorded) {
    HistoryStore store(defaults);
    store.record("/srv", std::make_shared<test::TestProvider>());
    store.record("/", std::make_shared<test::TestProvider>(test::TestProvider::Kind::archive));
    store.record("/", SearchResultsProvider::fromResults({}));
    EXPECT_TRUE(store.recent().empty());
    EXPECT_FALSE(defaults.hasKey(HistoryStore::defaultsKey));
}

TEST_F(HistoryStoreTest, AFolderNameThatIsNotUtf8IsKeptForTheSessionOnly) {
    HistoryStore store(defaults);
    store.record("/ok", local);
    // The byte e9 at the end is not valid UTF-8, which JSON text requires, so only the stored copy
    // leaves this path out.
    store.record("/caf\xe9", local);
    EXPECT_EQ(store.recent(), (Paths{"/caf\xe9", "/ok"}));
    EXPECT_EQ(defaults.array(HistoryStore::defaultsKey), nlohmann::json(Paths{"/ok"}));
}

TEST_F(HistoryStoreTest, ClearingEmptiesTheListAndTheStoredEntryAndBadValuesReadAsEmpty) {
    HistoryStore store(defaults);
    store.record("/a", local);
    store.clear();
    EXPECT_TRUE(store.recent().empty());
    EXPECT_FALSE(defaults.hasKey(HistoryStore::defaultsKey));

    // One entry of the wrong type discards the whole array, including the valid "/a".
    defaults.setObject(HistoryStore::defaultsKey, nlohmann::json::array({"/a", 3}));
    EXPECT_TRUE(HistoryStore(defaults).recent().empty());
    defaults.setObject(HistoryStore::defaultsKey, "/a");
    EXPECT_TRUE(HistoryStore(defaults).recent().empty());
}

}  // namespace
}  // namespace skerro
