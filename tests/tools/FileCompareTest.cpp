#include "tools/FileCompare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using FileCompare::ByteComparison;
using FileCompare::DiffKind;
using FileCompare::DiffRow;
using test::TempTree;

constexpr std::size_t mebibyte = 1024 * 1024;

class ReadLimit {
public:
    explicit ReadLimit(std::size_t bytes) { FileCompare::setReadLimitForTesting(bytes); }
    ~ReadLimit() { FileCompare::setReadLimitForTesting(0); }
};

TEST(FileCompareTest, ComparesBytesChunkByChunk) {
    TempTree tree;
    std::string twoMiB(2 * mebibyte, 'x');
    std::string lastDiffers = twoMiB;
    lastDiffers.back() = 'y';
    std::string secondChunkDiffers = twoMiB;
    secondChunkDiffers[mebibyte] = 'z';
    struct Case {
        std::string left;
        std::string right;
        ByteComparison expected;
    };
    const std::vector<Case> cases = {
        {"", "", ByteComparison::identical()},
        {"", std::string(10, 'a'), ByteComparison::differentSizes(0, 10)},
        {std::string(100, 'p'), std::string(150, 'p'), ByteComparison::differentSizes(100, 150)},
        {twoMiB, lastDiffers, ByteComparison::firstDifference(2 * mebibyte - 1)},
        {twoMiB, secondChunkDiffers, ByteComparison::firstDifference(mebibyte)},
        {"abc", "abd", ByteComparison::firstDifference(2)},
        {twoMiB, twoMiB, ByteComparison::identical()},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        const auto left = tree.file("left" + std::to_string(index), c.left);
        const auto right = tree.file("right" + std::to_string(index), c.right);
        EXPECT_EQ(FileCompare::compareBytes(left, right), c.expected) << "case " << index;
        // Reads that return 4 KiB at a time must give the same verdicts.
        ReadLimit shortReads(4096);
        EXPECT_EQ(FileCompare::compareBytes(left, right), c.expected) << "case " << index << " with short reads";
    }
}

TEST(FileCompareTest, ALinkComparesAsItsTarget) {
    TempTree tree;
    const auto target = tree.file("target", std::string(5000, 'q'));
    const auto twin = tree.file("twin", std::string(5000, 'q'));
    const auto link = tree.symlink("link", target);
    EXPECT_EQ(FileCompare::compareBytes(link, twin), ByteComparison::identical());
}

TEST(FileCompareTest, FailuresAndCancellation) {
    TempTree tree;
    const auto present = tree.file("present", "data");
    try {
        FileCompare::compareBytes(present, tree.path("missing"));
        ADD_FAILURE() << "a missing file compared";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    // A FIFO where a file was chosen is refused at once, never waited on (no writer ever comes).
    const std::filesystem::path fifo = tree.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool asLines : {false, true}) {
        try {
            if (asLines) {
                (void)FileCompare::lines(fifo);
            } else {
                FileCompare::compareBytes(present, fifo);
            }
            ADD_FAILURE() << "a FIFO compared";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EINVAL) << asLines;
        }
    }
    OperationControl control;
    control.cancel();
    try {
        FileCompare::compareBytes(present, present, &control);
        ADD_FAILURE() << "a cancelled comparison finished";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
}

TEST(FileCompareTest, SplitsLinesAtEveryTerminator) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         {"a", "b", "c", "d"}},
        {"\n", {""}},
        {"x\r\n\r\ny", {"x", "", "y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(FileCompare::splitLines(c.text), c.lines) << '"' << c.text << '"';
}

// The lead bytes of NEL and U+2028 start other characters too (no-break space, em dash): those stay inside
// their line.
TEST(FileCompareTest, CharactersSharingATerminatorsLeadByteStayInTheLine) {
    EXPECT_EQ(FileCompare::splitLines("a\xC2\xA0"
                                      "b\xE2\x80\x94"
                                      "c\xE2\x80\n\xC2"),
              (std::vector<std::string>{"a\xC2\xA0"
                                        "b\xE2\x80\x94"
                                        "c\xE2\x80",
                                        "\xC2"}));
}

TEST(FileCompareTest, ReadsLinesInTheirEncoding) {
    TempTree tree;
    // Not UTF-8: read as ISO Latin 1, so "caf\xE9" is "café" and 0x85 ends a line.
    EXPECT_EQ(FileCompare::lines(tree.file("latin1", "caf\xE9\nx\x85y\n")),
              (std::vector<std::string>{"caf\xC3\xA9", "x", "y"}));
    // UTF-16 with its byte order mark reads like its UTF-8 twin, in both byte orders.
    const std::string utf8 =
        "gr\xC3\xBC\xC3\x9F"
        "e\r\n\xF0\x9F\x98\x80 ok\n";
    const std::u16string units = u"gr\u00FC\u00DFe\r\n\U0001F600 ok\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (const char16_t unit : units) {
        le += {char(unit & 0xFF), char(unit >> 8)};
        be += {char(unit >> 8), char(unit & 0xFF)};
    }
    const auto expected = FileCompare::lines(tree.file("utf8", utf8));
    EXPECT_EQ(expected, (std::vector<std::string>{"gr\xC3\xBC\xC3\x9F"
                                                  "e",
                                                  "\xF0\x9F\x98\x80 ok"}));
    EXPECT_EQ(FileCompare::lines(tree.file("le", le)), expected);
    EXPECT_EQ(FileCompare::lines(tree.file("be", be)), expected);
    EXPECT_THROW(FileCompare::lines(tree.path("missing")), std::system_error);
}

