/*
 * Compares, searches, normalizes and splits UTF-8 text with ICU. Most functions convert to UTF-16
 * for the work, and collation goes through collators that each thread builds once and keeps. Where
 * a collator or break iterator cannot be had, simpler rules based on case folding or single
 * scalars take over, so callers get an answer rather than an error. Conversion replaces malformed
 * bytes with U+FFFD; functions that must keep such bytes test the text first or split it with
 * forEachUTF8Run().
 */
#include "platform/TextHelpers.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace skerro {

namespace {

// Malformed UTF-8 becomes U+FFFD here, so a round trip through toUTF8() does not bring the
// original bytes back.
icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::weak_ordering fromCollation(UCollationResult result) {
    if (result == UCOL_LESS) return std::weak_ordering::less;
    if (result == UCOL_GREATER) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// Bytes compare as unsigned values, which for valid UTF-8 is the same as code point order.
std::weak_ordering byteOrder(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    if (c < 0) return std::weak_ordering::less;
    if (c > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// Collators are cloned per thread: a shared one would need a lock around every comparison.
std::unique_ptr<icu::Collator> makeCollator(bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale maps to en_US_POSIX, whose collation is plain code point order; file names want
    // the root collation there.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // A locale that ICU cannot serve falls back to the root collation. Only when that fails too
    // does the caller get null, and each caller must be ready for it.
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!collator) return nullptr;
    // Secondary strength tells accents apart but not case: "a" equals "A" and differs from "á".
    collator->setStrength(icu::Collator::SECONDARY);
    status = U_ZERO_ERROR;
    // With numeric collation a run of digits compares by its value, so "file2" comes before
    // "file10".
    collator->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
    return collator;
}

// The first call on a thread builds both collators with the default locale of that moment; a later
// change of the locale does not reach them. The thread owns what is returned, so the pointer must
// not be handed to another thread or kept beyond the thread's end.
icu::Collator* collator(bool numeric) {
    thread_local std::unique_ptr<icu::Collator> numericCollator = makeCollator(true);
    thread_local std::unique_ptr<icu::Collator> plainCollator = makeCollator(false);
    return numeric ? numericCollator.get() : plainCollator.get();
}

// For searching by the base letters only: case and accents are ignored.
icu::Collator* primaryCollator() {
    thread_local std::unique_ptr<icu::Collator> primary = [] {
        // This is a collator of its own, because lowering the strength of the shared plain one
        // would change the comparisons that use it.
        std::unique_ptr<icu::Collator> made = makeCollator(false);
        if (made) made->setStrength(icu::Collator::PRIMARY);
        return made;
    }();
    return primary.get();
}

// ICU's string search needs a rule-based collator; another kind, or null, gives false, as does an
// ICU error. The pattern comes first in the constructor and the text second. Callers deal with an
// empty part beforehand, since ICU refuses an empty pattern.
bool collatedContains(icu::Collator* collator, std::string_view text, std::string_view part) {
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator);
    if (rules == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::StringSearch search(toUnicode(part), toUnicode(text), rules, nullptr, status);
    if (U_FAILURE(status)) return false;
    const int32_t found = search.first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

// Falls back to plain case folding when there is no collator or the comparison fails, so a result
// always comes back.
std::weak_ordering collate(bool numeric, std::string_view a, std::string_view b) {
    icu::Collator* c = collator(numeric);
    if (c == nullptr) return caseInsensitiveCompare(a, b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return caseInsensitiveCompare(a, b);
    return fromCollation(result);
}

// Builds a key whose byte order matches what collate() gives for the same `numeric`, so that
// sorting many texts needs one collation pass per text instead of one per comparison.
std::string sortKey(bool numeric, std::string_view text) {
    icu::Collator* c = collator(numeric);
    // Without a collator the comparisons fall back to case folding in UTF-16 order; so do the keys.
    if (c == nullptr) {
        icu::UnicodeString folded = toUnicode(text);
        folded.foldCase();
        std::string key;
        for (int32_t i = 0; i < folded.length(); ++i) {
            // The high byte goes first so that comparing bytes equals comparing UTF-16 units: "A"
            // folds to U+0061 and is written as 00 61.
            key.push_back(static_cast<char>(folded.charAt(i) >> 8));
            key.push_back(static_cast<char>(folded.charAt(i) & 0xFF));
        }
        return key;
    }
    icu::UnicodeString unicode = toUnicode(text);
    std::string key(64, '\0');
    for (;;) {
        // ICU returns the length the key needs, terminating zero included, even when the buffer is
        // too small. A need of 100 against the first 64 bytes enlarges the buffer to 100, and the
        // second pass fits.
        int32_t length =
            c->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) <= key.size()) {
            key.resize(static_cast<std::size_t>(length) - 1);  // without the terminating zero
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

std::string normalized(std::string_view text, bool composed) {
    // Malformed text comes back untouched, because the conversion would replace its bad bytes. A
    // name read from disk would then no longer match its file.
    if (!isValidUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns the normalizer instances, so this pointer is not deleted.
    const icu::Normalizer2* normalizer =
        composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString result = normalizer->normalize(toUnicode(text), status);
    if (U_FAILURE(status)) return std::string(text);
    return toUTF8(result);
}

}  // namespace

// Texts that collate as equal are ordered by their bytes, so only identical texts are equivalent
// and a sort has one fixed outcome. "A" and "a" tie in the collator, then 0x41 puts "A" first.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b) {
    auto result = collate(true, a, b);
    if (result != 0) return result;
    return byteOrder(a, b);
}

// Has no tie-break: texts that differ only in case are equivalent.
std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return collate(false, a, b);
}

// Uses the secondary-strength collator, so case is ignored but accents count. An empty part is
// found in any text.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator(false));
    if (rules != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        icu::StringSearch search(toUnicode(part), toUnicode(text), rules, nullptr, status);
        if (U_SUCCESS(status)) {
            const int32_t found = search.first(status);
            // Only a search that succeeded decides. After an ICU error, which an empty text also
            // causes, control drops to the case folding below.
            if (U_SUCCESS(status)) return found != USEARCH_DONE;
        }
    }
    // Without a usable collator: simple case folding, no locale.
    icu::UnicodeString foldedText = toUnicode(text);
    icu::UnicodeString foldedPart = toUnicode(part);
    foldedText.foldCase();
    foldedPart.foldCase();
    return foldedText.indexOf(foldedPart) >= 0;
}

// Keeps one prepared ICU search, so that foundIn() has just the text to replace on each call
// instead of building a search anew.
struct CaseInsensitiveFinder::Search {
    std::unique_ptr<icu::StringSearch> search;
};

// When no search can be prepared, search_ stays empty and foundIn() uses
// localizedCaseInsensitiveContains() instead. The collator belongs to the constructing thread and
// goes away with it, so a finder must not be used after that thread has ended.
CaseInsensitiveFinder::CaseInsensitiveFinder(std::string_view part) : part_(part) {
    if (part_.empty()) return;
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator(false));
    if (rules == nullptr) return;
    UErrorCode status = U_ZERO_ERROR;
    // ICU wants a text to start with; every foundIn replaces it.
    auto search =
        std::make_unique<icu::StringSearch>(toUnicode(part_), icu::UnicodeString(u" "), rules, nullptr, status);
    if (U_SUCCESS(status)) search_ = std::make_unique<Search>(Search{std::move(search)});
}

// Defaulted here, after Search is complete, because destroying one needs its full definition.
CaseInsensitiveFinder::~CaseInsensitiveFinder() = default;

namespace {

// Bytes from 0x80 up fail the test whether char is signed or not: as negative values they lie
// below 0x20, as positive ones above 0x7E. An empty text passes.
bool printableASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Changes the text inside the shared search, so one finder must not serve two threads at once.
bool CaseInsensitiveFinder::foundIn(std::string_view text) {
    if (part_.empty()) return true;
    // Between printable ASCII texts a collation match needs the same letters up to case, so a miss
    // here is a miss for the collator too; only a hit is confirmed by the slower search below.
    if (printableASCII(part_) && printableASCII(text)) {
        const auto hit = std::search(text.begin(), text.end(), part_.begin(), part_.end(),
                                     [](char a, char b) { return asciiLower(a) == asciiLower(b); });
        if (hit == text.end()) return false;
    }
    // ICU refuses an empty text, so that case goes to the function below, which settles it by
    // folding.
    if (search_ && !text.empty()) {
        UErrorCode status = U_ZERO_ERROR;
        search_->search->setText(toUnicode(text), status);
        if (U_SUCCESS(status)) {
            const int32_t found = search_->search->first(status);
            if (U_SUCCESS(status)) return found != USEARCH_DONE;
        }
    }
    return localizedCaseInsensitiveContains(text, part_);
}

// Works on base letters, so "resume" is found in "Résumé.txt". localizedCaseInsensitiveContains()
// would miss it, because there the accents count.
bool localizedStandardContains(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    if (primaryCollator() != nullptr) return collatedContains(primaryCollator(), text, part);
    // Without a collator: strip the accents of the decomposed forms, then fold the case.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    auto baseLetters = [&](std::string_view input) {
        icu::UnicodeString decomposed = toUnicode(input);
        if (nfd != nullptr && U_SUCCESS(status)) decomposed = nfd->normalize(decomposed, status);
        icu::UnicodeString letters;
        for (int32_t i = 0; i < decomposed.length();) {
            const UChar32 c = decomposed.char32At(i);
            // Decomposition splits "é" into "e" and the mark U+0301; leaving out the non-spacing
            // marks keeps just the "e".
            if (u_charType(c) != U_NON_SPACING_MARK) letters.append(c);
            // A scalar beyond U+FFFF takes two UTF-16 units, so the step is 1 or 2.
            i += U16_LENGTH(c);
        }
        return letters.foldCase();
    };
    return baseLetters(text).indexOf(baseLetters(part)) >= 0;
}

// The key has no counterpart to the byte tie-break of localizedStandardCompare(): "A" and "a"
// share a key. A caller that needs the same order must break such ties itself.
std::string localizedStandardSortKey(std::string_view text) { return sortKey(true, text); }

std::string localizedCaseInsensitiveSortKey(std::string_view text) { return sortKey(false, text); }

// Compares folded UTF-16 units without regard to the locale. The fallback in sortKey() writes its
// keys in this same order, so the two must change together.
std::weak_ordering caseInsensitiveCompare(std::string_view a, std::string_view b) {
    icu::UnicodeString ua = toUnicode(a);
    icu::UnicodeString ub = toUnicode(b);
    int8_t result = ua.caseCompare(ub, U_FOLD_CASE_DEFAULT);
    if (result < 0) return std::weak_ordering::less;
    if (result > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

bool isValidUTF8(std::string_view text) {
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past what it read and sets c to a negative value for a malformed
        // sequence, including overlong forms and encoded surrogates.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Valid text is returned as it is; otherwise decoding puts U+FFFD in place of the malformed
// sequences and encoding writes them back as valid UTF-8.
std::string sanitizedUTF8(std::string_view text) {
    if (isValidUTF8(text)) return std::string(text);
    return encodeUTF8(decodeUTF8(text));
}

// Makes the text fit on one line: "a", line feed, "b" becomes the four characters a\nb. U+2028 and
// U+2029 are included because they separate lines and paragraphs without being control characters.
// A backslash already in the text stays as it is, so the result cannot be turned back with
// certainty.
std::string escapedControlCharacters(std::string_view text) {
    const std::string valid = sanitizedUTF8(text);
    const std::u32string scalars = decodeUTF8(valid);
    const auto breaksLine = [](char32_t scalar) {
        return u_charType(static_cast<UChar32>(scalar)) == U_CONTROL_CHAR || scalar == 0x2028 || scalar == 0x2029;
    };
    if (std::none_of(scalars.begin(), scalars.end(), breaksLine)) return valid;
    std::string out;
    out.reserve(valid.size() + 8);
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char32_t scalar : scalars) {
        if (scalar == U'\n') {
            out += "\\n";
        } else if (scalar == U'\r') {
            out += "\\r";
        } else if (scalar == U'\t') {
            out += "\\t";
        } else if (scalar < 0x80 && breaksLine(scalar)) {
            out += "\\x";
            // Two hex digits cover the ASCII controls: 0x1B gives 1 and B, written \x1B.
            out += digits[(scalar >> 4) & 0xF];
            out += digits[scalar & 0xF];
        } else if (breaksLine(scalar)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += digits[(scalar >> shift) & 0xF];
        } else {
            out += encodeUTF8(std::u32string_view(&scalar, 1));
        }
    }
    return out;
}

std::string nfcNormalized(std::string_view text) { return normalized(text, true); }
std::string nfdNormalized(std::string_view text) { return normalized(text, false); }

// The root locale keeps the result the same for all users; under Turkish rules "I" would become a
// dotless "ı".
std::string lowercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toLower(icu::Locale::getRoot());
    return toUTF8(u);
}

// The result can have more characters than the text: "ß" becomes "SS".
std::string uppercased(std::string_view text) {
    icu::UnicodeString u = toUnicode(text);
    u.toUpper(icu::Locale::getRoot());
    return toUTF8(u);
}

// Covers the space and the no-break space U+00A0, but not tab or line feed, which Unicode classes
// as control characters.
bool isSpaceSeparator(char32_t scalar) { return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR; }

// An empty text is blank. A malformed byte decodes to U+FFFD, which is not white space, so it
// makes the text non-blank.
bool isBlankText(std::string_view text) {
    for (const char32_t scalar : decodeUTF8(text))
        if (!u_isUWhiteSpace(static_cast<UChar32>(scalar))) return false;
    return true;
}

// Format characters are invisible yet affect the text around them, such as the zero-width joiner
// U+200D and the direction override U+202E.
bool isControlOrFormatCharacter(char32_t scalar) {
    int8_t type = u_charType(static_cast<UChar32>(scalar));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool containsControlOrFormatCharacters(std::string_view text) {
    for (char32_t scalar : decodeUTF8(text))
        if (isControlOrFormatCharacter(scalar)) return true;
    return false;
}

// Malformed bytes are counted after their replacement by U+FFFD, whereas graphemeClusters()
// returns one entry for each bad byte, so the two numbers can differ for such text.
std::size_t graphemeCount(std::string_view text) {
    // ASCII needs no break iterator (building one costs far more than the count): every character is a
    // cluster of its own except LF after CR. Listings count the permission letters of every line.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::size_t count = text.size();
        // Starting at 1 keeps i - 1 in range. "a", CR, LF, "b" has 4 bytes and one such pair, so
        // the count is 3.
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        return count;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator the number of scalars stands in for the number of clusters.
    if (U_FAILURE(status) || !it) return decodeUTF8(text).size();
    icu::UnicodeString u = toUnicode(text);
    // The iterator reads from u, which must stay alive and unchanged until the loop is done.
    it->setText(u);
    std::size_t count = 0;
    // Each step lands on the end of one cluster, so the number of steps is the number of clusters;
    // an empty text would give none.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::u32string decodeUTF8(std::string_view text) {
    std::u32string out;
    // A scalar takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string encodeUTF8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) {
        // Surrogates and values beyond U+10FFFF have no UTF-8 form. The replacement U+FFFD then
        // takes the three-byte branch.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC shows the split into 4, 6 and 6 bits: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C
            // give E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// Calls `valid` for each longest run of valid UTF-8 and `invalid` for each byte outside such runs.
template <typename Valid, typename Invalid>
void forEachUTF8Run(std::string_view text, Valid valid, Invalid invalid) {
    // Keeps the order of the text and leaves nothing out, so joining the pieces gives the text
    // again. For "ab", the byte FF and "c" the calls are valid("ab"), invalid(FF), valid("c"). The
    // views point into `text`.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t runStart = 0;
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0) continue;
        if (start > runStart)
            valid(text.substr(static_cast<std::size_t>(runStart), static_cast<std::size_t>(start - runStart)));
        // A cut-off sequence can span several bytes that U8_NEXT skips together; they are reported
        // one by one.
        for (int32_t b = start; b < i; ++b) invalid(text.substr(static_cast<std::size_t>(b), 1));
        runStart = i;
    }
    if (length > runStart) valid(text.substr(static_cast<std::size_t>(runStart)));
}

// Expects valid UTF-8, which forEachUTF8Run() ensures for its runs.
void appendClusters(std::string_view run, std::vector<std::string>& out) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The UText refers to the bytes of `run` without copying them, and it has to be closed on both
    // ways out of the function.
    UText* utext = utext_openUTF8(nullptr, run.data(), static_cast<int64_t>(run.size()), &status);
    if (U_FAILURE(status) || !it || utext == nullptr) {
        if (utext != nullptr) utext_close(utext);
        // Without a break iterator every scalar is a character of its own.
        for (char32_t scalar : decodeUTF8(run)) out.push_back(encodeUTF8(std::u32string_view(&scalar, 1)));
        return;
    }
    // Over UTF-8 text the boundaries are byte offsets.
    it->setText(utext, status);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.emplace_back(run.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    utext_close(utext);
}

}  // namespace

// Joined together, the clusters give the text back byte for byte, malformed bytes included. An
// empty text gives an empty list.
std::vector<std::string> graphemeClusters(std::string_view text) {
    std::vector<std::string> clusters;
    forEachUTF8Run(
        text, [&](std::string_view run) { appendClusters(run, clusters); },
        [&](std::string_view byte) { clusters.emplace_back(byte); });
    return clusters;
}

// Only the valid runs pass through the conversion, so bad bytes are copied as they are rather than
// becoming U+FFFD.
std::string lowercasedKeepingInvalidBytes(std::string_view text) {
    std::string out;
    forEachUTF8Run(
        text, [&](std::string_view run) { out += lowercased(run); }, [&](std::string_view byte) { out += byte; });
    return out;
}

std::string uppercasedKeepingInvalidBytes(std::string_view text) {
    std::string out;
    forEachUTF8Run(
        text, [&](std::string_view run) { out += uppercased(run); }, [&](std::string_view byte) { out += byte; });
    return out;
}

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Decodes once, so "%2520" becomes "%20". An incomplete or non-hex escape such as "%4" or "%zz" is
// copied literally, and "+" stays a plus sign. The result is raw bytes and need not be valid
// UTF-8.
std::string percentDecoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // The bound makes sure that both digits exist before they are read. In "a%20b" the sign is
        // at 1 and the digits are 2 and 0, so 2 * 16 + 0 gives 0x20, a space.
        const int high = index + 2 < text.size() && text[index] == '%' ? hexDigitValue(text[index + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[index + 2]) : -1;
        if (low >= 0) {
            bytes.push_back(static_cast<char>(high * 16 + low));
            // Skips the two digits; the loop's own increment steps over the percent sign.
            index += 2;
        } else {
            bytes.push_back(text[index]);
        }
    }
    return bytes;
}

}  // namespace skerro
