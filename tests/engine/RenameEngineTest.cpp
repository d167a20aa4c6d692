/*
 * Tests batch renaming against real files in a temporary tree: what is refused up front, how a
 * batch passes through hidden temporary names, and how it is rolled back, undone or recovered
 * after a crash. Previews built from the files go to performRename, and the tests then compare the
 * folder listing, the file contents and the journal records in the store. Failures are provoked by
 * a hook that runs after a journal write, so a file can be changed at an exact step of the batch.
 * The crash tests instead stop a run after a chosen write and check what recovery makes of the
 * files left behind. performRename is called here with the protected operation lock held, while
 * undoRename is called without it.
 */
#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/RenameEngine.h"
#include "engine/SafeCopyStore.h"
#include "support/CrashHarness.h"
#include "support/ErrorCapture.h"
#include "support/FailureFacts.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

// A changed item as the journal's note words it: the journal keeps the text.
const std::string changedNote = "The source changed or the copy is incomplete.";
// The payload is empty, so a comparison with these facts checks the kind and that no path or text
// came with it.
const FailureFacts changed{"", DuvaneError::Kind::sourceChanged};

// The names in one folder, sorted, one per line.
std::string entriesOf(const fs::path& folder) {
    std::vector<std::string> names = folderEntryNames(folder);
    // The order is by byte, which puts a name starting with a dot before letters and digits.
    // Temporary names therefore come first in the listings expected below.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
}
// Refusals with no kind of their own, told apart by their fixed messages (a general error's payload).
const FailureFacts conflicts{"Resolve all conflicts before renaming.", DuvaneError::Kind::general};
const FailureFacts manualReview{"Recovery requires manual review.", DuvaneError::Kind::general};

// Captures the identity at the moment of the call, so anything done to the file afterwards counts
// as a change since the preview. A test that needs a stale preview must build it first and touch
// the file later.
RenamePreview previewOf(const fs::path& source, const std::string& newName) {
    RenamePreview preview;
    preview.source = source;
    preview.oldName = source.filename().string();
    preview.newName = newName;
    preview.reviewedIdentity = SafeFileIdentity::capture(source);
    return preview;
}

// A new modification time: the item's identity changes, its contents do not.
void touch(const fs::path& path, long seconds = 1'000'000) {
    // Access and modification time are both set, and a symbolic link is changed itself rather than
    // its target. A failed assertion here ends only this helper, not the test that called it.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Records every journal write of the test's store, and runs an action at a chosen write.
class JournalWatch {
public:
    JournalWatch() {
        // The hook is global to SafeCopyStore and captures this object, so only one watch should
        // exist at a time and it must outlive the writes it observes.
        SafeCopyStore::setAfterWriteHookForTesting([this](const SafeCopyRecord& record) {
            std::function<void(const SafeCopyRecord&)> action;
            {
                // The lock covers only the bookkeeping and is released before the action runs. An
                // action that led to another journal write would enter this hook again, and
                // locking the same mutex twice on one thread is not allowed.
                std::lock_guard guard(mutex_);
                states_[record.id].push_back(record.state);
                order_.push_back(record.id);
                auto found = actions_.find(record.state);
                if (found != actions_.end()) {
                    // The action is moved out and its entry erased before it is called, which is
                    // what makes it run once even when later records reach the same state.
                    action = std::move(found->second);
                    actions_.erase(found);
                }
            }
            if (action) action(record);
        });
    }
    // Removes the hook, since it would otherwise point at a destroyed object when the next test
    // writes a record.
    ~JournalWatch() { SafeCopyStore::setAfterWriteHookForTesting({}); }

    // Runs once, right after the first write of `state`.
    void at(State state, std::function<void(const SafeCopyRecord&)> action) {
        std::lock_guard guard(mutex_);
        // Keyed by the state's raw text because a record carries its state as a string. A second
        // action for the same state replaces one that has not run yet.
        actions_[std::string(SafeCopyRecord::rawValue(state))] = std::move(action);
    }
    std::vector<std::string> statesOf(const Uuid& id) {
        std::lock_guard guard(mutex_);
        return states_[id];
    }
    std::size_t writes() {
        std::lock_guard guard(mutex_);
        return order_.size();
    }

private:
    std::mutex mutex_;
    std::map<Uuid, std::vector<std::string>> states_;
    std::vector<Uuid> order_;
    std::map<std::string, std::function<void(const SafeCopyRecord&)>> actions_;
};

// Gives each test its own folder tree and its own journal. The tree is declared before the store
// because the store's path is taken from it, and members are initialised in declaration order. The
// journal lives beside "files", so its contents never show up in listing().
class RenameEngineTest : public ::testing::Test {
protected:
    TempTree tree{{"files/", ""}};
    SafeCopyStore store{tree.path("SafeCopy")};

    fs::path file(const std::string& name, const std::string& contents) { return tree.file("files/" + name, contents); }
    std::string listing() const { return entriesOf(tree.path("files")); }
    std::vector<SafeCopyRecord> records() { return store.loadRecords(); }
    std::vector<RenamePair> rename(const std::vector<RenamePreview>& previews, const Uuid& operation = Uuid::random()) {
        // Held until the function returns, so it covers the whole batch. undoRename takes the same
        // lock itself, and calling it with the lock held gives a busy error.
        auto held = protectedOperationLock().acquireOnce();
        return performRename(previews, store, operation);
    }
};

}  // namespace

