/*
 * Runs whole file comparisons on temporary files and checks the summary line and whether line rows
 * come with it. Text files are compared by lines and give rows, while binary or very large ones
 * get a byte verdict without rows. The remaining tests cover unreadable files, cancelling and the
 * rule that tells binary from text.
 */
#include "tools/CompareRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "settings/Formatters.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using namespace std::string_literals;
using FileCompare::DiffKind;
using test::TempTree;

class CompareRunTest : public ::testing::Test {
protected:
    TempTree tree;
    OperationControl control;

    // The summaries contain grouped numbers such as 1,000, so the locale is pinned. It is a shared
    // setting, which is why TearDown clears it again.
    void SetUp() override { setFormattingLocale("en_US", "UTC"); }
    void TearDown() override { setFormattingLocale("", ""); }

    CompareOutcome run(const std::string& left, const std::string& right, bool ignoreSpace = false,
                       bool ignoreCase = false) {
        // Writes both texts under the same two names on every call, so a table of cases can reuse
        // one tree.
        return runComparison(tree.file("left", left), tree.file("right", right), ignoreSpace, ignoreCase, control);
    }
};

// Writes the byte order mark FF FE and then the low byte of each unit before the high one: ü is
// 0x00FC and becomes FC 00.
std::string utf16le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    return bytes;
}

TEST_F(CompareRunTest, SummariesOfTheTextAndTheByteVerdicts) {
    std::string thousand(1000, 'b');
    // The NUL within the sample makes both files binary. The longer one starts with the same 1000
    // bytes, so size is the sole difference.
    thousand[10] = '\0';
    std::string twelveHundred = thousand + std::string(200, 'c');
    std::string at300(600, 'q');
    at300[0] = '\0';
    std::string at300Other = at300;
    // Byte 300 is the one that differs, and 300 is 0x12C.
    at300Other[300] = 'r';
    // The 8192 letters fill the sample exactly, so the NUL at index 8192 lies just past it and the
    // file still counts as text.
    const std::string lateNul = std::string(8192, 'a') + '\0' + "\n";
    struct Case {
        const char* name;
        std::string left;
        std::string right;
        bool ignoreSpace;
        bool ignoreCase;
        std::string summary;
        bool hasRows;
    };
    // Literals with a NUL inside need the s suffix; a plain literal would be cut at the NUL when
    // turned into a string. Two empty files are text without lines, so they have no rows and no
    // mention of a binary comparison.
    const std::vector<Case> cases = {
        {"identical text", "one\ntwo\n", "one\ntwo\n", false, false, "The files are identical.", true},
        {"spaces and tabs only, ignored", "a b\n\tc\n", "a  b\nc \n", true, false, "The files are identical.", true},
        {"spaces and tabs, counted", "a b\n\tc\n", "a  b\nc \n", false, false, "2 different lines.", true},
        {"letter case, ignored", "Hello\n", "hELLO\n", false, true, "The files are identical.", true},
        {"one changed line", "1\n2\n3\n", "1\nX\n3\n", false, false, "1 different lines.", true},
        {"a NUL in the sample", "a\0b"s, "a\0b"s, false, false, "The files are identical (binary comparison).", false},
        {"a NUL only after the sample", lateNul, lateNul + "x\n", false, false, "1 different lines.", true},
        {"a prefix, not text", thousand, twelveHundred, false, false, "Different sizes: 1,000 / 1,200 bytes.", false},
        {"first difference at 300", at300, at300Other, false, false, "First difference at offset 300 (0x12C).", false},
        {"UTF-16 against its UTF-8 twin", utf16le(u"grün\nzwei\n"), "grün\nzwei\n", false, false,
         "The files are identical.", true},
        {"two empty files", "", "", false, false, "The files are identical.", false},
    };
    for (const Case& c : cases) {
        const CompareOutcome outcome = run(c.left, c.right, c.ignoreSpace, c.ignoreCase);
        EXPECT_EQ(outcome.summary, c.summary) << c.name;
        EXPECT_EQ(!outcome.rows.empty(), c.hasRows) << c.name;
    }
}

