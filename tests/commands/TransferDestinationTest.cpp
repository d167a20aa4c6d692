/*
 * Checks how typed destination text becomes a folder and an optional new name, and how missing
 * folders are then made. The first test runs a table of texts through examine, which gets the
 * other panel's folder and the home folder as arguments, so the tilde rows resolve inside a
 * temporary tree. The second calls createFolder by itself on paths in such a tree and looks at the
 * disk afterwards.
 */
#include "commands/TransferDestination.h"

#include <gtest/gtest.h>

#include "core/DuvaneError.h"
#include "support/ErrorCapture.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Outcome = TransferDestination::Outcome;

TEST(TransferDestinationTest, ResolvesTypedTextAgainstTheOtherPanelAndTheHomeFolder) {
    test::TempTree tree{{"other/sub/", ""}, {"other/file.txt", "f"}, {"home/Documents/", ""}};
    const fs::path other = tree.path("other");
    const fs::path home = tree.path("home");
    // The table keeps only the c_str() pointer of this text, so the string has to live as long as
    // the loop.
    const std::string absoluteSub = (other / "sub").native();
    struct Case {
        const char* text;
        std::size_t items;
        bool local;
        Outcome outcome;
        fs::path folder;
        std::optional<std::string> newName;
    };
    // The item count decides what a last part that is no folder means: for one item "renamed.txt"
    // is a new name in the other panel's folder, for two it is a missing folder. A trailing slash
    // asks for a folder even with one item, so "new/" is missing.
    for (const Case& c : std::initializer_list<Case>{
             {"", 1, true, Outcome::none, {}, std::nullopt},
             {" \t ", 1, true, Outcome::none, {}, std::nullopt},
             {"  sub/ ", 2, true, Outcome::resolved, other / "sub", std::nullopt},
             {"sub", 1, true, Outcome::resolved, other / "sub", std::nullopt},
             {"./sub/../sub", 1, true, Outcome::resolved, other / "sub", std::nullopt},
             {"renamed.txt", 1, true, Outcome::resolved, other, std::string("renamed.txt")},
             {"sub/renamed.txt", 1, true, Outcome::resolved, other / "sub", std::string("renamed.txt")},
             {"renamed.txt", 2, true, Outcome::missingFolder, other / "renamed.txt", std::nullopt},
             {"new/", 1, true, Outcome::missingFolder, other / "new", std::nullopt},
             {"a/b/c", 1, true, Outcome::missingFolder, other / "a/b/c", std::nullopt},
             {"file.txt", 1, true, Outcome::resolved, other, std::string("file.txt")},
             {"~/Documents", 1, true, Outcome::resolved, home / "Documents", std::nullopt},
             {"~", 3, true, Outcome::resolved, home, std::nullopt},
             {"~other", 2, true, Outcome::missingFolder, other / "~other", std::nullopt},
             {absoluteSub.c_str(), 2, true, Outcome::resolved, other / "sub", std::nullopt},
             {"/", 2, true, Outcome::resolved, "/", std::nullopt},
             // A server folder is taken as typed, "~" and all, relative to the server folder shown.
             {"~/x", 1, false, Outcome::resolved, other / "~/x", std::nullopt},
             {"/srv/www/", 2, false, Outcome::resolved, "/srv/www", std::nullopt},
         }) {
        TransferDestination destination = TransferDestination::examine(c.text, c.items, c.local, other, home);
        SCOPED_TRACE(std::string("text '") + c.text + "', " + std::to_string(c.items) + " items");
        EXPECT_EQ(destination.outcome, c.outcome);
        // For blank text only the outcome is fixed; folder and newName are not compared.
        if (c.outcome == Outcome::none) continue;
        EXPECT_EQ(destination.folder, c.folder);
        EXPECT_EQ(destination.newName, c.newName);
    }
}

TEST(TransferDestinationTest, CreatesMissingFoldersBelowTheDeepestExistingOne) {
    test::TempTree tree{{"base/", ""}, {"base/file", "f"}, {"real/", ""}};
    tree.symlink("link", tree.path("real"));

    TransferDestination::createFolder(tree.path("base/a/b/c"));
    EXPECT_TRUE(fs::is_directory(tree.path("base/a/b/c")));
    // The user's own link on the way is followed up to the deepest existing folder.
    TransferDestination::createFolder(tree.path("link/x/y"));
    EXPECT_TRUE(fs::is_directory(tree.path("real/x/y")));

    // A regular file in the way and a target that already exists must both end in an error. The
    // second check relies on the first createFolder call above, which made base/a.
    EXPECT_NE(test::messageOf([&] { TransferDestination::createFolder(tree.path("base/file/x")); }), "(no error)");
    EXPECT_NE(test::messageOf([&] { TransferDestination::createFolder(tree.path("base/a")); }), "(no error)");
}

}  // namespace
}  // namespace skerro
