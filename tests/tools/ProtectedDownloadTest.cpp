// The last step of a protected download over real folders: copies moved into a new private folder,
// and the check of a copy made across file systems, which reads only what the held folders hold.
#include "tools/ProtectedDownload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// What verifying the copy "item" of staged/item says: "" when it is accepted, else the error's kind
// and, when the system said something, its code.
std::string verified(const TempTree& tree, const std::function<void(const HeldFolder& copies)>& meanwhile = {}) {
    const HeldFolder staged = HeldFolder::open(tree.path("staged"));
    const HeldFolder copies = HeldFolder::open(tree.path("copies"));
    if (meanwhile) meanwhile(copies);
    try {
        verifyCopiedItem(staged, copies, "item", nullptr);
        return "";
    } catch (const DuvaneError& error) {
        std::string facts = error.kind() == DuvaneError::Kind::sourceChanged ? "changed" : "other";
        if (error.code()) facts += " " + std::to_string(error.code().value());
        return facts;
    }
}

TEST(ProtectedDownloadTest, ACopyIsCheckedThroughItsHeldFolderNeverThroughALink) {
    struct Case {
        const char* what;
        std::vector<TempTree::Entry> copy;  // below "copies/"; a decoy elsewhere holds a faithful copy
        std::string expected;
    };
    const std::vector<TempTree::Entry> staged{{"staged/item/a.txt", "alpha"}, {"staged/item/sub/b.txt", "beta"}};
    for (const Case& c : std::vector<Case>{
             {"a faithful copy", {{"item/a.txt", "alpha"}, {"item/sub/b.txt", "beta"}}, ""},
             {"a file that differs", {{"item/a.txt", "alpha"}, {"item/sub/b.txt", "BETA"}}, "changed"},
             {"a file missing", {{"item/a.txt", "alpha"}, {"item/sub/", ""}}, "other 2"},
             {"a file that is a link to a faithful one",
              {{"item/a.txt -> ../../decoy/item/a.txt"}, {"item/sub/b.txt", "beta"}},
              "changed " + std::to_string(ELOOP)},
             {"a folder that is a link to a faithful one",
              {{"item/a.txt", "alpha"}, {"item/sub -> ../../decoy/item/sub"}},
              "changed"},
             {"the item itself a link to a faithful one", {{"item -> ../decoy/item"}}, "changed"},
         }) {
        TempTree tree({{"decoy/item/a.txt", "alpha"}, {"decoy/item/sub/b.txt", "beta"}, {"copies/"}});
        for (const TempTree::Entry& entry : staged) tree.build({entry});
        for (const TempTree::Entry& entry : c.copy) tree.build({{"copies/" + entry.path, entry.contents}});
        EXPECT_EQ(verified(tree), c.expected) << c.what;
    }
}

TEST(ProtectedDownloadTest, AFolderSwappedForALinkAfterItWasHeldDoesNotChangeWhatIsChecked) {
    TempTree tree({{"staged/item/a.txt", "alpha"}, {"copies/item/a.txt", "torn"}, {"decoy/item/a.txt", "alpha"}});
    // The held folder moves away and a link to a faithful copy takes its name: the check still reads
    // the torn copy in the folder it holds.
    EXPECT_EQ(verified(tree,
                       [&](const HeldFolder&) {
                           fs::rename(tree.path("copies"), tree.path("moved"));
                           fs::create_directory_symlink(tree.path("decoy"), tree.path("copies"));
                       }),
              "changed");
    fs::remove(tree.path("copies"));
    fs::rename(tree.path("moved"), tree.path("copies"));
    tree.file("copies/item/a.txt", "alpha");
    EXPECT_EQ(verified(tree,
                       [&](const HeldFolder&) {
                           fs::rename(tree.path("copies"), tree.path("moved"));
                           fs::create_directory_symlink(tree.path("elsewhere"), tree.path("copies"));
                       }),
              "")
        << "the faithful copy it holds passes wherever its folder went";
}

TEST(ProtectedDownloadTest, CopiesFromAnotherFileSystemAreMovedInCheckedAndTheStagedOnesGo) {
    TempTree staged = TempTree::under("/dev/shm");
    staged.file("report.txt", "numbers");
    staged.file("bundle/inner/notes.md", "text");
    TempTree destination;
    const fs::path folder =
        moveIntoProtectedFolder({staged.path("report.txt"), staged.path("bundle")}, destination.root(), nullptr);
    EXPECT_EQ(folder.parent_path(), destination.root());
    EXPECT_TRUE(folder.filename().string().starts_with("Skerro-Protected-"));
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(destination.read(fs::relative(folder / "report.txt", destination.root()).string()), "numbers");
    EXPECT_EQ(destination.read(fs::relative(folder / "bundle/inner/notes.md", destination.root()).string()), "text");
    EXPECT_FALSE(staged.exists("report.txt"));
    EXPECT_FALSE(staged.exists("bundle"));
}

}  // namespace
}  // namespace skerro