TEST_F(CompareRunTest, RowsShowTheLinesAsWrittenWhenWhitespaceIsIgnored) {
    const CompareOutcome outcome = run("a b\n", "a   b\n", true);
    ASSERT_EQ(outcome.rows.size(), 1u);
    // Ignoring spaces affects the verdict on the line, not the text shown for it.
    EXPECT_EQ(outcome.rows[0].kind, DiffKind::equal);
    EXPECT_EQ(outcome.rows[0].right, "a   b");
}

// A read error comes back as the summary, naming the path, instead of being thrown.
TEST_F(CompareRunTest, AFileThatCannotBeReadGivesItsErrorAndNoRows) {
    const auto present = tree.file("present", "x\n");
    const CompareOutcome outcome = runComparison(present, tree.path("missing"), false, false, control);
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_NE(outcome.summary.find("missing"), std::string::npos) << outcome.summary;
}

TEST_F(CompareRunTest, TextOverTheLineDiffLimitGetsTheByteVerdict) {
    // Sparse files: text at the start, then zeros far past the sample, so only the size decides.
    auto makeLarge = [&](const char* name, char last) {
        // Filling the whole sample with letters makes the file pass as text despite the zeros
        // behind it.
        const auto path = tree.file(name, std::string(textSampleSize, 'a'));
        ASSERT_EQ(::truncate(path.c_str(), lineDiffSizeLimit + 2), 0);
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Sets the last byte of a file of limit + 2 bytes. With a limit of 67,108,864 that is
        // offset 67,108,865, the one reported below.
        ASSERT_EQ(::pwrite(fd, &last, 1, lineDiffSizeLimit + 1), 1);
        ::close(fd);
    };
    makeLarge("big-left", 'x');
    makeLarge("big-right", 'y');
    const CompareOutcome outcome = runComparison(tree.path("big-left"), tree.path("big-right"), false, false, control);
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_EQ(outcome.summary, "First difference at offset 67,108,865 (0x4000001).");
}

TEST_F(CompareRunTest, ACancelledControlEndsTheComparisonAndTheDiff) {
    control.cancel();
    // One pair is text and the other binary, so both ways of comparing have to notice the cancel.
    // Unlike a read error, it is thrown.
    for (const auto& [left, right] : {std::pair{"a\n"s, "a\n"s}, std::pair{"a\0"s, "b\0"s}}) {
        try {
            run(left, right);
            ADD_FAILURE() << "no cancel";
        } catch (const DuvaneError& error) {
            EXPECT_TRUE(error.isCancelled());
        }
    }
    // The diff itself looks at the control while it searches.
    const std::vector<std::string> left = {"1", "2", "3", "4"};
    const std::vector<std::string> right = {"1", "x", "3", "y", "4"};
    EXPECT_THROW(FileCompare::diffLines(left, right, false, false, &control), DuvaneError);
    // Without a control there is nothing to cancel, and the same input goes through.
    EXPECT_NO_THROW(FileCompare::diffLines(left, right, false, false));
}

TEST(CompareRunSampleTest, LooksBinaryDecidesOnTheFirst8192Bytes) {
    // A byte order mark makes data with NULs count as text. The literals are split after the mark
    // because a hex escape would take a following a as another digit. The last two cases put the
    // NUL at index 8191, the final byte looked at, and at 8192, just outside.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"plain", false},
        {"a\0b"s, true},
        {"\xFF\xFE"
         "a\0"s,
         false},
        {"\xFE\xFF"
         "\0a"s,
         false},
        {std::string(8191, 'a') + '\0', true},
        {std::string(8192, 'a') + '\0', false},
    };
    for (const auto& [data, binary] : cases) EXPECT_EQ(looksBinary(data), binary) << "size " << data.size();
}

}  // namespace
}  // namespace skerro
