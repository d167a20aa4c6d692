/*
 * Checks the hex editor's in-memory byte buffer and the free functions beside it: text parsing,
 * byte formatting and the chunked pattern search. The buffer tests edit through replace, undo and
 * redo, then look into data, past, future, historyBytes and baseline, so that the bookkeeping is
 * checked along with the bytes. The search tests hand findPattern a reader callback over a string,
 * which shows the ranges it asks for as well as the match it returns. Each test builds its own
 * buffer or source, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "hexeditor/HexBuffer.h"

using namespace skerro;

namespace {

constexpr std::int64_t limit = HexBuffer::sizeLimit;

HexBuffer bufferOf(std::string contents) { return HexBuffer(std::move(contents)); }

// Serves reads from a string and counts them.
struct CountingReader {
    // Held by reference, so the string must outlive the struct; the reader in turn captures
    // `this`, so the struct must outlive every search that uses it.
    const std::string& bytes;
    int reads = 0;
    std::vector<HexRange> ranges;
    HexRangeReader reader() {
        return [this](HexRange range) {
            // Counted before the bytes are taken, so zero reads means that the search did not call
            // the reader at all.
            ++reads;
            ranges.push_back(range);
            return bytes.substr(static_cast<std::size_t>(range.lower), static_cast<std::size_t>(range.length()));
        };
    }
};

}  // namespace

// The limit applies to the size after the change, not to the change itself. A one-for-one
// overwrite passes at the limit; after one deletion the size is limit - 1, so a single inserted
// byte fits again.
TEST(HexBufferTest, AFullBufferTakesOverwritesAndDeletionsButNoGrowth) {
    HexBuffer buffer = bufferOf(std::string(static_cast<std::size_t>(limit), 'a'));
    EXPECT_TRUE(buffer.replace({5, 6}, "b")) << "overwriting one byte of a full buffer";
    EXPECT_FALSE(buffer.replace({7, 7}, "c")) << "inserting into a full buffer";
    EXPECT_EQ(buffer.past.size(), 1u) << "a refused insertion records nothing";
    EXPECT_EQ(static_cast<std::int64_t>(buffer.data.size()), limit);
    EXPECT_TRUE(buffer.replace({0, 1}, "")) << "deleting one byte";
    EXPECT_TRUE(buffer.replace({0, 0}, "d")) << "inserting after the deletion reaches the limit exactly";
    EXPECT_EQ(static_cast<std::int64_t>(buffer.data.size()), limit);
    // Both ranges swap one byte for one, so the size could not grow: it is the bounds, not the
    // limit, that refuse them.
    EXPECT_FALSE(buffer.replace({-1, 0}, "x")) << "a range before the data";
    EXPECT_FALSE(buffer.replace({limit, limit + 1}, "x")) << "a range past the data";
}

TEST(HexBufferTest, IdenticalBytesRecordNothingAndKeepTheRedo) {
    HexBuffer buffer = bufferOf("abcdef");
    ASSERT_TRUE(buffer.replace({0, 1}, "X"));
    ASSERT_TRUE(buffer.undo());
    // Bytes 2 and 3 are already "cd", so this succeeds as a change of nothing. Had it been
    // recorded, it would have emptied `future` and the redo below would fail.
    EXPECT_TRUE(buffer.replace({2, 4}, "cd"));
    EXPECT_TRUE(buffer.replace({3, 3}, "")) << "an empty range replaced by nothing";
    EXPECT_TRUE(buffer.past.empty());
    EXPECT_EQ(buffer.future.size(), 1u);
    EXPECT_EQ(buffer.redo(), (HexRange{0, 1}));
    EXPECT_EQ(buffer.data, "Xbcdef");
}

TEST(HexBufferTest, TheHistoryKeepsTheLastHundredChanges) {
    HexBuffer buffer = bufferOf(std::string(200, '\0'));
    // One change more than the history holds. Each turns a zero byte into 01, so none is skipped
    // as identical, and the 101st pushes out the change of byte 0.
    for (int i = 0; i < 101; ++i) ASSERT_TRUE(buffer.replace({i, i + 1}, "\x01"));
    EXPECT_EQ(buffer.past.size(), 100u);
    // Each change counts its old and its new bytes: 100 changes of 1 + 1.
    EXPECT_EQ(buffer.historyBytes, 200);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(buffer.undo()) << "undo " << i;
    EXPECT_FALSE(buffer.undo());
    // A hundred undos bring back bytes 100 down to 1. Byte 0 keeps its 01, so the data still
    // differs from the bytes as read and the buffer stays dirty.
    std::string afterFirst(200, '\0');
    afterFirst[0] = '\x01';
    EXPECT_EQ(buffer.data, afterFirst) << "the first overwrite is out of reach";
    EXPECT_TRUE(buffer.isDirty());
    // The count covers only the changes that can be undone; the hundred now waiting in `future`
    // add nothing to it.
    EXPECT_EQ(buffer.historyBytes, 0);
    EXPECT_EQ(buffer.future.size(), 100u);
}

TEST(HexBufferTest, TheNewestChangeStaysEvenWhenItAloneExceedsTheByteBudget) {
    // Each change below holds 40 MiB of old and 40 MiB of new bytes. The first stays at 80 MiB;
    // the second would bring the history to 160 MiB, so the older one is dropped and a single
    // undo, back to 'b', is left.
    const std::size_t forty = 40 << 20;
    HexBuffer buffer = bufferOf(std::string(forty, 'a'));
    ASSERT_TRUE(buffer.replace({0, static_cast<std::int64_t>(forty)}, std::string(forty, 'b')));
    EXPECT_EQ(buffer.past.size(), 1u) << "the first change stays whatever its size";
    ASSERT_TRUE(buffer.replace({0, static_cast<std::int64_t>(forty)}, std::string(forty, 'c')));
    ASSERT_EQ(buffer.past.size(), 1u);
    EXPECT_EQ(buffer.past[0].new_[0], 'c');
    EXPECT_EQ(buffer.historyBytes, static_cast<std::int64_t>(2 * forty));
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.data[0], 'b');
    EXPECT_FALSE(buffer.undo());
}

TEST(HexBufferTest, UndoAndRedoReturnTheRangesTheyRestore) {
    HexBuffer buffer = bufferOf("0123");
    ASSERT_TRUE(buffer.replace({2, 2}, "ab"));
    // The range returned is where the restored bytes lie afterwards. Undoing the insertion leaves
    // none, hence the empty range at 2; redoing it gives the two bytes from 2 to 4.
    EXPECT_EQ(buffer.undo(), (HexRange{2, 2})) << "an undone insertion";
    EXPECT_EQ(buffer.data, "0123");
    EXPECT_FALSE(buffer.isDirty()) << "undone back to the bytes as read";
    EXPECT_EQ(buffer.redo(), (HexRange{2, 4})) << "a redone insertion";
    ASSERT_TRUE(buffer.replace({0, 2}, ""));
    EXPECT_EQ(buffer.undo(), (HexRange{0, 2})) << "an undone deletion";
    // The data is "01ab23" again here, so this overwrites its last byte. It also discards the
    // undone deletion, which can no longer be redone.
    ASSERT_TRUE(buffer.replace({5, 6}, "Z"));
    EXPECT_TRUE(buffer.future.empty()) << "a new edit after an undo";
    EXPECT_FALSE(buffer.redo());
    // The insertion counts 0 old and 2 new bytes, the overwrite 1 and 1; the discarded deletion is
    // no longer counted.
    EXPECT_EQ(buffer.historyBytes, 2 + 2);
    EXPECT_TRUE(buffer.isDirty());
    // Setting the baseline by hand makes the current bytes the clean state while the history
    // stays, so the undo that follows makes the buffer dirty.
    buffer.baseline = buffer.data;
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_TRUE(buffer.undo());
    EXPECT_TRUE(buffer.isDirty()) << "undo after a save";
}

// An empty `baseline` means that `data` itself is the clean state, which spares a second copy. The
// first real change must store the old bytes before altering them, and after markSaved an undo or
// a redo counts as such a change too.
TEST(HexBufferTest, TheBytesAreHeldOnceUntilTheFirstChangeAfterTheReadOrSave) {
    HexBuffer buffer = bufferOf("0123");
    EXPECT_FALSE(buffer.baseline.has_value()) << "as read";
    EXPECT_FALSE(buffer.isDirty());
    ASSERT_TRUE(buffer.replace({1, 2}, "1"));
    EXPECT_FALSE(buffer.baseline.has_value()) << "identical bytes change nothing";
    ASSERT_TRUE(buffer.replace({1, 2}, "X"));
    EXPECT_EQ(buffer.baseline, "0123") << "the first change keeps the bytes as read";
    EXPECT_TRUE(buffer.isDirty());
    ASSERT_TRUE(buffer.undo());
    EXPECT_FALSE(buffer.isDirty()) << "undone back to the bytes as read";
    ASSERT_TRUE(buffer.redo());
    buffer.markSaved();
    EXPECT_FALSE(buffer.baseline.has_value()) << "saved";
    // With no stored copy, baselineBytes answers from `data`, which the redo had made "0X23".
    EXPECT_EQ(buffer.baselineBytes(), "0X23");
    EXPECT_FALSE(buffer.isDirty());
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.data, "0123");
    EXPECT_EQ(buffer.baselineBytes(), "0X23") << "an undo after a save keeps the bytes saved";
    EXPECT_TRUE(buffer.isDirty());
    buffer.markSaved();
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(buffer.baselineBytes(), "0123") << "a redo after a save keeps the bytes saved";
    EXPECT_TRUE(buffer.isDirty());
}

TEST(HexBufferTest, HexPairsParse) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // ASCII white space is skipped even inside a pair, so "0a\tB\r\n1 c0" gives 0A B1 C0. An odd
    // number of digits, no digits or a 0x prefix yields no value, and neither is the no-break
    // space (C2 A0) skipped. The length is given for FF 00 because its zero byte would otherwise
    // end the string.
    for (const Case& c : std::initializer_list<Case>{
             {"ff 00", std::string("\xFF\x00", 2)},
             {"F F", std::string("\xFF")},
             {"0a\tB\r\n1 c0", std::string("\x0A\xB1\xC0")},
             {"abc", std::nullopt},
             {"", std::nullopt},
             {" \n", std::nullopt},
             {"0xff", std::nullopt},
             {"GG", std::nullopt},
             {"f\xC2\xA0"
              "f",
              std::nullopt},
         }) {
        EXPECT_EQ(parseHexPairs(c.text), c.bytes) << "'" << c.text << "'";
    }
}

TEST(HexBufferTest, OffsetsParse) {
    struct Case {
        const char* text;
        // Reads digits without a prefix as hexadecimal; a 0x prefix does so even when this is
        // false.
        bool hex;
        std::optional<std::int64_t> offset;
    };
    // Unlike parseHexPairs, this trims Unicode spaces at the ends (U+3000 and U+00A0 here), but a
    // space between digits is refused. "42" read as hexadecimal is 4 * 16 + 2 = 66. A minus sign
    // passes only with zero, and one past INT64_MAX gives no value instead of wrapping.
    for (const Case& c : std::initializer_list<Case>{
             {"0x1F", false, 31},
             {"0X1f", false, 31},
             {"1F", false, std::nullopt},
             {"1F", true, 31},
             {"  42 ", false, 42},
             {"\t42\n", true, 66},
             {"\xE3\x80\x80"
              "7\xC2\xA0",
              false, 7},
             {"0x", false, std::nullopt},
             {"0x", true, std::nullopt},
             {"-5", false, std::nullopt},
             {"-0", false, 0},
             {"+12", false, 12},
             {"+-1", false, std::nullopt},
             {"4 2", false, std::nullopt},
             {"9223372036854775807", false, INT64_MAX},
             {"9223372036854775808", false, std::nullopt},
             {"", false, std::nullopt},
         }) {
        EXPECT_EQ(parseOffset(c.text, c.hex), c.offset) << "'" << c.text << "' hex " << c.hex;
    }
}

TEST(HexBufferTest, PrintableCharactersAndHexTexts) {
    // Only 0x20 to 0x7E stand for themselves. The rest show as a middle dot, 0xE9 included: a byte
    // above ASCII is not taken as Latin-1.
    EXPECT_EQ(printableCharacter(0x41), "A");
    EXPECT_EQ(printableCharacter(0x20), " ");
    EXPECT_EQ(printableCharacter(0x7E), "~");
    EXPECT_EQ(printableCharacter(0x7F), "\u00B7");
    EXPECT_EQ(printableCharacter(0x00), "\u00B7");
    EXPECT_EQ(printableCharacter(0xE9), "\u00B7");
    EXPECT_EQ(hexByteStrings(std::string("\x0A\xFF\x00", 3)), (std::vector<std::string>{"0A", "FF", "00"}));
}

TEST(HexBufferTest, APatternAcrossTheChunkBorderIsFoundInBothDirections) {
    const std::string pattern = "NEEDLE";
    const auto n = static_cast<std::int64_t>(pattern.size());
    // A full read covers hexSearchChunk starting places plus the n - 1 bytes that a match at the
    // last of them still needs.
    const std::int64_t chunk = hexSearchChunk + n - 1;
    const std::int64_t size = 3 * hexSearchChunk;
    OperationControl control;

    // Forward: the match begins three bytes before the end of the first read.
    std::string forwardBytes(static_cast<std::size_t>(size), '.');
    // The first read ends after "NEE". The second starts at chunk - 5, which is hexSearchChunk
    // itself, and so holds the whole word.
    forwardBytes.replace(static_cast<std::size_t>(chunk - 3), pattern.size(), pattern);
    CountingReader forward{forwardBytes};
    EXPECT_EQ(findPattern(pattern, {0, size}, false, control, forward.reader()), (HexRange{chunk - 3, chunk + 3}));
    ASSERT_EQ(forward.reads, 2);
    EXPECT_EQ(forward.ranges[1].lower, chunk - n + 1) << "the next read overlaps by the pattern's length less one";

    // Backward: the match ends three bytes after the start of the first read from the end.
    const std::int64_t border = size - chunk;
    std::string backwardBytes(static_cast<std::size_t>(size), '.');
    backwardBytes.replace(static_cast<std::size_t>(border - 3), pattern.size(), pattern);
    CountingReader backward{backwardBytes};
    EXPECT_EQ(findPattern(pattern, {0, size}, true, control, backward.reader()), (HexRange{border - 3, border + 3}));
    ASSERT_EQ(backward.reads, 2);
    // The read before the border reaches n - 1 = 5 bytes past it, enough to complete a match that
    // starts just below.
    EXPECT_EQ(backward.ranges[1].upper, border + n - 1);
    for (const HexRange& range : backward.ranges)
        EXPECT_LE(range.length(), chunk) << "no read larger than a chunk and its overlap";

    // Nothing found: the whole range is walked once, to its ends.
    const std::string dots(static_cast<std::size_t>(size), '.');
    CountingReader empty{dots};
    EXPECT_EQ(findPattern(pattern, {0, size}, false, control, empty.reader()), std::nullopt);
    EXPECT_EQ(empty.ranges.back().upper, size);
    // The same source serves both searches, so its last range now belongs to the backward one,
    // which must end at offset 0.
    EXPECT_EQ(findPattern(pattern, {0, size}, true, control, empty.reader()), std::nullopt);
    EXPECT_EQ(empty.ranges.back().lower, 0);
}

TEST(HexBufferTest, TheLastOrFirstOfSeveralMatchesIsTaken) {
    const std::string bytes = "abXYabXYab";
    OperationControl control;
    CountingReader source{bytes};
    // Matches lie at 0, 4 and 8. Starting at 1 leaves out the first; the backward search below
    // ends at 9, which cuts the match at 8 to 10, so both take the one at 4.
    EXPECT_EQ(findPattern("ab", {1, 10}, false, control, source.reader()), (HexRange{4, 6}));
    EXPECT_EQ(findPattern("ab", {0, 9}, true, control, source.reader()), (HexRange{4, 6}));
    EXPECT_EQ(findPattern("aa", {0, 10}, true, control, source.reader()), std::nullopt);
    EXPECT_EQ(findPattern("", {0, 10}, false, control, source.reader()), std::nullopt);
}

TEST(HexBufferTest, ASearchThatCannotMatchOrIsCancelledReadsNothing) {
    const std::string bytes = "abc";
    CountingReader source{bytes};
    OperationControl control;
    EXPECT_EQ(findPattern("abcd", {0, 3}, false, control, source.reader()), std::nullopt);
    EXPECT_EQ(findPattern("abc", {1, 3}, true, control, source.reader()), std::nullopt);
    EXPECT_EQ(source.reads, 0) << "a pattern longer than the range";

    control.cancel();
    try {
        findPattern("b", {0, 3}, false, control, source.reader());
        ADD_FAILURE() << "a cancelled search returned";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
    EXPECT_EQ(source.reads, 0) << "cancelled before the first read";

    // A new control is needed, since the cancelled one would stop the search before it reached the
    // failing reader.
    OperationControl fresh;
    // The return type is spelled out because a body that only throws would be deduced as void and
    // not fit HexRangeReader.
    const HexRangeReader failing = [](HexRange) -> HexBytes { throw std::runtime_error("disk gone"); };
    EXPECT_THROW(findPattern("b", {0, 3}, false, fresh, failing), std::runtime_error);
}
