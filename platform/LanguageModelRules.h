#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skerro::LanguageModelRules {

// What the rule-based interpreter knows of each language a request may be written in. Every word is
// lower case; a phrase is words joined by single spaces, and "#" in a phrase stands for a whole number.

enum class Kind { pdf, image, video, audio, document, spreadsheet, presentation, archive, installer };

// The extensions a kind of file brings into the search.
const std::vector<std::string>& extensions(Kind kind);

// The extensions a request may name as a kind of its own ("txt files"): those of the kinds and a few
// more that are plainly file types, never an everyday word.
const std::vector<std::string_view>& namedExtensions();

struct Language {
    std::string_view code;                                 // "de", "en", ...
    bool decimalComma;                                     // "1,5 MB" is one and a half
    std::vector<std::pair<std::string_view, Kind>> kinds;  // words and phrases, singular and plural
    std::vector<std::string_view> atLeast;                 // before a size
    std::vector<std::string_view> atMost;
    std::vector<std::string_view> between;  // before "<size or day> <and> <size or day>"
    std::vector<std::string_view> andWords;
    // Phrases that name a period ("today", "last_week", ...); with "#" the period is "last_days", or
    // "last_weeks" and "last_months" for weeks and months counted back.
    std::vector<std::pair<std::string_view, std::string_view>> periods;
    // Before a day, a month or a year: from then on, up to the day before, up to and including.
    std::vector<std::string_view> since;
    std::vector<std::string_view> before;
    std::vector<std::string_view> until;
    std::vector<std::string_view> sinceDayOnly;  // "from 2024-03-01" is a bound, "from 2019" names the year
    std::vector<std::string_view> during;        // "in March"
    std::vector<std::pair<std::string_view, int>> months;
    std::vector<std::string_view> monthOfYear;  // between a month and its year ("junio de 2025")
    std::vector<std::string_view> content;      // the text that follows (or, quoted, stands near) is inside
    std::vector<std::string_view> folders;
    std::vector<std::string_view> files;
    std::vector<std::pair<std::string_view, std::int64_t>> units;  // besides the common ones
    std::vector<std::string_view> stopWords;                       // the little words the language drops
};

// German, English, French, Spanish and Portuguese; English first, which wins a tie.
const std::vector<Language>& languages();

// The size units every language writes: b, kb, mb, gb, tb and their words, in decimal steps.
const std::vector<std::pair<std::string_view, std::int64_t>>& commonUnits();

// A topic a user names, with its words in every language: one family per language, its singular first.
// The first family is German, the second English: a topic is searched under its word as the user wrote
// it and under both of those.
struct Topic {
    std::vector<std::vector<std::string_view>> families;
};
const std::vector<Topic>& topics();

}  // namespace skerro::LanguageModelRules