// The text is read to its real end: in short reads, across the size fstat gave, and from a file whose size
// fstat reports as 0.
TEST(FileCompareTest, ReadsTheWholeTextWhateverTheReadsReturn) {
    TempTree tree;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    const auto file = tree.file("long", text);
    const auto expected = FileCompare::splitLines(text);
    EXPECT_EQ(FileCompare::lines(file), expected);
    {
        ReadLimit shortReads(4093);
        EXPECT_EQ(FileCompare::lines(file), expected);
    }
    const auto status = FileCompare::lines("/proc/self/status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front().rfind("Name:", 0), 0u) << status.front();
    EXPECT_GT(status.size(), 10u);
}

// A bound on the bytes read holds whether fstat tells the size (the file) or not (/proc reports 0 and the
// text only shows as it is read): reading past it fails with EFBIG instead of going on.
TEST(FileCompareTest, ReadsNoFurtherThanTheBound) {
    TempTree tree;
    const auto file = tree.file("text", std::string(200000, 'x') + "\n");
    EXPECT_EQ(FileCompare::lines(file, 200001).size(), 1u);
    for (const auto& [path, bound] : {std::pair{file, std::size_t{200000}},
                                      std::pair{std::filesystem::path("/proc/self/status"), std::size_t{16}}}) {
        try {
            FileCompare::lines(path, bound);
            ADD_FAILURE() << path << " read past " << bound << " bytes";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EFBIG) << path;
        }
    }
}

// Rows over the cases' literals, which outlive them.
DiffRow eq(long l, long r, std::string_view a, std::string_view b) { return {DiffKind::equal, l, r, a, b}; }
DiffRow ch(long l, long r, std::string_view a, std::string_view b) { return {DiffKind::changed, l, r, a, b}; }
DiffRow rm(long l, std::string_view a) { return {DiffKind::removed, l, std::nullopt, a, std::nullopt}; }
DiffRow in(long r, std::string_view b) { return {DiffKind::inserted, std::nullopt, r, std::nullopt, b}; }

