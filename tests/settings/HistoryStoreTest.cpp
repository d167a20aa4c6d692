/*
 * Checks that recorded folders come back newest first, both from the HistoryStore in memory and
 * from the array it saves in a defaults file inside a temporary tree. Constructing another store
 * on the same defaults stands in for a restart, since that store can know only what was saved.
 */
#include "settings/HistoryStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using Paths = std::vector<std::string>;

class HistoryStoreTest : public ::testing::Test {
protected:
    // Must stay above defaults, whose initializer calls tree.path; members are built in
    // declaration order.
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
};

TEST_F(HistoryStoreTest, KeepsLocalFoldersNewestFirstWithoutDuplicates) {
    HistoryStore store(defaults);
    store.record("/a");
    store.record("/b");
    store.record("/a");
    EXPECT_EQ(store.recent(), (Paths{"/a", "/b"}));
    EXPECT_EQ(defaults.array(HistoryStore::defaultsKey), nlohmann::json(Paths{"/a", "/b"}));
    EXPECT_EQ(HistoryStore(defaults).recent(), (Paths{"/a", "/b"})) << "read back at the next start";
}

TEST_F(HistoryStoreTest, KeepsTheThirtyNewest) {
    HistoryStore store(defaults);
    // Records 31 folders, one over the limit, so /folder-0 drops out and /folder-1 becomes the
    // oldest.
    for (int i = 0; i <= 30; ++i) store.record("/folder-" + std::to_string(i));
    ASSERT_EQ(store.recent().size(), 30u);
    EXPECT_EQ(store.recent().front(), "/folder-30");
    EXPECT_EQ(store.recent().back(), "/folder-1");
    EXPECT_EQ(defaults.array(HistoryStore::defaultsKey)->size(), 30u);
}

TEST_F(HistoryStoreTest, AFolderNameThatIsNotUtf8IsKeptForTheSessionOnly) {
    HistoryStore store(defaults);
    store.record("/ok");
    // 0xE9 opens a multi-byte UTF-8 sequence that is never finished, and nlohmann::json by default
    // throws when it writes out such a string.
    store.record("/caf\xe9");
    EXPECT_EQ(store.recent(), (Paths{"/caf\xe9", "/ok"}));
    EXPECT_EQ(defaults.array(HistoryStore::defaultsKey), nlohmann::json(Paths{"/ok"}));
}

TEST_F(HistoryStoreTest, ClearingEmptiesTheListAndTheStoredEntryAndBadValuesReadAsEmpty) {
    HistoryStore store(defaults);
    store.record("/a");
    store.clear();
    EXPECT_TRUE(store.recent().empty());
    EXPECT_FALSE(defaults.hasKey(HistoryStore::defaultsKey));

    // One number among the strings voids the whole array: even the valid /a is not kept.
    defaults.setObject(HistoryStore::defaultsKey, nlohmann::json::array({"/a", 3}));
    EXPECT_TRUE(HistoryStore(defaults).recent().empty());
    defaults.setObject(HistoryStore::defaultsKey, "/a");
    EXPECT_TRUE(HistoryStore(defaults).recent().empty());
}

}  // namespace
}  // namespace skerro
