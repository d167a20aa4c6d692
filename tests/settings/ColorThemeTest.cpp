/*
 * Pins down the built-in colour themes, their JSON form and their equality. Text produced by
 * encoded() is compared literally in one place and elsewhere parsed back with get<ColorTheme>(),
 * so writer, reader and operator== are checked against each other. The decoding checks start from
 * a valid encoded theme and spoil one thing at a time, which ties a throw to that single change.
 * The tests share no changeable state: each works on its own copies of the themes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/ColorTheme.h"
#include "settings/ThemeColor.h"

using namespace skerro;
using nlohmann::json;

namespace {

// Goes through ordered_json because it keeps insertion order, so the dump shows the order in which
// to_json writes the members. A plain json object would sort the keys and hide a changed order.
std::string encoded(const ColorTheme& theme) {
    nlohmann::ordered_json json;
    to_json(json, theme);
    return json.dump();
}

}  // namespace

TEST(ColorThemeTest, ElevenBuiltInThemesInTheirOrderWithReadableColours) {
    const auto& themes = ColorTheme::builtInThemes();
    std::vector<std::string> names;
    for (const ColorTheme& theme : themes) {
        names.push_back(theme.name);
        for (const std::string* color :
             {&theme.background, &theme.background2, &theme.text, &theme.markedText, &theme.cursorBackground,
              &theme.cursorText, &theme.inactiveCursor, &theme.headerActiveBackground, &theme.headerActiveText,
              &theme.headerInactiveBackground, &theme.headerInactiveText, &theme.hiddenText})
            EXPECT_TRUE(parseThemeColor(*color)) << theme.name << ": " << *color;
        for (const FileColorRule& rule : theme.fileColors) EXPECT_TRUE(parseHexColor(rule.color)) << theme.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"System", "Hell", "Dunkel", "NC", "Glacier Hell", "Glacier Dunkel",
                                               "Kaleido", "Retro 95", "Bea", "Linux Desktop", "Retro 3.1"}));
    // Compares addresses: system() has to hand out the first element of the list itself, and an
    // equal copy would fail.
    EXPECT_EQ(&ColorTheme::system(), &themes[0]);
    EXPECT_EQ(ColorTheme::retro31().name, "Retro 3.1");
    EXPECT_EQ(ColorTheme::glacierDunkel().name, "Glacier Dunkel");
    EXPECT_EQ(ColorTheme::linuxDesktop().cursorBackground, "#3DA5DB");
    EXPECT_EQ(ColorTheme::kaleido().background, "#F4FBFF");
    EXPECT_TRUE(ColorTheme::system().fileColors.empty());
    // Stops the test here on a wrong count, since the next lines index the second rule.
    ASSERT_EQ(ColorTheme::hell().fileColors.size(), 3u);
    EXPECT_EQ(ColorTheme::hell().fileColors[1].mask, "*.zip;*.tar;*.gz;*.tgz;*.7z;*.rar;*.dmg");
    EXPECT_EQ(ColorTheme::hell().fileColors[1].color, "#800080");
    EXPECT_EQ(ColorTheme::displayName("Glacier Dunkel"), "Glacier Dark");
    EXPECT_EQ(ColorTheme::displayName("NC"), "NC");
}

TEST(ColorThemeTest, JsonFormWritesEverySixteenMembersInOrder) {
    ColorTheme theme = ColorTheme::nc();
    // A fixed id replaces the rule's own so that the expected text can be written out in full.
    theme.fileColors[0].id = *Uuid::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(encoded(theme),
              R"({"name":"NC","background":"#0000A8","background2":"#0000A8","alternatingRows":false,)"
              R"("text":"#54FCFC","markedText":"#FCFC54","cursorBackground":"#00A8A8","cursorText":"#000000",)"
              R"("inactiveCursor":"#54FCFC","cursorAsFrame":false,"headerActiveBackground":"#00A8A8",)"
              R"("headerActiveText":"#000000","headerInactiveBackground":"#0000A8","headerInactiveText":"#54FCFC",)"
              R"("hiddenText":"#5454FC","fileColors":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
              R"("mask":"*.app;*.sh;*.command","color":"#FCFCFC"}]})");
    for (const ColorTheme& builtIn : ColorTheme::builtInThemes())
        EXPECT_EQ(json::parse(encoded(builtIn)).get<ColorTheme>(), builtIn) << builtIn.name;
}

TEST(ColorThemeTest, DecodingNeedsEveryMemberWithItsTypeAndIgnoresOthers) {
    json full = json::parse(encoded(ColorTheme::hell()));
    full["futureMember"] = 1;
    EXPECT_EQ(full.get<ColorTheme>(), ColorTheme::hell());
    // Taken without futureMember, so the loop visits only real members; erasing the extra one
    // would not make decoding throw.
    const json original = json::parse(encoded(ColorTheme::hell()));
    for (const auto& [key, value] : original.items()) {
        json missing = full;
        missing.erase(key);
        EXPECT_THROW(missing.get<ColorTheme>(), json::exception) << "without " << key;
        json mistyped = full;
        // Picks a type that cannot fit: the string "name" becomes 1, while the boolean
        // "alternatingRows" and the array "fileColors" become "x".
        mistyped[key] = value.is_string() ? json(1) : json("x");
        EXPECT_THROW(mistyped.get<ColorTheme>(), json::exception) << key << " of the wrong type";
    }
    json badRule = full;
    // Still a JSON string, so only the check that it reads as a UUID can reject it.
    badRule["fileColors"][0]["id"] = "rule-1";
    EXPECT_THROW(badRule.get<ColorTheme>(), json::exception);
    json ruleWithoutMask = full;
    ruleWithoutMask["fileColors"][0].erase("mask");
    EXPECT_THROW(ruleWithoutMask.get<ColorTheme>(), json::exception);
}

TEST(ColorThemeTest, EqualityCoversRulesAndTheirIds) {
    ColorTheme theme = ColorTheme::bea();
    ColorTheme copy = theme;
    EXPECT_EQ(theme, copy);
    copy.fileColors[0].id = Uuid::random();
    EXPECT_NE(theme, copy);
    // Starts again from the original, otherwise the changed rule id would already make the two
    // differ.
    copy = theme;
    copy.cursorAsFrame = true;
    EXPECT_NE(theme, copy);
}
