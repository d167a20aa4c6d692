/*
 * Checks how groups of equal files become rows, a byte total, short texts and a list of files to
 * show. The tests share the two groups below, so a change there changes the expected values in
 * each.
 */
#include "search/DuplicateRows.h"

#include <gtest/gtest.h>

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Group = DuplicateFinder::Group;
using Row = DuplicateRows::Row;

const std::vector<Group> groups{
    {"0123456789abcdef" + std::string(48, '0'), 1000, {"/a/1", "/b/1", "/c/1"}},
    {"fedcba9876543210" + std::string(48, '1'), 500, {"/x", "/y"}},
};

TEST(DuplicateRowsTest, PutsEachGroupRowBeforeItsFiles) {
    // The number is the group's index; a row without a path is the group's own row.
    EXPECT_EQ(DuplicateRows::rows(groups), (std::vector<Row>{{0, std::nullopt},
                                                             {0, fs::path("/a/1")},
                                                             {0, fs::path("/b/1")},
                                                             {0, fs::path("/c/1")},
                                                             {1, std::nullopt},
                                                             {1, fs::path("/x")},
                                                             {1, fs::path("/y")}}));
    EXPECT_TRUE(DuplicateRows::rows({}).empty());
}

TEST(DuplicateRowsTest, CountsWhatDeletingTheCopiesWouldFree) {
    // One file of each group stays: 2 × 1000 + 1 × 500 = 2500.
    EXPECT_EQ(DuplicateRows::reclaimableBytes(groups), 2500);
    EXPECT_EQ(DuplicateRows::reclaimableBytes({}), 0);
    EXPECT_EQ(DuplicateRows::statusText({}).rfind("0 groups, ", 0), 0u);
    // Only both ends of the text are checked, not the wording of the size between them. The digest
    // is cut to its first 12 digits.
    const std::string text = DuplicateRows::groupText(groups[0]);
    EXPECT_EQ(text.rfind("3 identical files · ", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(" each · SHA-256 0123456789ab…")) << text;
}

TEST(DuplicateRowsTest, ShowsEveryFileOrAllButTheFirstOfEachGroup) {
    EXPECT_EQ(DuplicateRows::filesToShow(groups, false), (std::vector<fs::path>{"/a/1", "/b/1", "/c/1", "/x", "/y"}));
    EXPECT_EQ(DuplicateRows::filesToShow(groups, true), (std::vector<fs::path>{"/b/1", "/c/1", "/y"}));
    EXPECT_TRUE(DuplicateRows::filesToShow({}, true).empty());
}

}  // namespace
}  // namespace skerro
