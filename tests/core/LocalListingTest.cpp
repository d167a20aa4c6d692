/*
 * Checks how a local folder is turned into FileItem values: which entries appear, what is read for
 * files, folders, links and pipes, and how failures surface. Most tests build a TempTree, list it,
 * and compare the items with what the tree was given or what lstat() reports. The permission tests
 * run the listing in a child process under another user, because root is not held back by folder
 * modes, and turn the outcome into an exit status.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "core/DuvaneError.h"
#include "core/LocalListing.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using skerro::test::TempTree;
namespace fs = std::filesystem;

namespace {

// The map sorts by name, which makes the result independent of the folder's order. It also drops a
// repeated name silently, so the test for the big folder checks duplicates on the plain list.
std::map<std::string, FileItem> byName(const std::vector<FileItem>& items) {
    std::map<std::string, FileItem> map;
    for (const auto& item : items) map.emplace(item.name, item);
    return map;
}

Date mtimeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // The time is cast to the resolution of Date, so that an exact comparison with the listed
    // value is possible even if the clock is coarser than nanoseconds.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

TEST(LocalListingTest, ListsEveryKindOfEntryWithItsFacts) {
    TempTree tree{{"docs/", ""}, {".env", "SECRET=1"}};
    tree.file("notes.txt", "hello", 0640);
    tree.symlink("docsLink", "docs");
    tree.symlink("broken", "missing");
    tree.symlink("noteLink", "notes.txt");
    tree.file("bad\xff name.txt", "x");
    ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);
    ::chmod(tree.path("docs").c_str(), 01755);

    auto items = byName(listLocalDirectory(tree.root(), false));
    std::vector<std::string> names;
    for (const auto& [name, item] : items) names.push_back(name);
    // The names come in byte order from the map. ".env" is absent because this listing was asked
    // to leave hidden entries out.
    EXPECT_EQ(names, (std::vector<std::string>{"bad\xff name.txt", "broken", "docs", "docsLink", "noteLink",
                                               "notes.txt", "pipe"}));

    const FileItem& notes = items.at("notes.txt");
    EXPECT_EQ(notes.url, tree.path("notes.txt"));
    EXPECT_FALSE(notes.isDirectory || notes.isSymlink || notes.isPackage || notes.isHidden || notes.isParentLink);
    EXPECT_EQ(notes.size, 5);
    EXPECT_EQ(notes.posixPermissions, 0640);
    // The file was created by this process, so its owner is the effective user.
    EXPECT_EQ(notes.owner, ownerName(::geteuid()));
    EXPECT_EQ(notes.modified, mtimeOf(tree.path("notes.txt")));
    EXPECT_EQ(notes.linkTarget, std::nullopt);
    // The creation time is optional, and it is only checked where the listing could supply one.
    if (notes.created) {
        EXPECT_LE(*notes.created, std::chrono::system_clock::now());
    }

    const FileItem& docs = items.at("docs");
    EXPECT_TRUE(docs.isDirectory);
    EXPECT_FALSE(docs.isPackage);
    EXPECT_EQ(docs.size, -1);
    // The sticky bit is part of the expected value, so masking the mode with 0777 would be too
    // narrow.
    EXPECT_EQ(docs.posixPermissions, 01755);

    const FileItem& docsLink = items.at("docsLink");
    // A link to a folder counts as both: the folder flag and the size of -1 follow the target, the
    // link flag and linkTarget describe the link.
    EXPECT_TRUE(docsLink.isDirectory && docsLink.isSymlink);
    EXPECT_EQ(docsLink.size, -1);
    EXPECT_EQ(docsLink.linkTarget, "docs");

    // A dangling link keeps the link's own facts: not a folder, the link's size.
    const FileItem& broken = items.at("broken");
    EXPECT_TRUE(broken.isSymlink);
    EXPECT_FALSE(broken.isDirectory);
    // The size of a symbolic link is the length of its target text, and "missing" has 7 bytes.
    EXPECT_EQ(broken.size, 7);
    EXPECT_EQ(broken.linkTarget, "missing");
    EXPECT_EQ(broken.modified, mtimeOf(tree.path("broken")));

    const FileItem& noteLink = items.at("noteLink");
    EXPECT_TRUE(noteLink.isSymlink);
    EXPECT_FALSE(noteLink.isDirectory);
    EXPECT_EQ(noteLink.linkTarget, "notes.txt");

    // A name that is not UTF-8 is kept byte for byte, in the name and the path.
    EXPECT_EQ(items.at("bad\xff name.txt").url.filename().string(), "bad\xff name.txt");

    EXPECT_FALSE(items.at("pipe").isDirectory);

    auto withHidden = byName(listLocalDirectory(tree.root(), true));
    ASSERT_EQ(withHidden.count(".env"), 1u);
    EXPECT_TRUE(withHidden.at(".env").isHidden);
    // ".env" is the only hidden entry in the tree, so showing hidden ones adds exactly one item.
    EXPECT_EQ(withHidden.size(), items.size() + 1);
}

TEST(LocalListingTest, EntryFromAPath) {
    TempTree tree{{"docs/", ""}, {"docs/a.txt", "abc"}};
    auto docs = makeLocalFileItem(tree.path("docs") / "");  // a folder URL ends in "/"
    ASSERT_TRUE(docs.has_value());
    EXPECT_EQ(docs->name, "docs");
    // The trailing slash must go from the path as well as the name, because an item's identity
    // includes its path.
    EXPECT_EQ(docs->url, tree.path("docs"));
    EXPECT_TRUE(docs->isDirectory);

    auto file = FileItem::fromLocalPath(tree.path("docs/a.txt"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size, 3);
    EXPECT_EQ(file->name, "a.txt");

    auto root = makeLocalFileItem("/");
    ASSERT_TRUE(root.has_value());
    // The root has no last component to take a name from, so it is shown by its own path.
    EXPECT_EQ(root->name, "/");
    EXPECT_TRUE(root->isDirectory);

    EXPECT_EQ(makeLocalFileItem(tree.path("gone")), std::nullopt);
}

TEST(LocalListingTest, FoldersThatCannotBeListed) {
    TempTree tree{{"empty/", ""}, {"file", "x"}};
    EXPECT_TRUE(listLocalDirectory(tree.path("empty"), true).empty());

    fs::path missing = tree.path("missing");
    try {
        listLocalDirectory(missing, false);
        FAIL() << "a missing folder must fail";
    } catch (const DuvaneError& error) {
        // Comparing whole errors checks the path in the message along with the kind.
        EXPECT_EQ(error, DuvaneError::notFound(missing.string()));
    }
    try {
        listLocalDirectory(tree.path("file"), false);
        FAIL() << "a file must fail";
    } catch (const std::system_error& error) {
        // Not being a folder has no kind of its own here, so the platform error arrives with its
        // code.
        EXPECT_EQ(error.code().value(), ENOTDIR);
    }

    if (!skerro::test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to test a denied folder");
    // The folder belongs to root with mode 0700, so the user the child switches to may not read
    // it.
    fs::path locked = tree.folder("locked", 0700);
    // 0 means the expected error with the right path, 1 that the listing succeeded, 2 another
    // DuvaneError and 3 any other exception.
    int status = skerro::test::runUnprivileged([&] {
        try {
            listLocalDirectory(locked, true);
        } catch (const DuvaneError& error) {
            return error == DuvaneError::permissionDenied(locked.string()) ? 0 : 2;
        } catch (...) {
            return 3;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
}

// A folder that can be read but not searched gives names whose facts cannot be read: those are left
// out, as entries that vanish while the folder is read are.
TEST(LocalListingTest, EntriesInsideAFolderThatCannotBeSearchedAreLeftOut) {
    if (!skerro::test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop privileges");
    TempTree tree{{"listable/a", "1"}, {"listable/b", "2"}};
    ::chmod(tree.path("listable").c_str(), 0744);  // readable, not searchable by others
    int status = skerro::test::runUnprivileged([&] {
        try {
            // Others have only the read bit of 0744: the names "a" and "b" can be read but lstat()
            // on them is refused. An empty list without an exception is the right result.
            return listLocalDirectory(tree.path("listable"), true).empty() ? 0 : 1;
        } catch (...) {
            return 2;
        }
    });
    EXPECT_EQ(status, 0);
}

// Big folders are read by several threads at once: every entry must still come exactly once, with
// its own facts, in the order the folder gives.
TEST(LocalListingTest, ABigFolderListsEveryEntryOnceWithItsOwnFacts) {
    TempTree tree;
    constexpr int count = 9000;
    for (int i = 0; i < count; ++i) {
        std::string name = "entry-" + std::to_string(i);
        // Folders fall on 7, 1007 and so on up to 8007, nine in all, spread through the range.
        if (i % 1000 == 7) {
            tree.folder(name);
        } else {
            // Sizes cycle from 0 to 36, so neighbouring entries differ and facts attached to the
            // wrong name show up as a wrong size.
            tree.file(name, std::string(static_cast<std::size_t>(i % 37), 'x'));
        }
    }
    auto items = listLocalDirectory(tree.root(), false);
    ASSERT_EQ(items.size(), static_cast<std::size_t>(count));
    std::vector<bool> seen(count, false);
    for (const FileItem& item : items) {
        // The number after the six characters of "entry-" is enough to work out the size and type
        // the entry must have.
        int i = std::stoi(item.name.substr(6));
        EXPECT_FALSE(seen[i]) << item.name << " listed twice";
        seen[i] = true;
        EXPECT_EQ(item.url, tree.path(item.name));
        EXPECT_EQ(item.size, i % 1000 == 7 ? -1 : i % 37) << item.name;
        EXPECT_EQ(item.isDirectory, i % 1000 == 7) << item.name;
    }
    std::vector<std::string> folderOrder;
    // directory_iterator does not sort, so the two lists match only if the listing puts the
    // results of its threads back in the order read from the folder.
    for (const auto& entry : fs::directory_iterator(tree.root()))
        folderOrder.push_back(entry.path().filename().string());
    std::vector<std::string> listedOrder;
    for (const FileItem& item : items) listedOrder.push_back(item.name);
    EXPECT_EQ(listedOrder, folderOrder);
}
