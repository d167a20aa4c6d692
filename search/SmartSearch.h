#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/LanguageModel.h"

namespace skerro::SmartSearch {

// The validated, bounded filters of a described search, in the units of the find-files form.
struct Result {
    std::string namePattern = "*";
    std::vector<std::string> keywords;
    std::string contentText;
    std::optional<std::int64_t> minSize;
    std::optional<std::int64_t> maxSize;
    std::optional<Date> modifiedFrom;  // midnight of the first day
    std::optional<Date> modifiedTo;    // midnight of the last day, inclusive
    bool includeFolders = false;
    // False when nothing of the request was read: the form stays empty and the summary says so.
    bool understood = true;
    std::string summary;

    friend bool operator==(const Result&, const Result&) = default;
};

// Reads and writes the "yyyy-MM-dd" day texts of a draft in one time zone.
class DayFormatter {
public:
    explicit DayFormatter(const std::string& timeZone);
    ~DayFormatter();
    DayFormatter(const DayFormatter&) = delete;
    DayFormatter& operator=(const DayFormatter&) = delete;

    std::string string(Date date) const;
    // Nothing for a text that is not a real day in this form.
    std::optional<Date> date(const std::string& text) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The one day formatter of described searches: made on first use in the device's time zone.
const DayFormatter& dayFormatter();

// The draft as search filters: extensions, words, text and sizes validated and bounded, the period
// turned into days, and a one-line summary of what was understood. Never fails.
Result result(const Draft& draft, Date now);
Result result(const Draft& draft, Date now, const Calendar& calendar);

// The days of the draft's period: first and last day, each at its midnight; absent where none applies.
std::pair<std::optional<Date>, std::optional<Date>> dateRange(const Draft& draft, Date now, const Calendar& calendar);

// The summary as shown: "All files" when nothing narrows the search.
std::string summaryLine(const Result& result);

// The draft corrected against the user's own words, which beat the model for kinds, years and sizes.
Draft corrected(const Draft& draft, const std::string& userText, Date now, const Calendar& calendar);

// Whether any of the words occurs in the text as a whole word (case-sensitive).
bool mentionsWord(const std::vector<std::string>& words, const std::string& text);

}  // namespace skerro::SmartSearch
