/*
 * Tests permanent deletion on real files in a temporary tree. The fixture prepares a recovery
 * store and sends deletes through one helper, so the cases differ in the tree they build and in
 * what their progress callback does. Deletion works in two phases, a plan over the whole item list
 * and then the run, and the tests tell them apart by outcome: a refusal while planning is thrown
 * with nothing removed, while an item that changed since the plan comes back as a returned
 * failure. Callbacks change the tree or cancel at a chosen count, which places the event at an
 * exact point of the run. The later tests hold the process-wide operation lock to check refusing,
 * waiting and releasing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "support/ErrorCapture.h"
#include "support/FailureFacts.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;

namespace {

class FileActionsDeleteTest : public ::testing::Test {
protected:
    TempTree tree{{"files/", ""}};
    // Must stay below tree, because members are initialised in declaration order and this path
    // comes from it.
    SafeCopyStore store{tree.path("SafeCopy")};
    OperationControl control;

    void SetUp() override { store.prepare(); }

    // Passes the fixture's control, so a progress callback can cancel the very delete that is
    // calling it. The waiting argument is left at its default, under which a busy lock is thrown
    // at once.
    std::vector<TransferFailure> remove(const std::vector<fs::path>& items, bool allowNonEmpty = true,
                                        const FileActions::DeleteProgress& progress = {}) {
        return FileActions::deletePermanently(items, allowNonEmpty, control, store, progress);
    }
};

}  // namespace

// The count runs on across items instead of starting again for each: x and y are 1 and 2, their
// folder a is 3 once it is empty, and the second item b is 4.
TEST_F(FileActionsDeleteTest, RemovesWholeTreesChildrenFirstCountingEveryEntry) {
    tree.build({{"files/a/x", "1"}, {"files/a/y", "2"}, {"files/b", "3"}});
    std::vector<std::pair<std::int64_t, std::string>> calls;
    auto failures = remove({tree.path("files/a"), tree.path("files/b")}, true,
                           [&](std::int64_t count, const std::string& name) { calls.emplace_back(count, name); });
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::string>>{{1, "x"}, {2, "y"}, {3, "a"}, {4, "b"}}));
    // The store holds just the folders and index that prepare() made: a permanent delete leaves no
    // journal record and no vault copy.
    EXPECT_EQ(tree.listing(), "SafeCopy/\nSafeCopy/Journal.index\nSafeCopy/Journal/\nSafeCopy/Vault/\nfiles/\n");
    EXPECT_TRUE(FileActions::deletePermanently({}, true, control, store).empty());
}

// In each case files/first could be deleted and is listed ahead of the item that is refused. Its
// survival shows that the whole list is planned before the first removal.
TEST_F(FileActionsDeleteTest, PlanningRefusesBeforeAnythingIsRemoved) {
    struct Case {
        std::string what;
        std::function<std::vector<fs::path>()> setUp;
        bool allowNonEmpty;
        FailureFacts refusal;  // a fixed message is the item of a general error
    };
    for (const Case& c : std::vector<Case>{
             {"a folder with content without confirmation",
              [&] {
                  tree.file("files/full/inside", "x");
                  return std::vector{tree.file("files/first", "1"), tree.path("files/full")};
              },
              false,
              {"Deleting non-empty folders requires confirmation."}},
             {"a tree deeper than 511 levels",
              [&] {
                  // One folder more than the limit allows; the test after this one covers the
                  // deepest chain that still passes.
                  makeFolderChain(tree.path("files"), 513);  // files/d is level 0, the deepest d level 512
                  return std::vector{tree.file("files/first", "1"), tree.path("files/d")};
              },
              true,
              {"Folder nesting is too deep."}},
             {"the recovery store",
              [&] {
                  return std::vector{tree.file("files/first", "1"), store.root()};
              },
              true,
              {"Recovery storage is protected from direct transfer operations."}},
             {"a missing item",
              [&] {
                  return std::vector{tree.file("files/first", "1"), tree.path("files/gone")};
              },
              true,
              {tree.path("files/gone").string(), DuvaneError::Kind::notFound, errnoCode(ENOENT)}},
         }) {
        std::vector<fs::path> items = c.setUp();
        const FailureFacts refusal = thrownFacts([&] { remove(items, c.allowNonEmpty); });
        EXPECT_EQ(refusal, c.refusal) << c.what;
        // symlink_status looks at the entry itself without following links. Only the item named
        // "gone" was missing from the start, so it alone is expected to be absent.
        for (const fs::path& item : items)
            EXPECT_EQ(fs::exists(fs::symlink_status(item)), item.filename() != "gone") << c.what << ": " << item;
        // The deep chain has its own helper to take it down before remove_all. The folder is then
        // made anew, so no case sees the entries of the one before.
        removeFolderChain(tree.path("files"));
        fs::remove_all(tree.path("files"));
        tree.folder("files");
    }
}

// The upper boundary: with files/d as level 0, 512 folders end at level 511, which is still
// accepted.
TEST_F(FileActionsDeleteTest, ATreeExactly511LevelsDeepIsRemoved) {
    makeFolderChain(tree.path("files"), 512);  // the deepest folder lies 511 levels below files/d
    EXPECT_TRUE(remove({tree.path("files/d")}).empty());
    EXPECT_FALSE(tree.exists("files/d"));
}

TEST_F(FileActionsDeleteTest, AnEntryThatAppearsBetweenPlanAndRunFailsOnlyItsItem) {
    tree.build({{"files/1", "1"}, {"files/2/inside", "i"}, {"files/3", "3"}});
    // Count 1 is reported for files/1, so the newcomer arrives when the plan is complete but
    // files/2 is still untouched. The third item shows that the run goes on after a failure.
    auto failures = remove({tree.path("files/1"), tree.path("files/2"), tree.path("files/3")}, true,
                           [&](std::int64_t count, const std::string&) {
                               if (count == 1) tree.file("files/2/newcomer", "n");  // after the plan was made
                           });
    // Has to be an ASSERT, since the next line reads the first element.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(factsOf(failures[0]), (FailureFacts{tree.path("files/2").string(), DuvaneError::Kind::sourceChanged}));
    EXPECT_FALSE(tree.exists("files/1"));
    EXPECT_FALSE(tree.exists("files/3"));
    EXPECT_EQ(tree.read("files/2/inside"), "i") << "nothing of the changed item was removed";
    EXPECT_TRUE(tree.exists("files/2/newcomer"));
}

// The old file is removed and a new one created inside a single callback, so the delete finds the
// planned name occupied by a different file. A matching name is not enough: the new file has to
// survive.
TEST_F(FileActionsDeleteTest, AnEntryThatVanishesOrIsReplacedFailsItsItem) {
    tree.build({{"files/1", "1"}, {"files/2/a", "a"}, {"files/2/b", "b"}});
    auto failures =
        remove({tree.path("files/1"), tree.path("files/2")}, true, [&](std::int64_t count, const std::string&) {
            if (count == 1) {
                fs::remove(tree.path("files/2/b"));
                tree.file("files/2/b", "a new file under the old name");
            }
        });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, DuvaneError::Kind::sourceChanged) << failures[0].message;
    EXPECT_EQ(tree.read("files/2/b"), "a new file under the old name");
}

// The mount point lies two levels below the deleted item, so it can only be found by walking the
// tree. The refusal is thrown, and files/tree/a outside the volume has to survive as well.
TEST_F(FileActionsDeleteTest, AMountedVolumeInsideTheTreeIsRefused) {
    struct Case {
        const char* what;
        std::function<std::optional<TestMount>()> mount;
    };
    for (const Case& c : std::vector<Case>{
             {"tmpfs", [&] { return TestMount::tmpfs(tree.path("files/tree/sub/volume")); }},
             // The same file system again: the device number does not tell it apart.
             {"bind mount",
              [&] { return TestMount::bind(tree.path("elsewhere"), tree.path("files/tree/sub/volume")); }},
         }) {
        tree.build({{"files/tree/a", "a"}, {"files/tree/sub/volume/", ""}, {"elsewhere/precious", "p"}});
        std::optional<TestMount> mount = c.mount();
        // An empty optional means the mount could not be made, and the test is skipped.
        if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
        writeFile(tree.path("files/tree/sub/volume/on-the-volume"), "v");
        EXPECT_EQ(messageOf([&] { remove({tree.path("files/tree")}); }), "Deleting mounted volumes is not supported.")
            << c.what;
        EXPECT_TRUE(tree.exists("files/tree/a")) << c.what << ": nothing is removed";
        EXPECT_TRUE(tree.exists("files/tree/sub/volume/on-the-volume")) << c.what;
        // Unmount before clearing up. With the bind mount still in place, remove_all would descend
        // into elsewhere and delete the file that the last check reads.
        mount.reset();
        fs::remove_all(tree.path("files/tree"));
    }
    EXPECT_EQ(tree.read("elsewhere/precious"), "p");
}

// Covers a link to a folder both inside a deleted tree and as an item of its own; target/keep
// shows that neither is followed.
TEST_F(FileActionsDeleteTest, LinksAreRemovedThemselvesAndHardLinksInOneTreeAreNoChange) {
    tree.build({{"target/keep", "k"}, {"files/tree/file", "f"}});
    tree.symlink("files/tree/to-folder", tree.path("target"));
    tree.symlink("files/link", tree.path("target"));
    // Two names for one node. Removing the first changes the node's link count and change time,
    // which must not make the second name look altered since the plan.
    ASSERT_EQ(::link(tree.path("files/tree/file").c_str(), tree.path("files/tree/second-name").c_str()), 0);
    // Let the clock move on, so removing the first name gives the node a change time of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(remove({tree.path("files/tree"), tree.path("files/link")}).empty());
    EXPECT_EQ(tree.read("target/keep"), "k");
    EXPECT_FALSE(tree.exists("files/tree"));
    EXPECT_FALSE(tree.exists("files/link"));
}

// Cancelling from the callback at count 2 stops the run before the third file. It surfaces as a
// thrown error, not as a returned failure, and the two removals are not undone.
TEST_F(FileActionsDeleteTest, CancellingKeepsWhatWasRemovedAndThrows) {
    tree.build({{"files/t/1", "1"}, {"files/t/2", "2"}, {"files/t/3", "3"}});
    std::string message = messageOf([&] {
        remove({tree.path("files/t")}, true, [&](std::int64_t count, const std::string&) {
            if (count == 2) control.cancel();
        });
    });
    EXPECT_EQ(message, DuvaneError::cancelled().description());
    EXPECT_FALSE(tree.exists("files/t/1"));
    EXPECT_FALSE(tree.exists("files/t/2"));
    EXPECT_TRUE(tree.exists("files/t/3"));
    // try_lock succeeds only if the cancelled delete gave the lock back. It also takes the lock,
    // hence the unlock that follows.
    EXPECT_TRUE(protectedOperationLock().try_lock()) << "the lock was released";
    protectedOperationLock().unlock();
}

TEST_F(FileActionsDeleteTest, NamesThatAreNotUTF8AreDeleted) {
    // None of these names is valid UTF-8: \xE9 opens a three-byte sequence but a slash follows it,
    // and \xFF and \xFE occur nowhere in UTF-8. Paths have to pass through as raw bytes.
    tree.build({{"files/caf\xE9/\xFF\xFE", "x"}, {"files/caf\xE9/ok", "y"}});
    EXPECT_TRUE(remove({tree.path("files/caf\xE9")}).empty());
    EXPECT_FALSE(tree.exists("files/caf\xE9"));
}

TEST_F(FileActionsDeleteTest, ABusyLockIsThrown) {
    fs::path item = tree.file("files/a", "a");
    auto held = protectedOperationLock().acquireOnce();
    EXPECT_EQ(messageOf([&] { remove({item}); }), "Another protected file operation is running.");
    EXPECT_TRUE(tree.exists("files/a"));
}

// The final true argument makes the delete wait for the lock. The first half ends the wait by
// freeing the lock, the second by cancelling.
TEST_F(FileActionsDeleteTest, AWaitingDeleteRunsOnceTheLockIsFreeAndStopsWhenCancelled) {
    fs::path item = tree.file("files/a", "a");
    auto held = protectedOperationLock().acquireOnce();
    // Starts with a dummy entry, so an empty list at the end proves that the worker stored its
    // result.
    std::vector<TransferFailure> failures{{"x", "not run"}};
    std::thread worker([&] { failures = FileActions::deletePermanently({item}, true, control, store, {}, true); });
    // Gives the worker time to reach the lock; without the pause the check below could pass before
    // the delete had even begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(tree.exists("files/a")) << "deleted while another operation held the lock";
    held.unlock();
    // Joining first makes it sound to read failures, which the worker writes without a lock.
    worker.join();
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(tree.exists("files/a"));

    fs::path other = tree.file("files/b", "b");
    held.lock();
    OperationControl cancelling;
    bool cancelled = false;
    std::thread waiting([&] {
        cancelled = duvaneErrorOf([&] {
                        FileActions::deletePermanently({other}, true, cancelling, store, {}, true);
                    }).isCancelled();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The lock is still held here, so the waiting delete cannot finish by obtaining it; only the
    // cancellation can end the wait.
    cancelling.cancel();
    waiting.join();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(tree.exists("files/b"));
}
