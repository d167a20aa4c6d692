// A real protected job in a forked child, killed with SIGKILL right after each journal state it
// stores; then the launch check and the Recovery Center see what the crash left, and the user settles
// it with the Recovery Center's own actions. No byte may be lost on the way.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "RecoveryTestSupport.h"
#include "commands/RecoveryLaunchCheck.h"
#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "support/CrashHarness.h"
#include "support/MissingFixture.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using State = SafeCopyRecord::State;
using Outcome = RecoveryLaunchCheck::Outcome;

namespace {

// The two contents differ in their text and in their length, so finding one of them in a file
// after a crash can never be mistaken for finding the other.
const std::string oldBytes = "the destination as it was, " + std::string(100000, 'o');
const std::string newBytes = "the source that is transferred, " + std::string(150000, 'n');

// A failed stat() also gives false, so a machine without /dev/shm ends in the same skip as one
// where both paths share a device.
bool onAnotherFileSystem(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev != second.st_dev;
}

// One row of a crash table. For a finished state `afterCheck` stays empty, because
// crashThenRecover() returns before it compares the text.
struct Expectation {
    State crashAt;
    // What the Recovery Center's check then says: the status and note it leaves, or the error line.
    std::string afterCheck;
};

// Has no "Reviewed / " in front because it is matched against the error line. A row that expects
// it also expects the next launch to open the Recovery Center again.
const std::string manualReview = "Recovery requires manual review.";
// This text and the ones below are a status text, " / " and the record's note joined together, so
// a changed word in either part fails the comparison.
const std::string unchanged = "Reviewed / Source and destination unchanged; operation may be started again.";
const std::string verified = "Reviewed / Verified destination retained; no source was deleted during recovery.";
const std::string restored = "Reviewed / Original source restored; destination retained.";
const std::string removedCopy =
    "Reviewed / Source unchanged; the unfinished copy was removed and the operation may be started again.";
const std::string replacedRemoved = "Reviewed / Verified destination retained; the version it replaced was removed.";

class RecoveryCenterCrashTest : public RecoveryCenterTest {
protected:
    // Runs the transfer in a child killed after `e.crashAt`, then goes through what the user sees and
    // does: the launch check, the Interrupted list, the check of the record, the launch check again.
    void crashThenRecover(FileTransferJob::Kind kind, const fs::path& source, const fs::path& folder, bool overwriting,
                          const std::vector<fs::path>& roots, const fs::path& storeRoot, const Expectation& e) {
        const std::string what = std::string(kind == FileTransferJob::Kind::copy ? "copy" : "move") +
                                 (overwriting ? " over an existing file" : " to a new name") + ", killed after " +
                                 std::string(SafeCopyRecord::rawValue(e.crashAt));
        SCOPED_TRACE(what);
        // The lambda runs in the forked child, so whatever it changes in memory is lost to this
        // process. The parent learns about the transfer from the disk and from `crash` alone.
        CrashResult crash = runUntilCrash(CrashPoint::after(e.crashAt), [&] {
            SafeCopyStore childStore(storeRoot);
            FileTransferJob::Options options;
            options.policy = SafeCopyPolicy{true, true, true, SafeCopyPolicy::gibibyte};
            // The options carry a pointer, so childStore is declared ahead of the job and is
            // destroyed after it.
            options.store = &childStore;
            FileTransferJob job(kind, {source}, folder, std::make_shared<OperationControl>(), options);
            JobContext jobContext(job.control());
            jobContext.conflictHandler = overwriteEach;
            job.run(jobContext);
        });
        // If the state were never stored, the child would not be killed and the rest would prove
        // nothing. A failed ASSERT leaves just this helper; the caller's loop goes on with the
        // next row.
        ASSERT_TRUE(crash.killed) << crash.describe();

        // A fresh start of the program: a new store object, nothing cached from before the crash.
        SafeCopyStore after(storeRoot);
        // Decides the whole expectation: after `completed` the launch check must find nothing and
        // the list must be empty, after an unfinished state there must be one record.
        const bool unfinished = !SafeCopyRecord::isFinishedState(SafeCopyRecord::rawValue(e.crashAt));
        EXPECT_EQ(RecoveryLaunchCheck::scan(after).outcome,
                  unfinished ? Outcome::openRecoveryCenter : Outcome::nothing);

        std::shared_ptr<RecoveryCenterModel> center = RecoveryCenterModel::make(after, activity);
        // reload() returns while the load is still running, so the list and the error line mean
        // nothing until the pump has seen busy() turn false.
        center->reload();
        ASSERT_TRUE(pumpUntil([&] { return !center->busy(); }));
        EXPECT_TRUE(center->error().empty()) << center->error();
        center->setFilter(RecoveryCenterModel::interruptedFilter);
        const std::vector<SafeCopyRecord> listed = center->filteredRecords();
        // Has to be an ASSERT, since front() on an empty list below would be undefined behaviour.
        ASSERT_EQ(listed.size(), unfinished ? 1u : 0u) << "exactly the unfinished record";
        if (!unfinished) return;
        // Refers into the local `listed`, not into the model, so it stays valid when the check
        // makes the model reload its records.
        const SafeCopyRecord& record = listed.front();
        EXPECT_EQ(record.id, *crash.recordID);
        EXPECT_EQ(RecoveryCenterModel::rowTitle(record), source.filename().string());
        EXPECT_EQ(RecoveryCenterModel::statusText(record),
                  "Recovery required (" + std::string(SafeCopyRecord::rawValue(e.crashAt)) + ")");
        EXPECT_TRUE(center->actions(record).showsWarning);
        // Collects the files below all roots, the vault and set-aside names included. Where the
        // bytes lie does not matter here, just that some file still holds them.
        std::vector<std::string> files = everyFile(roots);
        EXPECT_TRUE(holds(files, newBytes)) << "the new bytes are somewhere";
        // A transfer to a new name has no old bytes to look for.
        if (overwriting) {
            EXPECT_TRUE(holds(files, oldBytes)) << "the old bytes are somewhere";
        }

        // The record is selected before the check because a reviewed record drops out of the
        // Interrupted list. selectedRecord() ignores the filter, so the settled record can still
        // be read through it.
        center->setSelection(RecoveryCenterModel::selectionKey(record));
        center->reconcile(record);
        ASSERT_TRUE(pumpUntil([&] { return !center->busy(); }));
        const std::optional<SafeCopyRecord> settled = center->selectedRecord();
        ASSERT_TRUE(settled);
        // A refusal shows up in the error line and takes precedence; otherwise the status and the
        // note are joined, with an empty note part if the record has none.
        const std::string outcome = center->error().empty()
                                        ? RecoveryCenterModel::statusText(*settled) + " / " + settled->note.value_or("")
                                        : center->error();
        EXPECT_EQ(outcome, e.afterCheck);
        files = everyFile(roots);
        EXPECT_TRUE(holds(files, newBytes)) << "the new bytes are somewhere after the check";
        if (overwriting) {
            EXPECT_TRUE(holds(files, oldBytes)) << "the old bytes are somewhere after the check";
        }
        const bool stillOpen = e.afterCheck == manualReview;
        EXPECT_EQ(RecoveryLaunchCheck::scan(after).outcome, stillOpen ? Outcome::openRecoveryCenter : Outcome::nothing)
            << "the next launch";
    }
};

}  // namespace

