/*
 * Checks how the command history is kept in a UserDefaults file: its limit of fifty, the switch
 * for persistence, and what happens with bad data. Each test has its own file in a temporary tree,
 * so nothing carries over between them. Where the stored result matters, a second UserDefaults is
 * opened on the same file, which shows what reached the disk and not just what the first object
 * holds in memory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/CommandHistoryStore.h"
#include "support/TempTree.h"

using namespace skerro;
using nlohmann::json;

namespace {

// Entry 0 stands for the newest. A shorter list is the beginning of a longer one, so numbered(50)
// is exactly what must remain when numbered(60) is cut at its old end.
std::vector<std::string> numbered(int count) {
    std::vector<std::string> entries;
    for (int index = 0; index < count; ++index) entries.push_back("echo " + std::to_string(index));
    return entries;
}

}  // namespace

TEST(CommandHistoryStoreTest, KeepsTheFiftyNewestEntriesOnBothWays) {
    test::TempTree tree;
    UserDefaults defaults(tree.path("standard.json"));
    // Stored directly, past saveCommandHistory, so that loading has to apply the limit by itself.
    defaults.setObject(commandHistoryKey, json(numbered(60)));
    const std::vector<std::string> loaded = loadCommandHistory(true, defaults);
    EXPECT_EQ(loaded, numbered(50));

    saveCommandHistory(numbered(51), true, defaults);
    EXPECT_EQ(UserDefaults(defaults.file()).array(commandHistoryKey), json(numbered(50)));
    // The history may hold anything the user typed: the file is the user's alone.
    struct stat status {};
    ASSERT_EQ(::stat(defaults.file().c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and keeps the permission and special bits, so
    // any access for group or others fails the comparison.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(CommandHistoryStoreTest, WithPersistenceOffNothingIsReadOrWritten) {
    test::TempTree tree;
    UserDefaults defaults(tree.path("standard.json"));
    saveCommandHistory({"ls", "pwd"}, true, defaults);
    // The list was saved just before, so an empty result can only come from the switch.
    EXPECT_TRUE(loadCommandHistory(false, defaults).empty());
    saveCommandHistory({"rm -rf build"}, false, defaults);
    EXPECT_EQ(loadCommandHistory(true, defaults), (std::vector<std::string>{"ls", "pwd"}));
}

TEST(CommandHistoryStoreTest, AMalformedStoredValueReadsAsAnEmptyHistory) {
    test::TempTree tree;
    UserDefaults defaults(tree.path("standard.json"));
    // The second value holds one good entry and one number: the whole list is dropped, and "ls" is
    // not rescued from it.
    for (const json& stored : {json("ls"), json::array({"ls", 3}), json::object({{"0", "ls"}}), json(12)}) {
        defaults.setObject(commandHistoryKey, stored);
        EXPECT_TRUE(loadCommandHistory(true, defaults).empty()) << stored.dump();
    }
}

TEST(CommandHistoryStoreTest, InvalidUTF8NeverSpoilsTheDefaultsFile) {
    test::TempTree tree;
    UserDefaults defaults(tree.path("standard.json"));
    // The byte E9 followed by a dot is not valid UTF-8. It must come back as U+FFFD, the bytes EF
    // BF BD, and a value set afterwards must still reach the file.
    saveCommandHistory({"cat caf\xe9.txt", "ls"}, true, defaults);
    defaults.setBool("written.after", true);
    UserDefaults reloaded(defaults.file());
    EXPECT_EQ(loadCommandHistory(true, reloaded), (std::vector<std::string>{"cat caf\xEF\xBF\xBD.txt", "ls"}));
    EXPECT_TRUE(reloaded.boolean("written.after"));
}

TEST(CommandHistoryStoreTest, ClearingRemovesTheStoredListAndTellsTheWindow) {
    test::TempTree tree;
    UserDefaults defaults(tree.path("standard.json"));
    saveCommandHistory({"ls"}, true, defaults);
    int posted = 0;
    auto observation = NotificationCenter::shared().addObserver(commandHistoryClearedNotification,
                                                                [&](const Notification& notification) {
                                                                    EXPECT_EQ(notification.object, nullptr);
                                                                    // Looked up inside the observer, which fixes the
                                                                    // order: the key is gone before the notification
                                                                    // goes out.
                                                                    EXPECT_FALSE(defaults.hasKey(commandHistoryKey));
                                                                    ++posted;
                                                                });
    clearCommandHistory(defaults);
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(UserDefaults(defaults.file()).hasKey(commandHistoryKey));
}
