#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/StandardPaths.h"
#include "platform/Trash.h"
#include "support/LocalDate.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

const std::string uid = std::to_string(::getuid());

}  // namespace

TEST(TrashTest, InfoTextsKeepEveryByteOfThePathAndTheLocalDate) {
    struct Case {
        std::string path;
        std::string encoded;
    };
    for (const Case& c : std::vector<Case>{
             {"/home/u/notes.txt", "/home/u/notes.txt"},
             {"/home/u/my file+1.txt", "/home/u/my%20file%2B1.txt"},
             {"/d/Ünïcode", "/d/%C3%9Cn%C3%AFcode"},
             {"/d/caf\xE9", "/d/caf%E9"},
             {"/d/100%\n", "/d/100%25%0A"},
             {"rel/a-b_c.d!~*'()", "rel/a-b_c.d!~*'()"},
         }) {
        EXPECT_EQ(Trash::percentEncoded(c.path), c.encoded) << c.path;
    }
    EXPECT_EQ(Trash::infoText("/a b", localDate(2024, 2, 29, 23, 5, 9)),
              "[Trash Info]\nPath=/a%20b\nDeletionDate=2024-02-29T23:05:09\n");
}

TEST(TrashTest, ClaimsFreeNamesInTheHomeTrashWithItsInfoFileFirst) {
    TempTree tree{{"docs/report.txt", "r"}};
    const Date when = localDate(2023, 7, 1, 8, 0, 0);
    Trash::Slot first = Trash::claimSlot(tree.path("docs/report.txt"), when);
    const fs::path home = Trash::homeTrash();
    EXPECT_EQ(first.trashFolder, fs::canonical(home));
    EXPECT_EQ(first.target, first.trashFolder / "files" / "report.txt");
    EXPECT_EQ(first.infoFile, first.trashFolder / "info" / "report.txt.trashinfo");
    for (const char* folder : {"", "files", "info"})
        EXPECT_EQ(modeOf(home / folder) & 07777, 0700u) << "Trash/" << folder;
    EXPECT_EQ(readFile(first.infoFile),
              "[Trash Info]\nPath=" + Trash::percentEncoded(fs::canonical(tree.path("docs")).string()) +
                  "/report.txt\nDeletionDate=2023-07-01T08:00:00\n");
    EXPECT_EQ(modeOf(first.infoFile) & 07777, 0600u);
    EXPECT_FALSE(fs::exists(first.target)) << "claiming moves nothing";

    // Taken in info/ (the first claim) or in files/ (an item whose info file is missing).
    Trash::Slot second = Trash::claimSlot(tree.path("docs/report.txt"), when);
    EXPECT_EQ(second.target.filename(), "report.2.txt");
    writeFile(first.trashFolder / "files" / "report.3.txt", "orphan");
    Trash::Slot third = Trash::claimSlot(tree.path("docs/report.txt"), when);
    EXPECT_EQ(third.target.filename(), "report.4.txt");

    Trash::releaseSlot(second);
    EXPECT_FALSE(fs::exists(second.infoFile));
    EXPECT_TRUE(fs::exists(first.infoFile));
}

TEST(TrashTest, ALongNameIsShortenedToFitWithItsInfoExtension) {
    const std::string name = std::string(120, 'a') + "\xC3\xA4" + std::string(129, 'b') + ".txt";  // 255 bytes
    ASSERT_EQ(name.size(), 255u);
    TempTree tree;
    tree.file(name, "x");
    Trash::Slot slot = Trash::claimSlot(tree.path(name), Date{});
    const std::string infoName = slot.infoFile.filename().string();
    EXPECT_LE(infoName.size(), 255u);
    EXPECT_TRUE(infoName.ends_with(".txt.trashinfo")) << infoName;
    EXPECT_NE(readFile(slot.infoFile).find("/" + Trash::percentEncoded(name) + "\n"), std::string::npos)
        << "the full original name is kept";
}

TEST(TrashTest, OtherVolumesUseTheirOwnTrashWithPathsFromTheirTop) {
    TempTree tree{{"volume/", ""}};
    auto mount = TestMount::tmpfs(tree.path("volume"));
    if (!mount) GTEST_SKIP() << "mounting is not permitted here";
    tree.file("volume/dir/a file", "x");

    Trash::Slot slot = Trash::claimSlot(tree.path("volume/dir/a file"), localDate(2022, 1, 2, 3, 4, 5));
    EXPECT_EQ(slot.trashFolder, fs::canonical(tree.path("volume")) / (".Trash-" + uid));
    EXPECT_EQ(readFile(slot.infoFile), "[Trash Info]\nPath=dir/a%20file\nDeletionDate=2022-01-02T03:04:05\n");
    Trash::releaseSlot(slot);

    // A shared ".Trash" is used only when it is a real folder with the sticky bit.
    tree.folder("volume/.Trash", 01777);
    EXPECT_EQ(Trash::trashFolderFor(tree.path("volume/dir/a file")),
              fs::canonical(tree.path("volume")) / ".Trash" / uid);
    fs::remove_all(tree.path("volume/.Trash"));
    tree.folder("volume/elsewhere", 01777);
    tree.symlink("volume/.Trash", "elsewhere");
    EXPECT_EQ(Trash::trashFolderFor(tree.path("volume/dir/a file")),
              fs::canonical(tree.path("volume")) / (".Trash-" + uid));
}

TEST(TrashTest, ABindMountIsAVolumeOfItsOwn) {
    TempTree tree{{"source/", ""}, {"mounted/", ""}};
    auto mount = TestMount::bind(tree.path("source"), tree.path("mounted"));
    if (!mount) GTEST_SKIP() << "mounting is not permitted here";
    tree.file("mounted/item", "x");
    // Same device as the home trash, but a rename out of the bind mount is impossible.
    EXPECT_EQ(Trash::trashFolderFor(tree.path("mounted/item")),
              fs::canonical(tree.path("mounted")) / (".Trash-" + uid));
}

TEST(TrashTest, AVolumeWithoutAUsableTrashIsRefused) {
    TempTree tree{{"volume/", ""}};
    auto mount = TestMount::tmpfs(tree.path("volume"));
    if (!mount) GTEST_SKIP() << "mounting is not permitted here";
    tree.file("volume/item", "x");
    tree.file("volume/.Trash-" + uid, "a file where the trash would be");
    EXPECT_THROW(Trash::claimSlot(tree.path("volume/item"), Date{}), Trash::Refusal);
    try {
        Trash::trashFolderFor(tree.path("volume/item"));
        ADD_FAILURE() << "a trash was found";
    } catch (const Trash::Refusal& refusal) {
        EXPECT_EQ(std::string(refusal.what()), "The volume of “" + fs::canonical(tree.path("volume")).string() +
                                                   "/item” has no usable Trash. Nothing was moved.");
    }
}

TEST(TrashTest, AMountPointItselfIsRefused) {
    TempTree tree{{"volume/", ""}};
    auto mount = TestMount::tmpfs(tree.path("volume"));
    if (!mount) GTEST_SKIP() << "mounting is not permitted here";
    EXPECT_THROW(Trash::trashFolderFor(tree.path("volume")), Trash::Refusal);
}
