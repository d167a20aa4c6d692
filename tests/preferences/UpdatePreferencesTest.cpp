/*
 * Checks how UpdatePreferences reads its switches and records launches, over a UserDefaults file
 * in a temporary directory. recordLaunch() compares the build with the one stored by the launch
 * before and, when it is higher, notes the time and version as a successful update. Stored values
 * of an unexpected type are treated as absent.
 */
#include <gtest/gtest.h>

#include "platform/UserDefaults.h"
#include "preferences/UpdatePreferences.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using Clock = std::chrono::system_clock;

class UpdatePreferencesTest : public ::testing::Test {
protected:
    test::TempTree tree;
    UserDefaults defaults{tree.path("standard.json")};
    // The order of these members matters: preferences is built on defaults, and defaults on tree's
    // path.
    UpdatePreferences preferences{defaults};
    const Clock::time_point launch = Clock::time_point(std::chrono::seconds(1'780'000'000));
};

TEST_F(UpdatePreferencesTest, SwitchesReadTheirDefaultUnlessABoolIsStored) {
    EXPECT_TRUE(preferences.boolValue(UpdatePreferences::checkAtLaunchKey, true));
    // The string "false" and the integer 0 are no bools, so these keys fall back to the default,
    // true; a real false is honoured.
    defaults.setString(UpdatePreferences::checkAtLaunchKey, "false");
    defaults.setInteger(UpdatePreferences::showReleaseNotesKey, 0);
    defaults.setBool(UpdatePreferences::showNotificationsKey, false);
    EXPECT_TRUE(preferences.boolValue(UpdatePreferences::checkAtLaunchKey, true));
    EXPECT_TRUE(preferences.boolValue(UpdatePreferences::showReleaseNotesKey, true));
    EXPECT_FALSE(preferences.boolValue(UpdatePreferences::showNotificationsKey, true));
}

TEST_F(UpdatePreferencesTest, RecordsAHigherBuildAsAnUpdateAndNothingElse) {
    EXPECT_FALSE(preferences.recordLaunch(120, "2.4.0", launch));
    EXPECT_EQ(defaults.integer(UpdatePreferences::lastLaunchedBuildKey), 120);
    EXPECT_FALSE(preferences.lastSuccessfulUpdate());

    EXPECT_TRUE(preferences.recordLaunch(121, "2.4.1", launch));
    EXPECT_EQ(preferences.lastSuccessfulUpdate(), launch);
    EXPECT_EQ(preferences.lastSuccessfulUpdateVersion(), "2.4.1");

    // The same build again writes nothing: the file keeps its time.
    const auto written = std::filesystem::last_write_time(defaults.file());
    EXPECT_FALSE(preferences.recordLaunch(121, "2.4.1", launch + std::chrono::hours(1)));
    EXPECT_EQ(std::filesystem::last_write_time(defaults.file()), written);
    EXPECT_EQ(preferences.lastSuccessfulUpdate(), launch);

    // A downgrade records the build but not an update; going up again does.
    EXPECT_FALSE(preferences.recordLaunch(119, "2.3.9", launch + std::chrono::hours(2)));
    EXPECT_EQ(defaults.integer(UpdatePreferences::lastLaunchedBuildKey), 119);
    EXPECT_EQ(preferences.lastSuccessfulUpdateVersion(), "2.4.1");
    // The comparison is with the last launch, not the highest build seen: 121 is above 119, so it
    // counts as an update a second time.
    EXPECT_TRUE(preferences.recordLaunch(121, "2.4.1", launch + std::chrono::hours(3)));
    EXPECT_EQ(preferences.lastSuccessfulUpdate(), launch + std::chrono::hours(3));
}

TEST_F(UpdatePreferencesTest, ValuesOfTheWrongTypeReadAsMissing) {
    defaults.setString(UpdatePreferences::lastLaunchedBuildKey, "120");
    EXPECT_FALSE(preferences.recordLaunch(121, "2.4.1", launch));  // no previous build to compare with
    EXPECT_EQ(defaults.integer(UpdatePreferences::lastLaunchedBuildKey), 121);

    // A plain date string, a bare number and a "$date" object whose text is no date all read as no
    // date.
    for (const nlohmann::json& stored :
         {nlohmann::json("2026-01-01"), nlohmann::json(1'780'000'000), nlohmann::json{{"$date", "soon"}}}) {
        defaults.setObject(UpdatePreferences::lastSuccessfulUpdateKey, stored);
        EXPECT_FALSE(preferences.lastSuccessfulUpdate()) << stored.dump();
    }

    // A date survives the file.
    preferences.recordLaunch(122, "2.5", launch);
    // A second UserDefaults on the same file has to find what was written there, not what the
    // first object holds in memory.
    UserDefaults reread(defaults.file());
    EXPECT_EQ(UpdatePreferences(reread).lastSuccessfulUpdate(), launch);
}

}  // namespace
}  // namespace skerro