TEST_F(RenameEngineTest, SwapsTwoNamesThroughTemporaryNamesWithSixJournalWritesEach) {
    fs::path a = file("a.txt", "first");
    fs::path b = file("b.txt", "second");
    JournalWatch watch;
    const Uuid operation = Uuid::random();
    // Each target is the other file's current name, so neither file could move directly without
    // overwriting the other. Both must leave their old names before either takes its new one.
    std::vector<RenamePair> pairs = rename({previewOf(a, "b.txt"), previewOf(b, "a.txt")}, operation);

    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], RenamePair(a, b));
    EXPECT_EQ(pairs[1], RenamePair(b, a));
    EXPECT_EQ(tree.read("files/a.txt"), "second");
    EXPECT_EQ(tree.read("files/b.txt"), "first");
    EXPECT_EQ(listing(), "a.txt\nb.txt\n") << "no temporary item stays behind";

    const std::vector<std::string> lifecycle = {
        "planned", "renameStagePending", "renameStaged", "renamePublishPending", "renamePublished", "completed"};
    std::vector<SafeCopyRecord> written = records();
    ASSERT_EQ(written.size(), 2u);
    for (const SafeCopyRecord& record : written) {
        // Each pending state is written before a move and the matching staged or published state
        // after it, so a record tells on which side of a move an interruption fell.
        EXPECT_EQ(watch.statesOf(record.id), lifecycle);
        EXPECT_EQ(record.kind, "rename");
        EXPECT_EQ(record.operationID, operation);
        // The temporary item sits in the source's own folder and carries the record's id, so two
        // records never share a temporary name.
        EXPECT_EQ(record.temporary, record.source.parent_path() / (".skerro-rename-" + record.idText()));
        EXPECT_TRUE(record.destinationIdentity.has_value()) << "each target was occupied by the other file";
        // A rename keeps the item itself, so the identity noted at the temporary name must still
        // match the file at its final place.
        EXPECT_EQ(record.temporaryIdentity, SafeFileIdentity::capture(record.destination));
        EXPECT_FALSE(record.note.has_value());
        EXPECT_FALSE(record.backup.has_value());
    }
}

// The target differs from the source only in case, which must not be taken for a collision with
// the file itself. The listing shows that the name really changed and no second entry appeared.
TEST_F(RenameEngineTest, ChangesOnlyTheLetterCase) {
    fs::path notes = file("notes.txt", "n");
    std::vector<RenamePair> pairs = rename({previewOf(notes, "Notes.txt")});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second, tree.path("files/Notes.txt"));
    EXPECT_EQ(listing(), "Notes.txt\n");
}

