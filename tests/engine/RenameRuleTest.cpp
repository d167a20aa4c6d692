/*
 * Pins down the rename rule as a stored value: its defaults, the texts of its case modes and its
 * JSON form. Encoding and decoding are checked as a round trip first, and then decoding is fed
 * objects with one fault each. Decoding is strict about the fields it knows but lets extra keys
 * pass.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/RenameRule.h"

using namespace skerro;
using json = nlohmann::json;
using CaseMode = RenameRule::CaseMode;

TEST(RenameRuleTest, ANewRuleKeepsNamesAsTheyAre) {
    RenameRule rule;
    RenameRule expected;
    // Every field is set explicitly, so a changed default shows up as a difference.
    expected.nameMask = "[N]";
    expected.extensionMask = "[E]";
    expected.search = "";
    expected.replace = "";
    expected.useRegex = expected.caseSensitive = expected.searchInExtension = false;
    expected.caseMode = CaseMode::unchanged;
    expected.counterStart = expected.counterStep = expected.counterDigits = 1;
    EXPECT_EQ(rule, expected);
    expected.counterDigits = 2;
    EXPECT_NE(rule, expected);
}

TEST(RenameRuleTest, CaseModesHaveTheirRawValuesOrderAndLabels) {
    struct Case {
        CaseMode mode;
        const char* raw;
        const char* label;
    };
    // The order of the rows counts, because they are compared with allCaseModes by index.
    const std::vector<Case> cases = {
        {CaseMode::unchanged, "unchanged", "Unchanged"},
        {CaseMode::upper, "upper", "UPPERCASE"},
        {CaseMode::lower, "lower", "lowercase"},
        {CaseMode::firstUpper, "firstUpper", "First letter uppercase"},
        {CaseMode::words, "words", "Every Word Capitalized"},
    };
    ASSERT_EQ(RenameRule::allCaseModes().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(RenameRule::allCaseModes()[i], cases[i].mode) << cases[i].raw;
        EXPECT_EQ(RenameRule::rawValue(cases[i].mode), cases[i].raw);
        EXPECT_EQ(RenameRule::caseModeFromRawValue(cases[i].raw), cases[i].mode);
        EXPECT_EQ(RenameRule::label(cases[i].mode), cases[i].label);
    }
    // Raw values must match exactly, including letter case. Other text gives nullopt, not a
    // fallback mode.
    for (const char* text : {"Upper", "UPPER", "", "title"})
        EXPECT_EQ(RenameRule::caseModeFromRawValue(text), std::nullopt) << text;
}

TEST(RenameRuleTest, JSONHasTheElevenFieldsAndComesBackEqual) {
    RenameRule rule;
    rule.nameMask = "[N1-3]_[C]";
    rule.extensionMask = "";
    rule.search = "(\\d+)";
    rule.replace = "#$1";
    rule.useRegex = true;
    rule.caseSensitive = true;
    rule.searchInExtension = true;
    rule.caseMode = CaseMode::firstUpper;
    // The lowest 64-bit value shows that counters survive as whole numbers, and the width of 100
    // that encoding does not limit it.
    rule.counterStart = INT64_MIN;
    rule.counterStep = -5;
    rule.counterDigits = 100;
    json encoded = rule;
    // The count guards the stored form: a field added to or dropped from the JSON makes it fail.
    EXPECT_EQ(encoded.size(), 11u);
    EXPECT_EQ(encoded.at("caseMode"), "firstUpper");
    EXPECT_EQ(encoded.get<RenameRule>(), rule);
    encoded["somethingNew"] = 3;
    EXPECT_EQ(encoded.get<RenameRule>(), rule) << "unknown keys are ignored";
}

TEST(RenameRuleTest, DecodingFailsOnAnyMissingOrWrongField) {
    const json good = RenameRule();
    struct Case {
        const char* what;
        json object;
    };
    std::vector<Case> cases;
    // Removes each key in turn from a valid object, so no field may quietly fall back to its
    // default.
    for (const auto& [key, value] : good.items()) {
        json missing = good;
        missing.erase(key);
        cases.push_back({"missing key", missing});
    }
    // Works on a copy, which leaves the valid object intact and gives each case exactly one wrong
    // value.
    auto with = [&](const char* key, json value) {
        json changed = good;
        changed[key] = std::move(value);
        return changed;
    };
    cases.push_back({"case mode in another letter case", with("caseMode", "Upper")});
    cases.push_back({"unknown case mode", with("caseMode", "title")});
    cases.push_back({"text for a flag", with("useRegex", "true")});
    cases.push_back({"number for a flag", with("caseSensitive", 1)});
    // The JSON library converts between number types without an error: 1.5 would become 1, and the
    // largest unsigned value below would become -1. The rule's decoding therefore has to check the
    // type and range itself.
    cases.push_back({"fraction for a counter", with("counterStep", 1.5)});
    cases.push_back({"counter beyond 64 bits", with("counterStart", 18446744073709551615ull)});
    cases.push_back({"null for a mask", with("nameMask", nullptr)});
    cases.push_back({"not an object", json::array()});
    for (const Case& c : cases) EXPECT_THROW(c.object.get<RenameRule>(), json::exception) << c.what << ": " << c.object;
}
