/*
 * Checks the mapping between settings tabs and their raw values, and the order, labels and symbols
 * of the tabs shown.
 */
#include <gtest/gtest.h>

#include "preferences/SettingsTab.h"

using namespace skerro;

TEST(SettingsTabTest, RawValuesAreTheCaseNamesWithTheirLetterCase) {
    EXPECT_EQ(settingsTabFromRawValue("favorites"), SettingsTab::favorites);
    EXPECT_EQ(settingsTabFromRawValue("legalPrivacy"), SettingsTab::legalPrivacy);
    // Matching is exact: letter case counts, and the leading space in " general" is not trimmed
    // away.
    for (const char* text : {"Favorites", "FAVORITES", "legalprivacy", " general", ""})
        EXPECT_FALSE(settingsTabFromRawValue(text)) << text;
    // Going there and back also catches a shown tab that the lookup doesn't know.
    for (SettingsTab tab : shownSettingsTabs()) EXPECT_EQ(settingsTabFromRawValue(rawValue(tab)), tab) << rawValue(tab);
}

TEST(SettingsTabTest, SoftwareUpdateIsShownBeforeLegalAndPrivacy) {
    const auto& shown = shownSettingsTabs();
    EXPECT_EQ(shown.front(), SettingsTab::general);
    // These are positions counted from zero, so a tab inserted earlier in the list shifts both
    // checks.
    EXPECT_EQ(shown[7], SettingsTab::softwareUpdate);
    EXPECT_EQ(shown[8], SettingsTab::legalPrivacy);
    EXPECT_EQ(settingsTabLabel(SettingsTab::softwareUpdate), "Software Update");
    EXPECT_EQ(settingsTabLabel(SettingsTab::legalPrivacy), "Legal & Privacy");
    EXPECT_EQ(settingsTabSymbol(SettingsTab::layout), "rectangle.split.2x1");
}
