/*
 * Checks how placeholders in a format are filled and how English texts are looked up in a
 * translation table. The lookup tests work on one localizer shared by the whole process, so they
 * depend on the order of the table changes.
 */
#include <gtest/gtest.h>

#include "platform/Localizer.h"

using namespace skerro;

TEST(FormatStringTest, FillsThePlaceholdersTheProgramUses) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // 2.25 and 2.5 are exact ties in binary and round to the even digit, giving 2.2 and 2.
    // Placeholders without an argument stay as written.
    const std::vector<Case> cases = {
        {"Item not found: %@", {"/a/b"}, "Item not found: /a/b"},
        {"%@ failed: %@", {"tar", "exit 2"}, "tar failed: exit 2"},
        {"Timeout after %ld seconds.", {5}, "Timeout after 5 seconds."},
        {"… and %ld more", {std::int64_t{12345678901}}, "… and 12345678901 more"},
        {"%d%%", {50}, "50%"},
        {"%.1f MB/s", {2.25}, "2.2 MB/s"},
        {"%.0f", {2.5}, "2"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"%@ and %@", {"only"}, "only and %@"},
        {"ends with %", {}, "ends with %"},
        {"%lu items", {std::size_t{3}}, "3 items"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatString(c.format, c.args), c.expected) << c.format;
}

TEST(LocalizerTest, TranslatesThroughTheTableAndFallsBackToEnglish) {
    auto& localizer = Localizer::shared();
    EXPECT_EQ(localized("Copy"), "Copy");
    localizer.setTable("de", {{"Copy", "Kopieren"}, {"Item not found: %@", "Objekt nicht gefunden: %@"}});
    EXPECT_EQ(localized("Copy"), "Kopieren");
    EXPECT_EQ(localized("Move"), "Move");
    EXPECT_EQ(localizedFormat("Item not found: %@", {"/x"}), "Objekt nicht gefunden: /x");
    // Removes the German table again, so tests running later in this process see English.
    localizer.setTable("", {});
    EXPECT_EQ(localized("Copy"), "Copy");
}
