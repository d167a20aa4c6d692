/*
 * Turns a written search request into a SmartSearchQuery by word tables in several languages.
 * respond() takes today's date from the instructions and hands the prompt to a RequestReader,
 * which splits it into tokens and picks the language whose vocabulary knows the most of them.
 * read() takes the content text first, then walks the tokens once, trying size, time and kind at
 * each. The rules share the token list and mark what they take as used, so their order decides who
 * gets a word. Unused words that pass the last filters become name words.
 */
#include "platform/RuleBasedLanguageModel.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>

#include "platform/LanguageModelRules.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

using namespace LanguageModelRules;

// The results are views into the phrase, so its text must outlive them. Words are split at single
// spaces; two in a row would give an empty word.
std::vector<std::string_view> wordsOf(std::string_view phrase) {
    std::vector<std::string_view> words;
    while (!phrase.empty()) {
        const auto space = phrase.find(' ');
        words.push_back(phrase.substr(0, space));
        if (space == std::string_view::npos) break;
        phrase.remove_prefix(space + 1);
    }
    return words;
}

// ASCII digits alone, so text that passes can go to the number conversions.
bool isRequestDigit(char c) { return c >= '0' && c <= '9'; }

// False for empty text, which is what at() gives for a quoted or missing token.
bool allDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isRequestDigit); }

// Accepts exactly "YYYY-MM-DD". The shape and digits are checked first so that std::stoi cannot
// throw, and ok() then refuses days such as 2024-02-30.
std::optional<std::chrono::year_month_day> readISODay(std::string_view token) {
    if (token.size() != 10 || token[4] != '-' || token[7] != '-') return std::nullopt;
    for (std::size_t index : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isRequestDigit(token[index])) return std::nullopt;
    }
    const int year = std::stoi(std::string(token.substr(0, 4)));
    const unsigned month = static_cast<unsigned>(std::stoi(std::string(token.substr(5, 2))));
    const unsigned day = static_cast<unsigned>(std::stoi(std::string(token.substr(8, 2))));
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<int> readYear(std::string_view token) {
    if (token.size() != 4 || !allDigits(token)) return std::nullopt;
    const int year = std::stoi(std::string(token));
    // Numbers outside 1970 to 2100 are not read as years, so "1969" or "2500" stays an ordinary
    // number.
    if (year < 1970 || year > 2100) return std::nullopt;
    return year;
}

// Zero-padded, the same form that readISODay() reads: the second of March 2026 gives "2026-03-02".
std::string dayText(std::chrono::year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

std::chrono::year_month_day firstOfMonth(int year, int month) {
    return {std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(1)};
}

// The calendar type works out the length of the month, leap years included: February 2024 ends on
// the 29th.
std::chrono::year_month_day lastOfMonth(int year, int month) {
    return std::chrono::year_month_day_last{
        std::chrono::year(year), std::chrono::month_day_last(std::chrono::month(static_cast<unsigned>(month)))};
}

std::chrono::year_month_day dayBefore(std::chrono::year_month_day day) {
    // Counting in days carries over month and year ends: 2024-03-01 becomes 2024-02-29, and
    // 2024-01-01 becomes 2023-12-31.
    return std::chrono::sys_days(day) - std::chrono::days(1);
}

// The day the instructions name ("Today is 2026-03-02 (Monday)."), if they name one.
std::optional<std::chrono::year_month_day> todayIn(const std::string& instructions) {
    const std::string_view marker = "Today is ";
    const auto at = instructions.find(marker);
    if (at == std::string::npos) return std::nullopt;
    // Only the ten bytes after the first marker are looked at. Without a valid day there, the
    // reader works without a today.
    return readISODay(std::string_view(instructions).substr(at + marker.size(), 10));
}

struct Token {
    std::string text;      // lower case
    std::string original;  // as written
    // Quoted tokens are hidden from the phrase rules by at(); they can become the content text or
    // a name word as written.
    bool quoted = false;
    // Set once a rule has taken the token, which keeps later rules and the name words off it.
    bool used = false;
};

struct QuotePair {
    char32_t open;
    char32_t close;
};

constexpr QuotePair quotePairs[] = {{U'\u201C', U'\u201D'}, {U'\u201E', U'\u201C'}, {U'\u201E', U'\u201D'},
                                    {U'\u00AB', U'\u00BB'}, {U'"', U'"'},           {U'\'', U'\''},
                                    {U'\u2018', U'\u2019'}};

// Letters and digits of any script by Unicode's classes, not just ASCII.
bool isWordCharacter(char32_t scalar) { return u_isalnum(static_cast<UChar32>(scalar)) != 0; }

// Words of letters and digits; a full stop or comma between digits stays in a number and a hyphen
// between digits in a day, so "PDF-Rechnungen" gives two words and "2024-03-01" one. Quoted text is
// one token. An apostrophe inside a word ("l'année") only separates.
std::vector<Token> tokens(const std::string& text) {
    // Composed first, because a combining accent is no letter or digit and would split its word in
    // two.
    const std::u32string scalars = decodeUTF8(nfcNormalized(text));
    std::vector<Token> result;
    std::u32string current;
    // Ends the word being collected, if there is one. The lower-case form is for comparing, the
    // original for text that is handed on.
    auto flush = [&] {
        if (!current.empty()) {
            const std::string original = encodeUTF8(current);
            result.push_back({lowercased(original), original});
        }
        current.clear();
    };
    for (std::size_t index = 0; index < scalars.size(); ++index) {
        const char32_t scalar = scalars[index];
        if (isWordCharacter(scalar)) {
            current.push_back(scalar);
            continue;
        }
        // The range tests come before the narrowing to char: U+0131, a dotless i, would otherwise
        // be cut down to 0x31 and pass as the digit 1.
        const bool betweenDigits = index > 0 && index + 1 < scalars.size() && scalars[index - 1] < 0x80 &&
                                   isRequestDigit(static_cast<char>(scalars[index - 1])) && scalars[index + 1] < 0x80 &&
                                   isRequestDigit(static_cast<char>(scalars[index + 1]));
        if (betweenDigits && (scalar == U'.' || scalar == U',' || scalar == U'-')) {
            current.push_back(scalar);
            continue;
        }
        flush();
        // A quotation opens only where no word runs up to the mark, which is what keeps the
        // apostrophe of "l'année" from opening one.
        const bool wordStart = index == 0 || !isWordCharacter(scalars[index - 1]);
        if (!wordStart) continue;
        for (const QuotePair& pair : quotePairs) {
            if (pair.open != scalar) continue;
            std::size_t end = index + 1;
            // The closing mark counts only when no word character follows it, so the inner
            // apostrophe of 'l'année' does not end the quotation.
            while (end < scalars.size() &&
                   !(scalars[end] == pair.close && (end + 1 == scalars.size() || !isWordCharacter(scalars[end + 1]))))
                ++end;
            if (end >= scalars.size()) break;
            const std::string inner = encodeUTF8(std::u32string_view(scalars).substr(index + 1, end - index - 1));
            // Empty quotation marks give no token.
            if (!inner.empty()) result.push_back({lowercased(inner), inner, true});
            // Continues after the closing mark, so the quoted words are not read a second time as
            // tokens of their own.
            index = end;
            break;
        }
    }
    flush();
    return result;
}

template <typename T>
bool contains(const std::vector<T>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

template <typename T>
bool containsKey(const std::vector<std::pair<std::string_view, T>>& list, std::string_view word) {
    return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.first == word; });
}

