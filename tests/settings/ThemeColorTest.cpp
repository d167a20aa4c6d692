/*
 * Checks the text forms of theme colours in both directions: parsing text into a ThemeColor or
 * RGBColor, and printing an RGBColor as upper-case hex. Parsed values go through describe(), which
 * turns a colour, a system colour or no result into one string, so that a table row is a plain
 * text comparison. Components are also compared as numbers, since parsing and printing could share
 * a wrong scale and still agree.
 */
#include <gtest/gtest.h>

#include "settings/ThemeColor.h"

using namespace skerro;

namespace {

std::string describe(const std::optional<ThemeColor>& color) {
    if (!color) return "fallback";
    if (const auto* rgb = std::get_if<RGBColor>(&*color)) return hexColorString(*rgb);
    return std::string(colorText(std::get<SystemColor>(*color)));
}

}  // namespace

TEST(ThemeColorTest, ColorTextsGiveAColourOrTheFallback) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Three digits are doubled one by one, so "#0A8" reads as 00 AA 88. "#+abcde" has the length
    // of a full colour, so it takes a check of the characters to turn it down.
    for (const Case& c : std::initializer_list<Case>{
             {"#AABBCC", "#AABBCC"},
             {" #aabbcc\t", "#AABBCC"},
             {"#abc", "#AABBCC"},
             {"#0A8", "#00AA88"},
             {"#aabbcc\n", "fallback"},  // line breaks are not trimmed
             {"#abcd", "fallback"},
             {"#abcde", "fallback"},
             {"#abcdeff", "fallback"},
             {"aabbcc", "fallback"},
             {"#aabbcg", "fallback"},
             {"#+abcde", "fallback"},
             {"#", "fallback"},
             {"", "fallback"},
             {"system:label", "system:label"},
             {"system:controlBackground", "system:controlBackground"},
             {"system:alternate", "system:alternate"},
             {"System:label", "fallback"},
             {" system:label", "fallback"},
             {"system:blue", "fallback"},
         }) {
        EXPECT_EQ(describe(parseThemeColor(c.text)), c.expected) << "'" << c.text << "'";
    }
    // 0x80 is 128, so green is 128/255 or about 0.502, not 0.5.
    auto components = parseHexColor("#FF8000");
    ASSERT_TRUE(components);
    EXPECT_DOUBLE_EQ(components->red, 1.0);
    EXPECT_DOUBLE_EQ(components->green, 128.0 / 255.0);
    EXPECT_DOUBLE_EQ(components->blue, 0.0);
    EXPECT_FALSE(parseHexColor("system:label"));
}

TEST(ThemeColorTest, HexTextRoundsHalfAwayFromZeroAndClamps) {
    struct Case {
        RGBColor color;
        const char* text;
    };
    // Scaled by 255, 0.5 gives 01, 1.5 gives 02 and 254.5 gives FF; rounding halves to even would
    // give 00, 02 and FE.
    for (const Case& c : std::initializer_list<Case>{
             {{0, 0, 0}, "#000000"},
             {{1, 1, 1}, "#FFFFFF"},
             {{0.5 / 255, 1.5 / 255, 254.5 / 255}, "#0102FF"},
             {{-0.2, 1.7, 0.49 / 255}, "#00FF00"},
             {{10.0 / 255, 171.0 / 255, 205.0 / 255}, "#0AABCD"},
         }) {
        EXPECT_EQ(hexColorString(c.color), c.text) << c.color.red << " " << c.color.green << " " << c.color.blue;
    }
}
