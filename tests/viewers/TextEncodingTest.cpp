/*
 * Checks the conversion between a file's bytes and UTF-16 text, the detection of encoding, byte
 * order mark and line end, and the tests that tell binary and SQLite files apart from text. Tables
 * of cases pair bytes with the text or form expected for them, and each failure names its case or
 * encoding where that helps. Strict decoding and encoding give no value for what they cannot
 * represent, while the lenient decoders put U+FFFD in its place. ICU's converter serves as an
 * independent reference for UTF-8.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>

#include <unicode/ucnv.h>

#include "support/TempTree.h"
#include "viewers/TextEncoding.h"

using namespace skerro;
using skerro::test::TempTree;

namespace {

std::string allBytes() {
    std::string bytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
    return bytes;
}

}  // namespace

TEST(TextEncodingTest, EveryByteOfTheSingleByteEncodingsReadsAndWritesBackUnchanged) {
    for (const TextEncoding encoding : {TextEncoding::windows1252, TextEncoding::macRoman, TextEncoding::isoLatin1}) {
        SCOPED_TRACE(std::string(textEncodingTitle(encoding)));
        const std::optional<std::u16string> text = decodeText(allBytes(), encoding);
        ASSERT_TRUE(text);
        // One UTF-16 unit for each byte: none is dropped, joined or refused.
        EXPECT_EQ(text->size(), 256u);
        TextForm form;
        form.encoding = encoding;
        // Writing back gives the same bytes only if no two bytes share a character, so this also
        // shows that the mapping is one to one.
        EXPECT_EQ(encodeText(*text, form), allBytes());
    }
}

TEST(TextEncodingTest, DecodesTheCharactersEachEncodingGivesAByte) {
    struct Case {
        TextEncoding encoding;
        std::string bytes;
        std::u16string text;
    };
    // Windows-1252 gives 81, 8D, 8F, 90 and 9D no character of their own, and they become the
    // control characters with the same numbers. A byte order mark is left out of the text. UTF-16
    // without a mark is read as big-endian, so the bytes 00 68 are "h". Strings with zero bytes
    // need their length spelled out, or they would end at the first zero.
    for (const Case& c : std::initializer_list<Case>{
             {TextEncoding::windows1252, "\x80\x9F\xE9", u"\u20AC\u0178\u00E9"},
             {TextEncoding::windows1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
             {TextEncoding::macRoman, "\x80\xA5\xDB\xF0\xFF", u"\u00C4\u2022\u20AC\uF8FF\u02C7"},
             {TextEncoding::isoLatin1, "\x80\xE9\xFF", u"\u0080\u00E9\u00FF"},
             {TextEncoding::ascii, "plain", u"plain"},
             {TextEncoding::utf8, "\xEF\xBB\xBFh\xC3\xA9", u"h\u00E9"},
             {TextEncoding::utf8, "abcdefghij\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xED\x9F\xBF",
              u"abcdefghij\u20AC\U0001F600\U0010FFFF\uD7FF"},
             {TextEncoding::utf16, std::string("\xFF\xFEh\0\xE9\0", 6), u"h\u00E9"},
             {TextEncoding::utf16, std::string("\xFE\xFF\0h\0\xE9", 6), u"h\u00E9"},
             {TextEncoding::utf16, std::string("\0h", 2), u"h"},
         }) {
        EXPECT_EQ(decodeText(c.bytes, c.encoding), c.text) << textEncodingTitle(c.encoding) << " / " << c.bytes;
    }
}

TEST(TextEncodingTest, StrictDecodingRefusesWhatTheEncodingDoesNotHold) {
    struct Case {
        TextEncoding encoding;
        std::string bytes;
    };
    // C3 announces a second byte that 28 cannot be. The UTF-16 case is D800 in little-endian order
    // with no low surrogate after it.
    for (const Case& c : std::initializer_list<Case>{
             {TextEncoding::ascii, "caf\xE9"},
             {TextEncoding::utf8, "\xC3\x28"},
             {TextEncoding::utf8, "\xC0\xAF"},                           // overlong "/"
             {TextEncoding::utf8, "\xED\xA0\x80"},                       // a surrogate
             {TextEncoding::utf8, "\xF4\x90\x80\x80"},                   // above U+10FFFF
             {TextEncoding::utf16, std::string("\xFF\xFE\x00\xD8", 4)},  // a lone high surrogate
         }) {
        EXPECT_FALSE(decodeText(c.bytes, c.encoding).has_value()) << textEncodingTitle(c.encoding) << " / " << c.bytes;
    }
    // The byte E9 is not needed to leave ASCII: C3 already does, and the text is then read as
    // UTF-8. C3 turns into U+FFFD, and 28 is kept as "(".
    EXPECT_EQ(decodeTextOrUTF8("a\xC3\x28z", TextEncoding::ascii), u"a\uFFFD(z");
    // A three-byte character cut after two bytes gives one replacement character, not one for each
    // byte.
    EXPECT_EQ(decodeUTF8Lenient("\xE2\x82"), u"\uFFFD");
}

TEST(TextEncodingTest, UTF8DecodingAgreesWithICUOnRandomBytes) {
    // Bytes drawn mostly from the interesting ranges: ASCII runs, leads, continuations, the edges.
    const unsigned char pool[] = {'a',  'b',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                  0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFF};
    // The fixed seed gives the same bytes on every run, so a mismatch can be repeated.
    std::mt19937 random(12345);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("UTF-8", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // By default ICU would replace malformed bytes. With this callback it stops with an error,
    // which matches a strict decoder.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    int mismatches = 0;
    // Five mismatches are enough to show a fault, and stopping there keeps the output short.
    for (int round = 0; round < 20000 && mismatches < 5; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 24);
        for (int index = 0; index < length; ++index) bytes += static_cast<char>(pool[random() % sizeof pool]);
        // A UTF-8 byte never gives more than one UTF-16 unit, so this leaves ample room, also for
        // empty input and the closing zero.
        std::u16string expected(bytes.size() * 2 + 2, u'\0');
        // ICU functions do nothing when the status passed in already holds an error, so one
        // malformed string would spoil every later round. The converter is reset for the same
        // reason, as it may keep part of a character.
        status = U_ZERO_ERROR;
        ucnv_reset(converter);
        const int32_t units =
            ucnv_toUChars(converter, reinterpret_cast<UChar*>(expected.data()), static_cast<int32_t>(expected.size()),
                          bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        std::optional<std::u16string> reference;
        // Stays empty when ICU refuses the bytes, so the comparison below also demands that both
        // refuse the same input.
        if (U_SUCCESS(status)) reference = expected.substr(0, static_cast<std::size_t>(units));
        if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) continue;  // the mark is dropped on purpose
        const std::optional<std::u16string> decoded = decodeText(bytes, TextEncoding::utf8);
        if (decoded != reference) {
            ++mismatches;
            ADD_FAILURE() << "bytes of length " << bytes.size() << " decode differently from ICU";
        }
    }
    ucnv_close(converter);
}

TEST(TextEncodingTest, EncodesInTheFormThatWasReadAndRefusesLossyConversion) {
    struct Case {
        std::u16string text;
        TextForm form;
        // Empty where the text has a character that the encoding cannot hold.
        std::optional<std::string> bytes;
    };
    // The byte order matters only for UTF-16, so the other cases leave it at the default.
    auto form = [](TextEncoding encoding, bool mark, ByteOrder order = ByteOrder::bigEndian) {
        TextForm result;
        result.encoding = encoding;
        result.byteOrderMark = mark;
        result.byteOrder = order;
        return result;
    };
    // The euro sign is 80 in Windows-1252 but has no place in ISO Latin 1, so the second is
    // refused. U+00A0 and U+2028 are written as they are, not turned into a plain space or line
    // end. A lone surrogate has no UTF-8 form.
    for (const Case& c : std::initializer_list<Case>{
             {u"h\u00E9", form(TextEncoding::utf8, true), "\xEF\xBB\xBFh\xC3\xA9"},
             {u"h\u00E9", form(TextEncoding::utf8, false), "h\xC3\xA9"},
             {u"h\u00E9", form(TextEncoding::utf16, true, ByteOrder::littleEndian),
              std::string("\xFF\xFEh\0\xE9\0", 6)},
             {u"h\u00E9", form(TextEncoding::utf16, true, ByteOrder::bigEndian), std::string("\xFE\xFF\0h\0\xE9", 6)},
             {u"h", form(TextEncoding::utf16, false, ByteOrder::bigEndian), std::string("\0h", 2)},
             {u"\u20AC", form(TextEncoding::windows1252, false), "\x80"},
             {u"\u03A9", form(TextEncoding::windows1252, false), std::nullopt},
             {u"\u00E9", form(TextEncoding::ascii, false), std::nullopt},
             {u"\u20AC", form(TextEncoding::isoLatin1, false), std::nullopt},
             {u"\u00A0\u2028", form(TextEncoding::utf8, false), "\xC2\xA0\xE2\x80\xA8"},
             {std::u16string(1, char16_t(0xD800)), form(TextEncoding::utf8, false), std::nullopt},
         }) {
        EXPECT_EQ(encodeText(c.text, c.form), c.bytes) << textEncodingTitle(c.form.encoding);
    }
}

TEST(TextEncodingTest, DetectsTheEncodingMarkAndLineEnd) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        bool mark;
        ByteOrder order;
    };
    // Plain ASCII and empty input count as UTF-8. Bytes that are not valid UTF-8 fall back to
    // Windows-1252, even when only the last character is incomplete. Big-endian is reported
    // wherever no mark says otherwise.
    for (const Case& c : std::initializer_list<Case>{
             {"", TextEncoding::utf8, false, ByteOrder::bigEndian},
             {"plain", TextEncoding::utf8, false, ByteOrder::bigEndian},
             {"\xEF\xBB\xBFx", TextEncoding::utf8, true, ByteOrder::bigEndian},
             {"\xFE\xFF", TextEncoding::utf16, true, ByteOrder::bigEndian},
             {std::string("\xFF\xFEx\0", 4), TextEncoding::utf16, true, ByteOrder::littleEndian},
             {"\xC3\x28", TextEncoding::windows1252, false, ByteOrder::bigEndian},
             {"caf\xC3", TextEncoding::windows1252, false, ByteOrder::bigEndian},  // cut inside a character
             {"caf\xC3\xA9", TextEncoding::utf8, false, ByteOrder::bigEndian},
         }) {
        const TextForm form = detectTextForm(c.bytes);
        EXPECT_EQ(form.encoding, c.encoding) << c.bytes;
        EXPECT_EQ(detectTextEncoding(c.bytes), c.encoding) << c.bytes;
        EXPECT_EQ(form.byteOrderMark, c.mark) << c.bytes;
        EXPECT_EQ(form.byteOrder, c.order) << c.bytes;
    }
    struct LineCase {
        std::u16string text;
        std::u16string end;
    };
    // The first line end decides, whatever follows. A CR directly before an LF counts as one line
    // end, so "a\r\nb\nc" gives CR LF, while in "a\rb\r\n" the CR stands alone. Text without any
    // gives LF.
    for (const LineCase& c : std::initializer_list<LineCase>{
             {u"", u"\n"}, {u"one", u"\n"}, {u"a\r\nb\nc", u"\r\n"}, {u"a\rb\r\n", u"\r"}, {u"a\nb\r\n", u"\n"}}) {
        EXPECT_EQ(firstLineEnd(c.text), c.end);
    }
}

TEST(TextEncodingTest, LooksBinaryOnlyForAZeroByteInTheFirst8192WithoutAUTF16Mark) {
    struct Case {
        std::string bytes;
        bool binary;
        const char* what;
    };
    // Index 8191 is the last byte looked at and index 8192 the first one beyond, so the two
    // strings lie on either side of the limit.
    std::string zeroAtLast(8192, 'a');
    zeroAtLast[8191] = '\0';
    std::string zeroAfter(8193, 'a');
    zeroAfter[8192] = '\0';
    // UTF-16 stores an ASCII letter with a zero byte, so only the mark keeps such a text from
    // being taken for binary.
    for (const Case& c : std::initializer_list<Case>{
             {"", false, "empty"},
             {"text", false, "text"},
             {zeroAtLast, true, "0 at 8191"},
             {zeroAfter, false, "0 at 8192"},
             {std::string("\xFF\xFEh\0", 4), false, "UTF-16 LE with mark"},
             {std::string("\xFE\xFF\0h", 4), false, "UTF-16 BE with mark"},
             {std::string("h\0i\0", 4), true, "UTF-16 without mark"},
         }) {
        EXPECT_EQ(looksBinary(c.bytes), c.binary) << c.what;
    }
}

TEST(TextEncodingTest, RecognisesSQLiteFilesByTheirWholeHeaderOnly) {
    TempTree tree;
    // The header is 15 visible characters and a closing zero byte, 16 in all. short.db lacks just
    // that zero, which shows that the whole header is compared.
    const std::string header("SQLite format 3\0", 16);
    tree.file("data.html", header + "rest");
    tree.file("short.db", header.substr(0, 15));
    tree.folder("folder.db");
    tree.symlink("link.db", tree.path("data.html"));
    ASSERT_EQ(::mkfifo(tree.path("pipe.db").c_str(), 0600), 0);

    // The content decides and not the extension: data.html is recognised, and files named .db are
    // not.
    EXPECT_TRUE(isSQLiteFile(tree.path("data.html")));
    // The link is followed to the file it points to.
    EXPECT_TRUE(isSQLiteFile(tree.path("link.db")));
    EXPECT_FALSE(isSQLiteFile(tree.path("short.db")));
    EXPECT_FALSE(isSQLiteFile(tree.path("folder.db")));
    EXPECT_FALSE(isSQLiteFile(tree.path("pipe.db"))) << "a named pipe answers at once, without a writer";
    // A missing file gives false and no exception.
    EXPECT_FALSE(isSQLiteFile(tree.path("missing.db")));
}
