/*
 * Checks the short texts for volumes, paths and free space against values written out in full. The
 * free-space texts follow a formatting locale shared by the whole process, so the second test sets
 * it before each group of checks and resets it at the end.
 */
#include <gtest/gtest.h>

#include "panels/PanelHeaderTexts.h"
#include "settings/Formatters.h"

using namespace skerro;

TEST(PanelHeaderTextsTest, ShortVolumeLabels) {
    struct Case {
        const char* name;
        const char* label;
    };
    // Only the first word counts. Ten characters fit, as in TenLetters; the eleven of Photography
    // are cut to nine and an ellipsis. A name of spaces alone has no word and stays as it is.
    for (const Case& c : std::initializer_list<Case>{
             {"Macintosh HD", "Macintosh"},
             {"Photography", "Photograp\u2026"},
             {"Backup", "Backup"},
             {"TenLetters", "TenLetters"},
             {"  Data  Disk", "Data"},
             {"   ", "   "},
             {"", ""},
             {"Fotografi\u0301as", "Fotografi\u0301\u2026"},  // the accent stays with its letter
         }) {
        EXPECT_EQ(PanelHeaderTexts::shortVolumeLabel(c.name), c.label) << c.name;
    }
    EXPECT_EQ(PanelHeaderTexts::driveButtonTitle("Macintosh HD"), "[-Macintosh-]");
    EXPECT_EQ(PanelHeaderTexts::providerButtonTitle("sftp://ann@host"), "[sftp://ann@host]");
}

TEST(PanelHeaderTextsTest, PathLineAndFreeSpace) {
    EXPECT_EQ(PanelHeaderTexts::pathLine("/tmp", ""), "/tmp/*.*");
    EXPECT_EQ(PanelHeaderTexts::pathLine("/", ""), "/*.*");
    EXPECT_EQ(PanelHeaderTexts::pathLine("/tmp", "*.txt"), "/tmp/*.txt");

    setFormattingLocale("en_US", "UTC");
    // 1,263,616 bytes are exactly 1,234 times 1,024.
    EXPECT_EQ(PanelHeaderTexts::freeSpaceText("Macintosh HD", 1'263'616, 5'814'272),
              "[Macintosh HD] 1,234 k of 5,678 k free");
    EXPECT_EQ(PanelHeaderTexts::freeSpaceText("Disk", 1025, -5), "[Disk] 2 k of 0 k free")
        << "rounded up, never below 0";
    EXPECT_EQ(PanelHeaderTexts::freeOfTotalText(1'200'000'000, -1), "1.2 GB free of 0 bytes");
    setFormattingLocale("de_DE", "UTC");
    EXPECT_EQ(PanelHeaderTexts::freeSpaceText("Daten", 1'263'616, 5'814'272), "[Daten] 1.234 k of 5.678 k free");
    setFormattingLocale({});
}
