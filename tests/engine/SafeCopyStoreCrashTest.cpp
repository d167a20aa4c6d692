/*
 * Proves that a transfer, a backup, a rename batch or a recovery killed at a chosen point loses no
 * data and can be settled afterwards. A callback runs in a child that the harness kills after the
 * journal stores a given state; the parent then looks at the files left behind and runs a recovery
 * check on the same store folder. The two sides meet only on disk, so what was journaled before
 * the kill is all that recovery has to go by. Each table of cases therefore lists states that
 * really get written, with the expected destination and outcome.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>
#include <vector>

#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/RenameEngine.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "support/CrashHarness.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

// The two texts differ in wording and in length (20027 and 30027 bytes), so a file that is cut
// short or pieced together equals neither.
const std::string previousBytes = "the destination as it was, " + std::string(20000, 'o');
const std::string copiedBytes = "the source that is copied, " + std::string(30000, 'n');

// One file copied or moved the way protected transfers journal it: "copying" with the temporary
// path, the verified ".part" file, a vault backup of an existing destination, "commitPending", the
// exclusive or swapping rename, "destinationCommitted" when something was displaced, for a move the
// quarantine and removal of the source, then "completed". A stand-in for the transfer job, so the
// store's crash behaviour can be proven on the states a real job leaves.
void protectedTransfer(SafeCopyStore& store, SafeCopyRecord::Kind kind, const fs::path& source,
                       const fs::path& destination) {
    // Kept in a local variable so that the lock spans the whole transfer, from the first journal
    // entry to the last.
    auto held = protectedOperationLock().acquireWaiting(nullptr);
    store.prepare();
    SafeCopyRecord record = SafeCopyRecord::make(kind, Uuid::random(), source, destination);
    record.verificationEnabled = true;
    record.backupEnabled = true;
    record.sourceIdentity = SafeFileIdentity::capture(source);
    // For a missing destination there is no identity to record. That empty value later chooses
    // between the swap with a backup and the exclusive rename.
    record.destinationIdentity = SafeFileIdentity::capture(destination);
    // The temporary file sits in the destination's own folder because a rename is atomic only
    // within one file system.
    const fs::path part = destination.parent_path() / record.partName();
    record.temporary = part;
    record.setState(State::copying);
    // The path is journaled before the file exists, so a crash at any later moment leaves a record
    // that names the leftover.
    store.write(record);

    writeFile(part, readFile(source), 0644);
    // The bytes must be on disk before the journal may say "commitPending"; otherwise a power loss
    // could leave a record that vouches for an incomplete file.
    fsyncFile(part);
    // Taken after the last write, so that it describes the finished file.
    record.temporaryIdentity = SafeFileIdentity::capture(part);
    record.digest = SafeCopyStore::digest(part);
    // Hashing the source again after the copy also catches a source that changed while it was
    // being read.
    if (record.digest != SafeCopyStore::digest(source)) throw std::runtime_error("copy differs");
    // Set in memory only. The next write already carries a later state, which is why no table
    // below has a case for "ready".
    record.setState(State::ready);

    // The call stores "backupPending" and "backupVerified" itself and fills in the backup fields
    // of the record, including the digest compared further down.
    if (record.destinationIdentity)
        store.backupToVault(destination, *record.destinationIdentity, record, SafeCopyPolicy{});
    record.setState(State::commitPending);
    store.write(record);
    if (record.destinationIdentity) {
        // After the swap the old file sits at the ".part" name, so the destination name is never
        // empty in between.
        exchangeEntries(part, destination);
        fsyncDirectory(destination.parent_path());
        record.setState(State::destinationCommitted);
        // Written before the old file is deleted, so a check after a crash knows that the ".part"
        // name now holds the displaced file and not the new copy.
        store.write(record);
        // The displaced file is deleted only when its contents equal the vault's copy; a change
        // made after the backup would stop the transfer here.
        if (SafeCopyStore::digest(part) != record.backupDigest) throw std::runtime_error("displaced item differs");
        if (::unlink(part.c_str()) != 0) throw posixError(part);
        fsyncDirectory(destination.parent_path());
    } else {
        // Fails instead of overwriting if something has appeared at the destination since it was
        // found empty.
        renameExclusive(part, destination);
        fsyncDirectory(destination.parent_path());
        // Nothing was displaced, so this state is not stored; the journal goes from
        // "commitPending" straight to "sourceRemovalPending" or "completed".
        record.setState(State::destinationCommitted);
    }
    if (record.hasKind(SafeCopyRecord::Kind::move)) {
        record.quarantine = source.parent_path() / record.moveName();
        record.setState(State::sourceRemovalPending);
        // The quarantine path reaches the journal before the rename, since after it the source can
        // be found only under that hidden name.
        store.write(record);
        renameExclusive(source, *record.quarantine);
        fsyncDirectory(source.parent_path());
        record.setState(State::sourceQuarantined);
        store.write(record);
        // The source is deleted last, when the copy is published and the journal already says
        // where the source is.
        if (::unlink(record.quarantine->c_str()) != 0) throw posixError(*record.quarantine);
        fsyncDirectory(source.parent_path());
        record.setState(State::sourceRemoved);
        store.write(record);
    }
    record.setState(State::completed);
    store.write(record);
}

struct Expectation {
    State crashAt;
    std::string destination;  // what the destination holds after the crash: "old", "new" or "none"
    std::string outcome;      // what the recovery check says
    // The default fits every case in which the source survives or is put back; only a move killed
    // after removing its source needs "none".
    std::string sourceAfterRecovery = "new";
};

// Compares whole contents. Anything that is neither text gives "mixed", which no case expects, so
// the failure message says what went wrong.
std::string contentsName(const TempTree& tree, const char* relative) {
    if (!tree.exists(relative)) return "none";
    std::string bytes = tree.read(relative);
    if (bytes == previousBytes) return "old";
    if (bytes == copiedBytes) return "new";
    return "mixed";
}

// Runs one transfer up to the crash, checks the files as the crash left them, then checks them
// again after recovery.
void crashAndRecover(SafeCopyRecord::Kind kind, bool destinationExists, const Expectation& e) {
    const std::string what = std::string(SafeCopyRecord::rawValue(kind)) +
                             (destinationExists ? " over an existing file" : " to a new name") + ", killed after " +
                             std::string(SafeCopyRecord::rawValue(e.crashAt));
    TempTree tree{{"src/file", copiedBytes}, {"dst/", ""}};
    if (destinationExists) tree.file("dst/file", previousBytes);
    SafeCopyStore store(tree.path("SafeCopy"));

    // Tying the crash point to the kind keeps a record of another kind from triggering it.
    CrashResult crash = runUntilCrash(CrashPoint::after(e.crashAt).ofKind(kind), [&] {
        protectedTransfer(store, kind, tree.path("src/file"), tree.path("dst/file"));
    });
    // The assertion leaves the helper at once, so the record id is not used when the child was
    // never killed.
    ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();

    // No byte lost, and the destination is either the old or the new file, never a mixture.
    auto files = everyFile({tree.root()});
    // The search covers the whole tree, so contents count as kept wherever they are: under their
    // own name, at the ".part" or quarantine name, or in the vault.
    EXPECT_TRUE(holds(files, copiedBytes)) << what;
    if (destinationExists) {
        EXPECT_TRUE(holds(files, previousBytes)) << what;
    }
    EXPECT_EQ(contentsName(tree, "dst/file"), e.destination) << what;

    RecoveryCheck check = recoverAfterCrash(store.root(), *crash.recordID);
    // "found" is the record as it was before the check ran, which proves that the crash happened
    // at the intended state.
    EXPECT_EQ(check.found.state, SafeCopyRecord::rawValue(e.crashAt)) << what;
    EXPECT_EQ(check.outcome, e.outcome) << what;
    EXPECT_EQ(contentsName(tree, "src/file"), e.sourceAfterRecovery) << what;
    EXPECT_EQ(contentsName(tree, "dst/file"), e.destination) << what << ": the check never changes the destination";
    // The list is read again because recovery may have renamed or deleted files since the first
    // one.
    files = everyFile({tree.root()});
    EXPECT_TRUE(holds(files, copiedBytes)) << what << " after recovery";
    if (destinationExists) {
        EXPECT_TRUE(holds(files, previousBytes)) << what << " after recovery";
    }
}

}  // namespace

// A copy to a free name stores just three states. At "copying" the kill comes before the ".part"
// file is made, so there is nothing to remove and the outcome is "unchanged".
TEST(SafeCopyStoreCrashTest, CopyToANewNameKilledAfterEachStoredState) {
    for (const Expectation& e : std::initializer_list<Expectation>{
             {State::copying, "none", recoveryOutcome::unchanged},
             {State::commitPending, "none",
              recoveryOutcome::removedCopy},  // the verified ".part" goes: the source is whole
             {State::completed, "new", recoveryOutcome::settled},
         })
        crashAndRecover(SafeCopyRecord::Kind::copy, false, e);
}

// From "backupPending" on, a verified ".part" file exists and has to go. After the swap the same
// name holds the old file instead, which may go too because the vault has its contents.
TEST(SafeCopyStoreCrashTest, CopyOverAnExistingFileKilledAfterEachStoredState) {
    for (const Expectation& e : std::initializer_list<Expectation>{
             {State::copying, "old", recoveryOutcome::unchanged},
             {State::backupPending, "old", recoveryOutcome::removedCopy},
             {State::backupVerified, "old", recoveryOutcome::removedCopy},
             {State::commitPending, "old", recoveryOutcome::removedCopy},
             {State::destinationCommitted, "new",
              recoveryOutcome::replacedRemoved},  // the displaced file waited at the ".part" name
             {State::completed, "new", recoveryOutcome::settled},
         })
        crashAndRecover(SafeCopyRecord::Kind::copy, true, e);
}

// At "sourceRemovalPending" the source has not been renamed yet, so both files are whole and both
// stay. One step later the source is hidden and must be put back; after "sourceRemoved" only the
// destination is left.
TEST(SafeCopyStoreCrashTest, MoveKilledAfterEachStoredState) {
    for (const Expectation& e : std::initializer_list<Expectation>{
             {State::copying, "none", recoveryOutcome::unchanged},
             {State::commitPending, "none", recoveryOutcome::removedCopy},
             {State::sourceRemovalPending, "new", recoveryOutcome::verified},
             {State::sourceQuarantined, "new", recoveryOutcome::restored},
             {State::sourceRemoved, "new", recoveryOutcome::verified, "none"},
             {State::completed, "new", recoveryOutcome::settled, "none"},
         })
        crashAndRecover(SafeCopyRecord::Kind::move, false, e);
}

TEST(SafeCopyStoreCrashTest, AVaultBackupKilledMidwayLeavesTheItemAndAProvenOrNoCopy) {
    for (State crashAt : {State::backupPending, State::backupVerified}) {
        TempTree tree{{"dst/item", previousBytes}};
        SafeCopyStore store(tree.path("SafeCopy"));
        store.prepare();
        // Made outside the callback, so its id and the recorded identity are still at hand after
        // the kill.
        SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), tree.path("src/item"),
                                                     tree.path("dst/item"));
        record.destinationIdentity = SafeFileIdentity::capture(tree.path("dst/item"));
        CrashResult crash = runUntilCrash(CrashPoint::after(crashAt), [&] {
            auto held = protectedOperationLock().acquire();
            store.backupToVault(tree.path("dst/item"), *record.destinationIdentity, record, SafeCopyPolicy{});
        });
        ASSERT_TRUE(crash.killed) << crash.describe();
        EXPECT_EQ(tree.read("dst/item"), previousBytes);
        EXPECT_EQ(SafeFileIdentity::capture(tree.path("dst/item")), record.destinationIdentity);

        // A second store on the same folder shows what can be learned from disk alone.
        SafeCopyStore after(store.root());
        SafeCopyRecord found = after.loadRecords().at(0);
        EXPECT_EQ(found.state, SafeCopyRecord::rawValue(crashAt));
        EXPECT_EQ(found.backup, store.vaultFolder() / record.idText());
        if (crashAt == State::backupPending) {
            EXPECT_FALSE(fs::exists(*found.backup)) << "the copy starts only after the record says where it goes";
            EXPECT_EQ(after.vaultUsage(), 0);
        } else {
            EXPECT_EQ(readFile(after.verifiedBackup(found)), previousBytes) << "the stored backup is proven intact";
        }
        // The record names no source: nothing proves the operation may simply start again.
        EXPECT_EQ(recoverAfterCrash(store.root(), record.id).outcome, recoveryOutcome::manualReview);
    }
}

// Two crashes in a row: the first stops a move with its source hidden, the second stops the
// recovery of that move.
TEST(SafeCopyStoreCrashTest, RestoringAQuarantinedSourceKilledMidwayIsFinishedByTheNextCheck) {
    for (State crashAt : {State::sourceRestorePending, State::reconciled}) {
        TempTree tree{{"src/file", copiedBytes}, {"dst/", ""}};
        SafeCopyStore store(tree.path("SafeCopy"));
        CrashResult move = runUntilCrash(CrashPoint::after(State::sourceQuarantined), [&] {
            protectedTransfer(store, SafeCopyRecord::Kind::move, tree.path("src/file"), tree.path("dst/file"));
        });
        ASSERT_TRUE(move.killed) << move.describe();

        CrashResult check = runUntilCrash(CrashPoint::after(crashAt), [&] {
            SafeCopyStore fresh(store.root());
            // Carries nothing but the id, so reconcile has to take everything else from the
            // journal.
            SafeCopyRecord record;
            record.id = *move.recordID;
            fresh.reconcile(record);
        });
        ASSERT_TRUE(check.killed) << check.describe();
        if (crashAt == State::sourceRestorePending) {
            EXPECT_FALSE(tree.exists("src/file")) << "killed before the rename";
            RecoveryCheck again = recoverAfterCrash(store.root(), *move.recordID);
            EXPECT_EQ(again.found.state, "sourceRestorePending");
            EXPECT_EQ(again.outcome, recoveryOutcome::restored);
        } else {
            // "reconciled" is stored after the rename, so the source is already back and the next
            // check finds nothing left to do.
            EXPECT_EQ(recoverAfterCrash(store.root(), *move.recordID).outcome, recoveryOutcome::settled);
        }
        EXPECT_EQ(tree.read("src/file"), copiedBytes);
        EXPECT_EQ(tree.read("dst/file"), copiedBytes);
    }
}

TEST(SafeCopyStoreCrashTest, DeletingABackupKilledMidwayKeepsTheBackupUntilTheRecordIsSettled) {
    TempTree tree{{"src/file", copiedBytes}, {"dst/file", previousBytes}};
    SafeCopyStore store(tree.path("SafeCopy"));
    CrashResult copy = runUntilCrash(CrashPoint::after(State::completed), [&] {
        protectedTransfer(store, SafeCopyRecord::Kind::copy, tree.path("src/file"), tree.path("dst/file"));
    });
    ASSERT_TRUE(copy.killed) << copy.describe();

    CrashResult deletion = runUntilCrash(CrashPoint::after(State::backupDeletionPending), [&] {
        // As with a recovery, the deletion gets just an id and must find the backup through the
        // stored record.
        SafeCopyStore fresh(store.root());
        SafeCopyRecord record;
        record.id = *copy.recordID;
        fresh.deleteBackup(record);
    });
    ASSERT_TRUE(deletion.killed) << deletion.describe();

    SafeCopyStore after(store.root());
    SafeCopyRecord found = after.loadRecords().at(0);
    EXPECT_EQ(found.state, "backupDeletionPending");
    // The intent is journaled before the vault file is touched, so at this point the backup still
    // has to be complete.
    EXPECT_EQ(readFile(after.verifiedBackup(found)), previousBytes);
    EXPECT_EQ(after.pendingEntries().size(), 1u) << "an interrupted deletion blocks its paths again";
    EXPECT_EQ(recoverAfterCrash(store.root(), found.id).outcome, recoveryOutcome::verified);

    // The deletion can be repeated after a recovery check and this time runs to its end.
    after.deleteBackup(found);
    EXPECT_FALSE(fs::exists(store.vaultFolder() / found.idText()));
    EXPECT_EQ(after.loadRecords().at(0).state, "reconciled");
}

TEST(SafeCopyStoreCrashTest, TheHarnessSaysWhyAChildWasNotKilled) {
    // An empty callback stores no record, so the crash point cannot be reached and the child ends
    // normally.
    CrashResult finished = runUntilCrash(CrashPoint::after(State::commitPending), [] {});
    EXPECT_FALSE(finished.killed);
    EXPECT_EQ(finished.childOutcome, "finished without reaching the crash point");
    CrashResult failed =
        runUntilCrash(CrashPoint::after(State::commitPending), [] { throw DuvaneError::general("Disk on fire."); });
    EXPECT_EQ(failed.childOutcome, "threw: Disk on fire.");
}

// A rename batch (a swap and a plain rename) killed midway, in its staging and in its publishing:
// the recovery check puts every item back under its old name and settles every record.
TEST(SafeCopyStoreCrashTest, ARenameBatchKilledMidwayIsPutBackUnderItsOldNames) {
    // The second write of a state stops the batch with at least one of its three records short of
    // that state, so the items are at different stages.
    for (const auto& [state, occurrence] : std::initializer_list<std::pair<State, int>>{
             {State::renameStaged, 2},
             {State::renamePublished, 2},
         }) {
        const std::string what =
            "killed after " + std::string(SafeCopyRecord::rawValue(state)) + " #" + std::to_string(occurrence);
        TempTree tree{{"files/a.txt", "A"}, {"files/b.txt", "B"}, {"files/c.txt", "C"}};
        SafeCopyStore store(tree.path("SafeCopy"));
        std::vector<RenamePreview> previews;
        // The first two entries trade names, which cannot be done by renaming one directly onto
        // the other; the items need staging names in between.
        for (const auto& [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"a.txt", "b.txt"}, {"b.txt", "a.txt"}, {"c.txt", "d.txt"}}) {
            RenamePreview preview;
            preview.source = tree.path(std::string("files/") + from);
            preview.oldName = from;
            preview.newName = to;
            // Captured before the batch starts, so each preview names the exact file that is to be
            // renamed.
            preview.reviewedIdentity = SafeFileIdentity::capture(preview.source);
            previews.push_back(preview);
        }
        CrashResult crash = runUntilCrash(CrashPoint::after(state, occurrence), [&] {
            auto held = protectedOperationLock().acquireOnce();
            performRename(previews, store, Uuid::random());
        });
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();

        // One record id is handed over, yet the expected result is that the whole batch goes back.
        RecoveryCheck check = recoverAfterCrash(store.root(), *crash.recordID);
        EXPECT_EQ(check.outcome, "reconciled / Rename batch put back under the original names.") << what;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(tree.path("files"))) names.insert(entry.path().filename());
        // Comparing the full set of names also shows that neither "d.txt" nor a staging name is
        // left behind.
        EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt", "c.txt"})) << what;
        EXPECT_EQ(tree.read("files/a.txt"), "A") << what;
        EXPECT_EQ(tree.read("files/b.txt"), "B") << what;
        SafeCopyStore fresh(store.root());
        // Settling just the record that was asked for would not do: an unfinished sibling would
        // still be in the journal.
        for (const SafeCopyRecord& record : fresh.loadRecords())
            EXPECT_TRUE(record.isFinished()) << what << ": " << record.source << " at " << record.state;
    }
}
