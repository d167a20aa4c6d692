/*
 * Checks that the rows of the settings pages, AppSettings and the stored JSON agree. The main test
 * walks the rows of three pages, writes each bound setting through the accessor for its control,
 * then compares the value read back and the raw bytes in UserDefaults. Further tests cover values
 * that are refused, entries that can't be decoded, and the order of the sections. The fixture
 * gives each test its own defaults file in a temporary folder.
 */
#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "preferences/SettingsPageRows.h"
#include "support/TempTree.h"

using namespace skerro;
using Setting = AppSettings::Setting;
using SettingsPageRows::Control;

namespace {

class SettingsPageRowsTest : public ::testing::Test {
protected:
    test::TempTree tree;
    // Must stay below tree: members are initialised in the order of declaration, and this one asks
    // tree for its path.
    UserDefaults defaults{tree.path("defaults.json")};

    std::string stored(const std::string& key) {
        auto data = defaults.data(key);
        return data ? std::string(data->begin(), data->end()) : "<none>";
    }
    // Writes the bytes past AppSettings, so a test can plant data that the typed setters would not
    // produce.
    void store(const std::string& key, const std::string& text) {
        defaults.setData(key, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
};

}  // namespace

TEST_F(SettingsPageRowsTest, EveryBoundRowReadsAndWritesItsSettingThroughTheGenericAccessor) {
    AppSettings settings(defaults);
    int saves = 0;
    auto observation = NotificationCenter::shared().addObserver(
        AppSettings::didChangeNotification, [&](const Notification&) { ++saves; }, &settings);
    for (const auto* page :
         {&SettingsPageRows::general(), &SettingsPageRows::layout(), &SettingsPageRows::operations()}) {
        for (const SettingsPageRows::Row& row : *page) {
            // Rows without a setting have no value to read or write.
            if (!row.setting) continue;
            const Setting setting = *row.setting;
            const std::string key = AppSettings::key(setting);
            SCOPED_TRACE(std::string(row.label));
            const int before = saves;
            switch (row.control) {
                case Control::toggle:
                    // Flipping the current value makes this a real change whatever the default is.
                    settings.setBoolValue(setting, !settings.boolValue(setting));
                    EXPECT_EQ(stored(key), settings.boolValue(setting) ? "true" : "false");
                    break;
                case Control::stepper:
                    // Uses the upper end of the row's range. If the accessor limited values more
                    // tightly than the row, the value read back would differ.
                    settings.setIntegerValue(setting, row.maximum);
                    EXPECT_EQ(settings.integerValue(setting), row.maximum);
                    EXPECT_EQ(stored(key), std::to_string(row.maximum));
                    break;
                case Control::textField:
                case Control::editorPath:
                    settings.setTextValue(setting, "/usr/bin/x");
                    EXPECT_EQ(settings.textValue(setting), "/usr/bin/x");
                    EXPECT_EQ(stored(key), "\"/usr/bin/x\"");
                    break;
                case Control::picker:
                    // Tries every choice, because an unknown raw value is ignored without an
                    // error. A choice the setting doesn't know would leave the old value and show
                    // up here.
                    for (const auto& choice : row.choices) {
                        settings.setTextValue(setting, std::string(choice.value));
                        EXPECT_EQ(settings.textValue(setting), choice.value);
                        EXPECT_EQ(stored(key), "\"" + std::string(choice.value) + "\"");
                    }
                    break;
                // A bound row with a new kind of control fails here until a case for it is added.
                default: ADD_FAILURE() << "a bound row of an unexpected control"; break;
            }
            // Compares with "greater than" because a picker row writes once per choice, so the
            // number of saves varies by row.
            EXPECT_GT(saves, before) << "every write saves";
        }
    }
}

// The setters return nothing, so refusals show only in the value that stays. The language override
// also writes a second key, the language list, which has to follow it in both directions.
TEST_F(SettingsPageRowsTest, AccessorSideEffectsAndRefusals) {
    AppSettings settings(defaults);
    settings.setTextValue(Setting::languageOverride, "de");
    EXPECT_EQ(defaults.object(AppSettings::languagesKey), nlohmann::json::array({"de"}));
    settings.setTextValue(Setting::languageOverride, "");
    EXPECT_FALSE(defaults.hasKey(AppSettings::languagesKey)) << "System removes the language list";

    settings.setTextValue(Setting::sizeDisplay, "human");
    settings.setTextValue(Setting::sizeDisplay, "Human");  // no such raw value: ignored
    EXPECT_EQ(settings.sizeDisplay(), SizeDisplay::human);
    settings.setTextValue(Setting::quickSearchMode, "commandLine");
    EXPECT_EQ(stored("settings.quickSearchMode"), "\"commandLine\"");
    // The path setting holds text, so reading it as a Boolean gives false instead of failing.
    EXPECT_FALSE(settings.boolValue(Setting::webPHPPath)) << "a text read as a Boolean is empty";
}

TEST_F(SettingsPageRowsTest, AnUnreadableFavouriteSurvivesEditsOfOtherSettingsByteForByte) {
    const std::string favorites =
        R"([{"id":"C0FFEE00-0000-4000-8000-000000000001","name":"Work","path":"/srv/work"},{"id":"bad"}])";
    // Planted before AppSettings is built, so the settings meet the damaged entry as existing
    // data.
    store("settings.favorites", favorites);
    AppSettings settings(defaults);
    ASSERT_EQ(settings.favorites().size(), 1u) << "the favourite that decodes is shown";
    settings.setBoolValue(Setting::showHidden, true);
    settings.setTextValue(Setting::dateFormat, "yyyy");
    // The second entry has no name or path and is missing from favorites(). Writing the decoded
    // list back along with another setting would delete it for good, so the comparison is on the
    // raw text.
    EXPECT_EQ(stored("settings.favorites"), favorites);
}

TEST(SettingsPageRowsSectionsTest, SectionsKeepTheirOrder) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(SettingsPageRows::sections(SettingsPageRows::general()),
              (V{"File lists", "Sounds", "Skerro Basket", "Web preview", "Language", "Function keys"}));
    EXPECT_EQ(SettingsPageRows::sections(SettingsPageRows::layout()), (V{"Window", "File list"}));
    EXPECT_EQ(SettingsPageRows::sections(SettingsPageRows::operations()),
              (V{"Copy and move", "Drag and drop", "Skerro SafeCopy", "Rename (F2)", "Delete", "Editor (F4)"}));
}
