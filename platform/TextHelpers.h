#pragma once

#include <compare>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// Text comparison and normalisation over ICU. Texts are UTF-8; invalid sequences count as U+FFFD
// where a comparison needs characters, and the raw bytes break ties so the order stays strict.

// File-name order as the desktop shows it: case-insensitive, numbers by value ("File 2" before
// "File 10"), locale-aware; texts that differ only in case or width are still ordered (by their bytes).
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);

// Locale-aware, ignoring letter case; equal texts in any case compare equal.
std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Whether `text` contains `part`, locale-aware and ignoring letter case; accents count ("e" is not
// found in "é"), and composed and decomposed forms of a character match each other. An empty part is
// found in every text.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part);

// The same test of one part against many texts (a filter over a long list): the part's search tables
// are built once instead of for every text. Not shared between threads.
class CaseInsensitiveFinder {
public:
    explicit CaseInsensitiveFinder(std::string_view part);
    ~CaseInsensitiveFinder();
    CaseInsensitiveFinder(const CaseInsensitiveFinder&) = delete;
    CaseInsensitiveFinder& operator=(const CaseInsensitiveFinder&) = delete;

    bool foundIn(std::string_view text);

private:
    struct Search;
    std::string part_;
    std::unique_ptr<Search> search_;
};

// Whether `text` contains `part`, locale-aware, ignoring letter case and accents ("e" is found in "É").
// An empty part is found in every text.
bool localizedStandardContains(std::string_view text, std::string_view part);

// Keys for sorting many texts: comparing two keys byte by byte (memcmp order) gives the order of
// the comparison named, and equal keys mean that comparison found the texts equivalent (for
// localizedStandardCompare, which then orders by the bytes, compare the texts' bytes next).
// Computing a key once per text is much cheaper than comparing texts again and again.
std::string localizedStandardSortKey(std::string_view text);
std::string localizedCaseInsensitiveSortKey(std::string_view text);

// Simple case folding, no locale; equal texts in any case compare equal.
std::weak_ordering caseInsensitiveCompare(std::string_view a, std::string_view b);

bool isValidUTF8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD (for display only, never for paths).
std::string sanitizedUTF8(std::string_view text);
// A name or text for one line of a message: invalid UTF-8 as U+FFFD, and every control character and
// line or paragraph separator written out as an escape ("\n", "\r", "\t", "\x1B", "\u2028"), so a
// name never splits or forges a line. For display only.
std::string escapedControlCharacters(std::string_view text);
// Unicode normalisation form C; invalid UTF-8 is returned unchanged.
std::string nfcNormalized(std::string_view text);
// Unicode normalisation form D; invalid UTF-8 is returned unchanged.
std::string nfdNormalized(std::string_view text);

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// General categories Cc (control) and Cf (format).
bool isControlOrFormatCharacter(char32_t scalar);
bool containsControlOrFormatCharacters(std::string_view text);
// General category Zs (space separators: the blank, the no-break space, the em space, ...).
bool isSpaceSeparator(char32_t scalar);
// Whether the text holds nothing but white space and line breaks (the Unicode White_Space
// property); an empty text is blank.
bool isBlankText(std::string_view text);

// The user-perceived characters of a text (grapheme clusters), each as UTF-8.
std::size_t graphemeCount(std::string_view text);

std::u32string decodeUTF8(std::string_view text);  // invalid sequences become U+FFFD
std::string encodeUTF8(std::u32string_view scalars);

// The user-perceived characters of a text, in order, each as its own bytes. A byte that is not part
// of valid UTF-8 stands alone, so joining the pieces always gives the text back byte for byte.
std::vector<std::string> graphemeClusters(std::string_view text);

// Case mapping without a locale that keeps bytes which are not valid UTF-8 as they are (file names
// are bytes; lowercased() and uppercased() would replace such bytes).
std::string lowercasedKeepingInvalidBytes(std::string_view text);
std::string uppercasedKeepingInvalidBytes(std::string_view text);

// URI percent-decoding to raw bytes: "%41" becomes the byte 0x41, and a "%" not followed by two hex
// digits stays as written, so any text decodes (callers that must refuse such text check it first).
std::string percentDecoded(std::string_view text);

}  // namespace skerro
