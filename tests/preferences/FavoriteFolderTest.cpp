/*
 * Runs accepted and refused folder paths through favoriteForFolder in one table, then compares the
 * ids of two records made from the same path. An accepted folder comes back as an optional holding
 * the record, a refused one as an empty optional.
 */
#include <gtest/gtest.h>

#include "preferences/FavoriteFolder.h"

using namespace skerro;

TEST(FavoriteFolderTest, NamesTheFolderAfterItsLastComponentAndRefusesPathsThatAreNotText) {
    struct Case {
        const char* folder;
        const char* name;  // null: refused
        const char* path;
    };
    // A trailing slash is dropped from both name and path, but the root keeps its only slash. The
    // byte 0xFF can't occur in UTF-8, so that path is refused.
    for (const Case& c : std::initializer_list<Case>{
             {"/home/ostrel/Projects", "Projects", "/home/ostrel/Projects"},
             {"/home/ostrel/Projects/", "Projects", "/home/ostrel/Projects"},
             {"/home/ostrel/Größe", "Größe", "/home/ostrel/Größe"},
             {"/", "/", "/"},
             {"/home/ostrel/bad\xff", nullptr, nullptr},
         }) {
        const auto favorite = favoriteForFolder(c.folder);
        if (c.name == nullptr) {
            EXPECT_FALSE(favorite) << c.folder;
            // A refused path leaves nothing to dereference, so the loop has to move on before the
            // field checks.
            continue;
        }
        ASSERT_TRUE(favorite) << c.folder;
        EXPECT_EQ(favorite->name, c.name) << c.folder;
        EXPECT_EQ(favorite->path, c.path) << c.folder;
        EXPECT_FALSE(favorite->connectionID) << c.folder;
    }
    EXPECT_NE(favoriteForFolder("/a")->id, favoriteForFolder("/a")->id) << "a folder added twice is two records";
}
