/*
 * Runs the shared local provider, mostly against temporary directory trees, and judges it by what
 * is on disk afterwards and by the error it throws. Plain paths are turned into items, go through
 * listing, creating, renaming, deleting or uploading, and the tree is then read back. Errors are
 * captured as values, so a test can carry on after a refusal and check what still got done. Steps
 * inside a test build on each other: what one call leaves behind can be the obstacle for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/DuvaneError.h"
#include "core/LocalListing.h"
#include "core/OperationControl.h"
#include "engine/LocalFileProvider.h"
#include "platform/StandardPaths.h"
#include "support/ErrorCapture.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;

namespace {

// Fills in only the path and its last component and never looks at the disk, so an item can name
// something that does not exist, which the deletion and local-copy tests need.
FileItem itemAt(const fs::path& path) {
    FileItem item;
    item.url = path;
    item.name = path.filename().string();
    return item;
}

// Sorted, so expectations do not depend on the order of the listing; by bytes ".hidden" comes
// before "a.txt".
std::vector<std::string> namesOf(std::vector<FileItem> items) {
    std::vector<std::string> names;
    for (const FileItem& item : items) names.push_back(item.name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(LocalFileProviderTest, IsTheOneWritableLocalProvider) {
    const auto& provider = LocalFileProvider::shared();
    EXPECT_EQ(provider.get(), LocalFileProvider::shared().get());
    EXPECT_EQ(provider->identifier(), "local");
    EXPECT_EQ(provider->title(), "Local");
    EXPECT_TRUE(provider->isLocal());
    EXPECT_TRUE(provider->isWritable());
    EXPECT_EQ(provider->rootURL(), StandardPaths::home());
    EXPECT_EQ(provider->displayPath("/some/where"), "/some/where");
}

TEST(LocalFileProviderTest, ListsCreatesAndRenames) {
    TempTree tree{{"a.txt", "a"}, {".hidden", "h"}};
    auto& provider = *LocalFileProvider::shared();
    EXPECT_EQ(namesOf(provider.listItems(tree.root(), false, nullptr)), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(namesOf(provider.listItems(tree.root(), true, nullptr)), (std::vector<std::string>{".hidden", "a.txt"}));

    // No "x" exists yet, so a nested name has to create both levels; asking for the same folder
    // again must fail, not pass quietly.
    provider.createFolder("x/y", tree.root());
    EXPECT_TRUE(fs::is_directory(tree.path("x/y")));
    EXPECT_EQ(duvaneErrorOf([&] { provider.createFolder("x/y", tree.root()); }),
              DuvaneError::destinationExists(tree.path("x/y").string()));

    provider.rename(itemAt(tree.path("a.txt")), "b.txt");
    EXPECT_EQ(tree.read("b.txt"), "a");
    // The taken name is the folder "x" that createFolder made above, so this check relies on that
    // step having run.
    EXPECT_EQ(duvaneErrorOf([&] { provider.rename(itemAt(tree.path("b.txt")), "x"); }),
              DuvaneError::destinationExists(tree.path("x").string()));
}

TEST(LocalFileProviderTest, DeletingTrashesEveryItemItCanAndFailsWithTheFirstProblem) {
    TempTree tree{{"1", "one"}, {"3", "three"}};
    OperationControl control;
    // The missing item sits in the middle: "3" being gone afterwards shows that the failure on "2"
    // did not end the loop.
    EXPECT_EQ(duvaneErrorOf([&] {
                  LocalFileProvider::shared()->deleteItems(
                      {itemAt(tree.path("1")), itemAt(tree.path("2")), itemAt(tree.path("3"))}, &control);
              }).description(),
              DuvaneError::notFound(tree.path("2").string()).description());
    EXPECT_FALSE(tree.exists("1"));
    EXPECT_FALSE(tree.exists("3"));
}

TEST(LocalFileProviderTest, LocalCopiesAreTheItemsThemselves) {
    // Neither path exists, so getting both back in order shows the provider hands over the paths
    // without needing the files; the callback fails the test if it is ever called.
    std::vector<fs::path> copies = LocalFileProvider::shared()->fetchLocalCopies(
        {itemAt("/nowhere/a"), itemAt("/nowhere/b")}, nullptr, [](const std::string&) { ADD_FAILURE() << "called"; });
    EXPECT_EQ(copies, (std::vector<fs::path>{"/nowhere/a", "/nowhere/b"}));
}

TEST(LocalFileProviderTest, UploadsWithAProtectedCopyThatNeverReplaces) {
    TempTree tree{
        {"from/new.txt", "new"}, {"from/link -> new.txt", ""}, {"from/taken.txt", "mine"}, {"to/taken.txt", "theirs"}};
    auto& provider = *LocalFileProvider::shared();
    provider.upload({tree.path("from/new.txt"), tree.path("from/link")}, tree.path("to"), nullptr, {});
    EXPECT_EQ(tree.read("to/new.txt"), "new");
    // The link arrives as a link with its target text unchanged; read_symlink would throw on a
    // regular file.
    EXPECT_EQ(fs::read_symlink(tree.path("to/link")), "new.txt");

    // A name that is taken is skipped by the job; the upload treats that as the failure it is.
    EXPECT_EQ(duvaneErrorOf([&] {
                  provider.upload({tree.path("from/taken.txt")}, tree.path("to"), nullptr, {});
              }).description(),
              "The source changed or the copy is incomplete.");
    EXPECT_EQ(tree.read("to/taken.txt"), "theirs");
    tree.file("from/free.txt", "free");
    // The taken file comes first, so the free one arriving shows that a skipped item does not hold
    // back those after it.
    EXPECT_EQ(
        duvaneErrorOf([&] {
            provider.upload({tree.path("from/taken.txt"), tree.path("from/free.txt")}, tree.path("to"), nullptr, {});
        }).description(),
        "The source changed or the copy is incomplete.");
    EXPECT_EQ(tree.read("to/free.txt"), "free") << "what was free still arrived";

    // Cancelled before the upload starts, so the call must end as cancelled and leave nothing at
    // the target.
    OperationControl control;
    control.cancel();
    tree.file("from/late.txt", "late");
    EXPECT_TRUE(duvaneErrorOf([&] {
                    provider.upload({tree.path("from/late.txt")}, tree.path("to"), &control, {});
                }).isCancelled());
    EXPECT_FALSE(tree.exists("to/late.txt"));
    EXPECT_EQ(duvaneErrorOf([&] { provider.upload({tree.path("from/gone")}, tree.path("to"), nullptr, {}); }).kind(),
              DuvaneError::Kind::general);
}

TEST(LocalFileProviderTest, UploadsWholeFoldersIntoTheTarget) {
    // The target starts without an "album", so the upload has to create that folder and "inner"
    // itself.
    TempTree tree{{"from/album/one.jpg", "1"}, {"from/album/inner/two.jpg", "2"}, {"to/", ""}};
    LocalFileProvider::shared()->upload({tree.path("from/album")}, tree.path("to"), nullptr, {});
    EXPECT_EQ(tree.read("to/album/one.jpg"), "1");
    EXPECT_EQ(tree.read("to/album/inner/two.jpg"), "2");
    EXPECT_EQ(tree.read("from/album/one.jpg"), "1") << "an upload copies; the source stays";
}
