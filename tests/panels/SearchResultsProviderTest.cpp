/*
 * Checks a provider that lists a fixed set of search hits instead of a folder. Items are built
 * from paths in a temporary tree, handed to fromResults and listed, while the tests change the
 * files underneath between the calls. Listings must show the disk as it is at that moment,
 * creating and uploading must fail, and file operations must reach the real files.
 */
#include "panels/SearchResultsProvider.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "core/DuvaneError.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using Names = std::vector<std::string>;

Names names(const std::vector<FileItem>& items) {
    Names result;
    for (const auto& item : items) result.push_back(item.name);
    return result;
}

// Fills in the path and name only and never looks at the disk, so a path that does not exist, such
// as b/missing, can be handed over too.
std::vector<FileItem> found(const test::TempTree& tree, std::initializer_list<const char*> paths) {
    std::vector<FileItem> items;
    for (const char* path : paths) {
        FileItem item;
        item.url = tree.path(path);
        item.name = item.url.filename().string();
        items.push_back(item);
    }
    return items;
}

TEST(SearchResultsProviderTest, ListsTheStoredEntriesReadAgainAtAnyPathHiddenOnesIncluded) {
    test::TempTree tree({{"a/z-report.txt", "12"}, {"b/.hidden", "h"}, {"b/c/aa-notes.md", "n"}});
    auto results = SearchResultsProvider::fromResults(
        found(tree, {"a/z-report.txt", "b/.hidden", "b/c/aa-notes.md", "b/missing"}));
    // Four paths went in; b/missing is not counted.
    EXPECT_EQ(results->title(), "Search results (3)");
    EXPECT_EQ(results->identifier(), "results");
    EXPECT_TRUE(results->isLocal());
    EXPECT_TRUE(results->isWritable());
    EXPECT_EQ(results->rootURL(), "/");

    EXPECT_EQ(names(results->listItems("/", false, nullptr)), (Names{"z-report.txt", ".hidden", "aa-notes.md"}));
    test::writeFile(tree.path("a/z-report.txt"), "123456");
    ::unlink(tree.path("b/.hidden").c_str());
    // The path argument makes no difference. The unlinked entry drops out, the others keep their
    // order, and the size is 6 for "123456", no longer 2 for "12".
    auto listed = results->listItems("/elsewhere", false, nullptr);
    EXPECT_EQ(names(listed), (Names{"z-report.txt", "aa-notes.md"}));
    EXPECT_EQ(listed[0].size, 6) << "facts are read at the listing";
    EXPECT_EQ(SearchResultsProvider::fromResults({}, "Duplicates")->displayPath("/x"), "Duplicates");
}

TEST(SearchResultsProviderTest, CreatingAndUploadingAreRefusedWithAClearMessage) {
    auto results = SearchResultsProvider::fromResults({});
    for (auto& attempt : std::initializer_list<std::function<void()>>{
             [&] { results->createFolder("new", "/"); },
             [&] { results->upload({"/etc/hostname"}, "/", nullptr, {}); },
             [&] { results->upload({"/etc/hostname"}, "/", nullptr, {}, {}); },
         }) {
        try {
            attempt();
            ADD_FAILURE() << "not refused";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::unsupported);
            EXPECT_EQ(error.payload(), "Not possible in a result list.");
        }
    }
}

TEST(SearchResultsProviderTest, DeletesRenamesAndHandsOutFilesAsTheLocalProviderDoes) {
    test::TempTree tree({{"a/one.txt", "1"}, {"b/two.txt", "2"}});
    auto results = SearchResultsProvider::fromResults(found(tree, {"a/one.txt", "b/two.txt"}));
    const auto items = results->listItems("/", false, nullptr);
    EXPECT_EQ(results->fetchLocalCopies(items, nullptr, {}),
              (std::vector<std::filesystem::path>{tree.path("a/one.txt"), tree.path("b/two.txt")}));

    // The items were listed before the rename, so items[0] still names an existing file.
    // Afterwards neither stored path exists, and the listing is empty although b/renamed.txt is
    // there.
    results->rename(items[1], "renamed.txt");
    EXPECT_TRUE(tree.exists("b/renamed.txt"));
    results->deleteItems({items[0]}, nullptr);
    EXPECT_FALSE(tree.exists("a/one.txt"));
    EXPECT_TRUE(results->listItems("/", false, nullptr).empty()) << "the stored list keeps the old paths";
}

}  // namespace
}  // namespace skerro