// Every word a language's tables hold, to tell which language a request is written in.
const std::vector<std::set<std::string, std::less<>>>& vocabularies() {
    // Built once, on the first call. Set number i belongs to languages()[i], and the reader's
    // constructor relies on that pairing. Phrases are stored word by word, without the "#" that
    // stands for a number.
    static const std::vector<std::set<std::string, std::less<>>> sets = [] {
        std::vector<std::set<std::string, std::less<>>> result;
        for (const Language& language : languages()) {
            std::set<std::string, std::less<>> words;
            auto addPhrases = [&](const std::vector<std::string_view>& phrases) {
                for (std::string_view phrase : phrases)
                    for (std::string_view word : wordsOf(phrase))
                        if (word != "#") words.emplace(word);
            };
            for (const auto& [phrase, kind] : language.kinds) addPhrases({phrase});
            addPhrases(language.atLeast);
            addPhrases(language.atMost);
            addPhrases(language.between);
            addPhrases(language.content);
            addPhrases(language.since);
            addPhrases(language.before);
            addPhrases(language.until);
            addPhrases(language.during);
            addPhrases(language.stopWords);
            addPhrases(language.folders);
            addPhrases(language.files);
            for (const auto& [phrase, period] : language.periods) addPhrases({phrase});
            for (const auto& [month, number] : language.months) words.emplace(month);
            for (const auto& [unit, factor] : language.units) words.emplace(unit);
            // The order in which a topic lists its word families. Each family counts only for its
            // own language, so a topic word helps to tell the languages apart.
            static constexpr std::string_view familyOrder[] = {"de", "en", "fr", "es", "pt"};
            for (const Topic& topic : topics()) {
                for (std::size_t family = 0; family < topic.families.size() && family < 5; ++family) {
                    if (familyOrder[family] != language.code) continue;
                    for (std::string_view word : topic.families[family]) words.emplace(word);
                }
            }
            result.push_back(std::move(words));
        }
        return result;
    }();
    return sets;
}

// Asks every language, so a little word from another language than the request's does not turn
// into a name word either.
bool isStopWordOfAnyLanguage(std::string_view word) {
    return std::any_of(languages().begin(), languages().end(),
                       [&](const Language& language) { return contains(language.stopWords, word); });
}

struct Number {
    double value = 0;
    // Already in lower case, as it is cut from a token's text; empty when nothing follows the
    // digits.
    std::string suffix;  // letters written right after the digits ("mb" in "1mb")
};