// The rows turn at destinationCommitted: up to commitPending the source is the version to keep and
// a partial copy is dropped, from then on the new destination stays and the displaced file goes.
TEST_F(RecoveryCenterCrashTest, ACopyOverAnExistingFileKilledAfterEachState) {
    for (const Expectation& e : std::initializer_list<Expectation>{
             {State::copying, unchanged},
             {State::backupPending, removedCopy},
             {State::backupVerified, removedCopy},
             {State::commitPending, removedCopy},
             {State::destinationCommitted, replacedRemoved},  // the displaced file waited at the ".part" name
             {State::completed, ""},
         }) {
        // Each row gets a fresh tree with its own store inside it. A shared store would still hold
        // the record of the row before, and the test for exactly one listed record would fail.
        TempTree cases{{"src/file", newBytes}, {"dst/file", oldBytes}};
        crashThenRecover(FileTransferJob::Kind::copy, cases.path("src/file"), cases.path("dst"), true, {cases.root()},
                         cases.path("SafeCopy"), e);
    }
}

TEST_F(RecoveryCenterCrashTest, ACrossVolumeMoveKilledAfterEachState) {
    // A rename cannot cross file systems, so the move has to copy, verify and then remove the
    // source. The source states in the table below depend on that.
    if (!onAnotherFileSystem("/dev/shm", tree.root()))
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    for (const Expectation& e : std::initializer_list<Expectation>{
             {State::copying, unchanged},
             {State::commitPending, removedCopy},  // the verified ".part" goes: the source is whole
             {State::sourceRemovalPending, verified},
             {State::sourceQuarantined, restored},
             {State::sourceRemoved, verified},
             {State::completed, ""},
         }) {
        TempTree from = TempTree::under("/dev/shm");
        from.file("file", newBytes);
        TempTree cases{{"dst/", ""}};
        // Both trees are searched, because the source starts in one and the copy ends in the
        // other; after sourceRemoved the bytes can be found at the destination only.
        crashThenRecover(FileTransferJob::Kind::move, from.path("file"), cases.path("dst"), false,
                         {from.root(), cases.root()}, cases.path("SafeCopy"), e);
    }
}

