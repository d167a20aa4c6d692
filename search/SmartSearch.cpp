/*
 * Turns the draft of a described search into bounded filters for the find-files form, plus one
 * line that sums them up. result() cleans the extensions first, then keywords, content text and
 * sizes, lets dateRange() turn the period into a first and a last day, and builds the summary from
 * what was kept. An entry that does not hold up is dropped or cut without an error. Day texts go
 * through one shared DayFormatter, whose ICU object is guarded by a mutex. Corrections from the
 * user's own words have to be in the draft already, since result() sees no request text.
 */
#include "search/SmartSearch.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/Localizer.h"
#include "platform/Regex.h"
#include "platform/TextHelpers.h"
#include "settings/Formatters.h"

namespace skerro::SmartSearch {

namespace {

constexpr std::size_t maximumExtensions = 20;
constexpr std::size_t maximumKeywords = 8;
// Both lengths count grapheme clusters, so an emoji or an accented letter is one. A keyword that
// is too long is skipped whole, while a content text that is too long is cut.
constexpr std::size_t maximumKeywordLength = 60;
constexpr std::size_t maximumContentLength = 200;
constexpr std::int64_t maximumDays = 3650;

// ICU counts time as a double of milliseconds since 1970 UTC; anything finer than a millisecond is
// cut off here.
UDate toUDate(Date date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// Rounds to the nearest millisecond first, because a UDate is a double and a plain cast would turn
// 999.9999 into 999.
Date fromUDate(UDate value) {
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(value)))));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Next line (0x85) and the line and paragraph separators (0x2028, 0x2029) lie outside Unicode's
// space-separator category, so they are named one by one.
bool isBlank(char32_t scalar) {
    return scalar == U' ' || scalar == U'\t' || scalar == U'\n' || scalar == U'\r' || scalar == U'\v' ||
           scalar == U'\f' || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029 || isSpaceSeparator(scalar);
}

// White space and line breaks stripped from both ends.
std::string trimmed(const std::string& text) {
    // Works on scalars, not bytes, because a blank such as 0x2028 takes three bytes in UTF-8. A
    // text of blanks alone ends with start equal to end and gives an empty string.
    std::u32string scalars = decodeUTF8(text);
    std::size_t start = 0;
    std::size_t end = scalars.size();
    while (start < end && isBlank(scalars[start])) ++start;
    while (end > start && isBlank(scalars[end - 1])) --end;
    return encodeUTF8(std::u32string_view(scalars).substr(start, end - start));
}

// The extension without dots, blanks and asterisks around it, when what remains is a plain extension.
std::optional<std::string> validExtension(const std::string& entry) {
    std::string extension = lowercased(entry);
    const std::string_view strip = ". *";
    // "*.JPG" is "*.jpg" by now; the first character outside the strip set is at 2, which leaves
    // "jpg". An entry of dots and asterisks alone has no such character and is refused.
    const auto first = extension.find_first_not_of(strip);
    if (first == std::string::npos) return std::nullopt;
    extension = extension.substr(first, extension.find_last_not_of(strip) - first + 1);
    if (extension.empty() || extension.size() > 10) return std::nullopt;
    // Inner dots and asterisks were not stripped, so "tar.gz" fails here. This also keeps
    // wildcards and semicolons out of the name pattern that result() builds from these extensions.
    const bool plain = std::all_of(extension.begin(), extension.end(),
                                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    if (!plain) return std::nullopt;
    return extension;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) text += separator;
        text += parts[index];
    }
    return text;
}

// The interface's language decides the words of a date; the calendar's locale adds its region when it
// speaks the same language ("de_AT" for German), so a German window never shows "Jan 1, 2025".
icu::Locale summaryLocale(const Calendar& calendar) {
    std::string language = Localizer::shared().language();
    if (language.empty()) language = "en";
    const icu::Locale place = icu::Locale::createFromName(calendar.locale().c_str());
    if (language == place.getLanguage()) return place;
    return icu::Locale::createFromName(language.c_str());
}

std::string mediumDate(Date date, const Calendar& calendar) {
    const icu::Locale locale = summaryLocale(calendar);
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!formatter) return {};
    // The formatter takes ownership of the zone. It has to be the calendar's zone, as a midnight
    // shown in another one could fall on the day before.
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone())));
    icu::UnicodeString text;
    formatter->format(toUDate(date), text);
    return utf8(text);
}

// Moves today by `shift` units, takes the unit around that day and steps one day back from its
// end. It relies on the interval ending at the first midnight after the unit: for June that is 1
// July, which gives 30 June.
std::optional<Date> lastDayOf(Calendar::Unit unit, int shift, Date today, const Calendar& calendar) {
    const auto shifted = calendar.adding(unit, shift, today);
    if (!shifted) return std::nullopt;
    const auto interval = calendar.interval(unit, *shifted);
    if (!interval) return std::nullopt;
    return calendar.adding(Calendar::Unit::day, -1, interval->second);
}

