/*
 * Exercises how the trash picks a place for an item and records where it came from. The tests
 * claim a slot, which writes an info file and reserves a matching name under "files", and then
 * move the item, release the slot or only look at what was written. Other tests mount small
 * volumes in a temporary tree to see which trash folder an item on them gets, and when it is
 * refused. Those need the right to mount and are skipped without it. Each test builds its own
 * tree, but the home trash is reached through Trash itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/StandardPaths.h"
#include "platform/Trash.h"
#include "support/LocalDate.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link is reported as a link and not as what it points to. A failed lstat records
// a test failure but does not stop the test; the zeroed struct then makes the result 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// The real user id as text. It names the user's own folders on a volume: ".Trash-<uid>" at its
// top, or "<uid>" inside a shared ".Trash".
const std::string uid = std::to_string(::getuid());

}  // namespace

TEST(TrashTest, InfoTextsKeepEveryByteOfThePathAndTheLocalDate) {
    struct Case {
        std::string path;
        std::string encoded;
    };
    // Encoding works byte by byte and not by character: "Ü" is the two bytes C3 9C and becomes
    // "%C3%9C". The lone byte E9 is not valid UTF-8, yet it must survive as "%E9", since file
    // names may hold such bytes. Slashes stay as they are.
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
    // A leap day with one-digit fields shows the padding: 5 minutes and 9 seconds become "05:09".
    EXPECT_EQ(Trash::infoText("/a b", localDate(2024, 2, 29, 23, 5, 9)),
              "[Trash Info]\nPath=/a%20b\nDeletionDate=2024-02-29T23:05:09\n");
}

TEST(TrashTest, ClaimsFreeNamesInTheHomeTrashWithItsInfoFileFirst) {
    TempTree tree{{"docs/report.txt", "r"}};
    const Date when = localDate(2023, 7, 1, 8, 0, 0);
    Trash::Slot first = Trash::claimSlot(tree.path("docs/report.txt"), when);
    const fs::path home = Trash::homeTrash();
    // The slot holds resolved paths, so the expected side is resolved too; otherwise a link on the
    // way to the home trash would fail the comparison.
    EXPECT_EQ(first.trashFolder, fs::canonical(home));
    EXPECT_EQ(first.target, first.trashFolder / "files" / "report.txt");
    EXPECT_EQ(first.infoFile, first.trashFolder / "info" / "report.txt.trashinfo");
    // The empty name checks the trash folder itself. The mask 07777 drops the file type and keeps
    // the permission and special bits.
    for (const char* folder : {"", "files", "info"})
        EXPECT_EQ(modeOf(home / folder) & 07777, 0700u) << "Trash/" << folder;
    // Only the folder part is resolved by canonical. The item's own name is appended as it is.
    EXPECT_EQ(readFile(first.infoFile),
              "[Trash Info]\nPath=" + Trash::percentEncoded(fs::canonical(tree.path("docs")).string()) +
                  "/report.txt\nDeletionDate=2023-07-01T08:00:00\n");
    EXPECT_EQ(modeOf(first.infoFile) & 07777, 0600u);
    EXPECT_FALSE(fs::exists(first.target)) << "claiming moves nothing";

    // Taken in info/ (the first claim) or in files/ (an item whose info file is missing).
    Trash::Slot second = Trash::claimSlot(tree.path("docs/report.txt"), when);
    // Nothing was moved for the first slot, so its info file alone makes "report.txt" taken. The
    // number goes before the extension.
    EXPECT_EQ(second.target.filename(), "report.2.txt");
    // Number 3 is now taken in "files" without any info file, so the next claim has to look in
    // both folders and go on to 4.
    writeFile(first.trashFolder / "files" / "report.3.txt", "orphan");
    Trash::Slot third = Trash::claimSlot(tree.path("docs/report.txt"), when);
    EXPECT_EQ(third.target.filename(), "report.4.txt");

    // Releasing removes the info file of that slot alone; the first claim must keep its own.
    Trash::releaseSlot(second);
    EXPECT_FALSE(fs::exists(second.infoFile));
    EXPECT_TRUE(fs::exists(first.infoFile));
}

TEST(TrashTest, ALongNameIsShortenedToFitWithItsInfoExtension) {
    // 120 + 2 + 129 + 4 = 255 bytes, the longest name common file systems take. With ".trashinfo"
    // added it would be 265, so the slot's name must be cut while the extension stays.
    const std::string name = std::string(120, 'a') + "\xC3\xA4" + std::string(129, 'b') + ".txt";  // 255 bytes
    ASSERT_EQ(name.size(), 255u);
    TempTree tree;
    tree.file(name, "x");
    Trash::Slot slot = Trash::claimSlot(tree.path(name), Date{});
    const std::string infoName = slot.infoFile.filename().string();
    EXPECT_LE(infoName.size(), 255u);
    EXPECT_TRUE(infoName.ends_with(".txt.trashinfo")) << infoName;
    // The slash before and the newline after make the search match the whole last component, so a
    // shortened name in the Path line would not pass.
    EXPECT_NE(readFile(slot.infoFile).find("/" + Trash::percentEncoded(name) + "\n"), std::string::npos)
        << "the full original name is kept";
}

TEST(TrashTest, OtherVolumesUseTheirOwnTrashWithPathsFromTheirTop) {
    TempTree tree{{"volume/", ""}};
    // The mount is declared after the tree and is therefore destroyed before it. The item is made
    // only after mounting, so that it lies on the new volume and not in the folder beneath.
    auto mount = TestMount::tmpfs(tree.path("volume"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    tree.file("volume/dir/a file", "x");

    Trash::Slot slot = Trash::claimSlot(tree.path("volume/dir/a file"), localDate(2022, 1, 2, 3, 4, 5));
    // With no shared ".Trash" on the volume, the user's own folder at its top is used. The Path
    // line is then relative to that top: "dir/a%20file", without a leading slash.
    EXPECT_EQ(slot.trashFolder, fs::canonical(tree.path("volume")) / (".Trash-" + uid));
    EXPECT_EQ(readFile(slot.infoFile), "[Trash Info]\nPath=dir/a%20file\nDeletionDate=2022-01-02T03:04:05\n");
    Trash::releaseSlot(slot);

    // A shared ".Trash" is used only when it is a real folder with the sticky bit that root owns.
    tree.folder("volume/.Trash", 01777);
    EXPECT_EQ(Trash::trashFolderFor(tree.path("volume/dir/a file")),
              fs::canonical(tree.path("volume")) / ".Trash" / uid);
    fs::remove_all(tree.path("volume/.Trash"));
    // The link's target has the sticky bit as well, so the link itself is the only thing that can
    // rule this ".Trash" out.
    tree.folder("volume/elsewhere", 01777);
    tree.symlink("volume/.Trash", "elsewhere");
    EXPECT_EQ(Trash::trashFolderFor(tree.path("volume/dir/a file")),
              fs::canonical(tree.path("volume")) / (".Trash-" + uid));
}

// Another user who made "$topdir/.Trash" owns its entries: they swap ".Trash/<uid>" for a link to a
// folder of theirs while items are trashed. No item may land there: such a ".Trash" is not used,
// and every step inside a trash goes through folders held open.
TEST(TrashTest, ATrashFolderAnotherUserMadeCannotBeSwappedToCatchTrashedItems) {
    TempTree tree{{"volume/", ""}};
    auto mount = TestMount::tmpfs(tree.path("volume"), "size=8m");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    ASSERT_EQ(::chmod(tree.path("volume").c_str(), 01777), 0);
    const fs::path shared = tree.folder("volume/.Trash", 01777);
    // The owner of a sticky folder may rename entries that belong to others, which is what makes
    // the swap possible for that user.
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    const fs::path catcher = tree.folder("volume/catcher", 0777);
    tree.folder("volume/catcher/files", 0777);
    tree.folder("volume/catcher/info", 0777);
    for (int i = 0; i < 200; ++i) tree.file("volume/items/item" + std::to_string(i), "x");
    // With the user's folder and its "files" and "info" ready, the owner of ".Trash" is what makes
    // it unfit.
    ASSERT_EQ(::mkdir((shared / uid).c_str(), 0700), 0);
    tree.folder("volume/.Trash/" + uid + "/files", 0700);
    tree.folder("volume/.Trash/" + uid + "/info", 0700);

    std::atomic<bool> stop = false;
    // Each round puts the link in place, yields so that a claim or move can meet it, and then puts
    // the real folder back. Because the stop flag is read only between rounds, the thread ends
    // after a complete round.
    std::thread swapper([&] {
        const fs::path mine = shared / uid;
        const fs::path aside = shared / "aside";
        while (!stop) {
            ::rename(mine.c_str(), aside.c_str());
            ::symlink(catcher.c_str(), mine.c_str());
            std::this_thread::yield();
            ::unlink(mine.c_str());
            ::rename(aside.c_str(), mine.c_str());
        }
    });
    for (int i = 0; i < 200; ++i) {
        const fs::path item = tree.path("volume/items/item" + std::to_string(i));
        try {
            const Trash::Slot slot = Trash::claimSlot(item, localDate(2024, 1, 1, 0, 0, 0));
            // A failed move gives its info file back, and a failed claim is passed over. Neither
            // is lost: the count at the end would fall short of 200.
            try {
                Trash::moveItem(slot);
            } catch (...) {
                Trash::releaseSlot(slot);
            }
        } catch (const std::exception&) {
        }
    }
    stop = true;
    // Joined before the checks, so that nothing is renamed while the folders are read.
    swapper.join();
    EXPECT_TRUE(fs::is_empty(catcher / "files")) << "trashed items landed in another user's folder";
    EXPECT_TRUE(fs::is_empty(catcher / "info"));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(tree.path("volume/.Trash-" + uid + "/files")), fs::directory_iterator{}),
        200)
        << "every item went to the trash of the user's own";
}

TEST(TrashTest, ABindMountIsAVolumeOfItsOwn) {
    TempTree tree{{"source/", ""}, {"mounted/", ""}};
    auto mount = TestMount::bind(tree.path("source"), tree.path("mounted"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    // Made through the mount, so the path given to the trash lies inside the bind mount and not in
    // "source".
    tree.file("mounted/item", "x");
    // Same device as the home trash, but a rename out of the bind mount is impossible.
    EXPECT_EQ(Trash::trashFolderFor(tree.path("mounted/item")),
              fs::canonical(tree.path("mounted")) / (".Trash-" + uid));
}

TEST(TrashTest, AVolumeWithoutAUsableTrashIsRefused) {
    TempTree tree{{"volume/", ""}};
    auto mount = TestMount::tmpfs(tree.path("volume"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    tree.file("volume/item", "x");
    // A plain file takes the name of the user's trash folder, and there is no shared ".Trash"
    // either, so both choices are gone.
    tree.file("volume/.Trash-" + uid, "a file where the trash would be");
    EXPECT_THROW(Trash::claimSlot(tree.path("volume/item"), Date{}), Trash::Refusal);
    try {
        Trash::trashFolderFor(tree.path("volume/item"));
        ADD_FAILURE() << "a trash was found";
    } catch (const Trash::Refusal& refusal) {
        // The message names the item by the resolved path of its folder, so the expected text uses
        // canonical too.
        EXPECT_EQ(std::string(refusal.what()), "The volume of “" + fs::canonical(tree.path("volume")).string() +
                                                   "/item” has no usable Trash. Nothing was moved.");
    }
}

TEST(TrashTest, AMountPointItselfIsRefused) {
    TempTree tree{{"volume/", ""}};
    auto mount = TestMount::tmpfs(tree.path("volume"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    // A mount point cannot be renamed while something is mounted on it, so no trash folder could
    // take it.
    EXPECT_THROW(Trash::trashFolderFor(tree.path("volume")), Trash::Refusal);
}
