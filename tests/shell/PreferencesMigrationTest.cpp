/*
 * Exercises the one-time copy of settings from an earlier suite's JSON file into the standard
 * suite. The tests plant an earlier file, run migratePreferencesIfNeeded and look at the standard
 * suite, where preferencesMigratedKey records that the migration has run. That flag stops later
 * runs, so a test that wants another migration needs a fresh fixture or must clear the flag first.
 * The last test works on the process-wide standard suite, the others in a temporary folder.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.h"
#include "shell/PreferencesMigration.h"
#include "support/TempTree.h"

using namespace skerro;
using nlohmann::json;

namespace {

// An earlier suite as that version left it on disk: settings as data blobs, a session, histories,
// a window frame, connections, and keys this version no longer reads.
const char* const earlierSuite = R"({
    "settings.theme": {"$data": "eyJuYW1lIjoiTkMifQ=="},
    "settings.showHidden": {"$data": "dHJ1ZQ=="},
    "history.folders": ["/srv/a", "/srv/b"],
    "panels.tabs": {"$data": "W1tdLFtdXQ=="},
    "panels.splitRatio": 0.3,
    "panelsLegacyLayout": 2,
    "panel.showTypeColumn": true,
    "commandLine.history": ["ls -la", "cd /tmp"],
    "ui.v243.fontMigration": true,
    "NSWindow Frame SkerroDuvaneMain": "10 20 1200 800 0 0 1920 1080 ",
    "NSWindowTabbingShoudShowTabBarKey": false,
    "connections.v1": {"$data": "W10="},
    "connections.v2": 1,
    "lastMask": "*.txt",
    "lastMaskBackup": "*.md",
    "Settings.theme": "wrong case"
})";

// Member order matters: tree is built first because both paths below come from it, and destroyed
// last, after the suite whose file lives inside it.
struct MigrationFixture {
    test::TempTree tree;
    std::filesystem::path earlierFile = tree.path("com.ostrel.SkerroDuvane.json");
    UserDefaults standard{tree.path("standard.json")};

    void writeEarlier(const std::string& text) { test::writeFile(earlierFile, text, 0644); }
};

}  // namespace

TEST(PreferencesMigrationTest, CopiesOnlyTheKeysThisVersionReadsAndKeepsValuesUnchanged) {
    MigrationFixture fixture;
    fixture.writeEarlier(earlierSuite);
    migratePreferencesIfNeeded(fixture.standard, fixture.earlierFile);

    struct Case {
        const char* key;
        bool copied;
    };
    // Some keys match by prefix and others by whole name: settings.theme is copied for its
    // "settings." beginning, while lastMaskBackup stays behind although it begins with lastMask.
    for (const Case& c : std::initializer_list<Case>{
             {"settings.theme", true},
             {"settings.showHidden", true},
             {"history.folders", true},
             {"panels.tabs", true},
             {"panels.splitRatio", true},
             {"panelsLegacyLayout", false},  // "panels" without the dot
             {"panel.showTypeColumn", true},
             {"commandLine.history", true},
             {"ui.v243.fontMigration", true},
             {"NSWindow Frame SkerroDuvaneMain", true},
             {"NSWindowTabbingShoudShowTabBarKey", false},  // "NSWindow" without " Frame "
             {"connections.v1", true},
             {"connections.v2", false},
             {"lastMask", true},
             {"lastMaskBackup", false},
             {"Settings.theme", false},  // prefixes are case-sensitive
         }) {
        EXPECT_EQ(fixture.standard.hasKey(c.key), c.copied) << c.key;
    }
    // Values travel unchanged, data blobs as data.
    EXPECT_EQ(fixture.standard.data("settings.theme"),
              (std::vector<std::uint8_t>{'{', '"', 'n', 'a', 'm', 'e', '"', ':', '"', 'N', 'C', '"', '}'}));
    EXPECT_EQ(fixture.standard.array("history.folders"), json::array({"/srv/a", "/srv/b"}));
    EXPECT_DOUBLE_EQ(fixture.standard.doubleValue("panels.splitRatio"), 0.3);
    EXPECT_EQ(fixture.standard.string("NSWindow Frame SkerroDuvaneMain"), "10 20 1200 800 0 0 1920 1080 ");
    EXPECT_TRUE(fixture.standard.boolean(preferencesMigratedKey));
    // The copies are on disk, not only in memory.
    EXPECT_EQ(UserDefaults(fixture.standard.file()).string("lastMask"), "*.txt");
}

TEST(PreferencesMigrationTest, KeepsWhatTheStandardSuiteHoldsAndNeverRunsTwice) {
    MigrationFixture fixture;
    fixture.writeEarlier(earlierSuite);
    // Both suites now hold lastMask, "*.cpp" here and "*.txt" in the earlier one; the value
    // already present has to win.
    fixture.standard.setString("lastMask", "*.cpp");
    migratePreferencesIfNeeded(fixture.standard, fixture.earlierFile);
    EXPECT_EQ(fixture.standard.string("lastMask"), "*.cpp");
    EXPECT_EQ(fixture.standard.array("commandLine.history"), json::array({"ls -la", "cd /tmp"}));

    // The earlier suite gains keys and the user changes one; a second start copies nothing.
    fixture.writeEarlier(R"({"history.recent": [1], "commandLine.history": ["new"]})");
    // Without this removal the existing value would block the copy by itself, and the check would
    // say nothing about the flag. With the key gone, only the flag keeps "new" from arriving.
    fixture.standard.remove("commandLine.history");
    migratePreferencesIfNeeded(fixture.standard, fixture.earlierFile);
    EXPECT_FALSE(fixture.standard.hasKey("history.recent"));
    EXPECT_FALSE(fixture.standard.hasKey("commandLine.history"));
}

TEST(PreferencesMigrationTest, AMissingOrUnreadableEarlierSuiteOnlySetsTheFlagAndIsLeftAsItWas) {
    {
        MigrationFixture fixture;
        migratePreferencesIfNeeded(fixture.standard, fixture.earlierFile);
        EXPECT_TRUE(fixture.standard.boolean(preferencesMigratedKey));
        // The single entry is the flag, so nothing else was written.
        EXPECT_EQ(fixture.standard.dictionaryRepresentation().size(), 1u);
    }
    // Broken JSON, valid JSON that is not an object, and an empty file.
    for (const char* contents : {"{not json", "[1, 2]", ""}) {
        SCOPED_TRACE(contents);
        // A fresh fixture for each text: the flag set in the previous pass would otherwise end the
        // migration before it read the file.
        MigrationFixture fixture;
        fixture.writeEarlier(contents);
        migratePreferencesIfNeeded(fixture.standard, fixture.earlierFile);
        EXPECT_TRUE(fixture.standard.boolean(preferencesMigratedKey));
        EXPECT_EQ(fixture.standard.dictionaryRepresentation().size(), 1u);
        EXPECT_EQ(test::readFile(fixture.earlierFile), contents);
    }
}

TEST(PreferencesMigrationTest, TheStartUpFormReadsTheEarlierSuiteBesideTheStandardOne) {
    // The form without arguments works on the shared suite, which may already hold values. The
    // flag and lastMask are cleared before the call: the first would stop the migration, the
    // second would be kept instead of "*.log".
    UserDefaults& standard = UserDefaults::standard();
    standard.remove(preferencesMigratedKey);
    // The suite's folder may not exist yet, and the earlier file has to sit in that same folder to
    // be found.
    std::filesystem::create_directories(standard.file().parent_path());
    test::writeFile(standard.file().parent_path() / "com.ostrel.SkerroDuvane.json", R"({"lastMask": "*.log"})");
    standard.remove("lastMask");
    migratePreferencesIfNeeded();
    EXPECT_EQ(standard.string("lastMask"), "*.log");
    EXPECT_TRUE(standard.boolean(preferencesMigratedKey));
}