// Reads a request token by token into a query: sizes, times, kinds and content take the words they
// understand; what no rule took becomes the name words.
class RequestReader {
public:
    RequestReader(const std::string& prompt, std::optional<std::chrono::year_month_day> today)
        : words_(tokens(prompt)), today_(today) {
        const auto& sets = vocabularies();
        // The first language is the fallback: it stands when no token is known, and on a tie the
        // earlier language wins because a later one needs a strictly higher score.
        std::size_t best = 0;
        std::size_t bestScore = 0;
        for (std::size_t index = 0; index < sets.size(); ++index) {
            const std::size_t score = static_cast<std::size_t>(std::count_if(
                words_.begin(), words_.end(), [&](const Token& token) { return sets[index].count(token.text) > 0; }));
            if (score > bestScore) {
                best = index;
                bestScore = score;
            }
        }
        // Pointers into the language table are kept for the reader's lifetime, so languages() has
        // to return a lasting list.
        language_ = &languages()[best];
        for (const Language& language : languages())
            if (&language != language_) others_.push_back(&language);
    }

    // Meant to be called once per reader, since the used marks and the query are not reset.
    SmartSearchQuery read() {
        // Goes first so that the searched text is set aside before the size, time and kind rules
        // could take its words.
        takeContent();
        for (std::size_t index = 0; index < words_.size(); ++index) {
            if (words_[index].used || words_[index].quoted) continue;
            // Both rules move the index to the last word they took, and the loop's increment then
            // steps past it. Size is tried first; it declines a year written without a unit, which
            // leaves that year to the time rule.
            if (takeSize(index) || takeTime(index)) continue;
            // Leaves the index alone. The further words of a kind phrase are marked used and
            // skipped when the loop reaches them.
            takeKind(index);
        }
        // The set has already dropped duplicates and put the extensions in order.
        query_.extensions.assign(extensions_.begin(), extensions_.end());
        // Without a word for folders the kind keeps its default. "both" needs a word for folders,
        // one for files and an "and" somewhere in the request.
        if (wantsFolders_) query_.kind = wantsFiles_ && mentionsAnd() ? "both" : "folders";
        collectNameWords();
        // Words that are only what no rule took are no search: "deste" alone would find nothing.
        const bool anyRead =
            std::any_of(words_.begin(), words_.end(), [](const Token& token) { return token.used || token.quoted; });
        // The extensions are asked separately because a German compound adds a kind without
        // marking its token used. A request that leaves no name words counts as understood as
        // well.
        query_.understood = anyRead || namedTopic_ || !extensions_.empty() || query_.nameWords.empty();
        return query_;
    }

private:
    // Gives an empty view past the end and for quoted tokens, so callers can look ahead without
    // checking the range. The view points into the token and ends with any change to its text.
    std::string_view at(std::size_t index) const {
        return index < words_.size() && !words_[index].quoted ? std::string_view(words_[index].text)
                                                              : std::string_view();
    }

    void markUsed(std::size_t from, std::size_t to) {
        // Clipped to the token list, so a range that reaches past the end is harmless.
        for (std::size_t index = from; index < to && index < words_.size(); ++index) words_[index].used = true;
    }

    // The request's own language first. Another language's phrase may start on a little word of the
    // request's language only where that language has the same little word: in a German request "hier"
    // means here, not the French yesterday, while "últimos" reads alike in Spanish and Portuguese.
    template <typename Function>
    bool anyLanguage(std::size_t index, Function&& function) {
        // The first language whose function returns true ends the search. A function that returns
        // false must leave the query and the index as they were, because the next language starts
        // from the same state.
        if (function(*language_)) return true;
        const std::string_view word = at(index);
        const bool little = contains(language_->stopWords, word);
        return std::any_of(others_.begin(), others_.end(), [&](const Language* other) {
            return (!little || contains(other->stopWords, word)) && function(*other);
        });
    }

    // How many tokens the phrase covers at `index` (0: none); "#" takes a whole number into `count`.
    std::size_t phraseAt(std::string_view phrase, std::size_t index, std::int64_t* count = nullptr) const {
        // A phrase such as "last # days" over "last 30 days" covers three tokens and sets the
        // count to 30. A used or quoted token anywhere in the stretch makes it fail.
        std::size_t length = 0;
        for (std::string_view word : wordsOf(phrase)) {
            const std::size_t position = index + length;
            if (position >= words_.size() || words_[position].used) return 0;
            const std::string_view token = at(position);
            if (word == "#") {
                // At most five digits, so the count stays at 99999 or below and the conversion
                // cannot overflow.
                if (!allDigits(token) || token.size() > 5) return 0;
                // Written before the rest of the phrase has matched, so the count means something
                // only when a length is returned.
                if (count) *count = std::stoll(std::string(token));
            } else if (token != word) {
                return 0;
            }
            ++length;
        }
        return length;
    }

