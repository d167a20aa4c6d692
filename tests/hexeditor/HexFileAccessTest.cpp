#include <gtest/gtest.h>

#include <string>

#include "hexeditor/HexFileAccess.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;

TEST(HexFileAccessTest, ReadsExactlyTheRangeUpToTheEndOfTheFile) {
    // Longer than two of the slices a read goes in, and no slice-sized repetition in it.
    std::string contents;
    for (int index = 0; contents.size() < 600000; ++index) contents += std::to_string(index) + ",";
    TempTree tree;
    const std::filesystem::path path = tree.file("bytes", contents);
    const auto size = static_cast<std::int64_t>(contents.size());
    struct Case {
        std::int64_t offset;
        std::int64_t count;
    };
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
        const std::string expected =
            contents.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.count));
        EXPECT_EQ(bytes.size(), expected.size()) << c.offset << "+" << c.count;
        EXPECT_TRUE(bytes == expected) << c.offset << "+" << c.count;
    }
}