// A backup deletion killed after its first journal write used to leave a record that counted as
// unfinished for ever: the deletion refused it ("Recovery required") and so could the check.
TEST_F(RecoveryCenterCrashTest, ABackupDeletionKilledMidwayIsSettledFromTheRecoveryCenter) {
    // Both runs leave the same journal state and differ in whether the vault item still exists,
    // which decides how the user can settle the record.
    for (const bool removedBeforeTheCrash : {false, true}) {
        SCOPED_TRACE(removedBeforeTheCrash ? "killed after the vault item was removed" : "killed before the removal");
        TempTree files{{"src/file", newBytes}, {"dst/file", oldBytes}};
        SafeCopyStore caseStore(files.path("SafeCopy"));
        FileTransferJob::Options options;
        options.policy = SafeCopyPolicy{true, true, true, SafeCopyPolicy::gibibyte};
        options.store = &caseStore;
        {
            // This copy runs to its end in the parent and leaves a finished record with a backup.
            // The block ends the job before the child is forked.
            FileTransferJob copy(FileTransferJob::Kind::copy, {files.path("src/file")}, files.path("dst"),
                                 std::make_shared<OperationControl>(), options);
            JobContext copyContext(copy.control());
            copyContext.conflictHandler = overwriteEach;
            ASSERT_TRUE(copy.run(copyContext).failures.empty());
        }
        const SafeCopyRecord copied = caseStore.loadRecords().at(0);
        ASSERT_TRUE(copied.backup);
        const fs::path vaultItem = *copied.backup;

        CrashPoint point = CrashPoint::after(State::backupDeletionPending);
        if (removedBeforeTheCrash)
            point.disturbing([&](const SafeCopyRecord& record) {
                // The hook takes the item away itself once the pending state is journalled, which
                // imitates a crash between the removal and the final journal write.
                if (record.hasState(State::backupDeletionPending)) fs::remove(vaultItem);
            });
        CrashResult crash = runUntilCrash(point, [&] {
            SafeCopyStore childStore(files.path("SafeCopy"));
            childStore.deleteBackup(copied);
        });
        ASSERT_TRUE(crash.killed) << crash.describe();
        EXPECT_EQ(fs::exists(vaultItem), !removedBeforeTheCrash);

        SafeCopyStore after(files.path("SafeCopy"));
        EXPECT_EQ(RecoveryLaunchCheck::scan(after).outcome, Outcome::openRecoveryCenter);
        std::shared_ptr<RecoveryCenterModel> center = RecoveryCenterModel::make(after, activity);
        center->reload();
        ASSERT_TRUE(pumpUntil([&] { return !center->busy(); }));
        center->setFilter(RecoveryCenterModel::interruptedFilter);
        ASSERT_EQ(center->filteredRecords().size(), 1u);
        // A copy, because the action below reloads the list it was taken from.
        const SafeCopyRecord stuck = center->filteredRecords().front();
        EXPECT_EQ(RecoveryCenterModel::statusText(stuck), "Recovery required (backupDeletionPending)");
        // For other unfinished states the deletion is disabled; this state is the exception, as
        // the retry is the way out.
        EXPECT_TRUE(center->actions(stuck).deleteBackupEnabled) << "the deletion can be retried";
        center->setSelection(RecoveryCenterModel::selectionKey(stuck));

        if (removedBeforeTheCrash) {
            center->reconcile(stuck);  // nothing is left of the backup: the check closes the record
        } else {
            center->deleteBackup(stuck);
        }
        ASSERT_TRUE(pumpUntil([&] { return !center->busy(); }));
        EXPECT_TRUE(center->error().empty()) << center->error();
        const std::optional<SafeCopyRecord> settled = center->selectedRecord();
        ASSERT_TRUE(settled);
        EXPECT_EQ(RecoveryCenterModel::statusText(*settled), "Reviewed");
        EXPECT_EQ(settled->note, removedBeforeTheCrash
                                     ? "Backup already removed; the record was closed during recovery."
                                     : "Backup deletion completed during recovery.");
        // The digest must go together with the item, since the model offers the restore actions
        // for a record that has a digest.
        EXPECT_FALSE(settled->backupDigest);
        EXPECT_FALSE(fs::exists(vaultItem));
        EXPECT_EQ(files.read("dst/file"), newBytes) << "the copy itself is untouched";
        EXPECT_EQ(files.read("src/file"), newBytes);
        EXPECT_EQ(RecoveryLaunchCheck::scan(after).outcome, Outcome::nothing) << "the next launch shows nothing";
    }
}