TEST_F(RenameEngineTest, RefusesBeforeWritingAnything) {
    struct Case {
        std::string what;
        // A function rather than a ready list, so the identities are captured when the case runs
        // and a case can alter its own preview.
        std::function<std::vector<RenamePreview>()> previews;
        FailureFacts refusal;
    };
    fs::path a = file("a.txt", "a");
    fs::path b = file("b.txt", "b");
    tree.folder("files/sub");
    fs::path inner = file("sub/inner.txt", "i");
    const std::string before = listing();
    // The cases share the same files. That works because each refusal must leave the folder as it
    // was, which is checked after every case.
    for (const Case& c : std::vector<Case>{
             {"a preview with a problem",
              [&] {
                  RenamePreview preview = previewOf(a, "c.txt");
                  preview.problem = RenamePreview::Problem::duplicateTarget();
                  return std::vector{preview};
              },
              conflicts},
             {"two targets that differ in case only",
              [&] {
                  return std::vector{previewOf(a, "x.txt"), previewOf(b, "X.TXT")};
              },
              conflicts},
             {"the same source twice",
              [&] {
                  return std::vector{previewOf(a, "x.txt"), previewOf(a, "y.txt")};
              },
              conflicts},
             {"a folder with an item inside it",
              [&] {
                  // Renaming the folder would change the path of the item inside it, so the second
                  // preview's source would no longer exist under its reviewed path.
                  return std::vector{previewOf(tree.path("files/sub"), "sub2"), previewOf(inner, "inner2.txt")};
              },
              conflicts},
             {"a target held by an unselected file", [&] { return std::vector{previewOf(a, "b.txt")}; },
              factsOf(DuvaneError::destinationExists(b.string()))},
             {"an old name that is not the file's",
              [&] {
                  RenamePreview preview = previewOf(a, "c.txt");
                  preview.oldName = "other.txt";
                  return std::vector{preview};
              },
              changed},
             {"a file changed since the preview",
              [&] {
                  RenamePreview preview = previewOf(a, "c.txt");
                  // Shifting the reviewed time by one nanosecond stands in for an edit of the
                  // file, and leaves the file untouched for the cases that follow.
                  preview.reviewedIdentity->modifiedNanos += 1;
                  return std::vector{preview};
              },
              changed},
             {"a file that is gone", [&] { return std::vector{previewOf(tree.path("files/gone.txt"), "c.txt")}; },
              changed},
             {"a new name with a slash", [&] { return std::vector{previewOf(a, "x/y")}; }, changed},
             {"a new name that is dot-dot", [&] { return std::vector{previewOf(a, "..")}; }, changed},
         }) {
        EXPECT_EQ(factsOf(duvaneErrorOf([&] { rename(c.previews()); })), c.refusal) << c.what;
        EXPECT_EQ(listing(), before) << c.what;
        // The journal must be empty too: a record written before the refusal would later look like
        // an operation that had begun.
        EXPECT_TRUE(records().empty()) << c.what << ": nothing may be journalled";
    }
}

TEST_F(RenameEngineTest, SkipsUnchangedPreviewsAndWritesNothingForThem) {
    fs::path a = file("a.txt", "a");
    fs::path b = file("b.txt", "b");
    // With nothing to rename, the call succeeds and returns no pairs instead of raising an error.
    EXPECT_TRUE(rename({previewOf(a, "a.txt"), previewOf(b, "b.txt")}).empty());
    EXPECT_TRUE(records().empty());
    // In a mixed batch only b.txt is moved, so the result and the journal hold one entry, not two.
    std::vector<RenamePair> pairs = rename({previewOf(a, "a.txt"), previewOf(b, "c.txt")});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second, tree.path("files/c.txt"));
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(RenameEngineTest, AFailureWhileStagingMovesEveryFileBackAndFailsEveryRecord) {
    fs::path one = file("1.txt", "one");
    fs::path two = file("2.txt", "two");
    fs::path three = file("3.txt", "three");
    JournalWatch watch;
    // The second file changes while the first is already at its temporary name.
    watch.at(State::renameStaged, [&](const SafeCopyRecord&) { touch(two); });

    // The first file is at its temporary name when the second no longer matches its reviewed
    // identity. The batch stops there, before any file gets its new name.
    EXPECT_EQ(factsOf(duvaneErrorOf([&] {
                  rename({previewOf(one, "a.txt"), previewOf(two, "b.txt"), previewOf(three, "c.txt")});
              })),
              changed);
    EXPECT_EQ(listing(), "1.txt\n2.txt\n3.txt\n");
    EXPECT_EQ(tree.read("files/1.txt"), "one");
    std::vector<SafeCopyRecord> written = records();
    ASSERT_EQ(written.size(), 3u);
    // All three records fail with the same note, including that of the third file, which never had
    // its turn to be staged.
    for (const SafeCopyRecord& record : written) {
        EXPECT_EQ(record.state, "failed") << record.source;
        EXPECT_EQ(record.note, changedNote) << record.source;
    }
}

