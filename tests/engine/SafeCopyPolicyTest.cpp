/*
 * Checks how the copy policy is read from the user defaults, where each setting is JSON text in a
 * data blob. Most tests open a defaults file in their own temporary folder, so stored values do
 * not leak between them. They cover the fallback for values that are absent or unreadable, the
 * limits on the vault size, and agreement with what AppSettings writes.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/SafeCopyPolicy.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;

namespace {

// How the settings object stores a value: JSON text in a data blob under "settings.<name>".
void store(UserDefaults& defaults, const std::string& name, const std::string& json) {
    defaults.setData("settings." + name, std::vector<std::uint8_t>(json.begin(), json.end()));
}

}  // namespace

TEST(SafeCopyPolicyTest, DefaultsWhenNothingIsStored) {
    TempTree tree;
    UserDefaults defaults(tree.path("defaults.json"));
    SafeCopyPolicy policy = SafeCopyPolicy::current(defaults);
    EXPECT_TRUE(policy.verify);
    EXPECT_TRUE(policy.backup);
    EXPECT_TRUE(policy.history);
    // The setting counts gigabytes and the policy bytes, so the default of 10 is shifted by 30
    // bits.
    EXPECT_EQ(policy.vaultLimit, 10LL << 30);
}

TEST(SafeCopyPolicyTest, VaultLimitIsClampedAndBadValuesGiveTheDefault) {
    TempTree tree;
    UserDefaults defaults(tree.path("defaults.json"));
    struct Case {
        const char* stored;
        long long gigabytes;
    };
    // Whole numbers are held between 1 and 10000, so 0 becomes 1 and 20000 becomes 10000. Anything
    // that is not a whole number, such as quoted digits, 2.5 or true, gives the default of 10. So
    // does a number too large for a signed 64-bit integer, which is not cut to 10000.
    for (const Case& c : std::initializer_list<Case>{
             {"0", 1},
             {"-3", 1},
             {"1", 1},
             {"250", 250},
             {"10000", 10000},
             {"20000", 10000},
             {"\"25\"", 10},
             {"2.5", 10},
             {"true", 10},
             {"not json", 10},
             {"18446744073709551615", 10},
         }) {
        store(defaults, "vavoZorevLimitGB", c.stored);
        EXPECT_EQ(SafeCopyPolicy::current(defaults).vaultLimit, c.gigabytes << 30) << "stored " << c.stored;
    }
    // A value that is not a data blob at all is not the settings' form either.
    defaults.setInteger("settings.vavoZorevLimitGB", 3);
    EXPECT_EQ(SafeCopyPolicy::current(defaults).vaultLimit, 10LL << 30);
}

TEST(SafeCopyPolicyTest, FlagsAreReadAsJsonBooleansEachUnderItsOwnName) {
    TempTree tree;
    UserDefaults defaults(tree.path("defaults.json"));
    // One bad value affects only its own flag: the two around it are still read as false.
    store(defaults, "safeCopyVerify", "false");
    store(defaults, "safeCopyBackup", "1");  // not a Boolean: the default
    store(defaults, "safeCopyHistory", "false");
    SafeCopyPolicy policy = SafeCopyPolicy::current(defaults);
    EXPECT_FALSE(policy.verify);
    EXPECT_TRUE(policy.backup);
    EXPECT_FALSE(policy.history);

    store(defaults, "safeCopyVerify", "true");
    EXPECT_TRUE(SafeCopyPolicy::current(defaults).verify) << "read anew on every call";
}

TEST(SafeCopyPolicyTest, CurrentReadsTheStandardDefaults) {
    // The standard defaults are shared by the whole process, unlike the files in the other tests.
    store(UserDefaults::standard(), "safeCopyBackup", "false");
    store(UserDefaults::standard(), "vavoZorevLimitGB", "2");
    SafeCopyPolicy policy = SafeCopyPolicy::current();
    EXPECT_FALSE(policy.backup);
    EXPECT_EQ(policy.vaultLimit, 2LL << 30);
    // Removes both keys again, so later tests in the same process do not see them. The checks
    // above use EXPECT, so a failed one does not skip this step.
    UserDefaults::standard().remove("settings.safeCopyBackup");
    UserDefaults::standard().remove("settings.vavoZorevLimitGB");
}

TEST(SafeCopyPolicyTest, ReadsWhatTheSettingsObjectStored) {
    TempTree tree;
    UserDefaults defaults(tree.path("defaults.json"));
    // Works on the same defaults object as the policy, so key names and value format must agree on
    // both sides. The backup flag is left alone and must still read as true.
    AppSettings settings(defaults);
    settings.setSafeCopyVerify(false);
    settings.setSafeCopyHistory(false);
    settings.setVavoZorevLimitGB(3);
    SafeCopyPolicy policy = SafeCopyPolicy::current(defaults);
    EXPECT_FALSE(policy.verify);
    EXPECT_TRUE(policy.backup);
    EXPECT_FALSE(policy.history);
    EXPECT_EQ(policy.vaultLimit, 3LL << 30);
}
