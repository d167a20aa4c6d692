#include <gtest/gtest.h>

#include <cerrno>

#include "core/DuvaneError.h"
#include "engine/SafeRename.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;

TEST(SafeRenameTest, ExclusiveRenameNeverReplacesAnything) {
    TempTree tree{{"a", "new"}, {"b", "old"}, {"folder/", ""}, {"link -> b", ""}, {"dangling -> nowhere", ""}};
    for (const char* existing : {"b", "folder", "link", "dangling"}) {
        try {
            renameExclusive(tree.path("a"), tree.path(existing));
            ADD_FAILURE() << "replaced " << existing;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EEXIST) << existing;
        }
    }
    EXPECT_EQ(tree.listing(), "a\nb\ndangling -> nowhere\nfolder/\nlink -> b\n");
    EXPECT_EQ(tree.read("b"), "old");

    renameExclusive(tree.path("a"), tree.path("folder/a"));
    EXPECT_FALSE(tree.exists("a"));
    EXPECT_EQ(tree.read("folder/a"), "new");
}

TEST(SafeRenameTest, FolderIntoItselfIsAnOrdinaryErrorNotAFileSystemLimit) {
    TempTree tree{{"folder/", ""}};
    try {
        renameExclusive(tree.path("folder"), tree.path("folder/inside"));
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EINVAL);
    }
}

TEST(SafeRenameTest, ExchangeSwapsTwoEntriesAtomically) {
    TempTree tree{{"a", "first"}, {"b/", ""}, {"b/inner", "second"}};
    exchangeEntries(tree.path("a"), tree.path("b"));
    EXPECT_EQ(tree.read("b"), "first");
    EXPECT_EQ(tree.read("a/inner"), "second");
    EXPECT_THROW(exchangeEntries(tree.path("a"), tree.path("missing")), std::system_error);
    EXPECT_EQ(tree.read("b"), "first");
}