TEST_F(RenameEngineTest, AFailureWhilePublishingMovesPublishedFilesBackToo) {
    fs::path one = file("1.txt", "one");
    fs::path two = file("2.txt", "two");
    JournalWatch watch;
    // Once the first file has its new name, the second one's temporary item is changed.
    watch.at(State::renamePublished, [&](const SafeCopyRecord& record) {
        // The first file has already left its temporary name, so the hidden item still present
        // belongs to the second file. The test for the record's own temporary path makes sure that
        // one is never touched.
        for (const std::string& name : folderEntryNames(tree.path("files")))
            if (name.starts_with(".skerro-rename-") && tree.path("files") / name != *record.temporary)
                touch(tree.path("files") / name);
    });

    EXPECT_EQ(factsOf(duvaneErrorOf([&] { rename({previewOf(one, "a.txt"), previewOf(two, "b.txt")}); })), changed);
    // The first file already had its final name a.txt, so the rollback had to undo a finished move
    // as well as a staged one.
    EXPECT_EQ(listing(), "1.txt\n2.txt\n");
    for (const SafeCopyRecord& record : records()) EXPECT_EQ(record.state, "failed") << record.source;
}

TEST_F(RenameEngineTest, AnItemThatCannotGoBackIsLeftForRecoveryAndNamedInTheError) {
    fs::path one = file("1.txt", "one");
    fs::path two = file("2.txt", "two");
    fs::path three = file("3.txt", "three");
    JournalWatch watch;
    // Two things go wrong at once: the change to the second file makes the batch fail, and the new
    // file at 1.txt blocks the way back for the first.
    watch.at(State::renameStaged, [&](const SafeCopyRecord&) {
        touch(two);
        writeFile(one, "someone else's new file");  // takes the first file's old name
    });

    std::string message = messageOf([&] {
        rename({previewOf(one, "a.txt"), previewOf(two, "b.txt"), previewOf(three, "c.txt")});
    });
    EXPECT_TRUE(
        message.starts_with("Rename rollback incomplete. Review the Recovery Center; temporary files were retained.\n"))
        << message;
    // The message must also name the path that blocked the rollback, so that the user can find the
    // item to sort out.
    EXPECT_NE(message.find(DuvaneError::destinationExists(one.string()).description()), std::string::npos) << message;

    std::map<std::string, SafeCopyRecord> byName;
    // Indexed by old name, so the checks do not depend on the order in which the store loads its
    // records.
    for (SafeCopyRecord& record : records()) byName[record.source.filename().string()] = record;
    // Only the file that could not return needs recovery. The other two are at their old names, so
    // their records simply fail. The note still gives the cause of the batch's failure, not the
    // blocked move back.
    EXPECT_EQ(byName["1.txt"].state, "recoveryRequired");
    EXPECT_EQ(byName["1.txt"].note, changedNote);
    EXPECT_EQ(byName["2.txt"].state, "failed");
    EXPECT_EQ(byName["3.txt"].state, "failed");
    // The first file waits at its temporary name, untouched; nothing overwrote the newcomer.
    EXPECT_EQ(readFile(*byName["1.txt"].temporary), "one");
    EXPECT_EQ(tree.read("files/1.txt"), "someone else's new file");
    EXPECT_TRUE(store.pendingEntries().size() == 1) << "the record keeps its paths blocked";
}

