/*
 * Checks how the viewer reads files for its hex and text modes, working on real files in temporary
 * trees. The tests on ViewerFile ask for sixteen-byte rows by number and watch the page cache
 * behind them, then try offsets past 4 GiB, a pipe, a link and a file without read permission.
 * Those on loadViewerText pass in a file size learned beforehand and compare the decoded text, its
 * closing note and the first part handed to a callback. The line starts that ViewerText works with
 * come from indexLines, which is also tested alone. Big inputs are created by makeSparse and only
 * then marked by writeAt, which cannot create a file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"
#include "viewers/ViewerFile.h"

using namespace skerro;
using skerro::test::TempTree;

namespace {

// Sets the length with ftruncate instead of writing data, so the bytes read as zero and, where the
// file system supports holes, take almost no disk space. The ASSERT macros need a function
// returning void, and a failure leaves only this helper, not the test that called it.
void makeSparse(const std::filesystem::path& path, std::int64_t size) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, size), 0);
    ::close(descriptor);
}

// Opens without O_TRUNC, so the length and the other bytes set by makeSparse stay as they are; a
// write past the end would lengthen the file.
void writeAt(const std::filesystem::path& path, std::int64_t offset, std::string_view bytes) {
    const int descriptor = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

// Stops before the size named in the note, so a search for it does not depend on how that number
// is formatted.
const std::u16string noteStart = u"[Only the first ";

}  // namespace

TEST(ViewerFileTest, RowsAreSixteenBytesWithTwoBlanksAfterTheEighth) {
    std::string bytes;
    // The bytes run from 0x30 to 0x40, so the seventeenth, alone in the second row, is '@'.
    for (int byte = 0; byte < 17; ++byte) bytes += static_cast<char>(byte + 0x30);
    TempTree tree;
    ViewerFile file(tree.file("seventeen", bytes));
    EXPECT_EQ(file.fileSize(), 17);
    ASSERT_EQ(file.rowCount(), 2);
    EXPECT_EQ(file.rowBytes(1), "@");
    EXPECT_EQ(ViewerFile::offsetText(16), "00000010");
    EXPECT_EQ(file.rowBytes(2), "") << "beyond the end";

    struct Case {
        std::string bytes;
        std::string hex;
        std::string ascii;
    };
    // The ninth byte, 49, stands after two blanks, but eight bytes end without a trailing blank.
    // In the last case 0x20 and 0x7E show as themselves and the other five bytes as dots; its
    // length of 7 is explicit because a plain literal would end at the leading NUL.
    for (const Case& c : std::initializer_list<Case>{
             {"", "", ""},
             {"@", "40", "@"},
             {"ABCDEFGHI", "41 42 43 44 45 46 47 48  49", "ABCDEFGHI"},
             {"12345678", "31 32 33 34 35 36 37 38", "12345678"},
             {std::string("\0\x1F\x7F\x80\xFF ~", 7), "00 1F 7F 80 FF 20 7E", "..... ~"},
         }) {
        EXPECT_EQ(ViewerFile::hexText(c.bytes), c.hex) << c.hex;
        EXPECT_EQ(ViewerFile::asciiText(c.bytes), c.ascii) << c.hex;
    }
    EXPECT_EQ(ViewerFile(tree.file("empty")).rowCount(), 0);
}

TEST(ViewerFileTest, ReadsOffsetsPastFourGiBOfASparseFile) {
    TempTree tree;
    const std::filesystem::path path = tree.path("sparse");
    // The LL suffix makes this a 64-bit shift; 4 << 30 does not fit a 32-bit int.
    const std::int64_t fourGiB = 4LL << 30;
    makeSparse(path, fourGiB + 64);
    // An offset cut to 32 bits would land on byte 16, which is a zero in the hole, so the
    // comparison below would fail.
    writeAt(path, fourGiB + 16, "past four");
    ViewerFile file(path);
    EXPECT_EQ(file.fileSize(), fourGiB + 64);
    EXPECT_EQ(file.rowCount(), (fourGiB + 64) / 16);
    // (4294967296 + 16) / 16 is row 268435457. Its offset needs nine hex digits, so offsetText
    // pads to eight but does not cut there.
    const std::int64_t row = (fourGiB + 16) / 16;
    EXPECT_EQ(file.rowBytes(row).substr(0, 9), "past four");
    EXPECT_EQ(ViewerFile::offsetText(row * 16), "100000010");
    EXPECT_EQ(ViewerFile::offsetText(0x7FFFFFFFFFFFFFF0LL), "7FFFFFFFFFFFFFF0");
}

TEST(ViewerFileTest, TheSixtySixthPageEmptiesTheCacheAndEarlierPagesAreReadAgain) {
    TempTree tree;
    const std::filesystem::path path = tree.path("pages");
    makeSparse(path, 66 * ViewerFile::pageSize);
    // Each page starts with its own number, so a row served from the wrong page is noticed.
    for (int page = 0; page < 66; ++page) writeAt(path, page * ViewerFile::pageSize, "page" + std::to_string(page));
    ViewerFile file(path);
    const std::int64_t rowsPerPage = ViewerFile::pageSize / 16;
    // rowBytes returns the zeros of the hole after the mark as well; comparing as C strings stops
    // at the first of them.
    for (int page = 0; page < 65; ++page)
        EXPECT_STREQ(file.rowBytes(page * rowsPerPage).c_str(), ("page" + std::to_string(page)).c_str());
    EXPECT_EQ(file.cachedPageCount(), 65u);
    EXPECT_EQ(file.pageReads(), 65);
    file.rowBytes(64 * rowsPerPage + 1);  // a cached page: nothing is read
    EXPECT_EQ(file.pageReads(), 65);

    // Page index 65 is the sixty-sixth page. It does not push out a single old page: the whole
    // cache goes and only the new page remains.
    EXPECT_STREQ(file.rowBytes(65 * rowsPerPage).c_str(), "page65");
    EXPECT_EQ(file.cachedPageCount(), 1u) << "the cache is emptied in one step";
    EXPECT_STREQ(file.rowBytes(0).c_str(), "page0");
    // 65 first reads, one for page 65 and one more for page 0, which was dropped with the rest,
    // make 67.
    EXPECT_EQ(file.pageReads(), 67) << "scrolling back reads the first page again";
}

TEST(ViewerFileTest, ANamedPipeOpensAtOnceAndShowsNothing) {
    TempTree tree;
    const std::filesystem::path pipe = tree.path("notes.txt");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A blocking read-only open of a FIFO waits until some process opens it for writing, and here
    // none does. The name ends in .txt, so the extension gives no hint either.
    ViewerFile file(pipe);  // would block for ever if opened waiting for a writer
    EXPECT_EQ(file.fileSize(), 0);
    EXPECT_FALSE(file.isReadable());
    EXPECT_EQ(ViewerFile::readHead(pipe, ViewerFile::headSize), "");
    const ViewerText text = loadViewerText(pipe, TextEncoding::utf8, 0);
    EXPECT_TRUE(text.text.empty());
    EXPECT_FALSE(text.truncated);
}

TEST(ViewerFileTest, ALinkShowsItsTargetsSizeAndBytes) {
    // The size has to come from the target: lstat on a link gives the length of its stored path.
    // The 47 bytes fill two rows and leave 15 for a third.
    TempTree tree{{"target", "the target's bytes, longer than the link's text"}, {"link -> target", ""}};
    ViewerFile file(tree.path("link"));
    EXPECT_EQ(file.fileSize(), 47);
    EXPECT_EQ(file.rowCount(), 3);
    EXPECT_EQ(file.rowBytes(0), "the target's byt");
}

TEST(ViewerFileTest, TheNoteAppearsOnlyWhenTheFileIsLongerThan32MiB) {
    TempTree tree;
    struct Case {
        std::int64_t size;
        bool note;
    };
    // Both sides of the limit: a file of exactly textLimit bytes is complete, and one more byte
    // brings the note.
    for (const Case& c : {Case{ViewerFile::textLimit, false}, Case{ViewerFile::textLimit + 1, true}}) {
        const std::filesystem::path path = tree.path("text" + std::to_string(c.size));
        makeSparse(path, c.size);
        // One mark holds all three line ends, CR LF, CR and LF, so the same three lines must come
        // out whether or not the text is cut.
        writeAt(path, 0, "first line\r\nsecond\rthird\n");
        std::int64_t size = 0;
        // Asks for a single byte because only the size, returned through the last argument, is
        // wanted.
        ViewerFile::readHead(path, 1, &size);
        const ViewerText text = loadViewerText(path, TextEncoding::utf8, size);
        EXPECT_EQ(text.truncated, c.note) << c.size;
        const bool hasNote = text.text.find(noteStart) != std::u16string::npos;
        EXPECT_EQ(hasNote, c.note) << c.size;
        EXPECT_EQ(text.line(0), u"first line") << c.size;
        EXPECT_EQ(text.line(1), u"second") << c.size;
        EXPECT_EQ(text.line(2), u"third") << c.size;
        if (c.note) {
            // 32 MiB is 33554432 bytes, which the note gives in decimal units as 33.6 MB. An empty
            // line separates it from the text.
            EXPECT_EQ(text.line(text.lineCount() - 1),
                      u"[Only the first 33.6 MB are shown in text mode. Use Hex mode for the complete file.]");
            EXPECT_EQ(text.line(text.lineCount() - 2), u"");
        }
        std::filesystem::remove(path);
    }
}

TEST(ViewerFileTest, AFileThatCannotBeReadListsItsRowsEmptyAndTextModeShowsOnlyTheNote) {
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    TempTree tree;
    // Mode 0600 keeps the other user from the bytes, while opening the root directory to 0755 lets
    // that user reach the file and learn its size.
    const std::filesystem::path path = tree.file("secret", std::string(40, 'x'), 0600);
    ::chmod(tree.root().c_str(), 0755);
    // Permission bits do not stop root, so the reading is done as another user. The lambda reports
    // through its result: 1 for wrong rows, 2 for wrong text, 0 for success.
    const int status = test::runUnprivileged([&] {
        ViewerFile file(path);
        if (file.fileSize() != 40 || file.rowCount() != 3 || !file.rowBytes(0).empty()) return 1;
        const ViewerText text = loadViewerText(path, TextEncoding::utf8, file.fileSize());
        // rfind with position 0 can match only at the very start, so this means that no file text
        // comes before the note.
        if (!text.truncated || text.text.rfind(u"\n\n[Only", 0) != 0) return 2;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(ViewerFileTest, IndexesLinesAtEveryKindOfLineEnd) {
    struct Case {
        std::u16string text;
        std::vector<std::uint32_t> starts;
    };
    // In "a\r\nb\rc\n" the CR LF counts once, giving starts 0, 3, 5 and 7; the last equals the
    // length and stands for the empty line after the final line end. Empty text still has one
    // line, and U+2028 does not end one.
    for (const Case& c : std::initializer_list<Case>{
             {u"", {0}},
             {u"one", {0}},
             {u"a\nb", {0, 2}},
             {u"a\r\nb\rc\n", {0, 3, 5, 7}},
             {u"\n\n", {0, 1, 2}},
             {u"a\u2028b", {0}},
         }) {
        EXPECT_EQ(indexLines(c.text), c.starts) << c.text.size();
    }
    // Long lines are split into rows, never inside a surrogate pair or before a line end.
    std::size_t longest = 0;
    EXPECT_EQ(indexLines(u"abcdefg\nhi", 3, &longest), (std::vector<std::uint32_t>{0, 3, 6, 8}));
    EXPECT_EQ(longest, 3u);
    // The emoji takes units 2 and 3, so a break after three units would split it; the row grows to
    // four and 'c' starts at 4.
    EXPECT_EQ(indexLines(u"ab\U0001F600c", 3), (std::vector<std::uint32_t>{0, 4}));
    // The row is full at 3, but a break there would leave the line end as a row of its own, so the
    // next start is 5.
    EXPECT_EQ(indexLines(u"abc\r\nd", 3), (std::vector<std::uint32_t>{0, 5}));
    ViewerText text;
    text.text = u"abc\r\nd";
    text.lineStarts = indexLines(text.text);
    EXPECT_EQ(text.line(0), u"abc");
    EXPECT_EQ(text.lineOf(4), 0u);
    EXPECT_EQ(text.lineOf(5), 1u);
    EXPECT_EQ(text.lineOf(6), 1u);
}

TEST(ViewerFileTest, TheFirstPartIsTheHeadsWholeLinesAndItsRowsBeginTheWholeText) {
    // Lines holding U+010A, whose UTF-16 form carries the byte 0x0A beside a byte that is not 0, and
    // a multi-byte UTF-8 character.
    std::u16string lines;
    for (int line = 0; lines.size() < 120000; ++line)
        lines += u"line " + std::u16string(line % 7 + 1, u'\u010A') + u"\u20AC" + (line % 3 ? u"\n" : u"\r\n");
    // Writes the byte order mark and then each unit in the chosen order. U+010A becomes 0A 01 or
    // 01 0A, so a cut at any 0x0A byte could fall inside a character.
    const auto utf16 = [&](bool little) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t unit : lines) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += little ? std::string{low, high} : std::string{high, low};
        }
        return bytes;
    };
    std::string utf8;
    // Windows-1252 has no U+010A, so a plain 'C' takes its place; the euro sign is the single byte
    // 0x80.
    std::string windows1252;
    for (const char16_t unit : lines) {
        if (unit == u'\u010A') {
            utf8 += "\xC4\x8A";
            windows1252 += 'C';
        } else if (unit == u'\u20AC') {
            utf8 += "\xE2\x82\xAC";
            windows1252 += '\x80';
        } else {
            utf8 += static_cast<char>(unit);
            windows1252 += static_cast<char>(unit);
        }
    }
    struct Case {
        const char* name;
        TextEncoding encoding;
        std::string bytes;
        bool part;
    };
    TempTree tree;
    // No part is expected when the head already holds the whole file, nor when the head contains
    // no complete line, as with one line ten bytes longer than the head.
    for (const Case& c : std::initializer_list<Case>{
             {"utf-8", TextEncoding::utf8, utf8, true},
             {"utf-16 big-endian", TextEncoding::utf16, utf16(false), true},
             {"utf-16 little-endian", TextEncoding::utf16, utf16(true), true},
             {"windows-1252", TextEncoding::windows1252, windows1252, true},
             {"no larger than the head", TextEncoding::utf8, utf8.substr(0, ViewerFile::headSize), false},
             {"one long line", TextEncoding::utf8, std::string(ViewerFile::headSize + 10, 'x'), false},
         }) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = tree.file(c.name, c.bytes);
        const auto size = static_cast<std::int64_t>(c.bytes.size());
        std::vector<ViewerText> parts;
        const ViewerText whole =
            loadViewerText(path, c.encoding, size, [&](ViewerText part) { parts.push_back(std::move(part)); });
        const ViewerText alone = loadViewerText(path, c.encoding, size);
        EXPECT_EQ(whole.text, alone.text);
        EXPECT_EQ(whole.lineStarts, alone.lineStarts);
        EXPECT_FALSE(whole.truncated);
        ASSERT_EQ(parts.size(), c.part ? 1u : 0u);
        if (!c.part) continue;
        const ViewerText& part = parts.front();
        // These two bounds keep the prefix checks below from passing on a trivial part or on one
        // that is already the whole text.
        ASSERT_GT(part.lineCount(), 100u);
        ASSERT_LT(part.text.size(), whole.text.size());
        EXPECT_EQ(whole.text.substr(0, part.text.size()), part.text);
        EXPECT_EQ(part.text.back(), u'\n');
        // The part's last start lies just after its final line end, which is where the next line
        // begins in the whole text, so even that entry has to match.
        EXPECT_TRUE(std::equal(part.lineStarts.begin(), part.lineStarts.end(), whole.lineStarts.begin()));
        EXPECT_FALSE(part.truncated);
    }
}
