/*
 * Moves real items to the Trash and checks the places such a move touches: the original folder,
 * the trash folder with its info file, and the journal in the recovery store. moveToTrash takes
 * the operation lock, goes through its items in order and collects failures in its result, while
 * trashItem, the step for one item, throws. An OperationControl pauses or cancels a run from
 * another thread or from the progress callback. The last tests kill a run right after a chosen
 * journal state and let the recovery check settle what is left.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "platform/Trash.h"
#include "support/CrashHarness.h"
#include "support/FailureFacts.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

// The Trash keeps items in "files" and their descriptions in "info" beside it, so the path goes up
// two levels and down again: files/a.txt leads to info/a.txt.trashinfo.
std::string trashInfoOf(const fs::path& trashed) {
    return readFile(trashed.parent_path().parent_path() / "info" / (trashed.filename().string() + ".trashinfo"));
}

// The DeletionDate of an info text as seconds since 1970 (read in local time).
std::time_t deletionDateOf(const std::string& info) {
    std::size_t at = info.find("DeletionDate=");
    // A missing or unreadable date gives 0, which lies before the start of the test and so fails
    // the lower bound its caller checks.
    if (at == std::string::npos) return 0;
    // The offset 13 below is the length of "DeletionDate=".
    std::tm local{};
    if (::strptime(info.c_str() + at + 13, "%Y-%m-%dT%H:%M:%S", &local) == nullptr) return 0;
    // Lets mktime find out whether summer time applied on that day. The 0 left by the initialiser
    // would mean standard time and could shift the result by an hour.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

class FileActionsTrashTest : public ::testing::Test {
protected:
    TempTree tree{{"files/", ""}};
    SafeCopyStore store{tree.path("SafeCopy")};

    std::vector<SafeCopyRecord> records() { return store.loadRecords(); }
};

}  // namespace

TEST_F(FileActionsTrashTest, TrashesItemByItemAndReportsTheOneThatIsGone) {
    fs::path one = tree.file("files/one.txt", "1");
    fs::path gone = tree.path("files/gone.txt");
    fs::path three = tree.folder("files/three");
    tree.file("files/three/inner", "i");
    std::vector<std::pair<std::size_t, std::string>> calls;
    OperationControl control;

    auto result =
        FileActions::moveToTrash({one, gone, three}, &control, store,
                                 [&](std::size_t index, const std::string& name) { calls.emplace_back(index, name); });

    // The callback gets the position in the input and the bare name, and it also runs for the item
    // that turns out to be missing.
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::string>>{{0, "one.txt"}, {1, "gone.txt"}, {2, "three"}}));
    ASSERT_EQ(result.trashed.size(), 2u);
    EXPECT_EQ(readFile(result.trashed[0]), "1");
    EXPECT_EQ(readFile(result.trashed[1] / "inner"), "i");
    EXPECT_EQ(result.trashed[0].parent_path(), fs::canonical(Trash::homeTrash()) / "files");
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(factsOf(result.failures[0]), (FailureFacts{gone.string(), DuvaneError::Kind::notFound}));
    EXPECT_FALSE(tree.exists("files/one.txt"));
    EXPECT_FALSE(tree.exists("files/three"));

    std::vector<SafeCopyRecord> written = records();
    ASSERT_EQ(written.size(), 2u) << "the missing item leaves no record";
    // Each item has its own record, and the shared operation ID ties together those of one call.
    EXPECT_EQ(written[0].operationID, written[1].operationID);
    for (const SafeCopyRecord& record : written) {
        EXPECT_EQ(record.kind, "trash");
        EXPECT_EQ(record.state, "completed");
        // A trash record repeats the source as its destination; the place in the Trash stands in
        // trashPath.
        EXPECT_EQ(record.source, record.destination);
        ASSERT_TRUE(record.trashPath.has_value());
        EXPECT_EQ(record.temporaryIdentity, SafeFileIdentity::capture(*record.trashPath));
        // A rename within a file system keeps the node, while a copy would get a new one.
        EXPECT_TRUE(record.temporaryIdentity->sameNode(*record.sourceIdentity)) << "moved, never copied";
    }
}

TEST_F(FileActionsTrashTest, TheInfoFileGivesTheOriginalPathAndTheDeletionDate) {
    // 0xE9 alone is not valid UTF-8. The info file encodes byte by byte, so it becomes %E9 just as
    // the spaces become %20.
    fs::path item = tree.file("files/my report \xE9.txt", "r");
    const std::time_t before = std::time(nullptr);
    auto result = FileActions::moveToTrash({item}, nullptr, store);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(result.trashed.size(), 1u);
    const std::string info = trashInfoOf(result.trashed[0]);
    const std::string expectedPath =
        Trash::percentEncoded(fs::canonical(tree.path("files")).string()) + "/my%20report%20%E9.txt";
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + expectedPath + "\nDeletionDate=")) << info;
    // The info file holds whole seconds, as do both bounds, so a move within the same second still
    // passes.
    EXPECT_GE(deletionDateOf(info), before) << info;
    EXPECT_LE(deletionDateOf(info), after) << info;
}

TEST_F(FileActionsTrashTest, ALinkToAFolderIsTrashedAsTheLink) {
    tree.file("folder/keep.txt", "k");
    fs::path link = tree.symlink("files/link", tree.path("folder"));
    auto result = FileActions::moveToTrash({link}, nullptr, store);
    ASSERT_EQ(result.trashed.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(result.trashed[0])));
    EXPECT_EQ(tree.read("folder/keep.txt"), "k");
    EXPECT_FALSE(tree.exists("files/link"));
}

TEST_F(FileActionsTrashTest, ABusyLockFailsEveryItemAndTouchesNothing) {
    fs::path item = tree.file("files/a", "a");
    auto held = protectedOperationLock().acquireOnce();
    // The item is given twice to show that failures are counted by entry. With no entries, as in
    // the last check, even a busy lock gives no failure.
    auto result = FileActions::moveToTrash({item, item}, nullptr, store);
    EXPECT_TRUE(result.trashed.empty());
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::busy) << result.failures[0].message;
    EXPECT_TRUE(tree.exists("files/a"));
    EXPECT_TRUE(FileActions::moveToTrash({}, nullptr, store).failures.empty());
}

// A queued trash job meets the lock of a running copy: it waits (paused it keeps waiting even when the
// lock comes free), trashes once it holds the lock, and a cancel while it waits ends it cleanly.
TEST_F(FileActionsTrashTest, WaitingForTheLockHonoursPauseAndCancel) {
    fs::path item = tree.file("files/a", "a");
    {
        auto held = protectedOperationLock().acquireOnce();
        OperationControl control;
        // Paused before the worker starts, so the pause is in force whenever the worker gets to
        // look at it.
        control.pause();
        FileActions::TrashResult result;
        // The last argument makes the call wait for the lock; the test above leaves it out and
        // gets busy instead.
        std::thread worker([&] { result = FileActions::moveToTrash({item}, &control, store, {}, true); });
        // Gives the worker time to reach the wait. A slower worker only weakens the check, since
        // the file is still there either way, and does not make the test fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_TRUE(tree.exists("files/a")) << "trashed while another operation held the lock";
        held.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_TRUE(tree.exists("files/a")) << "trashed while paused";
        control.resume();
        // The worker writes result, so it may be read only after the join.
        worker.join();
        EXPECT_TRUE(result.failures.empty());
        ASSERT_EQ(result.trashed.size(), 1u);
        EXPECT_FALSE(tree.exists("files/a"));
        EXPECT_EQ(readFile(result.trashed[0]), "a");
    }

    fs::path other = tree.file("files/b", "b");
    auto held = protectedOperationLock().acquireOnce();
    OperationControl control;
    FileActions::TrashResult result;
    // The lock stays held this time, so only the cancel can end the wait; if it went unnoticed,
    // the join would hang.
    std::thread worker([&] { result = FileActions::moveToTrash({other}, &control, store, {}, true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    control.cancel();
    worker.join();
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_TRUE(tree.exists("files/b"));
}

TEST_F(FileActionsTrashTest, CancellationEndsTheLoopWithoutFailures) {
    fs::path a = tree.file("files/a", "a");
    fs::path b = tree.file("files/b", "b");
    OperationControl control;
    // The callback runs before its item is moved. Cancelling at index 1 therefore leaves "b" in
    // place, while "a" at index 0 is already in the Trash.
    auto result = FileActions::moveToTrash({a, b}, &control, store, [&](std::size_t index, const std::string&) {
        if (index == 1) control.cancel();
    });
    EXPECT_EQ(result.trashed.size(), 1u);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(tree.exists("files/b"));
}

TEST_F(FileActionsTrashTest, TheStoreAndUnfinishedOperationsAreNeverTrashed) {
    fs::path item = tree.file("files/a", "a");
    // A copy record that was written but not brought to an end, with the item as its destination,
    // is enough to block the item.
    SafeCopyRecord pending =
        SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), tree.path("elsewhere"), item);
    store.write(pending);
    auto result = FileActions::moveToTrash({store.root(), item}, nullptr, store);
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].message, "Recovery storage is protected from direct transfer operations.");
    EXPECT_EQ(result.failures[1].message, "An unfinished operation overlaps this path. See Skerro Recovery Center.");
    EXPECT_TRUE(tree.exists("files/a"));
}

TEST_F(FileActionsTrashTest, AnItemChangedRightBeforeTheMoveStays) {
    fs::path item = tree.file("files/a", "a");
    SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::trash, Uuid::random(), item, item);
    SafeFileIdentity expected = *SafeFileIdentity::capture(item);
    // One nanosecond off stands for a change made between the check and the move, without having
    // to race against the call.
    expected.modifiedNanos += 1;
    try {
        FileActions::trashItem(item, expected, record);
        ADD_FAILURE() << "trashed a changed item";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::sourceChanged) << error.description();
    }
    EXPECT_TRUE(tree.exists("files/a"));
    // The record must not name a place in the Trash that the item did not reach.
    EXPECT_FALSE(record.trashPath.has_value());
}

TEST_F(FileActionsTrashTest, AVolumeWithoutUsableTrashFailsTheItemBeforeAnythingIsJournalled) {
    tree.folder("volume");
    auto mount = TestMount::tmpfs(tree.path("volume"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    fs::path item = tree.file("volume/item", "x");
    // A plain file takes the name that the volume's own trash folder would need, so that folder
    // cannot be made.
    tree.file("volume/.Trash-" + std::to_string(::getuid()), "not a folder");
    auto result = FileActions::moveToTrash({item}, nullptr, store);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].message,
              "The volume of “" + fs::canonical(item).string() + "” has no usable Trash. Nothing was moved.");
    EXPECT_EQ(tree.read("volume/item"), "x");
    EXPECT_TRUE(records().empty()) << "a refusal leaves nothing for the Recovery Center";
}

TEST_F(FileActionsTrashTest, AnItemOnAnotherVolumeGoesToThatVolumesTrash) {
    tree.folder("volume");
    auto mount = TestMount::tmpfs(tree.path("volume"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    fs::path item = tree.file("volume/sub/item", "x");
    auto result = FileActions::moveToTrash({item}, nullptr, store);
    ASSERT_EQ(result.trashed.size(), 1u) << (result.failures.empty() ? "" : result.failures[0].message);
    EXPECT_EQ(result.trashed[0],
              fs::canonical(tree.path("volume")) / (".Trash-" + std::to_string(::getuid())) / "files" / "item");
    // In the trash of a volume the path is relative to the volume's top folder, so it still holds
    // when the volume is mounted elsewhere.
    EXPECT_TRUE(trashInfoOf(result.trashed[0]).starts_with("[Trash Info]\nPath=sub/item\n"));
}

TEST_F(FileActionsTrashTest, AFailedJournalWriteMovesNothing) {
    tree.folder("small");
    auto mount = TestMount::tmpfs(tree.path("small"), "size=64k");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    // Only the store lies on the small volume; the item and its Trash do not, so the journal write
    // is what fails. The store is prepared before the volume is filled, because afterwards there
    // is no room for its folders.
    SafeCopyStore full(tree.path("small/SafeCopy"));
    full.prepare();
    fillFileSystem(tree.path("small"));
    fs::path item = tree.file("files/a", "a");
    auto result = FileActions::moveToTrash({item}, nullptr, full);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::noSpace) << result.failures[0].message;
    EXPECT_EQ(result.failures[0].code, std::errc::no_space_on_device) << result.failures[0].message;
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_EQ(tree.read("files/a"), "a");
}

TEST_F(FileActionsTrashTest, NamesThatAreNotUTF8AreTrashedWithTheirBytes) {
    fs::path item = tree.file("files/caf\xE9/\xFF", "x");
    auto result = FileActions::moveToTrash({item.parent_path()}, nullptr, store);
    ASSERT_EQ(result.trashed.size(), 1u) << (result.failures.empty() ? "" : result.failures[0].message);
    EXPECT_EQ(result.trashed[0].filename(), "caf\xE9");
    EXPECT_EQ(readFile(result.trashed[0] / "\xFF"), "x");
    // The bytes also have to survive being written to the journal and read back.
    EXPECT_EQ(records()[0].source, item.parent_path());
}

// ---- Crashes ----

TEST(FileActionsTrashCrashTest, ACrashAtEveryJournalStateIsSettledByTheRecoveryCheck) {
    struct Case {
        State crashAt;
        bool itemInTrash;
        std::string outcome;
    };
    // The pending state is journalled before the move, so a crash there finds the item at its old
    // place and recovery has something to settle. The completed state is written after the move,
    // so the item is in the Trash and nothing is left to do.
    for (const Case& c : std::initializer_list<Case>{
             {State::trashPending, false,
              "reconciled / Source and destination unchanged; operation may be started again."},
             {State::completed, true, "No interrupted operation was found."},
         }) {
        const std::string what = "killed after " + std::string(SafeCopyRecord::rawValue(c.crashAt));
        // A fresh tree and store for each case, so that the second does not find the first one's
        // record.
        TempTree local{{"files/item", "contents"}};
        SafeCopyStore store(local.path("SafeCopy"));
        CrashResult crash = runUntilCrash(CrashPoint::after(c.crashAt).ofKind(SafeCopyRecord::Kind::trash), [&] {
            auto result = FileActions::moveToTrash({local.path("files/item")}, nullptr, store);
            // moveToTrash returns its failures, so without this throw a failed move would look
            // like a run that simply did not reach the crash point.
            if (!result.failures.empty()) throw std::runtime_error(result.failures[0].message);
        });
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();
        EXPECT_EQ(local.exists("files/item"), !c.itemInTrash) << what;
        RecoveryCheck check = recoverAfterCrash(store.root(), *crash.recordID);
        EXPECT_EQ(check.outcome, c.outcome) << what;
    }
}

TEST(FileActionsTrashCrashTest, ACrashAfterAFailedTrashStepIsSettledWhenTheItemNeverMoved) {
    // A volume whose trash exists but is full: the info file cannot be written, nothing moves.
    TempTree local{{"volume/", ""}};
    auto mount = TestMount::tmpfs(local.path("volume"), "size=64k");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    fs::path item = local.file("volume/item", "");
    // Makes the trash folder while there is still room. Otherwise the run would be refused before
    // anything is journalled, and the crash point would not be reached. The item, too, has to
    // exist before the volume is filled.
    Trash::trashFolderFor(item);
    fillFileSystem(local.path("volume"));
    // Kept off the full volume, so that the journal can still record the failure.
    SafeCopyStore store(local.path("SafeCopy"));
    CrashResult crash = runUntilCrash(CrashPoint::after(State::recoveryRequired).ofKind(SafeCopyRecord::Kind::trash),
                                      [&] { FileActions::moveToTrash({item}, nullptr, store); });
    ASSERT_TRUE(crash.killed) << crash.describe();
    EXPECT_TRUE(local.exists("volume/item"));
    RecoveryCheck check = recoverAfterCrash(store.root(), *crash.recordID);
    // The note carries the system's own error text, which shows that the crash followed the full
    // disk and no other failure.
    EXPECT_NE(check.found.note.value_or("").find("No space left on device"), std::string::npos)
        << check.found.note.value_or("");
    EXPECT_EQ(check.outcome, "reconciled / Source and destination unchanged; operation may be started again.");
}