TEST_F(RenameEngineTest, UndoRestoresTheOldNamesOnceAndUnderItsOwnOperation) {
    fs::path a = file("a.txt", "a");
    fs::path b = file("b.txt", "b");
    const Uuid operation = Uuid::random();
    std::vector<RenamePair> pairs = rename({previewOf(a, "c.txt"), previewOf(b, "d.txt")}, operation);
    ASSERT_EQ(listing(), "c.txt\nd.txt\n");

    // No lock is taken here, because undoRename acquires it itself.
    undoRename(pairs, operation, store);
    EXPECT_EQ(listing(), "a.txt\nb.txt\n");
    EXPECT_EQ(tree.read("files/a.txt"), "a");
    std::vector<SafeCopyRecord> written = records();
    // Two records come from the rename and two from the undo, which journals its moves like any
    // other batch. The undo's records carry a different operation id, and that is how the loop
    // counts them.
    ASSERT_EQ(written.size(), 4u);
    int undoRecords = 0;
    for (const SafeCopyRecord& record : written) {
        EXPECT_EQ(record.state, "completed");
        if (record.operationID != operation) ++undoRecords;
    }
    EXPECT_EQ(undoRecords, 2);

    // The records of the first transaction are still completed, but nothing is at the new names.
    EXPECT_EQ(factsOf(duvaneErrorOf([&] { undoRename(pairs, operation, store); })), changed);
    EXPECT_EQ(listing(), "a.txt\nb.txt\n");
}

TEST_F(RenameEngineTest, UndoIsRefusedWhenAFileChangedOrTheJournalDoesNotMatch) {
    fs::path a = file("a.txt", "a");
    fs::path b = file("b.txt", "b");
    const Uuid operation = Uuid::random();
    std::vector<RenamePair> pairs = rename({previewOf(a, "c.txt"), previewOf(b, "d.txt")}, operation);

    // The pairs must match the operation's records as a whole: one pair out of two is refused, and
    // so is an operation id the journal does not know.
    EXPECT_EQ(factsOf(duvaneErrorOf([&] { undoRename({pairs[0]}, operation, store); })), manualReview);
    EXPECT_EQ(factsOf(duvaneErrorOf([&] { undoRename(pairs, Uuid::random(), store); })), manualReview);
    {
        // The inner block releases the lock at its end; otherwise the next undo would report busy
        // instead of the changed file.
        auto held = protectedOperationLock().acquireOnce();
        EXPECT_EQ(factsOf(duvaneErrorOf([&] { undoRename(pairs, operation, store); })),
                  (FailureFacts{"", DuvaneError::Kind::busy}));
    }
    // Only d.txt is edited, yet c.txt has to stay as well, so all files must be checked before the
    // first one moves.
    writeFile(tree.path("files/d.txt"), "edited");
    EXPECT_EQ(factsOf(duvaneErrorOf([&] { undoRename(pairs, operation, store); })), changed);
    EXPECT_EQ(listing(), "c.txt\nd.txt\n") << "nothing moves, not even the unchanged file";
}

TEST_F(RenameEngineTest, NamesThatAreNotUTF8RenameAndUndoByteForByte) {
    // The byte E9 followed by a dot is not valid UTF-8. Any step that converted the name to text
    // and back could lose the byte, and the undo would then look for a file that does not exist.
    const std::string latin1 = "caf\xE9.txt";
    fs::path item = file(latin1, "bytes");
    const Uuid operation = Uuid::random();
    std::vector<RenamePair> pairs = rename({previewOf(item, "caf\xE9-\xFF.txt")}, operation);
    EXPECT_EQ(listing(), "caf\xE9-\xFF.txt\n");
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].source, item) << "the journal keeps the exact bytes";
    undoRename(pairs, operation, store);
    EXPECT_EQ(listing(), latin1 + "\n");
}

TEST_F(RenameEngineTest, NamesThatDifferOnlyInInvalidBytesDoNotCollide) {
    fs::path a = file("a", "a");
    fs::path b = file("b", "b");
    // Targets are compared without regard to case. If that comparison turned every invalid byte
    // into the same replacement character, both names would look equal and the batch would be
    // refused as a conflict.
    EXPECT_EQ(rename({previewOf(a, "x\xE9"), previewOf(b, "x\xE8")}).size(), 2u);
    EXPECT_EQ(listing(), "x\xE8\nx\xE9\n");
}

namespace {

// One row of the crash table: the journal write after which the run is killed, the folder expected
// at that moment, and the outcome text expected from recovery.
struct CrashCase {
    State crashAt;
    int occurrence;
    std::string listingAfterCrash;  // "<temporary>" stands for the hidden name
    std::string outcome;
};

// Each line must end with a newline, as entriesOf writes them, because the next line's start is
// taken from the newline's position. The order stays that of the real names, so a temporary entry
// is still listed first.
std::string withTemporaryNames(std::string listing) {
    // The temporary names hold a random id; show them in one form.
    std::string out;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        std::string line = listing.substr(start, end - start);
        out += (line.starts_with(".skerro-rename-") ? std::string("<temporary>") : line) + "\n";
        start = end + 1;
    }
    return out;
}

}  // namespace

