/*
 * Checks what recovery does with an interrupted operation, using states built by hand instead of
 * by a real crash. A test arranges files, stores a record describing how far the operation got,
 * often changes something on disk afterwards, and runs reconcile through the fixture, which turns
 * the result into one comparable string. Recovery may settle a record only when the files prove
 * what happened; otherwise it has to refuse and leave record and files as they were. Two hooks let
 * a test change folders in the middle of a check, and both must be cleared again afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <vector>

#include "core/DuvaneError.h"
#include "engine/SafeCopyStore.h"
#include "support/CrashHarness.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using skerro::test::TempTree;

namespace fs = std::filesystem;

namespace {

// The tree is declared before the store because the store's path is taken from it; members are
// initialized in the order of their declaration.
struct RecoveryFixture {
    TempTree tree;
    SafeCopyStore store{tree.path("SafeCopy")};

    // Gives an empty value when nothing exists at the path, which is how an absent destination
    // gets into a record.
    std::optional<SafeFileIdentity> identity(const char* relative) {
        return SafeFileIdentity::capture(tree.path(relative));
    }

    // A transfer record planned for src/file -> dst/file with the identities of that moment.
    SafeCopyRecord planned(SafeCopyRecord::Kind kind) {
        SafeCopyRecord record =
            SafeCopyRecord::make(kind, Uuid::random(), tree.path("src/file"), tree.path("dst/file"));
        // The source has to exist before this call, or the record holds no identity to compare
        // with. The record is not stored here; the caller sets a state and writes it.
        record.sourceIdentity = identity("src/file");
        record.destinationIdentity = identity("dst/file");
        return record;
    }
    // Both hidden paths follow from the record's id, so a test can find the files without reading
    // the journal.
    fs::path part(const SafeCopyRecord& record) { return tree.path("dst") / record.partName(); }
    fs::path quarantine(const SafeCopyRecord& record) { return tree.path("src") / record.moveName(); }

    // Reads the journal anew, so a test sees what was saved and not its own copy. A missing record
    // throws, which fails the test instead of comparing a blank one.
    SafeCopyRecord stored(const SafeCopyRecord& record) {
        for (const SafeCopyRecord& candidate : store.loadRecords())
            if (candidate.id == record.id) return candidate;
        throw std::runtime_error("record not in the journal");
    }
    // The outcome of the check: the settled state and note, or the refusal's text.
    std::string check(const SafeCopyRecord& record) {
        // Only a DuvaneError counts as a refusal and becomes text; an exception of another type
        // leaves the method and fails the test.
        try {
            SafeCopyRecord settled = store.reconcile(record);
            EXPECT_EQ(settled, stored(record)) << "the returned record is the stored one";
            // A settled record without a note reads, for example, "completed / (no note)", which
            // cannot be confused with an empty note.
            return settled.state + " / " + settled.note.value_or("(no note)");
        } catch (const DuvaneError& error) {
            return error.description();
        }
    }
};

// Writes a copy's temporary file as the writer does and returns its identity.
SafeFileIdentity writePart(RecoveryFixture& f, SafeCopyRecord& record, const std::string& contents) {
    test::writeFile(f.part(record), contents);
    record.temporary = f.part(record);
    // Captured after the contents are written, so that it describes the finished file. The record
    // changes in memory only; the caller still has to store it.
    record.temporaryIdentity = SafeFileIdentity::capture(f.part(record));
    record.digest = SafeCopyStore::digest(f.part(record));
    return *record.temporaryIdentity;
}

// A move of src/file ("moving") stopped with the verified copy published at dst/file and the source
// at its hidden quarantine name, as the journal says.
SafeCopyRecord quarantinedMove(RecoveryFixture& f) {
    f.tree.build({{"src/file", "moving"}, {"dst/", ""}});
    SafeCopyRecord record = f.planned(SafeCopyRecord::Kind::move);
    writePart(f, record, "moving");
    // A rename keeps the node, so the identity recorded for the temporary file now proves that the
    // destination is the copy this move made.
    fs::rename(f.part(record), f.tree.path("dst/file"));
    record.quarantine = f.quarantine(record);
    record.setState(SafeCopyRecord::State::sourceQuarantined);
    // Here the record is stored before the source is renamed. The order makes no difference to a
    // check, which runs after both.
    f.store.write(record);
    fs::rename(f.tree.path("src/file"), f.quarantine(record));
    return record;
}

}  // namespace

// A copy stopped before publishing: its leftover temporary goes only while the source is whole and
// exactly as recorded (by identity and, once verified, by digest) and the temporary is the one made.
TEST(SafeCopyStoreRecoveryTest, ALeftoverTemporaryGoesOnlyWhileItsSourceIsWholeAndAsRecorded) {
    // "change" runs after the record is stored and makes the disk differ from it; "removed" says
    // whether the leftover may still be deleted.
    struct Case {
        const char* what;
        SafeCopyRecord::State state;
        std::function<void(RecoveryFixture&, SafeCopyRecord&)> change;
        bool removed;
    };
    const auto nothing = [](RecoveryFixture&, SafeCopyRecord&) {};
    for (const Case& c : std::initializer_list<Case>{
             {"copying, nothing changed", SafeCopyRecord::State::copying, nothing, true},
             {"verified, nothing changed", SafeCopyRecord::State::commitPending, nothing, true},
             {"the source rewritten", SafeCopyRecord::State::commitPending,
              [](RecoveryFixture&f, SafeCopyRecord&) { test::writeFile(f.tree.path("src/file"), "newer"); }, false},
             {"something at the destination", SafeCopyRecord::State::copying,
              [](RecoveryFixture&f, SafeCopyRecord&) { test::writeFile(f.tree.path("dst/file"), "other"); }, false},
             {"another file at the working name", SafeCopyRecord::State::commitPending,
              [](RecoveryFixture&f, SafeCopyRecord&r) {
                  // The original is moved aside, not deleted, so its inode stays in use and the
                  // new file must get another. Both contain "new", so the digest matches and only
                  // the identity tells them apart.
                  fs::rename(f.part(r), f.tree.path("kept"));
                  test::writeFile(f.part(r), "new");
              },
              false},
             {"a folder at the working name", SafeCopyRecord::State::copying,
              [](RecoveryFixture&f, SafeCopyRecord&r) {
                  // A folder can never be the file a copy was writing, so it has to stay even
                  // though the record has no identity to compare with.
                  fs::remove(f.part(r));
                  fs::create_directory(f.part(r));
              },
              false},
         }) {
        RecoveryFixture f;
        f.tree.build({{"src/file", "new"}, {"dst/", ""}});
        SafeCopyRecord record = f.planned(SafeCopyRecord::Kind::copy);
        writePart(f, record, "new");
        // A record stored at "copying" does not know the identity and digest of its temporary file
        // yet, so recovery has to decide without them.
        if (c.state == SafeCopyRecord::State::copying) {
            record.temporaryIdentity.reset();
            record.digest.reset();
        }
        record.setState(c.state);
        f.store.write(record);
        // Runs after the write, so the journal still describes the situation before the change.
        c.change(f, record);

        if (c.removed) {
            EXPECT_EQ(f.check(record),
                      "reconciled / Source unchanged; the unfinished copy was removed and the "
                      "operation may be started again.")
                << c.what;
            EXPECT_FALSE(fs::exists(f.part(record))) << c.what;
        } else {
            EXPECT_EQ(f.check(record), test::recoveryOutcome::manualReview) << c.what;
            // The record is compared as a whole, so a refusal may not even touch its time or note.
            EXPECT_EQ(f.stored(record), record) << c.what << ": a refusal changes nothing";
            EXPECT_TRUE(fs::exists(f.part(record))) << c.what;
        }
    }
}

TEST(SafeCopyStoreRecoveryTest, ACommittedCopyIsKeptWhenItsDigestAndNodeProveIt) {
    RecoveryFixture f;
    f.tree.build({{"src/file", "new"}, {"dst/file", "old"}});
    SafeCopyRecord record = f.planned(SafeCopyRecord::Kind::copy);
    writePart(f, record, "new");
    record.setState(SafeCopyRecord::State::commitPending);
    f.store.write(record);
    // The rename replaces the old file, as if the operation had stopped after publishing but
    // before storing its next state.
    fs::rename(f.part(record), f.tree.path("dst/file"));

    EXPECT_EQ(f.check(record), "reconciled / Verified destination retained; no source was deleted during recovery.");
    EXPECT_EQ(f.tree.read("src/file"), "new");
    EXPECT_EQ(f.tree.read("dst/file"), "new");
    // The second call gets the same record object, still marked "commitPending" in memory; the
    // stored, settled state is the one that counts.
    EXPECT_EQ(f.check(record), "No interrupted operation was found.") << "a settled record is not checked again";
}

TEST(SafeCopyStoreRecoveryTest, ADestinationWithOtherContentsOrAnotherNodeIsNotTakenAsVerified) {
    // Each round keeps one proof and breaks the other: first the right node with other contents,
    // then the right contents on another node. Neither is enough alone.
    for (bool sameNode : {true, false}) {
        RecoveryFixture f;
        f.tree.build({{"src/file", "new"}, {"dst/", ""}});
        SafeCopyRecord record = f.planned(SafeCopyRecord::Kind::copy);
        writePart(f, record, "new");
        record.setState(SafeCopyRecord::State::commitPending);
        f.store.write(record);
        if (sameNode) {
            fs::rename(f.part(record), f.tree.path("dst/file"));
            test::writeFile(f.tree.path("dst/file"), "tampered");
        } else {
            // Kept elsewhere so its inode cannot be handed to the new file.
            fs::rename(f.part(record), f.tree.path("kept"));
            test::writeFile(f.tree.path("dst/file"), "new");
        }
        EXPECT_EQ(f.check(record), test::recoveryOutcome::manualReview)
            << (sameNode ? "same node, other contents" : "same contents, other node");
    }
}

TEST(SafeCopyStoreRecoveryTest, AQuarantinedMoveSourceIsPutBack) {
    RecoveryFixture f;
    SafeCopyRecord record = quarantinedMove(f);

    std::vector<std::string> states;
    // The hook belongs to the class and not to one store, and the lambda refers to a local vector.
    // It has to be cleared before the test ends, or a later write would use a dead reference.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& r) { states.push_back(r.state); });
    std::string outcome = f.check(record);
    SafeCopyStore::setAfterWriteHookForTesting(nullptr);

    EXPECT_EQ(outcome, "reconciled / Original source restored; destination retained.");
    // The intention is stored before the rename and the result after it, so a crash in between
    // leaves a record that says what was under way.
    EXPECT_EQ(states, (std::vector<std::string>{"sourceRestorePending", "reconciled"}));
    EXPECT_EQ(f.tree.read("src/file"), "moving");
    // The same inode shows that the source was renamed back and not copied.
    EXPECT_EQ(f.identity("src/file")->inode, record.sourceIdentity->inode);
    EXPECT_EQ(f.tree.read("dst/file"), "moving");
    EXPECT_FALSE(fs::exists(f.quarantine(record)));
}

// The source's folder moves right before the check puts the quarantined source back: the source goes
// back in the folder that was checked, and the refusal says so; once the folder is back, the next
// check settles the record.
TEST(SafeCopyStoreRecoveryTest, ASourcePutBackInAFolderThatMovedIsReportedAsPutBack) {
    RecoveryFixture f;
    SafeCopyRecord record = quarantinedMove(f);
    // Fires between the stored intention and the rename, the last moment at which the folder can
    // still move. The state filter keeps the hook from acting on other writes.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& written) {
        if (written.hasState(SafeCopyRecord::State::sourceRestorePending))
            fs::rename(f.tree.path("src"), f.tree.path("src.moved"));
    });
    const std::string outcome = f.check(record);
    SafeCopyStore::setAfterWriteHookForTesting(nullptr);

    EXPECT_EQ(outcome,
              "The original source was put back under its name, but its folder changed meanwhile; the record stays "
              "until it is checked again.");
    // The file lands in the folder that was checked, wherever that folder is now, and not in
    // whatever the old path names.
    EXPECT_EQ(f.tree.read("src.moved/file"), "moving");
    EXPECT_EQ(f.stored(record).state, "sourceRestorePending");
    fs::rename(f.tree.path("src.moved"), f.tree.path("src"));
    // The source is already under its own name, so nothing is left to move and the outcome speaks
    // of the verified destination, not of a restored source.
    EXPECT_EQ(f.check(record), "reconciled / Verified destination retained; no source was deleted during recovery.");
}

// Another user owns the source's folder and, right after the check hashed the quarantined source,
// puts a link to a root-only folder in its place: nothing may land there, and nothing is settled.
TEST(SafeCopyStoreRecoveryTest, AQuarantinedSourceIsNeverPutBackThroughAFolderSwappedAfterTheHash) {
    // Changing owners and acting as another user both need root, so without it the test is
    // skipped.
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to act as another user");
    RecoveryFixture f;
    SafeCopyRecord record = quarantinedMove(f);
    f.tree.folder("closed", 0700);
    // The tree's root and "src" go to the other user, who needs the root to rename "src" within
    // it. "closed" stays with root, so only a process run by root could put a file there.
    for (const char* owned : {"", "src"}) ASSERT_EQ(::chown(f.tree.path(owned).c_str(), 65534, 65534), 0);

    // Called once the quarantined source has been hashed, so the swap comes after the contents
    // were approved and before anything is moved.
    SafeCopyStore::setAfterRecoveryDigestHookForTesting([&](const SafeCopyRecord&) {
        const int status = test::runUnprivileged([&] {
            std::error_code error;
            fs::rename(f.tree.path("src"), f.tree.path("src.moved"), error);
            // The link takes the old name only if the rename worked; the combined result comes
            // back as the status, where 0 means that both steps succeeded.
            if (!error) fs::create_directory_symlink(f.tree.path("closed"), f.tree.path("src"), error);
            return error ? 1 : 0;
        });
        EXPECT_EQ(status, 0) << "the other user swaps their folder";
    });
    const std::string outcome = f.check(record);
    SafeCopyStore::setAfterRecoveryDigestHookForTesting(nullptr);

    EXPECT_EQ(outcome, "A folder of this operation is no longer where the record says; nothing was moved.");
    EXPECT_TRUE(fs::is_empty(f.tree.path("closed"))) << "nothing reached the root-only folder";
    EXPECT_EQ(f.tree.read("src.moved/" + record.moveName()), "moving") << "the quarantined source stays";
    // The state has not even advanced to "sourceRestorePending": the changed folder is noticed
    // before the intention is stored.
    EXPECT_EQ(f.stored(record).state, "sourceQuarantined");
}

// Starts each case from a quarantine that could be put back and breaks one condition, so every
// refusal has a single cause.
TEST(SafeCopyStoreRecoveryTest, AQuarantineIsLeftAloneUnlessEveryConditionHolds) {
    struct Case {
        const char* what;
        std::function<void(RecoveryFixture&, SafeCopyRecord&)> arrange;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"contents differ from the digest",
              [](RecoveryFixture&f, SafeCopyRecord&r) { test::writeFile(f.quarantine(r), "changed!"); }},
             {"something new at the source",
              [](RecoveryFixture&f, SafeCopyRecord&) { test::writeFile(f.tree.path("src/file"), "newcomer"); }},
             {"quarantine under another name",
              [](RecoveryFixture&f, SafeCopyRecord&r) {
                  // Journal and disk agree here, since the new path is stored too. The refusal
                  // comes from the name, which is not the one that follows from the record's id.
                  fs::path other = f.tree.path("src/.skerro-other.move");
                  fs::rename(f.quarantine(r), other);
                  r.quarantine = other;
                  f.store.write(r);
              }},
             {"no digest recorded",
              [](RecoveryFixture&f, SafeCopyRecord&r) {
                  // Without a digest nothing proves that the hidden file still has the contents
                  // that were moved.
                  r.digest.reset();
                  f.store.write(r);
              }},
         }) {
        RecoveryFixture f;
        SafeCopyRecord record = quarantinedMove(f);
        c.arrange(f, record);
        // Taken after the case's own change, so the later comparison covers just what the check
        // did.
        std::string before = f.tree.listing();

        EXPECT_EQ(f.check(record), test::recoveryOutcome::manualReview) << c.what;
        EXPECT_EQ(f.tree.listing(), before) << c.what << ": nothing on disk was changed";
        EXPECT_EQ(f.stored(record).state, "sourceQuarantined") << c.what;
    }
}

// Nothing touched: the operation may start again. A backup cut short backs up nothing and goes with
// the record's vault path; a verified backup stays, as an overwrite's does; a record whose backup
// deletion stopped is left to the deletion's retry.
TEST(SafeCopyStoreRecoveryTest, NothingTouchedMeansTheOperationMayStartAgainWhateverBecameOfTheBackup) {
    const std::string unchanged = "reconciled / Source and destination unchanged; operation may be started again.";
    for (const SafeCopyRecord::State state :
         {SafeCopyRecord::State::backupPending, SafeCopyRecord::State::backupVerified,
          SafeCopyRecord::State::recoveryRequired, SafeCopyRecord::State::backupDeletionPending}) {
        const std::string what(SafeCopyRecord::rawValue(state));
        // Serves twice: it decides how the backup is made and, after the check, whether the vault
        // file and its path in the record must still be there.
        const bool verified = state != SafeCopyRecord::State::backupPending;
        RecoveryFixture f;
        f.tree.build({{"src/file", "s"}, {"dst/file", "d"}});
        f.store.prepare();
        SafeCopyRecord record = f.planned(SafeCopyRecord::Kind::copy);
        if (verified) {
            // A real backup, made and verified by the store, in contrast to the half-written file
            // placed by hand at the same kind of path below.
            f.store.backupToVault(f.tree.path("dst/file"), *record.destinationIdentity, record, SafeCopyPolicy{});
        } else {
            // The vault path is built from the record's id, as the store builds it, so recovery
            // can tell that the fragment belongs to this record.
            record.backup = f.store.vaultFolder() / record.idText();
            test::writeFile(*record.backup, "half a cop");
        }
        // Set after the backup, because backupToVault moves the record through states of its own.
        record.setState(state);
        f.store.write(record);
        const fs::path vaultItem = *record.backup;

        // Source and destination are untouched here as well, yet the record must not be settled:
        // that would hide the deletion that still has to be finished.
        if (state == SafeCopyRecord::State::backupDeletionPending) {
            EXPECT_EQ(f.check(record), test::recoveryOutcome::manualReview) << what;
            EXPECT_TRUE(fs::exists(vaultItem)) << what;
            continue;
        }
        EXPECT_EQ(f.check(record), unchanged) << what;
        // For "backupPending" both the fragment and the path in the record have to be gone; for
        // the verified states both have to remain.
        EXPECT_EQ(fs::exists(vaultItem), verified) << what;
        EXPECT_EQ(f.stored(record).backup.has_value(), verified) << what;
        EXPECT_EQ(f.tree.read("dst/file"), "d") << what;
    }

    RecoveryFixture g;
    g.tree.build({{"src/file", "s"}, {"dst/", ""}});
    // Planned while dst/file is missing, so the record has no destination identity, and that
    // absence is part of what recovery compares.
    SafeCopyRecord fresh = g.planned(SafeCopyRecord::Kind::copy);
    fresh.setState(SafeCopyRecord::State::copying);
    g.store.write(fresh);
    test::writeFile(g.tree.path("dst/file"), "appeared since");
    EXPECT_EQ(g.check(fresh), test::recoveryOutcome::manualReview)
        << "a destination that appeared does not match the planned absence";
}

// A native move is a single rename without a temporary file or digest, so the identity of the
// source is the only evidence of where the item is.
TEST(SafeCopyStoreRecoveryTest, NativeMoves) {
    RecoveryFixture f;
    f.tree.build({{"src/file", "m"}, {"dst/", ""}});
    SafeCopyRecord record = f.planned(SafeCopyRecord::Kind::nativeMove);
    record.setState(SafeCopyRecord::State::commitPending);
    f.store.write(record);
    EXPECT_EQ(f.check(record), "reconciled / Source and destination unchanged; operation may be started again.")
        << "interrupted before the rename";

    // The first check left the source in place, so a second record can be planned for the same
    // file.
    SafeCopyRecord moved = f.planned(SafeCopyRecord::Kind::nativeMove);
    moved.setState(SafeCopyRecord::State::commitPending);
    f.store.write(moved);
    // The file keeps its identity across the rename, which proves that the move itself took place;
    // the record therefore ends as "completed" and not as "reconciled".
    fs::rename(f.tree.path("src/file"), f.tree.path("dst/file"));
    EXPECT_EQ(f.check(moved), "completed / Native move reconciled.");
}

TEST(SafeCopyStoreRecoveryTest, TrashRecords) {
    RecoveryFixture f;
    f.tree.build({{"src/file", "t"}, {"Trash/", ""}});
    auto trashRecord = [&](SafeCopyRecord::Kind kind) {
        // An item on its way to the trash has no chosen target, so source and destination are the
        // same path.
        SafeCopyRecord record =
            SafeCopyRecord::make(kind, Uuid::random(), f.tree.path("src/file"), f.tree.path("src/file"));
        record.sourceIdentity = f.identity("src/file");
        record.setState(SafeCopyRecord::State::trashPending);
        f.store.write(record);
        return record;
    };
    SafeCopyRecord untouched = trashRecord(SafeCopyRecord::Kind::trash);
    EXPECT_EQ(f.check(untouched), "reconciled / Source and destination unchanged; operation may be started again.");

    SafeCopyRecord moved = trashRecord(SafeCopyRecord::Kind::syncTrash);
    fs::rename(f.tree.path("src/file"), f.tree.path("Trash/file"));
    EXPECT_EQ(f.check(moved), test::recoveryOutcome::manualReview) << "gone, and no trash path was recorded";
    moved.trashPath = f.tree.path("Trash/file");
    // For a trashed item the temporary identity describes the file inside the trash. Together with
    // the path it lets recovery recognize the item there.
    moved.temporaryIdentity = f.identity("Trash/file");
    moved.setState(SafeCopyRecord::State::recoveryRequired, "interrupted");
    f.store.write(moved);
    // The note "interrupted" has to disappear, since the operation turned out to be complete.
    EXPECT_EQ(f.check(moved), "completed / (no note)");

    SafeCopyRecord changed = trashRecord(SafeCopyRecord::Kind::trash);
    changed.trashPath = f.tree.path("Trash/file");
    changed.temporaryIdentity = f.identity("Trash/file");
    // The identity is stored before the file is rewritten, so the item in the trash no longer
    // matches its record.
    f.store.write(changed);
    test::writeFile(f.tree.path("Trash/file"), "something else now");
    EXPECT_EQ(f.check(changed), test::recoveryOutcome::manualReview);
}

TEST(SafeCopyStoreRecoveryTest, RenameBatchesSettleOnlyWhenWhollyAtOldOrWhollyAtNewNames) {
    // The four places a batch can be found in: all at the old names, all at the new ones, one of
    // each, or one still at its staging name.
    enum class Where { old, renamed, mixed, staged };
    for (Where where : {Where::old, Where::renamed, Where::mixed, Where::staged}) {
        RecoveryFixture f;
        f.tree.build({{"a", "1"}, {"b", "2"}, {"other", "3"}});
        // Both records share this operation id, and that is what makes them one batch.
        Uuid batchID = Uuid::random();
        std::vector<SafeCopyRecord> batch;
        for (const char* name : {"a", "b"}) {
            SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::rename, batchID, f.tree.path(name),
                                                         f.tree.path(std::string(name) + ".new"));
            record.sourceIdentity = f.identity(name);
            record.temporary = f.tree.path(".skerro-rename-" + Uuid::random().uuidString());
            record.setState(SafeCopyRecord::State::renamePublished);
            batch.push_back(record);
        }
        // One member is already finished while the other is not, so recovery has to look at
        // finished records too when it judges the batch.
        batch[1].setState(SafeCopyRecord::State::completed);
        for (const auto& record : batch) f.store.write(record);
        // Has an operation id of its own and an unfinished state, so it would show if recovery
        // settled more than the batch it was asked about.
        SafeCopyRecord unrelated =
            SafeCopyRecord::make(SafeCopyRecord::Kind::rename, Uuid::random(), f.tree.path("other"), f.tree.path("x"));
        unrelated.setState(SafeCopyRecord::State::renameStaged);
        f.store.write(unrelated);

        // "mixed" moves only "a", so "b" keeps its old name, and "staged" moves only "b", to its
        // temporary name. With "old" nothing is renamed at all.
        if (where == Where::renamed || where == Where::mixed) fs::rename(f.tree.path("a"), f.tree.path("a.new"));
        if (where == Where::renamed) fs::rename(f.tree.path("b"), f.tree.path("b.new"));
        if (where == Where::staged) fs::rename(f.tree.path("b"), *batch[1].temporary);

        // Only the first record is handed over; where "b" is still decides the outcome.
        std::string outcome = f.check(batch[0]);
        if (where == Where::old || where == Where::renamed) {
            EXPECT_EQ(outcome, "reconciled / Rename batch locations verified; no files were modified during recovery.");
            EXPECT_EQ(f.stored(batch[1]).state, "completed") << "finished members are left as they are";
        } else {
            EXPECT_EQ(outcome, test::recoveryOutcome::manualReview);
            EXPECT_EQ(f.stored(batch[0]).state, "renamePublished");
        }
        EXPECT_EQ(f.stored(unrelated).state, "renameStaged") << "another batch is not touched";
    }
}

// A folder creation stopped right after its mkdir: the folder goes while it is still empty, ours and
// closed to others as it was made; anything else there is left for review.
TEST(SafeCopyStoreRecoveryTest, AFolderJustMadeGoesWhileEmptyOursAndClosed) {
    struct Case {
        const char* what;
        mode_t mode;
        const char* inside;  // a file put in it, or nothing
        bool removed;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"empty and owner-only", 0700, nullptr, true},
             {"open to others", 0755, nullptr, false},
             {"not empty", 0700, "dst/made/file", false},
         }) {
        RecoveryFixture f;
        f.tree.build({{"src/made/", ""}, {"dst/", ""}});
        SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::createDirectory, Uuid::random(),
                                                     f.tree.path("src/made"), f.tree.path("dst/made"));
        // No destination identity is set, because the folder did not exist when the operation was
        // planned.
        record.sourceIdentity = f.identity("src/made");
        record.setState(SafeCopyRecord::State::commitPending);
        f.store.write(record);
        f.tree.folder("dst/made", c.mode);
        // A mode given when a folder is created is cut down by the umask: 0755 under a umask of
        // 077 would become 0700, and the open folder would pass for a closed one. chmod sets the
        // exact mode.
        ASSERT_EQ(::chmod(f.tree.path("dst/made").c_str(), c.mode), 0);
        if (c.inside) f.tree.file(c.inside, "x");

        if (c.removed) {
            EXPECT_EQ(f.check(record),
                      "reconciled / Source unchanged; the folder this operation had just made was "
                      "removed and the operation may be started again.")
                << c.what;
            EXPECT_FALSE(f.tree.exists("dst/made")) << c.what;
        } else {
            EXPECT_EQ(f.check(record), test::recoveryOutcome::manualReview) << c.what;
            EXPECT_TRUE(f.tree.exists("dst/made")) << c.what;
        }
    }
}

TEST(SafeCopyStoreRecoveryTest, FolderRecordsAndKindsOfLaterVersionsAreCheckedLikeTransfers) {
    for (const char* kind : {"createDirectory", "removeEmptyDirectory", "copyPackage", "mergeFromAFutureVersion"}) {
        RecoveryFixture f;
        f.tree.build({{"src/file", "s"}, {"dst/", ""}});
        SafeCopyRecord record = f.planned(SafeCopyRecord::Kind::copy);
        // The kind is stored as text, so a record can carry one that has no matching enumerator.
        // The last name in the list is such a kind, and it has to follow the same rules as the
        // others.
        record.kind = kind;
        record.setState(SafeCopyRecord::State::commitPending);
        f.store.write(record);
        EXPECT_EQ(f.check(record), "reconciled / Source and destination unchanged; operation may be started again.")
            << kind;

        // The first record is settled and the files are untouched, so the same paths can be
        // planned again, once more with no destination.
        SafeCopyRecord created = f.planned(SafeCopyRecord::Kind::copy);
        created.kind = kind;
        created.setState(SafeCopyRecord::State::commitPending);
        f.store.write(created);
        // Made after the record was stored, so the destination no longer matches the recorded
        // absence and nothing proves whose folder it is.
        std::filesystem::create_directory(f.tree.path("dst/file"));
        EXPECT_EQ(f.check(created), test::recoveryOutcome::manualReview)
            << kind << ": something appeared at the destination";
    }
}
