// The correction of a model's answer against the user's own words (declared in SmartSearch.h).

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "platform/Regex.h"
#include "platform/TextHelpers.h"
#include "search/SmartSearch.h"

namespace skerro::SmartSearch {

namespace {

// One kind of file: the words a user may call it by and the extensions it stands for. The words
// must be lower case and made of letters alone, because corrected() compares them with the letter
// runs of the lower-cased request.
struct KindWords {
    std::vector<std::string> words;
    std::vector<std::string> extensions;
};

// German, English, French, Spanish and Portuguese, the languages the instructions name.
const std::vector<KindWords>& kindWords() {
    // Every row with a matching word adds its extensions, so "Fotos und Videos" gets both lists.
    // "pdf" has a row of its own so that it brings in that one extension and not the other
    // document formats.
    static const std::vector<KindWords> rows{
        {{"bild", "bilder", "foto", "fotos", "photo", "photos", "image", "images", "picture", "pictures", "grafik",
          "grafiken", "imagen", "imagenes", "imágenes", "imagem", "imagens", "fotografia", "fotografias"},
         {"jpg", "jpeg", "png", "heic", "heif", "gif", "tif", "tiff", "webp", "bmp", "dng", "raw", "svg"}},
        {{"video", "videos", "vidéo", "vidéos", "vídeo", "vídeos", "film", "filme", "movie", "movies"},
         {"mov", "mp4", "m4v", "avi", "mkv", "webm"}},
        {{"musik", "music", "audio", "song", "songs", "lied", "lieder", "musique", "música", "musica"},
         {"mp3", "m4a", "wav", "aif", "aiff", "flac", "aac", "ogg"}},
        {{"dokument", "dokumente", "document", "documents", "documento", "documentos", "textdatei", "textdateien"},
         {"pdf", "doc", "docx", "pages", "odt", "rtf", "txt", "md"}},
        {{"tabelle", "tabellen", "spreadsheet", "spreadsheets", "excel", "tableur", "hoja", "hojas", "planilha",
          "planilhas"},
         {"xls", "xlsx", "numbers", "csv", "ods"}},
        {{"präsentation", "präsentationen", "presentation", "presentations", "folien", "keynote", "powerpoint",
          "présentation", "presentación", "apresentação"},
         {"ppt", "pptx", "key", "odp"}},
        {{"archiv", "archive", "archives", "zip", "zips"}, {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz"}},
        {{"pdf", "pdfs"}, {"pdf"}},
    };
    return rows;
}

// Fragments, looked for anywhere in the lower-cased request, so "letzte" also finds "letzten" and
// "aujourd" finds "aujourd'hui". A hit sets no date; it just lets the draft's own period stand.
const std::vector<std::string_view>& timeWords() {
    static const std::vector<std::string_view> words{
        "heute",     "gestern", "woche",   "monat",     "jahr",    "tage",   "letzte", "vorige", "diese",
        "kürzlich",  "neulich", "today",   "yesterday", "week",    "month",  "year",   "days",   "last",
        "this",      "recent",  "aujourd", "hier",      "semaine", "mois",   "année",  "jours",  "dernier",
        "récemment", "hoy",     "ayer",    "semana",    "mes",     "año",    "días",   "último", "reciente",
        "hoje",      "ontem",   "mês",     "ano",       "dias",    "recente"};
    return words;
}

// Month names in the five languages, as whole words, with their numbers. A request such as "seit März"
// speaks of a time without any of the fragments above; without these its dates would be dropped.
const std::map<std::string, int, std::less<>>& monthWords() {
    // Keys are lower case, and a spelling shared by several languages stands once. They are
    // compared as whole words because short ones such as "may" also occur inside other words, as
    // in "mayor".
    static const std::map<std::string, int, std::less<>> words{
        {"januar", 1},    {"jänner", 1},     {"februar", 2},    {"märz", 3},      {"april", 4},      {"mai", 5},
        {"juni", 6},      {"juli", 7},       {"august", 8},     {"september", 9}, {"oktober", 10},   {"november", 11},
        {"dezember", 12}, {"january", 1},    {"february", 2},   {"march", 3},     {"may", 5},        {"june", 6},
        {"july", 7},      {"october", 10},   {"december", 12},  {"janvier", 1},   {"février", 2},    {"mars", 3},
        {"avril", 4},     {"juin", 6},       {"juillet", 7},    {"août", 8},      {"septembre", 9},  {"octobre", 10},
        {"novembre", 11}, {"décembre", 12},  {"enero", 1},      {"febrero", 2},   {"marzo", 3},      {"abril", 4},
        {"mayo", 5},      {"junio", 6},      {"julio", 7},      {"agosto", 8},    {"septiembre", 9}, {"setiembre", 9},
        {"octubre", 10},  {"noviembre", 11}, {"diciembre", 12}, {"janeiro", 1},   {"fevereiro", 2},  {"março", 3},
        {"maio", 5},      {"junho", 6},      {"julho", 7},      {"setembro", 9},  {"outubro", 10},   {"novembro", 11},
        {"dezembro", 12}};
    return words;
}

// The word of letters that ends where `end` is, blanks before `end` skipped; empty when none.
std::pair<std::string, std::size_t> letterWordBefore(const std::string& text, std::size_t end) {
    // `end` is a byte offset, while letters have to be judged as scalars, so the part before it is
    // decoded. Only blanks are skipped: with a comma or hyphen right before `end` the word is
    // empty.
    std::u32string scalars = decodeUTF8(std::string_view(text).substr(0, end));
    std::size_t last = scalars.size();
    while (last > 0 && scalars[last - 1] == U' ') --last;
    std::size_t first = last;
    while (first > 0 && u_isalpha(static_cast<UChar32>(scalars[first - 1]))) --first;
    // Encoded again to get the word's start as a byte offset: in "seit märz 2025" with `end` 11
    // the result is "märz" and 5. Callers pass that offset back in as the next `end`.
    const std::string prefix = encodeUTF8(std::u32string_view(scalars).substr(0, first));
    return {encodeUTF8(std::u32string_view(scalars).substr(first, last - first)), prefix.size()};
}

struct NamedMonth {
    int month;
    std::size_t position;  // byte offset of its name
};

// The month named right before a year ("juni 2025", "junio de 2025").
std::optional<NamedMonth> monthBefore(const std::string& text, std::size_t yearPosition) {
    auto [word, position] = letterWordBefore(text, yearPosition);
    // Steps over one linking word: in "junio de 2025" the first call gives "de" at 6, the second
    // "junio" at 0. An empty word is in no month list and ends as nothing.
    if (word == "de" || word == "del") std::tie(word, position) = letterWordBefore(text, position);
    const auto month = monthWords().find(word);
    if (month == monthWords().end()) return std::nullopt;
    return NamedMonth{month->second, position};
}

// Writes the day in the form dayFormatter() reads: 2025, 6 and 1 give "2025-06-01". A four-digit
// year fills ten characters and the terminator, well within the buffer.
std::string monthDay(int year, int month, std::chrono::day day) {
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           day};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// corrected() tries these three lists in this order, so a since-word wins when the same stretch
// also holds one of the others. The entries are lower case, like the text they are matched
// against.
const std::vector<std::string> sinceWords{"seit",   "ab",    "nach",  "since",   "after",    "from",
                                          "depuis", "après", "desde", "después", "a partir", "após"};
// These end the range the day before the named year or month, the until-words on its last day:
// "vor 2024" runs to 2023-12-31, "bis 2024" to 2024-12-31.
const std::vector<std::string> beforeWords{"vor", "before", "avant", "antes"};
const std::vector<std::string> untilWords{"bis", "until", "till", "jusqu", "hasta", "até"};

// Backslash before every character that is not a letter, a digit or a blank, so the word is literal.
std::string escapedForPattern(const std::string& word) {
    std::string pattern;
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to a multi-byte UTF-8 character and must stay together, so
        // "für" passes unchanged while "c++" becomes "c\+\+". The unsigned copy is needed because
        // isalnum() is undefined for negative values.
        if (byte < 0x80 && !std::isalnum(byte) && c != ' ') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

struct YearMatch {
    std::size_t position;  // byte offset in the text
    int year;
};

// Four-digit runs from 1970 to 2099 that no other digit touches.
std::vector<YearMatch> years(const std::string& text) {
    std::vector<YearMatch> found;
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] < '0' || text[index] > '9') {
            ++index;
            continue;
        }
        std::size_t end = index;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // The run is measured whole before it is judged: "20240510" is one run of eight digits and
        // gives no year, while "2024-05-10" gives 2024. Four digits also cannot overflow the
        // conversion.
        if (end - index == 4) {
            const int year = std::stoi(text.substr(index, 4));
            if (year >= 1970 && year <= 2099) found.push_back({index, year});
        }
        // Continues after the whole run, so the tail of "12025" is not taken for 2025.
        index = end;
    }
    return found;
}

// Up to `units` UTF-16 code units of the text that end at `position`.
std::string stretchBefore(const std::string& text, std::size_t position, std::size_t units) {
    const std::u32string scalars = decodeUTF8(std::string_view(text).substr(0, position));
    std::size_t count = 0;
    std::size_t start = scalars.size();
    while (start > 0) {
        // A scalar above 0xFFFF takes two UTF-16 units. When just one unit is left, it is left out
        // rather than split.
        const std::size_t width = scalars[start - 1] > 0xFFFF ? 2 : 1;
        if (count + width > units) break;
        count += width;
        --start;
    }
    return encodeUTF8(std::u32string_view(scalars).substr(start));
}

std::string yearText(int year, const char* suffix) { return std::to_string(year) + suffix; }

}  // namespace

// The word boundaries on both sides keep "ab" from being found inside "tabelle". The first hit
// ends the search, and an empty list gives false.
bool mentionsWord(const std::vector<std::string>& words, const std::string& text) {
    for (const std::string& word : words) {
        try {
            if (Regex("\\b" + escapedForPattern(word) + "\\b").matches(text)) return true;
        } catch (const RegexError&) {
            // A word that cannot be searched for is simply not found.
        }
    }
    return false;
}

// Works on a copy, in steps: extensions from kind words, name words cleaned against them, then
// dates, then sizes. The outcome is still a draft with unchecked values; result() bounds it
// afterwards.
Draft corrected(const Draft& draft, const std::string& userText, Date now, const Calendar& calendar) {
    Draft result = draft;
    const std::string text = lowercased(userText);

    // The request's runs of letters. Digits and punctuation end a word, so "foto-album" gives
    // "foto" and "album", and "mp3" gives "mp".
    std::set<std::string> words;
    std::u32string current;
    for (const char32_t scalar : decodeUTF8(text)) {
        if (u_isalpha(static_cast<UChar32>(scalar))) {
            current.push_back(scalar);
        } else if (!current.empty()) {
            words.insert(encodeUTF8(current));
            current.clear();
        }
    }
    // A word at the very end of the request has no separator after it to store it.
    if (!current.empty()) words.insert(encodeUTF8(current));

    // Starts with the draft's extensions; the user's words can add to them but take none away. The
    // set also removes duplicates and leaves the list sorted.
    std::set<std::string> extensions;
    for (const std::string& extension : draft.extensions) extensions.insert(lowercased(extension));
    // Holds the words and extensions of every row, named in the request or not, so a kind word
    // that the draft put among the name words is recognised in any of the languages.
    std::set<std::string> vocabulary;
    for (const KindWords& row : kindWords()) {
        vocabulary.insert(row.words.begin(), row.words.end());
        vocabulary.insert(row.extensions.begin(), row.extensions.end());
        const bool named = std::any_of(row.words.begin(), row.words.end(),
                                       [&](const std::string& word) { return words.count(word) > 0; });
        if (named) extensions.insert(row.extensions.begin(), row.extensions.end());
    }
    result.extensions.assign(extensions.begin(), extensions.end());

    // Must run after the extensions are complete. A word like "Fotos" already acts through the
    // extension filter and would otherwise be kept as a keyword too.
    std::erase_if(result.nameWords, [&](const std::string& word) {
        const std::string lower = lowercased(word);
        return vocabulary.count(lower) > 0 || extensions.count(lower) > 0;
    });

    // Taken from the lower-cased text, and the offsets hold for that string alone: changing case
    // can change a character's length in bytes.
    const std::vector<YearMatch> found = years(text);
    if (!found.empty()) {
        // In "rechnungen 2024" the year becomes a date filter, so it must not also be asked for as
        // a name word.
        std::erase_if(result.nameWords, [&](const std::string& word) {
            return std::any_of(found.begin(), found.end(),
                               [&](const YearMatch& match) { return word == std::to_string(match.year); });
        });
        // Cleared first so that each branch sets just the sides it knows; a side left empty stays
        // open in dateRange().
        result.modifiedFrom.clear();
        result.modifiedTo.clear();
        result.periodCount = 0;
        // With two or more years no month is looked for, and the range is made of whole years.
        const std::optional<NamedMonth> month =
            found.size() == 1 ? monthBefore(text, found.front().position) : std::nullopt;
        if (month) {
            // A month with its year is that month; the words before the month bound it as they bound a year.
            const int year = found.front().year;
            // Looks at 14 units before the month's name, not before the year: in "seit juni 2025"
            // the stretch is "seit ". A word further ahead in the request does not count.
            const std::string stretch = stretchBefore(text, month->position, 14);
            const std::string first = monthDay(year, month->month, std::chrono::day(1));
            // Leaves the length of the month to the calendar library, leap years included:
            // February 2024 ends on the 29th.
            const auto last = std::chrono::year_month_day_last(
                std::chrono::year(year),
                std::chrono::month_day_last(std::chrono::month(static_cast<unsigned>(month->month))));
            result.period = "range";
            if (mentionsWord(sinceWords, stretch)) {
                result.modifiedFrom = first;
                result.modifiedTo = dayFormatter().string(now);
            } else if (mentionsWord(beforeWords, stretch)) {
                // Subtracting in sys_days crosses month and year borders: "vor januar 2025" gives
                // 2024-12-31. The first day stays empty, so the range is open towards the past.
                const std::chrono::year_month_day dayBefore =
                    std::chrono::sys_days(std::chrono::year_month_day(
                        std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month->month)),
                        std::chrono::day(1))) -
                    std::chrono::days(1);
                result.modifiedTo =
                    monthDay(static_cast<int>(dayBefore.year()),
                             static_cast<int>(static_cast<unsigned>(dayBefore.month())), dayBefore.day());
            } else if (mentionsWord(untilWords, stretch)) {
                result.modifiedTo = monthDay(year, month->month, last.day());
            } else {
                result.modifiedFrom = first;
                result.modifiedTo = monthDay(year, month->month, last.day());
            }
            // Next year is still accepted, a later one is not: in 2025 that lets 2026 through and
            // turns 2027 into no period. The day texts set above may stay, as dateRange() reads
            // them for "range" alone.
            if (year > calendar.year(now) + 1) result.period = "none";
        } else if (found.size() == 1) {
            // The same tests for a bare year, with the stretch taken before the year itself: "seit
            // 2023" runs from 2023-01-01 to today.
            const int year = found.front().year;
            const std::string stretch = stretchBefore(text, found.front().position, 14);
            if (mentionsWord(sinceWords, stretch)) {
                result.period = "range";
                result.modifiedFrom = yearText(year, "-01-01");
                result.modifiedTo = dayFormatter().string(now);
            } else if (mentionsWord(beforeWords, stretch)) {
                result.period = "range";
                result.modifiedTo = yearText(year - 1, "-12-31");
            } else if (mentionsWord(untilWords, stretch)) {
                result.period = "range";
                result.modifiedTo = yearText(year, "-12-31");
            } else {
                // Without a bounding word the year goes out as a number, and dateRange() makes it
                // 1 January to 31 December.
                result.period = "year";
                result.year = year;
            }
            if (year > calendar.year(now) + 1) result.period = "none";
        } else {
            // The first two years in the text bound the range, whichever comes first: "2024 bis
            // 2022" gives 2022-01-01 to 2024-12-31. Further years are not looked at.
            const int first = std::min(found[0].year, found[1].year);
            const int last = std::max(found[0].year, found[1].year);
            result.period = "range";
            result.modifiedFrom = yearText(first, "-01-01");
            result.modifiedTo = yearText(last, "-12-31");
        }
    } else {
        // Without a year in the text, the draft's period is believed only if the request speaks of
        // time at all: a fragment anywhere, or a month's name as a whole word.
        const bool mentionsTime =
            std::any_of(timeWords().begin(), timeWords().end(),
                        [&](std::string_view fragment) { return text.find(fragment) != std::string::npos; }) ||
            std::any_of(words.begin(), words.end(),
                        [](const std::string& word) { return monthWords().count(word) > 0; });
        // The request names no time, so the draft's period has no basis in it: "große Videos" with
        // "last_month" in the draft ends up without dates.
        if (!mentionsTime) {
            result.period = "none";
            result.periodCount = 0;
            result.year = 0;
            result.modifiedFrom.clear();
            result.modifiedTo.clear();
        }
    }

    // A size needs a number, so a request without a digit cannot have named one, and 0 means no
    // limit in result(). A digit of any sort, even in a year, leaves the draft's sizes as they
    // are.
    if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        result.minBytes = 0;
        result.maxBytes = 0;
    }
    return result;
}

}  // namespace skerro::SmartSearch