TEST_F(RenameEngineTest, ACrashAtEveryJournalStateLeavesTheFileWhereTheStateSays) {
    const std::string verified =
        "reconciled / Rename batch locations verified; no files were modified during recovery.";
    const std::string putBack = "reconciled / Rename batch put back under the original names.";
    // The listings follow from the order of writes and moves. After renameStagePending the file is
    // still a.txt, and after renameStaged it is hidden. It stays hidden through
    // renamePublishPending and is b.txt from renamePublished on. Only the two hidden cases need a
    // move during recovery.
    for (const CrashCase& c : std::initializer_list<CrashCase>{
             {State::planned, 1, "a.txt\n", verified},
             {State::renameStagePending, 1, "a.txt\n", verified},
             {State::renameStaged, 1, "<temporary>\n", putBack},
             {State::renamePublishPending, 1, "<temporary>\n", putBack},
             {State::renamePublished, 1, "b.txt\n", verified},
             {State::completed, 1, "b.txt\n", "No interrupted operation was found."},
         }) {
        const std::string what = "killed after " + std::string(SafeCopyRecord::rawValue(c.crashAt));
        // A new tree and journal for each row, so that neither files nor records left by one crash
        // affect the next.
        TempTree local{{"files/a.txt", "contents"}};
        SafeCopyStore crashStore(local.path("SafeCopy"));
        RenamePreview preview = previewOf(local.path("files/a.txt"), "b.txt");
        CrashResult crash =
            runUntilCrash(CrashPoint::after(c.crashAt, c.occurrence).ofKind(SafeCopyRecord::Kind::rename), [&] {
                auto held = protectedOperationLock().acquireOnce();
                performRename({preview}, crashStore, Uuid::random());
            });
        // Stops the test if the run was not killed, since recordID is dereferenced further down.
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();
        EXPECT_EQ(withTemporaryNames(entriesOf(local.path("files"))), c.listingAfterCrash) << what;
        RecoveryCheck check = recoverAfterCrash(crashStore.root(), *crash.recordID);
        EXPECT_EQ(check.outcome, c.outcome) << what;
        // Only a batch stopped midway is moved, back to its old names.
        EXPECT_EQ(withTemporaryNames(entriesOf(local.path("files"))),
                  c.outcome == putBack ? "a.txt\n" : c.listingAfterCrash)
            << what;
    }
}

TEST_F(RenameEngineTest, ACrashInTheMiddleOfASwapLosesNoFile) {
    TempTree local{{"files/a.txt", "first"}, {"files/b.txt", "second"}};
    SafeCopyStore crashStore(local.path("SafeCopy"));
    std::vector<RenamePreview> swap = {previewOf(local.path("files/a.txt"), "b.txt"),
                                       previewOf(local.path("files/b.txt"), "a.txt")};
    // Killed when the first record is published: a.txt has become b.txt, while the second file is
    // still at its temporary name.
    CrashResult crash =
        runUntilCrash(CrashPoint::after(State::renamePublished).ofKind(SafeCopyRecord::Kind::rename), [&] {
            auto held = protectedOperationLock().acquireOnce();
            performRename(swap, crashStore, Uuid::random());
        });
    ASSERT_TRUE(crash.killed) << crash.describe();
    EXPECT_EQ(withTemporaryNames(entriesOf(local.path("files"))), "<temporary>\nb.txt\n");
    // Shows which file holds the name b.txt. The listing alone could not tell the first file from
    // the second.
    EXPECT_EQ(local.read("files/b.txt"), "first");
    RecoveryCheck check = recoverAfterCrash(crashStore.root(), *crash.recordID);
    EXPECT_EQ(check.outcome, "reconciled / Rename batch put back under the original names.")
        << "the journal proves where each file was";
    // Going back needs an order too: the first file must leave b.txt before the second can return
    // there. The contents checked below prove that the two were not mixed up.
    EXPECT_EQ(withTemporaryNames(entriesOf(local.path("files"))), "a.txt\nb.txt\n");
    EXPECT_EQ(local.read("files/a.txt"), "first");
    EXPECT_EQ(local.read("files/b.txt"), "second");
}

