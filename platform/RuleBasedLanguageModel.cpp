#include "platform/RuleBasedLanguageModel.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

#include "platform/TextHelpers.h"

namespace skerro {

namespace {

struct KindRow {
    std::vector<std::string_view> words;
    std::vector<std::string> extensions;
};

const std::vector<KindRow>& kindRows() {
    static const std::vector<KindRow> rows{
        {{"pdf", "pdfs"}, {"pdf"}},
        {{"photo", "photos", "image", "images", "picture", "pictures", "pic", "pics"},
         {"jpg", "jpeg", "png", "heic", "gif", "tiff", "webp"}},
        {{"video", "videos", "movie", "movies", "film", "films"}, {"mov", "mp4", "m4v"}},
        {{"music", "audio", "song", "songs"}, {"mp3", "m4a", "wav", "aiff", "flac"}},
        {{"document", "documents", "doc", "docs"}, {"doc", "docx", "pages", "odt", "rtf", "txt"}},
        {{"spreadsheet", "spreadsheets"}, {"xls", "xlsx", "numbers", "csv"}},
        {{"presentation", "presentations", "slides"}, {"ppt", "pptx", "key"}},
        {{"archive", "archives", "zip", "zips"}, {"zip", "rar", "7z", "tar", "gz"}},
        {{"installer", "installers"}, {"dmg", "pkg"}},
    };
    return rows;
}

// Words that say how to search rather than what to find.
const std::set<std::string_view>& stopWords() {
    static const std::set<std::string_view> words{
        "a",          "about",    "ago",       "all",         "an",      "and",       "any",       "are",
        "at",         "be",       "big",       "bigger",      "by",      "called",    "changed",   "contain",
        "containing", "contains", "created",   "day",         "days",    "edited",    "every",     "everything",
        "file",       "files",    "find",      "for",         "from",    "get",       "give",      "greater",
        "huge",       "i",        "in",        "is",          "item",    "items",     "large",     "larger",
        "last",       "least",    "less",      "list",        "look",    "looking",   "me",        "modified",
        "month",      "months",   "more",      "most",        "my",      "name",      "named",     "new",
        "of",         "old",      "on",        "or",          "over",    "past",      "please",    "recent",
        "recently",   "search",   "show",      "small",       "smaller", "than",      "that",      "the",
        "this",       "tiny",     "to",        "today",       "under",   "was",       "week",      "weeks",
        "were",       "which",    "with",      "year",        "years",   "yesterday", "since",     "before",
        "after",      "until",    "till",      "between",     "above",   "below",     "exceeding", "up",
        "folder",     "folders",  "directory", "directories", "whose",   "where",     "any",       "some",
        "text",       "inside",
    };
    return words;
}

std::optional<std::int64_t> unitFactor(std::string_view unit) {
    static const std::vector<std::pair<std::vector<std::string_view>, std::int64_t>> units{
        {{"b", "byte", "bytes"}, 1},
        {{"k", "kb", "kilobyte", "kilobytes"}, 1000},
        {{"m", "mb", "megabyte", "megabytes"}, 1000 * 1000},
        {{"g", "gb", "gigabyte", "gigabytes"}, 1000 * 1000 * 1000},
        {{"t", "tb", "terabyte", "terabytes"}, 1000LL * 1000 * 1000 * 1000},
    };
    for (const auto& [names, factor] : units) {
        if (std::find(names.begin(), names.end(), unit) != names.end()) return factor;
    }
    return std::nullopt;
}

struct Number {
    double value = 0;
    std::string suffix;  // letters written right after the digits ("mb" in "1mb")
};

std::optional<Number> readNumber(std::string_view token) {
    std::size_t end = 0;
    while (end < token.size() && ((token[end] >= '0' && token[end] <= '9') || token[end] == '.')) ++end;
    // Longer runs are no size anyone means, and would overflow the conversion.
    if (end == 0 || end > 20 || token.front() == '.') return std::nullopt;
    const std::string digits(token.substr(0, end));
    if (std::count(digits.begin(), digits.end(), '.') > 1) return std::nullopt;
    return Number{std::stod(digits), std::string(token.substr(end))};
}

std::optional<std::chrono::year_month_day> readISODay(std::string_view token) {
    if (token.size() != 10 || token[4] != '-' || token[7] != '-') return std::nullopt;
    for (std::size_t index : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (token[index] < '0' || token[index] > '9') return std::nullopt;
    }
    const int year = std::stoi(std::string(token.substr(0, 4)));
    const unsigned month = static_cast<unsigned>(std::stoi(std::string(token.substr(5, 2))));
    const unsigned day = static_cast<unsigned>(std::stoi(std::string(token.substr(8, 2))));
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string dayText(std::chrono::year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

struct Token {
    std::string text;  // lower case
    bool used = false;
};

// Letters, digits and the full stop and hyphen that numbers and ISO days hold.
std::vector<Token> tokens(std::string_view text) {
    std::vector<Token> result;
    std::u32string current;
    auto flush = [&] {
        while (!current.empty() && (current.back() == U'.' || current.back() == U'-')) current.pop_back();
        while (!current.empty() && (current.front() == U'.' || current.front() == U'-')) current.erase(0, 1);
        if (!current.empty()) result.push_back({lowercased(encodeUTF8(current))});
        current.clear();
    };
    for (char32_t scalar : decodeUTF8(text)) {
        if (u_isalnum(static_cast<UChar32>(scalar)) || scalar == U'.' || scalar == U'-') {
            current.push_back(scalar);
        } else {
            flush();
        }
    }
    flush();
    return result;
}

// The quoted text after "containing", taken out of the request.
std::string takeContentText(std::string& text) {
    static const std::vector<std::pair<std::string_view, std::string_view>> quotes{
        {"\u201C", "\u201D"}, {"\u201E", "\u201C"}, {"\u00AB", "\u00BB"},
        {"\"", "\""},         {"'", "'"},           {"\u2018", "\u2019"}};
    const std::string lower = lowercasedKeepingInvalidBytes(text);
    const auto marker = lower.find("containing");
    if (marker == std::string::npos || lower.size() != text.size()) return {};
    std::size_t position = marker + std::string_view("containing").size();
    while (position < text.size() && text[position] == ' ') ++position;
    for (const auto& [open, close] : quotes) {
        if (text.compare(position, open.size(), open) != 0) continue;
        const std::size_t start = position + open.size();
        const std::size_t end = text.find(close, start);
        if (end == std::string::npos) return {};
        std::string content = text.substr(start, end - start);
        text.erase(marker, end + close.size() - marker);
        return content;
    }
    return {};
}

}  // namespace

namespace {

// Reads a request word by word into a query: sizes, times and kinds take the words they understand;
// what no rule took becomes the name words.
class RequestReader {
public:
    explicit RequestReader(const std::string& prompt) {
        std::string text = nfcNormalized(prompt);
        query_.contentText = takeContentText(text);
        words_ = tokens(text);
    }

    SmartSearchQuery read() {
        for (std::size_t index = 0; index < words_.size(); ++index) {
            if (takeSize(index) || takeTime(index)) continue;
            takeKind(index);
        }
        query_.extensions.assign(extensions_.begin(), extensions_.end());
        if (wantsFolders_) {
            query_.kind =
                wantsFiles_ && std::any_of(words_.begin(), words_.end(), [](const Token& t) { return t.text == "and"; })
                    ? "both"
                    : "folders";
        }
        collectNameWords();
        return query_;
    }

private:
    std::string_view at(std::size_t index) const {
        return index < words_.size() ? std::string_view(words_[index].text) : std::string_view();
    }

    void markUsed(std::size_t from, std::size_t to) {
        for (std::size_t index = from; index < to && index < words_.size(); ++index) words_[index].used = true;
    }

    // A size that starts at `index`: "1 mb", "1mb", "500 kb"; bytes without a unit.
    std::optional<std::int64_t> sizeAt(std::size_t index, std::size_t& next) const {
        const auto number = readNumber(at(index));
        if (!number) return std::nullopt;
        next = index + 1;
        std::int64_t factor = 1;
        if (!number->suffix.empty()) {
            const auto suffixFactor = unitFactor(number->suffix);
            if (!suffixFactor) return std::nullopt;
            factor = *suffixFactor;
        } else if (const auto unit = unitFactor(at(index + 1))) {
            factor = *unit;
            next = index + 2;
        }
        const double bytes = std::round(number->value * static_cast<double>(factor));
        if (!(bytes >= 1) || bytes > 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(bytes);
    }

    // "over 1 MB", "smaller than 5 kb", "at least 2 GB", "between 1 and 2 MB" (and "between" two days,
    // which is a time but shares the word). Moves `index` to the last word taken.
    bool takeSize(std::size_t& index) {
        const std::string_view word = at(index);
        std::size_t next = index;
        std::size_t comparison = 0;
        bool minimum = true;
        if (word == "over" || word == "above" || word == "exceeding") {
            comparison = 1;
        } else if (word == "under" || word == "below") {
            comparison = 1;
            minimum = false;
        } else if (at(index + 1) == "than" &&
                   (word == "larger" || word == "bigger" || word == "greater" || word == "more")) {
            comparison = 2;
        } else if (at(index + 1) == "than" && (word == "smaller" || word == "less")) {
            comparison = 2;
            minimum = false;
        } else if (word == "at" && (at(index + 1) == "least" || at(index + 1) == "most")) {
            comparison = 2;
            minimum = at(index + 1) == "least";
        }
        if (comparison > 0) {
            if (const auto bytes = sizeAt(index + comparison, next)) {
                (minimum ? query_.minBytes : query_.maxBytes) = *bytes;
                markUsed(index, next);
                index = next - 1;
                return true;
            }
        }
        if (word != "between") return false;
        std::size_t afterFirst = 0;
        std::size_t afterSecond = 0;
        const auto first = sizeAt(index + 1, afterFirst);
        if (first && at(afterFirst) == "and") {
            if (const auto second = sizeAt(afterFirst + 1, afterSecond)) {
                query_.minBytes = std::min(*first, *second);
                query_.maxBytes = std::max(*first, *second);
                markUsed(index, afterSecond);
                index = afterSecond - 1;
                return true;
            }
        }
        const auto firstDay = readISODay(at(index + 1));
        const auto secondDay = readISODay(at(index + 3));
        if (firstDay && at(index + 2) == "and" && secondDay) {
            query_.period = "range";
            query_.modifiedFrom = dayText(std::min(*firstDay, *secondDay));
            query_.modifiedTo = dayText(std::max(*firstDay, *secondDay));
            markUsed(index, index + 4);
            index += 3;
            return true;
        }
        return false;
    }

    // "today", "this week", "last 30 days", a day with "since"/"before"/"until", a year.
    bool takeTime(std::size_t& index) {
        const std::string_view word = at(index);
        if (word == "today" || word == "yesterday") {
            query_.period = std::string(word);
            words_[index].used = true;
            return true;
        }
        if (word == "this" || word == "last" || word == "past") {
            const std::string_view unit = at(index + 1);
            if (unit == "week" || unit == "month" || unit == "year") {
                query_.period = std::string(word == "this" ? "this_" : "last_") + std::string(unit);
                markUsed(index, index + 2);
                ++index;
                return true;
            }
            const auto count = readNumber(at(index + 1));
            if (word != "this" && count && count->suffix.empty() &&
                (at(index + 2) == "days" || at(index + 2) == "day")) {
                query_.period = "last_days";
                query_.periodCount = static_cast<std::int64_t>(std::min(count->value, 100000.0));
                markUsed(index, index + 3);
                index += 2;
                return true;
            }
        }
        if (const auto day = readISODay(word)) {
            const std::string_view before = index > 0 ? at(index - 1) : std::string_view();
            query_.period = "range";
            if (before == "since" || before == "after" || before == "from") {
                query_.modifiedFrom = dayText(*day);
            } else if (before == "before") {
                query_.modifiedTo = dayText(std::chrono::sys_days(*day) - std::chrono::days(1));
            } else if (before == "until" || before == "till") {
                query_.modifiedTo = dayText(*day);
            } else {
                query_.modifiedFrom = dayText(*day);
                query_.modifiedTo = dayText(*day);
            }
            words_[index].used = true;
            return true;
        }
        if (word.size() == 4 && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const int year = std::stoi(std::string(word));
            if (year >= 1970 && year <= 2100) {
                query_.period = "year";
                query_.year = year;
                words_[index].used = true;
                return true;
            }
        }
        return false;
    }

    // Folders, files and the kinds of files ("pdf", "photos", "spreadsheets" ...).
    void takeKind(std::size_t index) {
        const std::string_view word = at(index);
        if (word == "folders" || word == "folder" || word == "directories" || word == "directory") wantsFolders_ = true;
        if (word == "files" || word == "file") wantsFiles_ = true;
        for (const KindRow& row : kindRows()) {
            if (std::find(row.words.begin(), row.words.end(), word) != row.words.end()) {
                extensions_.insert(row.extensions.begin(), row.extensions.end());
                words_[index].used = true;
            }
        }
    }

    // Every word no rule took, other than stop words, numbers and units, once, plurals made singular.
    void collectNameWords() {
        std::set<std::string> seen;
        for (const Token& token : words_) {
            if (token.used || stopWords().count(token.text) > 0) continue;
            if (std::any_of(token.text.begin(), token.text.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            if (unitFactor(token.text)) continue;
            std::string word = token.text;
            if (word.size() > 3 && word.back() == 's' && word[word.size() - 2] != 's') word.pop_back();
            if (seen.insert(word).second) query_.nameWords.push_back(word);
        }
    }

    SmartSearchQuery query_;
    std::vector<Token> words_;
    std::set<std::string> extensions_;
    bool wantsFolders_ = false;
    bool wantsFiles_ = false;
};

}  // namespace

LanguageModel::Availability RuleBasedLanguageModel::availability() const { return Availability::available; }

SmartSearchQuery RuleBasedLanguageModel::respond(const std::string& /*instructions*/, const std::string& prompt) {
    return RequestReader(prompt).read();
}

}  // namespace skerro