    std::size_t anyPhraseAt(const std::vector<std::string_view>& phrases, std::size_t index) const {
        // The first phrase that fits wins, not the longest: in a table, a longer phrase has to
        // stand before its own beginning.
        for (std::string_view phrase : phrases)
            if (const std::size_t length = phraseAt(phrase, index)) return length;
        return 0;
    }

    std::optional<Number> readNumber(std::string_view token) const {
        // Splits "1,5mb" into a number and the suffix "mb". With a decimal comma the number is
        // 1.5; without one the comma is dropped, so "1,500" is 1500.
        std::size_t end = 0;
        while (end < token.size() && (isRequestDigit(token[end]) || token[end] == '.' || token[end] == ',')) ++end;
        // Longer runs are no size anyone means, and would overflow the conversion.
        if (end == 0 || end > 20 || !isRequestDigit(token.front())) return std::nullopt;
        std::string digits;
        for (char c : token.substr(0, end)) {
            if (c == ',') {
                // A decimal comma where the language writes one; elsewhere it groups thousands.
                if (language_->decimalComma) digits += '.';
            } else {
                digits += c;
            }
        }
        // Two or more points, as in "1.2.3", make no number.
        if (std::count(digits.begin(), digits.end(), '.') > 1) return std::nullopt;
        return Number{std::stod(digits), std::string(token.substr(end))};
    }

    std::optional<std::int64_t> unitFactor(std::string_view unit) const {
        // The units common to all languages come before the language's own, so they win where a
        // name is in both.
        for (const auto& [name, factor] : commonUnits())
            if (name == unit) return factor;
        for (const auto& [name, factor] : language_->units)
            if (name == unit) return factor;
        return std::nullopt;
    }

    struct Size {
        double value = 0;
        // Empty when no unit was written, which lets takeSize() lend the first number of a pair
        // the unit of the second.
        std::optional<std::int64_t> factor;
    };

    // A size that starts at `index`: "1 mb", "1mb", "1,5 MB"; bytes without a unit, except that a
    // year written alone ("ab 2020") is a time, not a size.
    std::optional<Size> sizeAt(std::size_t index, std::size_t& next) const {
        if (index >= words_.size() || words_[index].used) return std::nullopt;
        const auto number = readNumber(at(index));
        if (!number) return std::nullopt;
        // Tells the caller where to read on: one token further for "1mb", two for "1 mb". It has a
        // meaning only when a size is returned.
        next = index + 1;
        Size size{number->value, std::nullopt};
        if (!number->suffix.empty()) {
            size.factor = unitFactor(number->suffix);
            // Letters that are no unit make the whole token no size, instead of being ignored.
            if (!size.factor) return std::nullopt;
        } else if (const auto unit = unitFactor(at(index + 1)); unit && !words_[index + 1].used) {
            size.factor = unit;
            next = index + 2;
        } else if (readYear(at(index))) {
            return std::nullopt;
        }
        return size;
    }