// A crash while a failed batch is being rolled back: every file is still there once, under its old
// name or a hidden temporary name, and the recovery check settles the record the crash left.
TEST_F(RenameEngineTest, ACrashDuringTheRollbackLosesNoFile) {
    struct RollbackCrash {
        State crashAt;
        bool oldNameTaken;  // someone else's file takes the first file's old name meanwhile
        std::string listingAfterCrash;
        std::string outcome;
    };
    // In the first row all files are back when the first failed record is written, so there is
    // nothing left to recover. In the second, the newcomer holds 1.txt and the original stays
    // hidden, which makes four entries and a case for manual review.
    for (const RollbackCrash& c : std::initializer_list<RollbackCrash>{
             {State::failed, false, "1.txt\n2.txt\n3.txt\n", "No interrupted operation was found."},
             {State::recoveryRequired, true, "<temporary>\n1.txt\n2.txt\n3.txt\n", "Recovery requires manual review."},
         }) {
        const std::string what = "killed after " + std::string(SafeCopyRecord::rawValue(c.crashAt));
        TempTree local{{"files/1.txt", "one"}, {"files/2.txt", "two"}, {"files/3.txt", "three"}};
        SafeCopyStore crashStore(local.path("SafeCopy"));
        const fs::path files = local.path("files");
        std::vector<RenamePreview> batch = {previewOf(files / "1.txt", "a.txt"), previewOf(files / "2.txt", "b.txt"),
                                            previewOf(files / "3.txt", "c.txt")};
        bool disturbed = false;
        CrashPoint point = CrashPoint::after(c.crashAt).ofKind(SafeCopyRecord::Kind::rename);
        point.disturbing([&](const SafeCopyRecord& record) {
            // Acts on the first staged record only. At that point just the first file is hidden,
            // so the change to 2.txt hits the next one in line.
            if (disturbed || record.state != "renameStaged") return;
            disturbed = true;
            touch(files / "2.txt");  // the second file changes: staging it fails
            if (c.oldNameTaken) writeFile(files / "1.txt", "someone else's");
        });
        CrashResult crash = runUntilCrash(point, [&] {
            auto held = protectedOperationLock().acquireOnce();
            performRename(batch, crashStore, Uuid::random());
        });
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();
        EXPECT_EQ(withTemporaryNames(entriesOf(files)), c.listingAfterCrash) << what;
        // A multiset keeps duplicates, so a count of 1 rules out both a lost file and one left at
        // two names. The newcomer's text is in the set but is not counted.
        std::multiset<std::string> contents;
        for (const std::string& name : folderEntryNames(files)) contents.insert(readFile(files / name));
        for (const char* kept : {"one", "two", "three"}) EXPECT_EQ(contents.count(kept), 1u) << what << ": " << kept;
        RecoveryCheck check = recoverAfterCrash(crashStore.root(), *crash.recordID);
        EXPECT_EQ(check.outcome, c.outcome) << what;
        EXPECT_EQ(withTemporaryNames(entriesOf(files)), c.listingAfterCrash) << what << ": the check moves nothing";
    }
}

TEST(RenameEngineExclusiveTest, ATakenNameIsAnExistingDestinationWithTheSystemsCode) {
    TempTree tree{{"a", "a"}, {"b", "b"}};
    // A plain POSIX rename would silently replace an existing target. This call has to fail
    // instead, and the error must carry the taken path and the system's EEXIST code.
    const DuvaneError error = duvaneErrorOf([&] { exclusiveRename(tree.path("a"), tree.path("b")); });
    EXPECT_EQ(error.kind(), DuvaneError::Kind::destinationExists);
    EXPECT_EQ(error.payload(), tree.path("b").string());
    EXPECT_EQ(error.code(), std::error_code(EEXIST, std::generic_category()));
    // Both contents are read again to show that the refused call changed neither file.
    EXPECT_EQ(tree.read("a"), "a");
    EXPECT_EQ(tree.read("b"), "b");
}
