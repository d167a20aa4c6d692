/*
 * Checks the hex editor's reads and its whole-file comparison against real files in a temporary
 * tree. The large files are longer than the slices the functions work in, so results must be right
 * across slice borders. Each table case opens the file anew and passes the raw descriptor together
 * with the path, and the expected bytes come from the string the file was written from.
 */
#include <gtest/gtest.h>

#include <string>

#include "HexEditorTestSupport.h"
#include "hexeditor/HexFileAccess.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::changedExternallyText;
using skerro::test::TempTree;

TEST(HexFileAccessTest, ReadsExactlyTheRangeUpToTheEndOfTheFile) {
    // Longer than two of the slices a read goes in, and no slice-sized repetition in it.
    std::string contents;
    // Counting up keeps the text from repeating, so a slice read twice or from a wrong offset
    // shows. The loop overshoots 600000 by a few bytes, which is why the size is taken from the
    // string.
    for (int index = 0; contents.size() < 600000; ++index) contents += std::to_string(index) + ",";
    TempTree tree;
    const std::filesystem::path path = tree.file("bytes", contents);
    const auto size = static_cast<std::int64_t>(contents.size());
    struct Case {
        std::int64_t offset;
        std::int64_t count;
    };
    // 262143 + 262146 = 524289, so that range starts one byte before 262144 and ends one byte
    // after twice that. Near the end, {size - 5, 10} yields 5 bytes and {size, 10} none.
    for (const Case& c : std::initializer_list<Case>{
             {0, size + 1},
             {0, size},
             {1, 262144},
             {100, 300000},
             {262143, 262146},
             {size - 5, 10},
             {size, 10},
             {0, 0},
         }) {
        OpenDescriptor fd = openForReading(path);
        const HexBytes bytes = readUpTo(fd.get(), c.offset, c.count, path);
        // substr cuts the count at the end of the string but throws for an offset beyond its size,
        // so no case may start after size.
        const std::string expected =
            contents.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.count));
        EXPECT_EQ(bytes.size(), expected.size()) << c.offset << "+" << c.count;
        EXPECT_TRUE(bytes == expected) << c.offset << "+" << c.count;
        // A range the file no longer holds whole means the file changed since its size was taken.
        const HexRange range{c.offset, c.offset + c.count};
        if (range.upper <= size) {
            EXPECT_TRUE(readExactly(fd.get(), range, path) == expected) << c.offset << "+" << c.count;
        } else {
            try {
                readExactly(fd.get(), range, path);
                ADD_FAILURE() << c.offset << "+" << c.count << " read past the end";
            } catch (const DuvaneError& error) {
                EXPECT_EQ(errorDescription(error), changedExternallyText) << c.offset << "+" << c.count;
            }
        }
    }
}

TEST(HexFileAccessTest, TellsWhetherTheFileHoldsExactlyTheBytes) {
    // Longer than one slice of the comparison, so that a difference in a later slice counts.
    std::string contents;
    for (int index = 0; contents.size() < 1500000; ++index) contents += std::to_string(index) + ";";
    TempTree tree;
    const std::filesystem::path path = tree.file("bytes", contents);
    const auto changedAt = [&](std::size_t at) {
        std::string other = contents;
        // Takes 'y' where the byte is already 'x', so the copy is sure to differ from the file in
        // this byte.
        other[at] = other[at] == 'x' ? 'y' : 'x';
        return other;
    };
    struct Case {
        const char* what;
        std::string expected;
        bool holds;
    };
    // The 0x100000 case holds 1048576 bytes that all match; only the bytes that follow in the file
    // make the answer false.
    for (const Case& c : std::initializer_list<Case>{
             {"the same bytes", contents, true},
             {"a byte changed in the last slice", changedAt(contents.size() - 1), false},
             {"a byte changed in the first", changedAt(0), false},
             {"one byte fewer than the file", contents.substr(0, contents.size() - 1), false},
             {"exactly one slice of it", contents.substr(0, 0x100000), false},
             {"one byte more", contents + "!", false},
             {"nothing", "", false},
         }) {
        OpenDescriptor fd = openForReading(path);
        EXPECT_EQ(fileHolds(fd.get(), c.expected, path), c.holds) << c.what;
    }
    const std::filesystem::path empty = tree.file("empty", "");
    OpenDescriptor fd = openForReading(empty);
    EXPECT_TRUE(fileHolds(fd.get(), "", empty));
    EXPECT_FALSE(fileHolds(fd.get(), "a", empty));
}