    static std::optional<std::int64_t> bytes(const Size& size, std::optional<std::int64_t> factor) {
        // No unit means bytes. A value of 1.5 with a factor of 1,000,000 gives 1,500,000; without
        // a factor it rounds to 2.
        const double value = std::round(size.value * static_cast<double>(factor.value_or(1)));
        // Anything that rounds below one byte is refused, and so is a not-a-number, as the
        // comparison is negated. The upper bound stays below the largest int64, so the cast cannot
        // overflow.
        if (!(value >= 1) || value > 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }

    // "über 1 MB", "smaller than 5 kb", "plus de 2 Go", "entre 1 y 2 MB". Moves `index` to the last word
    // taken.
    bool takeSize(std::size_t& index) {
        return anyLanguage(index, [&](const Language& language) {
            // Lower bounds are tried before upper ones. A phrase that fits but is not followed by
            // a usable size is passed over, and the search goes on with the next form.
            for (const bool minimum : {true, false}) {
                const std::size_t length = anyPhraseAt(minimum ? language.atLeast : language.atMost, index);
                if (length == 0) continue;
                std::size_t next = 0;
                const auto size = sizeAt(index + length, next);
                if (!size) continue;
                const auto value = bytes(*size, size->factor);
                if (!value) continue;
                (minimum ? query_.minBytes : query_.maxBytes) = *value;
                markUsed(index, next);
                index = next - 1;
                return true;
            }
            const std::size_t length = anyPhraseAt(language.between, index);
            if (length == 0) return false;
            std::size_t afterFirst = 0;
            std::size_t afterSecond = 0;
            // Years without a unit are no sizes, so a request between two years fails here and is
            // left to takeTime().
            const auto first = sizeAt(index + length, afterFirst);
            // The joining word must be a single token, because the second size is read exactly one
            // place after it.
            if (!first || anyPhraseAt(language.andWords, afterFirst) != 1) return false;
            const auto second = sizeAt(afterFirst + 1, afterSecond);
            if (!second) return false;
            // "zwischen 1 und 2 MB": the unit written once counts for both.
            const auto low = bytes(*first, first->factor ? first->factor : second->factor);
            // With a factor of 1,000,000 for MB, "zwischen 1 und 2 MB" gives 1,000,000 and
            // 2,000,000. The second number has no other unit to fall back on, so without one it
            // counts bytes.
            const auto high = bytes(*second, second->factor);
            if (!low || !high) return false;
            // Ordered by value, so "between 5 and 2 MB" means the same as "between 2 and 5 MB".
            query_.minBytes = std::min(*low, *high);
            query_.maxBytes = std::max(*low, *high);
            markUsed(index, afterSecond);
            index = afterSecond - 1;
            return true;
        });
    }

    // A month by its name, with the year written after it or else the latest one that has begun.
    struct Month {
        int year = 0;
        int month = 0;
        // The tokens covered: 1 for the bare name, 2 with a year, 3 with a joining word before the
        // year. takeTime() uses it to tell a bare month from a dated one.
        std::size_t length = 0;
    };

    std::optional<Month> monthAt(std::size_t index) const {
        if (index >= words_.size() || words_[index].used) return std::nullopt;
        // The request's own language goes first, which settles names that several languages share.
        for (const Language* language : allLanguages()) {
            for (const auto& [name, number] : language->months) {
                if (at(index) != name) continue;
                if (const auto year = readYear(at(index + 1)); year && !words_[index + 1].used)
                    return Month{*year, number, 2};
                // "junio de 2025"
                if (contains(language->monthOfYear, at(index + 1)) && !words_[index + 1].used) {
                    if (const auto year = readYear(at(index + 2)); year && !words_[index + 2].used)
                        return Month{*year, number, 3};
                }
                // A month without a year cannot be placed when today is not known.
                if (!today_) return std::nullopt;
                const int thisYear = static_cast<int>(today_->year());
                // With today in March 2026, May means May 2025, while February and March itself
                // mean 2026.
                const bool comingYet = number > static_cast<int>(static_cast<unsigned>(today_->month()));
                return Month{comingYet ? thisYear - 1 : thisYear, number, 1};
            }
        }
        return std::nullopt;
    }

    std::vector<const Language*> allLanguages() const {
        // The order carries meaning: callers take the first match, or keep it on a tie.
        std::vector<const Language*> all{language_};
        all.insert(all.end(), others_.begin(), others_.end());
        return all;
    }

    // The phrases behind sinceDay are accepted before a full day only; a month or year after them
    // is not taken.
    enum class Bound { since, before, until, during, sinceDay };

    // A day, a month or a year after a bound word.
    bool takeBoundedTime(Bound bound, std::size_t start, std::size_t& index) {
        // start is the token after the bound phrase, index still the phrase's first token. When no
        // time follows, nothing has been changed, so the caller can try its next phrase.
        const std::string_view word = at(start);
        std::optional<std::chrono::year_month_day> first;
        std::optional<std::chrono::year_month_day> last;
        std::size_t length = 1;
        if (const auto day = readISODay(word); day && !words_[start].used) {
            // A single day is both ends of its span.
            first = last = *day;
        } else if (const auto month = monthAt(start); month && bound != Bound::sinceDay) {
            // A month or year becomes its first and last day, and the bound below picks the end it
            // needs.
            first = firstOfMonth(month->year, month->month);
            last = lastOfMonth(month->year, month->month);
            length = month->length;
        } else if (const auto year = readYear(word);
                   year && !words_[start].used && bound != Bound::sinceDay && !unitFactor(at(start + 1))) {
            // A whole year is stored as a year rather than as a range. The condition above has
            // already refused a number followed by a unit, which is a size.
            if (bound == Bound::during) {
                query_.period = "year";
                query_.year = *year;
                markUsed(index, start + 1);
                index = start;
                return true;
            }
            first = firstOfMonth(*year, 1);
            last = lastOfMonth(*year, 12);
        } else {
            return false;
        }
        query_.period = "range";
        // A side left open must stay empty, so limits from an earlier time phrase are removed
        // before the new ones are set.
        query_.modifiedFrom.clear();
        query_.modifiedTo.clear();
        switch (bound) {
            case Bound::since:
            case Bound::sinceDay:
                query_.modifiedFrom = dayText(*first);
                // A year as the lower bound runs up to today, as the correction of a year reads it.
                if (readYear(word) && today_) query_.modifiedTo = dayText(*today_);
                break;
            // "Before" leaves out the named span: before 2024 ends on 2023-12-31.
            case Bound::before: query_.modifiedTo = dayText(dayBefore(*first)); break;
            // "Until" includes the named span: until March 2024 ends on 2024-03-31.
            case Bound::until: query_.modifiedTo = dayText(*last); break;
            case Bound::during:
                query_.modifiedFrom = dayText(*first);
                query_.modifiedTo = dayText(*last);
                break;
        }
        // Covers the bound phrase and the time after it in one stretch.
        markUsed(index, start + length);
        index = start + length - 1;
        return true;
    }

    // A named period; weeks counted back are days counted back, months counted back end today and
    // start on the day after the same day of the month so many months before.
    void takePeriod(std::string_view period, std::int64_t count) {
        // Names other than the counted periods below are passed on unchanged, with a count of 0.
        query_.period = std::string(period);
        query_.periodCount = 0;
        query_.modifiedFrom.clear();
        query_.modifiedTo.clear();
        if (period == "last_days") {
            query_.periodCount = std::min<std::int64_t>(count, 100000);
        } else if (period == "last_weeks") {
            query_.period = "last_days";
            // Three weeks become 21 days.
            query_.periodCount = std::min<std::int64_t>(count, 100000) * 7;
        } else if (period == "last_months") {
            // Ten years at most, as far as days are counted back.
            const auto months = std::chrono::months(std::clamp<std::int64_t>(count, 1, 120));
            // Without today there is no calendar day to count from, so a month is taken as 30 days
            // and three months become 90.
            if (!today_) {
                query_.period = "last_days";
                query_.periodCount = months.count() * 30;
                return;
            }
            // Works in whole months, so the year is carried along: one month before January 2026
            // is December 2025.
            const std::chrono::year_month earlier = std::chrono::year_month(today_->year(), today_->month()) - months;
            const std::chrono::year_month_day_last end{earlier.year(), std::chrono::month_day_last(earlier.month())};
            // The day is cut to the length of the earlier month. From 2026-03-31, one month back
            // lands on 2026-02-28, so the range runs from 2026-03-01 to 2026-03-31.
            const std::chrono::year_month_day sameDay{earlier.year(), earlier.month(),
                                                      std::min(today_->day(), end.day())};
            query_.period = "range";
            query_.modifiedFrom = dayText(std::chrono::sys_days(sameDay) + std::chrono::days(1));
            query_.modifiedTo = dayText(*today_);
        }
    }

    // Periods ("gestern", "last week", "les 30 derniers jours"), bounded days, months and years,
    // "between" two days or years, and a day, month with year or year standing alone.
    bool takeTime(std::size_t& index) {
        // Named periods are tried first, then bounded times, then pairs with "between". Forms
        // without any such word come after all the languages have had their turn.
        const bool named = anyLanguage(index, [&](const Language& language) {
            for (const auto& [phrase, period] : language.periods) {
                // Fresh for each phrase, since a phrase that fails halfway may already have
                // written a count.
                std::int64_t count = 0;
                const std::size_t length = phraseAt(phrase, index, &count);
                if (length == 0) continue;
                takePeriod(period, count);
                markUsed(index, index + length);
                index += length - 1;
                return true;
            }
            struct BoundWords {
                const std::vector<std::string_view>& phrases;
                Bound bound;
            };
            for (const BoundWords& words :
                 {BoundWords{language.since, Bound::since}, BoundWords{language.before, Bound::before},
                  BoundWords{language.until, Bound::until}, BoundWords{language.during, Bound::during},
                  BoundWords{language.sinceDayOnly, Bound::sinceDay}}) {
                // Each phrase is tried on its own, because one that fits may have no time after it
                // while another, longer or shorter, does.
                for (std::string_view phrase : words.phrases) {
                    const std::size_t length = phraseAt(phrase, index);
                    if (length > 0 && takeBoundedTime(words.bound, index + length, index)) return true;
                }
            }
            const std::size_t between = anyPhraseAt(language.between, index);
            if (between == 0) return false;
            // Both ends and the joining word are one token each. For a one-word "between" at index
            // 0 they sit at 1, 3 and 2, and the index ends at 3.
            const std::string_view firstWord = at(index + between);
            const std::string_view secondWord = at(index + between + 2);
            if (anyPhraseAt(language.andWords, index + between + 1) != 1) return false;
            std::optional<std::chrono::year_month_day> low = readISODay(firstWord);
            std::optional<std::chrono::year_month_day> high = readISODay(secondWord);
            // Unless both ends are full days, both have to be years; a day paired with a year is
            // refused.
            if (!low || !high) {
                const auto firstYear = readYear(firstWord);
                const auto secondYear = readYear(secondWord);
                if (!firstYear || !secondYear) return false;
                // Years open out to whole years in either order: 2022 and 2020 give 2020-01-01 to
                // 2022-12-31.
                low = firstOfMonth(std::min(*firstYear, *secondYear), 1);
                high = lastOfMonth(std::max(*firstYear, *secondYear), 12);
            }
            query_.period = "range";
            query_.modifiedFrom = dayText(std::min(*low, *high));
            query_.modifiedTo = dayText(std::max(*low, *high));
            markUsed(index, index + between + 3);
            index += between + 2;
            return true;
        });
        if (named) return true;
        const std::string_view word = at(index);
        if (const auto day = readISODay(word)) {
            query_.period = "range";
            // A day standing alone is a range that starts and ends on it.
            query_.modifiedFrom = query_.modifiedTo = dayText(*day);
            words_[index].used = true;
            return true;
        }
        // A bare month name has length 1 and is not taken here; it needs a year beside it or a
        // bound word before it.
        if (const auto month = monthAt(index); month && month->length >= 2) {
            query_.period = "range";
            query_.modifiedFrom = dayText(firstOfMonth(month->year, month->month));
            query_.modifiedTo = dayText(lastOfMonth(month->year, month->month));
            markUsed(index, index + month->length);
            index += month->length - 1;
            return true;
        }
        if (const auto year = readYear(word)) {
            query_.period = "year";
            query_.year = *year;
            words_[index].used = true;
            return true;
        }
        return false;
    }

    // Compares whole entries in every language, so a single token can match only kinds named in
    // one word. The first match in table order wins.
    static std::optional<Kind> kindOf(std::string_view word) {
        for (const Language& language : languages())
            for (const auto& [name, kind] : language.kinds)
                if (name == word) return kind;
        return std::nullopt;
    }

    void addKind(Kind kind) {
        // Kinds add up: two kinds in one request give the union of their extensions.
        const auto& list = extensions(kind);
        extensions_.insert(list.begin(), list.end());
    }

    static bool isFilesWord(const Token& token) {
        // Ignores the used mark, so a word for files still counts for its neighbour after it has
        // been taken.
        return !token.quoted && std::any_of(languages().begin(), languages().end(), [&](const Language& language) {
            return contains(language.files, token.text);
        });
    }

    // A kind named in several words ("hojas de cálculo", "text files"), the longest first, in the
    // request's own language before the others.
    bool takeKindPhrase(std::size_t index) {
        std::size_t longest = 0;
        std::optional<Kind> found;
        for (const Language* language : allLanguages()) {
            for (const auto& [phrase, kind] : language->kinds) {
                // Kinds of one word are left to takeKind().
                if (phrase.find(' ') == std::string_view::npos) continue;
                const std::size_t length = phraseAt(phrase, index);
                // Strictly longer, so between phrases of equal length the one from the request's
                // own language stays.
                if (length > longest) {
                    longest = length;
                    found = kind;
                }
            }
        }
        if (!found) return false;
        addKind(*found);
        // A word for files inside the phrase, as in "text files", is noted before the phrase is
        // marked used; read() needs it to tell "both" from "folders".
        for (std::size_t word = index; word < index + longest; ++word)
            if (isFilesWord(words_[word])) wantsFiles_ = true;
        markUsed(index, index + longest);
        return true;
    }

    // Folders, files and the kinds of files in every language. A German compound that ends in a kind
    // ("Urlaubsfotos") gives the kind and leaves its first part as a word; an extension next to a word
    // for files ("txt files", "fichiers txt") is a kind of its own.
    void takeKind(std::size_t index) {
        // Phrases go first, because a single word of one could otherwise be taken as a kind by
        // itself.
        if (takeKindPhrase(index)) return;
        Token& token = words_[index];
        const std::string_view word = token.text;
        // A word that also names a kind is left to the kind below, which can bring more extensions
        // than the word itself.
        if (!kindOf(word) && contains(namedExtensions(), word) &&
            ((index + 1 < words_.size() && isFilesWord(words_[index + 1])) ||
             (index > 0 && isFilesWord(words_[index - 1])))) {
            extensions_.insert(token.text);
            token.used = true;
            return;
        }
        // Goes on after a match, so a word that means folders in one language and files in another
        // sets both flags.
        for (const Language& language : languages()) {
            if (contains(language.folders, word)) {
                wantsFolders_ = true;
                token.used = true;
            }
            if (contains(language.files, word)) {
                wantsFiles_ = true;
                token.used = true;
            }
        }
        if (const auto kind = kindOf(word)) {
            addKind(*kind);
            token.used = true;
            return;
        }
        // A word already taken as folders or files is not split.
        if (language_->code != "de" || token.used) return;
        for (const auto& [name, kind] : language_->kinds) {
            // For "urlaubsfotos" and "fotos" this is 12 - 5 = 7, which leaves "urlaubs". The
            // minimum keeps the subtraction from wrapping below zero: a name longer than the word
            // gives 0 and is refused.
            const std::size_t prefix = word.size() - std::min(word.size(), name.size());
            // A short ending or a first part under three bytes does not count as a compound.
            if (name.size() < 4 || prefix < 3 || !word.ends_with(name)) continue;
            addKind(kind);
            // The shortened token stays unused on purpose: collectNameWords() later turns
            // "urlaubs" into the name word "urlaub".
            token.text.resize(prefix);
            // Cut by characters rather than bytes, because the original spelling can take another
            // number of bytes than its lower-case form.
            token.original = encodeUTF8(decodeUTF8(token.original).substr(0, decodeUTF8(token.text).size()));
            return;
        }
    }

    bool mentionsAnd() const {
        // Looks at used tokens as well, since the word may already belong to a size or time
        // phrase.
        return std::any_of(words_.begin(), words_.end(), [](const Token& token) {
            return std::any_of(languages().begin(), languages().end(), [&](const Language& language) {
                return !token.quoted && contains(language.andWords, token.text);
            });
        });
    }

    // What may serve as the searched text without quotation marks: a free word without digits that
    // is neither a little word nor a kind of file.
    bool isPlainWord(std::size_t index) const {
        const Token& token = words_[index];
        return !token.used && !token.quoted && !isStopWordOfAnyLanguage(token.text) && !kindOf(token.text) &&
               std::none_of(token.text.begin(), token.text.end(), isRequestDigit);
    }

    // "containing "Total"", "enthält Mahnung", "die „Mahnung“ enthalten": quoted text anywhere, else the
    // word after the content word, else (the verb last, as German puts it) the word before it.
    void takeContent() {
        for (std::size_t index = 0; index < words_.size(); ++index) {
            std::size_t length = 0;
            // The lambda passes the phrase's length out through the capture; it stays 0 when no
            // language matches.
            anyLanguage(index, [&](const Language& language) {
                length = anyPhraseAt(language.content, index);
                return length > 0;
            });
            if (length == 0) continue;
            // Marked even when no text is found below, so the content word itself never becomes a
            // name word.
            markUsed(index, index + length);
            // The first free quotation wins wherever it stands, also before the content word.
            for (Token& token : words_) {
                if (token.quoted && !token.used) {
                    query_.contentText = token.original;
                    token.used = true;
                    return;
                }
            }
            if (index + length < words_.size() && isPlainWord(index + length)) {
                query_.contentText = words_[index + length].original;
                words_[index + length].used = true;
            } else if (index > 0 && isPlainWord(index - 1)) {
                query_.contentText = words_[index - 1].original;
                words_[index - 1].used = true;
            }
            // Only the first content phrase of a request is read.
            return;
        }
    }

    // The topic a word names, as its word in the request's language plus its German and English words.
    static std::optional<std::vector<std::string>> topicWords(std::string_view word) {
        // The first topic that holds the word in any language is used. The fixed indexes below
        // mean that each topic needs filled lists for its first two languages.
        for (const Topic& topic : topics()) {
            for (const auto& family : topic.families) {
                if (!contains(family, word)) continue;
                std::vector<std::string> result{std::string(family.front())};
                for (std::size_t index : {0, 1}) {
                    const std::string form(topic.families[index].front());
                    // Avoids repeats when the request's word is itself the leading German or
                    // English one.
                    if (!contains(result, form)) result.push_back(form);
                }
                return result;
            }
        }
        return std::nullopt;
    }

    // Every word no rule took, other than little words, numbers and units, once; a known topic in its
    // German and English words too, other plurals in "s" made singular. Quoted text stays as written.
    void collectNameWords() {
        std::set<std::string> seen;
        auto add = [&](const std::string& word) {
            // Duplicates are found without regard to case; the first spelling stays, in the order
            // of the request.
            if (seen.insert(lowercased(word)).second) query_.nameWords.push_back(word);
        };
        for (const Token& token : words_) {
            if (token.used) continue;
            if (token.quoted) {
                // Bypasses all the filters below, so a quoted number or little word is searched
                // for too.
                add(token.original);
                continue;
            }
            if (isStopWordOfAnyLanguage(token.text)) continue;
            if (std::any_of(token.text.begin(), token.text.end(), isRequestDigit)) continue;
            if (unitFactor(token.text)) continue;
            // Counted in bytes, so this drops single ASCII letters.
            if (token.text.size() < 2) continue;
            std::string word = token.text;
            // "reports" becomes "report" and "urlaubs" becomes "urlaub", while "gas" is too short
            // and "class" is kept for its double s.
            if (word.size() > 3 && word.back() == 's' && word[word.size() - 2] != 's') word.pop_back();
            // The singular also finds a compound's first part ("Urlaubs" of "Urlaubsfotos").
            if (const auto topic = topicWords(token.text) ? topicWords(token.text) : topicWords(word)) {
                // The word was looked up as written and then without its "s". Its topic's words
                // replace it, and they alone are enough to make the request understood.
                namedTopic_ = true;
                for (const std::string& topicWord : *topic) add(topicWord);
                continue;
            }
            // In lower case, unlike quoted text.
            add(word);
        }
    }

    SmartSearchQuery query_;
    std::vector<Token> words_;
    std::optional<std::chrono::year_month_day> today_;
    // Set in the constructor and used without a null check afterwards, so the language table must
    // hold at least one entry.
    const Language* language_ = nullptr;
    std::vector<const Language*> others_;
    // Collected here from several kinds and copied into the query at the end of read().
    std::set<std::string> extensions_;
    bool wantsFolders_ = false;
    bool wantsFiles_ = false;
    bool namedTopic_ = false;
};

}  // namespace

// The rules and tables are part of the program, so there is nothing to wait for or to load.
LanguageModel::Availability RuleBasedLanguageModel::availability() const { return Availability::available; }

SmartSearchQuery RuleBasedLanguageModel::respond(const std::string& instructions, const std::string& prompt) {
    // Each call builds its own reader, so nothing carries over from one request to the next. Of
    // the instructions, only the day they name is used.
    return RequestReader(prompt, todayIn(instructions)).read();
}

}  // namespace skerro
