/*
 * Holds the text helpers to tables of inputs and expected results, from comparing and searching to
 * normalising, splitting, escaping and decoding. Where two routes lead to one answer, each is
 * checked against the other: sort keys against direct comparisons, a reusable finder against the
 * single call, the lead-byte rule against the full validator. Invalid UTF-8 appears in several
 * tables because the helpers differ there: some replace a bad byte with U+FFFD, others must keep
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/TextBytes.h"
#include "platform/TextHelpers.h"

using namespace skerro;

// Digits count as a number, so 1 < 2 < 10 although "10" sorts before "2" as text. "02" has the
// value 2, and the "b" after it then puts "File 02b" behind "file 2" but still before "File 10".
TEST(TextHelpersTest, StandardCompareOrdersNumbersByValueAndIgnoresCase) {
    std::vector<std::string> names = {"File 10", "file 2", "File 1", "alpha", "Beta", "beta", "File 02b"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
    // Case-only differences are still ordered, deterministically, and never equal.
    EXPECT_EQ(names[0], "alpha");
    EXPECT_TRUE((names[1] == "Beta" && names[2] == "beta") || (names[1] == "beta" && names[2] == "Beta"));
    EXPECT_EQ(names[3], "File 1");
    EXPECT_EQ(names[4], "file 2");
    EXPECT_EQ(names[5], "File 02b");
    EXPECT_EQ(names[6], "File 10");
    EXPECT_TRUE(localizedStandardCompare("Beta", "beta") != 0);
    EXPECT_TRUE(localizedStandardCompare("same", "same") == 0);
}

TEST(TextHelpersTest, CaseInsensitiveComparisonsTreatCaseAsEqual) {
    EXPECT_TRUE(localizedCaseInsensitiveCompare("TXT", "txt") == 0);
    // By bytes "PNG" would come first, since 'P' is 0x50 and 'j' is 0x6A.
    EXPECT_TRUE(localizedCaseInsensitiveCompare("jpg", "PNG") < 0);
    // The two differ in length: ß folds to "ss", so lowercasing letter by letter would not make
    // them equal.
    EXPECT_TRUE(caseInsensitiveCompare("Straße", "STRASSE") == 0);
    EXPECT_TRUE(caseInsensitiveCompare("b", "A") > 0);
}

TEST(TextHelpersTest, ContainsIgnoresCaseButNotAccents) {
    struct Case {
        const char* text;
        const char* part;
        bool contains;
    };
    // An empty part is found in a text, while an empty text does not contain "x". Digits are plain
    // characters here, so "PHOTO 1" is found in "Photo 19.jpg", and a tab is not skipped to make
    // "TABHERE" match.
    for (const Case& c : std::initializer_list<Case>{
             {"/home/a/Report.TXT completed", "COMPLETED", true},
             {"/home/a/Report.TXT completed", "report.txt", true},
             {"/home/a/b copied", "copy", false},
             {"/a /b completed ", " ", true},
             {"anything", "", true},
             {"", "x", false},
             {"/Fotos/Café", "cafe", false},  // accents count
             {"/Fotos/Café", "CAFÉ", true},
             {"/Fotos/Cafe\xCC\x81", "café", true},  // decomposed text, composed query
             {"tab\there", "TABHERE", false},
             {"Photo 19.jpg", "PHOTO 1", true},
         }) {
        EXPECT_EQ(localizedCaseInsensitiveContains(c.text, c.part), c.contains) << c.text << " / " << c.part;
        // One finder over many texts decides as the single call does.
        CaseInsensitiveFinder finder(c.part);
        EXPECT_EQ(finder.foundIn(c.text), c.contains) << "finder: " << c.text << " / " << c.part;
        // Asked a second time because the finder is reused: a position or text left over from the
        // first search would change this answer.
        EXPECT_EQ(finder.foundIn(c.text), c.contains) << "finder again: " << c.text << " / " << c.part;
    }
}

TEST(TextHelpersTest, StandardContainsIgnoresCaseAndAccents) {
    struct Case {
        const char* text;
        const char* part;
        bool contains;
    };
    // Accents are ignored on both sides: "PRUFSUMMEN" finds "Prüfsummen", and "prüf" finds
    // "Prufsummen".
    for (const Case& c : std::initializer_list<Case>{
             {"Prüfsummen vergleichen", "PRUFSUMMEN", true},
             {"Prufsummen", "prüf", true},
             {"Cafe\xCC\x81 au lait", "CAFE AU", true},  // decomposed accent
             {"Transfer queue", "queue", true},
             {"Transfer queue", "queues", false},
             {"Skerro Basket", "Korb", false},
             {"anything", "", true},
             {"", "x", false},
         }) {
        EXPECT_EQ(localizedStandardContains(c.text, c.part), c.contains) << c.text << " / " << c.part;
    }
}

TEST(TextHelpersTest, InvalidUTF8IsDetectedReplacedForDisplayAndStillOrdered) {
    const std::string bad = "caf\xE9.txt";  // Latin-1 byte, not UTF-8
    EXPECT_FALSE(isValidUTF8(bad));
    EXPECT_TRUE(isValidUTF8("café.txt"));
    // The one bad byte becomes one U+FFFD, which is EF BF BD in UTF-8; the valid text around it
    // stays.
    EXPECT_EQ(sanitizedUTF8(bad), "caf\xEF\xBF\xBD.txt");
    // Normalising hands invalid text back unchanged, so the name's bytes are not lost.
    EXPECT_EQ(nfcNormalized(bad), bad);
    // E9 and E8 would both display as U+FFFD, yet the two names must not compare as equal.
    EXPECT_TRUE(localizedStandardCompare(bad, "caf\xE8.txt") != 0);
}

// In the loop, the appended é makes the text non-ASCII and adds one cluster, hence the minus one.
// "a\r\nb" counts 3, as CR LF is one cluster, while "\n\r" counts 2 because the reversed pair does
// not join.
TEST(TextHelpersTest, NormalisationAndCharacterClasses) {
    const std::string decomposed = "Cafe\xCC\x81";  // e + combining acute
    EXPECT_EQ(nfcNormalized(decomposed), "Caf\xC3\xA9");
    EXPECT_EQ(nfdNormalized("Caf\xC3\xA9"), decomposed);
    EXPECT_EQ(graphemeCount(decomposed), 4u);
    // ASCII is counted without the break iterator; the iterator's answers are the reference.
    for (const std::string& ascii : {std::string(), std::string("rwxr-x---"), std::string("a\r\nb"),
                                     std::string("\r\r\n\n"), std::string("\n\r"), std::string("tab\there\x7f")})
        EXPECT_EQ(graphemeCount(ascii), graphemeCount(ascii + "\xC3\xA9") - 1) << "'" << ascii << "'";
    EXPECT_TRUE(containsControlOrFormatCharacters("a\nb"));
    EXPECT_TRUE(containsControlOrFormatCharacters("a\xE2\x80\x8F"));  // right-to-left mark (Cf)
    EXPECT_FALSE(containsControlOrFormatCharacters("plain name.txt"));
    EXPECT_EQ(lowercased("ÄBC"), "äbc");
    // The result is longer in characters than the input, as ß becomes two letters.
    EXPECT_EQ(uppercased("straße"), "STRASSE");
    // The sample covers sequences of two, three and four bytes; the last character lies beyond
    // U+FFFF.
    EXPECT_EQ(encodeUTF8(decodeUTF8("ü€𝄞")), "ü€𝄞");
}

// Sorting by keys must give exactly the order of the comparisons, for any texts, valid or not.
TEST(TextHelpersTest, ControlCharactersShowAsEscapesSoANameKeepsItsLine) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"plain name.txt", "plain name.txt"},
             {"two\nlines", "two\\nlines"},
             {"cr\r tab\t", "cr\\r tab\\t"},
             {"esc\x1B[31m del\x7F", "esc\\x1B[31m del\\x7F"},
             {"next\xC2\x85line sep\xE2\x80\xA8", "next\\u0085line sep\\u2028"},
             {"caf\xE9\n", "caf\xEF\xBF\xBD\\n"},
             {"emoji \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB kept",
              "emoji \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB kept"},
         }) {
        EXPECT_EQ(escapedControlCharacters(c.text), c.shown) << c.text;
    }
}

TEST(TextHelpersTest, SortKeysOrderAsTheComparisons) {
    // The last entries separate code point order from UTF-16 order: U+E000 is below U+1F600, but
    // the latter's first UTF-16 unit, D83D, is below E000.
    const std::vector<std::string> texts = {"File 2",
                                            "File 10",
                                            "file 10",
                                            "FILE 010",
                                            "alpha",
                                            "Alpha",
                                            "ALPHA",
                                            "beta",
                                            "b",
                                            "Ärger",
                                            "arger",
                                            "Zebra",
                                            "z",
                                            "",
                                            " ",
                                            "a b",
                                            "ab",
                                            "caf\xC3\xA9",
                                            "cafe\xCC\x81",
                                            "bad\xFF",
                                            "bad\xFE",
                                            "\xFF",
                                            "\xC3",
                                            "10",
                                            "9",
                                            "09",
                                            "x.TXT",
                                            "x.txt",
                                            "日本",
                                            "😀",
                                            "a\xF0\x9F\x98\x80",
                                            "a\xEE\x80\x80"};
    // Reduces each result to -1, 0 or 1, since just the direction must agree and not the size of a
    // difference.
    auto sign = [](auto ordering) { return ordering < 0 ? -1 : (ordering > 0 ? 1 : 0); };
    for (const auto& a : texts) {
        // Each text also meets itself and each pair runs both ways, so equality and symmetry are
        // covered too.
        for (const auto& b : texts) {
            int byKey = sign(localizedStandardSortKey(a).compare(localizedStandardSortKey(b)) <=> 0);
            int byCompare = sign(localizedStandardCompare(a, b));
            if (byKey == 0) byKey = sign(a.compare(b) <=> 0);  // the documented tie-break on the bytes
            EXPECT_EQ(byKey, byCompare) << "standard: '" << a << "' vs '" << b << "'";
            // No tie-break here: texts that compare as equal must have equal keys as well.
            EXPECT_EQ(sign(localizedCaseInsensitiveSortKey(a).compare(localizedCaseInsensitiveSortKey(b)) <=> 0),
                      sign(localizedCaseInsensitiveCompare(a, b)))
                << "case-insensitive: '" << a << "' vs '" << b << "'";
        }
    }
}

TEST(TextHelpersTest, GraphemeClustersKeepEveryByte) {
    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    };
    // Joining the clusters gives back the text. Each invalid byte stands alone, including a lead
    // byte cut off at the end, while CR LF and the two halves of a flag stay together.
    for (const Case& c : std::vector<Case>{
             {"", {}},
             {"ab", {"a", "b"}},
             {"e\xCC\x81x", {"e\xCC\x81", "x"}},                                                // e + combining acute
             {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "!"}},  // a flag
             {"a\xFF\xFE"
              "b\xC3",
              {"a", "\xFF", "\xFE", "b", "\xC3"}},
             {"\r\n", {"\r\n"}},
         }) {
        EXPECT_EQ(graphemeClusters(c.text), c.clusters) << c.text;
    }
}

TEST(TextHelpersTest, CaseMappingCanKeepInvalidBytes) {
    // The literals are split because a hex escape takes all hex digits that follow: "\xFFC" would
    // be read as one number.
    EXPECT_EQ(lowercasedKeepingInvalidBytes("\xC3\x84"
                                            "B\xFF"
                                            "C"),
              "\xC3\xA4"
              "b\xFF"
              "c");
    EXPECT_EQ(uppercasedKeepingInvalidBytes("stra\xC3\x9F"
                                            "e\xE9"),
              "STRASSE\xE9");
    EXPECT_EQ(lowercased("A\xFF"), "a\xEF\xBF\xBD") << "the plain form replaces them";
}

TEST(TextHelpersTest, PercentDecodingGivesRawBytesAndLeavesStrayPercentSigns) {
    struct Case {
        const char* text;
        // A std::string because the decoded bytes may include a null, which would end a C string;
        // the "%00" row expects exactly one such byte.
        std::string bytes;
    };
    // A percent sign without two hex digits after it is kept and decoding goes on behind it. In
    // "%4g%41" the "%4g" stays and "%41" gives "A"; in "%%41" the first sign stays and the second
    // starts the escape.
    for (const Case& c : std::initializer_list<Case>{
             {"/a%20b", "/a b"},
             {"%2Fx%2f", "/x/"},
             {"%FF%fe", "\xFF\xFE"},
             {"%00", std::string(1, '\0')},
             {"100%", "100%"},
             {"%4", "%4"},
             {"%4g%41", "%4gA"},
             {"%%41", "%A"},
             {"", ""},
         }) {
        EXPECT_EQ(percentDecoded(c.text), c.bytes) << c.text;
    }
}

TEST(TextBytesTest, LeadByteRuleAgreesWithTheValidatorForEveryFirstTwoBytes) {
    // Every lead byte with every second byte, the rest filled with continuation bytes: the rule's verdict
    // must be the full validator's.
    for (int lead = 0; lead < 256; ++lead) {
        const UTF8Lead rule = utf8Lead(static_cast<unsigned char>(lead));
        ASSERT_LE(rule.length, 4U) << lead;
        // Length 1 means the byte is a whole character. A byte that cannot start one must report
        // 0, because the validator rejects it alone.
        if (rule.length <= 1) {
            EXPECT_EQ(isValidUTF8(std::string(1, static_cast<char>(lead))), rule.length == 1) << lead;
            continue;
        }
        for (int second = 0; second < 256; ++second) {
            std::string bytes{static_cast<char>(lead), static_cast<char>(second)};
            // 0x80 is valid in the third and fourth places, so the first two bytes alone decide
            // the verdict. For a length of 2 nothing is added.
            bytes.resize(rule.length, static_cast<char>(0x80));
            // The range is often narrower than 80 to BF. Lead E0 with second 80 fills up to E0 80
            // 80, an overlong form the validator refuses, so low must be A0 there.
            const bool ruled = second >= rule.low && second <= rule.high;
            EXPECT_EQ(ruled, isValidUTF8(bytes)) << "lead " << lead << " second " << second;
        }
    }
}

TEST(TextBytesTest, AsciiLowercasingLeavesOtherBytesAlone) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    // '@' (0x40) and '[' (0x5B) lie right beside A to Z (0x41 to 0x5A); a range one too wide would
    // turn them into '`' and '{'.
    for (const Case& c : std::vector<Case>{
             {"HTTP", "http"},
             {"Smb-Share.EXAMPLE", "smb-share.example"},
             {"\xC3\x89"
              "cole",
              "\xC3\x89"
              "cole"},                          // "École": a UTF-8 letter is not touched
             {"\xC0\xDE@[Z]", "\xC0\xDE@[z]"},  // bytes that single-byte locales would lower, and ASCII neighbours
             {"", ""},
         }) {
        EXPECT_EQ(asciiLowercased(c.text), c.lowered) << c.text;
    }
}
