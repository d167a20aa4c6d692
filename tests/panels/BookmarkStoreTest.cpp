#include "panels/BookmarkStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "panels/PanelTestSupport.h"
#include "platform/UserDefaults.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using Folders = std::vector<std::filesystem::path>;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

class BookmarkStoreTest : public ::testing::Test {
protected:
    // The order of these members matters: the defaults file lies in the tree, and scoped needs
    // grants to exist. They are destroyed in reverse, so scoped goes before the rest.
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    std::shared_ptr<test::RecordingAccessGrants> grants = std::make_shared<test::RecordingAccessGrants>();
    test::ScopedAccessGrants scoped{grants};
};

TEST_F(BookmarkStoreTest, AGrantIsStoredAndOpenedAtTheNextLaunch) {
    BookmarkStore running(defaults);
    running.save("/Volumes/Private");
    EXPECT_TRUE(grants->started.empty()) << "a new grant is used from the next launch on";
    auto stored = defaults.dictionary(BookmarkStore::defaultsKey);
    ASSERT_TRUE(stored);
    // The recorder's data for a folder is simply the bytes of its path, kept as a JSON binary
    // value and not as a string.
    EXPECT_EQ(stored->at("/Volumes/Private"), nlohmann::json::binary(bytes("/Volumes/Private")));

    BookmarkStore nextLaunch(defaults);
    nextLaunch.restore();
    EXPECT_EQ(grants->started, Folders{"/Volumes/Private"});
    EXPECT_EQ(nextLaunch.activeFolders().size(), 1u);
    nextLaunch.restore();
    EXPECT_EQ(grants->started.size(), 1u) << "an open grant is not opened twice";

    nextLaunch.stopAccessingAll();
    EXPECT_EQ(grants->stopped, Folders{"/Volumes/Private"});
    EXPECT_TRUE(nextLaunch.activeFolders().empty());
}

TEST_F(BookmarkStoreTest, StaleAndUnresolvableGrantsAreSkippedAndKept) {
    BookmarkStore store(defaults);
    for (const char* folder : {"/stale", "/lost", "/fine"}) store.save(folder);
    // Marked only after saving, so the grants were good when stored and went bad before restore.
    grants->stale.insert("/stale");
    grants->unresolvable.insert("/lost");
    store.restore();
    EXPECT_EQ(grants->started, Folders{"/fine"});
    EXPECT_EQ(defaults.dictionary(BookmarkStore::defaultsKey)->size(), 3u);
}

TEST_F(BookmarkStoreTest, NothingIsStoredOrOpenedOnceQuittingBegan) {
    BookmarkStore store(defaults);
    store.save("/early");
    // From here on the store neither saves nor restores, so the one entry counted below is /early.
    store.stopAccessingAll();
    store.save("/late");
    store.restore();
    EXPECT_TRUE(grants->started.empty());
    EXPECT_EQ(defaults.dictionary(BookmarkStore::defaultsKey)->size(), 1u);
}

TEST_F(BookmarkStoreTest, AStoredValueOfTheWrongTypeCountsAsNoGrants) {
    defaults.setObject(BookmarkStore::defaultsKey, nlohmann::json{{"/a", "not data"}});
    BookmarkStore store(defaults);
    store.restore();
    EXPECT_TRUE(grants->started.empty());
    // Saving starts from an empty set when the stored value cannot be used, so /a is gone
    // afterwards.
    store.save("/b");
    auto stored = defaults.dictionary(BookmarkStore::defaultsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    EXPECT_TRUE(stored->contains("/b"));
}

// Uses no ScopedAccessGrants, so the store meets the platform's own grants, which are not
// available here.
TEST(BookmarkStoreLinuxTest, LinuxGrantsNothingSoNothingIsStored) {
    test::TempTree tree;
    UserDefaults defaults(tree.path("defaults.json"));
    BookmarkStore store(defaults);
    EXPECT_FALSE(AccessGrants::current()->isAvailable());
    store.save(tree.root());
    store.restore();
    EXPECT_FALSE(defaults.hasKey(BookmarkStore::defaultsKey));
    EXPECT_TRUE(store.activeFolders().empty());
}

}  // namespace
}  // namespace skerro