TEST(FileCompareTest, DiffsLinesIntoDisplayRows) {
    using Lines = std::vector<std::string>;
    struct Case {
        Lines left;
        Lines right;
        bool ignoreWhitespace;
        bool ignoreCase;
        std::vector<DiffRow> rows;
    };
    const std::vector<Case> cases = {
        {{"a", "b", "c"}, {"a", "x", "c"}, false, false, {eq(1, 1, "a", "a"), ch(2, 2, "b", "x"), eq(3, 3, "c", "c")}},
        {{"a", "b", "c"}, {"x", "y"}, false, false, {ch(1, 1, "a", "x"), ch(2, 2, "b", "y"), rm(3, "c")}},
        {{}, {"p", "q"}, false, false, {in(1, "p"), in(2, "q")}},
        {{}, {}, false, false, {}},
        {{"a b"}, {"ab"}, true, false, {eq(1, 1, "a b", "ab")}},
        {{"a\t\xC2\xA0"
          "b"},
         {"ab"},
         true,
         false,
         {eq(1, 1,
             "a\t\xC2\xA0"
             "b",
             "ab")}},
        {{"a b"}, {"ab"}, false, false, {ch(1, 1, "a b", "ab")}},
        {{"Hello"}, {"hello"}, false, true, {eq(1, 1, "Hello", "hello")}},
        {{"Hello"}, {"hello"}, false, false, {ch(1, 1, "Hello", "hello")}},
        {{"STRASSE"},
         {"stra\xC3\x9F"
          "e"},
         false,
         true,
         {ch(1, 1, "STRASSE",
             "stra\xC3\x9F"
             "e")}},
        {{"a", "b"},
         {"a", "b", "c", "d"},
         false,
         false,
         {eq(1, 1, "a", "a"), eq(2, 2, "b", "b"), in(3, "c"), in(4, "d")}},
        {{"x", "a", "y", "z"},
         {"a", "q"},
         false,
         false,
         {rm(1, "x"), eq(2, 1, "a", "a"), ch(3, 2, "y", "q"), rm(4, "z")}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        EXPECT_EQ(FileCompare::diffLines(c.left, c.right, c.ignoreWhitespace, c.ignoreCase), c.rows)
            << "case " << index;
    }
}

// The edit script must be a shortest one: its length equals n + m - 2 * LCS, checked against a plain
// dynamic-programming LCS over many small random pairs drawn from a tiny alphabet (many repeats).
TEST(FileCompareTest, EditScriptsAreShortest) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 1000; ++round) {
        std::uniform_int_distribution<int> length(0, 12), letter(0, 3);
        std::vector<std::string> a(length(random)), b(length(random));
        for (auto& line : a) line = std::string(1, char('a' + letter(random)));
        for (auto& line : b) line = std::string(1, char('a' + letter(random)));
        std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
        for (std::size_t i = 1; i <= a.size(); ++i) {
            for (std::size_t j = 1; j <= b.size(); ++j) {
                lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
            }
        }
        const auto rows = FileCompare::diffLines(a, b, false, false);
        long edits = 0, leftSeen = 0, rightSeen = 0;
        for (const DiffRow& row : rows) {
            edits += row.kind == DiffKind::changed ? 2 : (row.kind == DiffKind::equal ? 0 : 1);
            if (row.kind == DiffKind::equal) {
                EXPECT_EQ(row.left, row.right);
            }
            leftSeen += row.leftNumber.has_value();
            rightSeen += row.rightNumber.has_value();
        }
        const long shortest = long(a.size() + b.size()) - 2L * lcs[a.size()][b.size()];
        EXPECT_EQ(edits, shortest) << "round " << round;
        EXPECT_EQ(leftSeen, long(a.size())) << "round " << round;
        EXPECT_EQ(rightSeen, long(b.size())) << "round " << round;
        if (HasFailure()) break;
    }
}

// A text read as one buffer must give the very rows its lines as strings give: each view on its own line,
// in every encoding and with every terminator, none taken twice or left behind. The rows must stay valid
// once the lines are gone and only the buffer is kept, as the compare window keeps them.
TEST(FileCompareTest, TextsReadAsOneBufferGiveTheSameRows) {
    std::mt19937 random(43);
    const std::vector<std::string> alphabet = {"first line of the alphabet", "Second line  of the alphabet",
                                               "second line of the alphabet", "x", "caf\xC3\xA9"};
    TempTree tree;
    for (int round = 0; round < 200; ++round) {
        // Every other round in ISO Latin 1, which is decoded into a buffer of its own and ends lines with NEL
        // too; the others in UTF-8 with U+2028 among the terminators.
        const bool latin1 = round % 2 == 1;
        const std::vector<std::string> terminators = {"\n", "\r\n", "\r", latin1 ? "\x85" : "\xE2\x80\xA8"};
        std::uniform_int_distribution<int> length(0, 12), letter(0, int(alphabet.size()) - 1),
            ending(0, int(terminators.size()) - 1);
        std::vector<std::string> a(length(random)), b(length(random));
        std::string leftBytes, rightBytes;
        auto encoded = [&](const std::string& line) { return latin1 && line == "caf\xC3\xA9" ? "caf\xE9" : line; };
        for (auto& line : a) {
            line = alphabet[std::size_t(letter(random))];
            leftBytes += encoded(line) + terminators[std::size_t(ending(random))];
        }
        for (auto& line : b) {
            line = alphabet[std::size_t(letter(random))];
            rightBytes += encoded(line) + terminators[std::size_t(ending(random))];
        }
        const auto leftFile = tree.file("left" + std::to_string(round), leftBytes);
        const auto rightFile = tree.file("right" + std::to_string(round), rightBytes);
        for (const auto& [ignoreWhitespace, ignoreCase] : {std::pair{false, false}, std::pair{true, true}}) {
            const auto expected = FileCompare::diffLines(a, b, ignoreWhitespace, ignoreCase);
            std::vector<DiffRow> rows;
            std::shared_ptr<const char> kept[2];
            {
                FileCompare::Text left = FileCompare::readText(leftFile), right = FileCompare::readText(rightFile);
                rows = FileCompare::diffLines(left.lines, right.lines, ignoreWhitespace, ignoreCase);
                kept[0] = std::move(left.storage);
                kept[1] = std::move(right.storage);
            }
            EXPECT_EQ(rows, expected) << "round " << round << (ignoreWhitespace ? " ignoring whitespace and case" : "");
        }
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace skerro