std::optional<Date> firstDayOf(Calendar::Unit unit, int shift, Date today, const Calendar& calendar) {
    const auto shifted = calendar.adding(unit, shift, today);
    if (!shifted) return std::nullopt;
    const auto interval = calendar.interval(unit, *shifted);
    if (!interval) return std::nullopt;
    return interval->first;
}

}  // namespace

struct DayFormatter::State {
    std::mutex mutex;  // ICU formatters are not safe for concurrent use
    std::unique_ptr<icu::SimpleDateFormat> formatter;
};

// The POSIX locale keeps digits and calendar independent of the user's settings. An empty zone
// name means the system's default zone.
DayFormatter::DayFormatter(const std::string& timeZone) : state_(std::make_unique<State>()) {
    UErrorCode status = U_ZERO_ERROR;
    state_->formatter =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyy-MM-dd"), icu::Locale("en_US_POSIX"), status);
    state_->formatter->adoptTimeZone(timeZone.empty()
                                         ? icu::TimeZone::createDefault()
                                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    // Lenient parsing would roll "2024-02-30" over into March; strict parsing refuses it, so
    // date() returns nothing.
    state_->formatter->setLenient(false);
}

DayFormatter::~DayFormatter() = default;

std::string DayFormatter::string(Date date) const {
    std::lock_guard lock(state_->mutex);
    icu::UnicodeString text;
    state_->formatter->format(toUDate(date), text);
    return utf8(text);
}

std::optional<Date> DayFormatter::date(const std::string& text) const {
    std::lock_guard lock(state_->mutex);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    const UDate value = state_->formatter->parse(source, position);
    // The whole text must be the day: "2024-05-10x" is no day.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length()) return std::nullopt;
    return fromUDate(value);
}

const DayFormatter& dayFormatter() {
    // Built once, on the first call, and it keeps the zone it found then. Callers on several
    // threads may share it because both of its methods take the lock.
    static const DayFormatter formatter("");
    return formatter;
}

std::pair<std::optional<Date>, std::optional<Date>> dateRange(const Draft& draft, Date now, const Calendar& calendar) {
    using Unit = Calendar::Unit;
    const auto today = calendar.startOfDay(now);
    const std::string& period = draft.period;
    // These two days come from the draft's texts and need no "today". A text that is not a real
    // day leaves its side open while the other still counts.
    if (period == "range") {
        return {dayFormatter().date(draft.modifiedFrom), dayFormatter().date(draft.modifiedTo)};
    }
    if (period == "year") {
        // Checked before the cast to int, so an absurd number from the draft cannot be narrowed
        // into a plausible year.
        if (draft.year < 1970 || draft.year > 2100) return {};
        const int year = static_cast<int>(draft.year);
        return {calendar.date(year, 1, 1), calendar.date(year, 12, 31)};
    }
    if (!today) return {};
    if (period == "today") return {today, today};
    if (period == "yesterday") {
        const auto day = calendar.adding(Unit::day, -1, *today);
        return {day, day};
    }
    if (period == "last_days") {
        // Today counts as one of the days, hence count - 1: with 7 on 10 June the range is 4 to 10
        // June. Zero and negative counts become 1, which is today alone.
        const std::int64_t count = std::clamp<std::int64_t>(draft.periodCount, 1, maximumDays);
        return {calendar.adding(Unit::day, -static_cast<int>(count - 1), *today), today};
    }
    struct Span {
        std::string_view name;
        Unit unit;
        int shift;
    };
    // The whole unit is taken, so "this_month" on 10 June runs to 30 June, past today. For
    // "last_month" on 15 March the shifted day is 15 February and the range is all of February.
    for (const Span& span : std::initializer_list<Span>{{"this_week", Unit::week, 0},
                                                        {"last_week", Unit::week, -1},
                                                        {"this_month", Unit::month, 0},
                                                        {"last_month", Unit::month, -1},
                                                        {"this_year", Unit::year, 0},
                                                        {"last_year", Unit::year, -1}}) {
        if (period != span.name) continue;
        const auto from = firstDayOf(span.unit, span.shift, *today, calendar);
        const auto to = lastDayOf(span.unit, span.shift, *today, calendar);
        // Both or none: one missing end would otherwise turn a closed period into an open range.
        if (!from || !to) return {};
        return {from, to};
    }
    return {};
}

Result result(const Draft& draft, Date now) { return result(draft, now, Calendar::current()); }

// The order matters: keywords are compared with the extensions already kept, the check for an
// empty request needs every filter in place, and the summary is read from the finished result.
Result result(const Draft& draft, Date now, const Calendar& calendar) {
    Result result;

    // The set merges "JPG" and ".jpg" into one entry and sorts them, so the limit below keeps the
    // first twenty in alphabetical order, not in the draft's order.
    std::set<std::string> valid;
    for (const std::string& entry : draft.extensions) {
        if (const auto extension = validExtension(entry)) valid.insert(*extension);
    }
    const std::size_t extensionCount = valid.size();
    std::vector<std::string> kept;
    for (const std::string& extension : valid) {
        if (kept.size() == maximumExtensions) break;
        kept.push_back(extension);
    }
    // With "jpg" and "png" the pattern is "*.jpg;*.png"; with no valid extension it stays "*".
    if (!kept.empty()) {
        std::vector<std::string> masks;
        for (const std::string& extension : kept) masks.push_back("*." + extension);
        result.namePattern = joined(masks, ";");
    }

    std::set<std::string> seenWords;
    for (const std::string& entry : draft.nameWords) {
        if (result.keywords.size() == maximumKeywords) break;
        const std::string word = trimmed(entry);
        if (word.empty() || graphemeCount(word) > maximumKeywordLength) continue;
        const std::string lower = lowercased(word);
        // A word that is also a kept extension is already covered by the name pattern.
        if (std::find(kept.begin(), kept.end(), lower) != kept.end()) continue;
        // Duplicates are found regardless of case, and the first spelling is the one kept:
        // "Rechnung", "rechnung" gives "Rechnung".
        if (!seenWords.insert(lower).second) continue;
        result.keywords.push_back(word);
    }

    // Cutting between clusters keeps a letter together with its combining accents.
    const std::vector<std::string> clusters = graphemeClusters(trimmed(draft.contentText));
    for (std::size_t index = 0; index < clusters.size() && index < maximumContentLength; ++index) {
        result.contentText += clusters[index];
    }

    if (draft.minBytes >= 1) result.minSize = draft.minBytes;
    // A maximum below the minimum is dropped and the minimum stays: 5000 and 1000 give "at least
    // 5000". Values below 1 mean no limit.
    if (draft.maxBytes >= 1 && draft.maxBytes >= draft.minBytes) result.maxSize = draft.maxBytes;

    const auto [from, to] = dateRange(draft, now, calendar);
    result.modifiedFrom = from;
    result.modifiedTo = to;
    // A reversed range keeps its first day and becomes open-ended, as no file could lie between
    // the two.
    if (from && to && *to < *from) result.modifiedTo.reset();

    result.includeFolders = draft.kind == "folders" || draft.kind == "both";

    // Left-over words of a request nothing else was read in are no search: a stray little word would
    // find nothing, and the user would not see why.
    if (!draft.understood && kept.empty() && result.contentText.empty() && !result.minSize && !result.maxSize &&
        !result.modifiedFrom && !result.modifiedTo && !result.includeFolders) {
        // The other filters still have their defaults at this point, so clearing the keywords
        // leaves an empty form.
        result.keywords.clear();
        result.understood = false;
        result.summary = localized("Request not understood");
        return result;
    }

    std::vector<std::string> parts;
    if (!kept.empty()) {
        std::vector<std::string> shown;
        // At most four extensions are named; from the fifth on, an ellipsis stands for the rest.
        for (std::size_t index = 0; index < kept.size() && index < 4; ++index) shown.push_back(uppercased(kept[index]));
        parts.push_back(joined(shown, ", ") + (extensionCount > 4 ? " \u2026" : ""));
    }
    if (!result.keywords.empty()) parts.push_back(localizedFormat("Keywords: %@", {joined(result.keywords, " / ")}));
    if (!result.contentText.empty()) parts.push_back(localizedFormat("Text: \u201E%@\u201C", {result.contentText}));
    // The sizes as the form's fields show them, fraction and all.
    if (result.minSize) parts.push_back("\u2265 " + byteCountFormatter().exactString(*result.minSize));
    if (result.maxSize) parts.push_back("\u2264 " + byteCountFormatter().exactString(*result.maxSize));
    if (result.modifiedFrom || result.modifiedTo) {
        // An open side is shown as an ellipsis. A single day, as "today" gives it, appears on both
        // sides of the dash.
        const std::string first = result.modifiedFrom ? mediumDate(*result.modifiedFrom, calendar) : "\u2026";
        const std::string last = result.modifiedTo ? mediumDate(*result.modifiedTo, calendar) : "\u2026";
        parts.push_back(first + " \u2013 " + last);
    }
    // The kind "both" adds no part, so a draft with nothing else gets an empty summary, which
    // summaryLine() shows as "All files".
    if (draft.kind == "folders") parts.push_back(localized("Folders"));
    result.summary = joined(parts, "  \u00B7  ");
    return result;
}

std::string summaryLine(const Result& result) {
    return result.summary.empty() ? localized("All files") : result.summary;
}

}  // namespace skerro::SmartSearch
