/*
 * Tests the Recovery Center's model against a journal and a vault on disk. Records are written to
 * the store first and become visible to the model after a reload; filters, search, selection and
 * allowed actions are then answered from that loaded list. Checks, deletions and restores work in
 * the background, so a test has to pump the main queue, usually through settle(), before it reads
 * the error line or the records. Restores and the queue test go through a TransferQueue, and the
 * conflict and error presenters they use are global, so a test that sets one clears it again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "RecoveryTestSupport.h"
#include "core/DuvaneError.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/QueueJob.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "support/MissingFixture.h"
#include "support/TestMount.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Row = RecoveryCenterModel::DetailRow;

namespace {

// The destination's old content and the source's content in the protected copies below. They
// differ in text and length, so reading a file back tells which version it holds.
const std::string previousVersionBytes = "the saved previous version, " + std::string(5000, 'o');
const std::string replacingVersionBytes = "the version that replaced it, " + std::string(7000, 'n');

// Keeps the order of the records, so comparing the result with a list checks the order as well as
// the selection.
std::vector<std::string> titlesOf(const std::vector<SafeCopyRecord>& records) {
    std::vector<std::string> titles;
    for (const SafeCopyRecord& record : records) titles.push_back(RecoveryCenterModel::rowTitle(record));
    return titles;
}

}  // namespace

TEST_F(RecoveryCenterTest, StatusTextsNameFinishedStatesAndShowAnyOtherStateAsStored) {
    struct Case {
        const char* state;
        const char* text;
    };
    // Four stored values have a text of their own. Anything else, even a value the program does
    // not know, counts as needing recovery and is shown in its stored spelling.
    for (const Case& c : std::initializer_list<Case>{
             {"completed", "Completed"},
             {"failed", "Failed"},
             {"cancelled", "Cancelled"},
             {"reconciled", "Reviewed"},
             {"commitPending", "Recovery required (commitPending)"},
             {"recoveryRequired", "Recovery required (recoveryRequired)"},
             {"backupDeletionPending", "Recovery required (backupDeletionPending)"},
             {"xyz", "Recovery required (xyz)"},
             {"Completed", "Recovery required (Completed)"},  // exact comparison
         }) {
        SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), "/a", "/b/c.txt");
        // Assigned as text because "xyz" and "Completed" have no State value that setState() could
        // take.
        record.state = c.state;
        EXPECT_EQ(RecoveryCenterModel::statusText(record), c.text) << c.state;
    }
}

TEST_F(RecoveryCenterTest, FiltersAndTheSearchSelectWhatIsListedWithoutReordering) {
    // The last argument decides the order: the records are written with falling numbers from 500
    // to 50, and the expected lists show the larger number first.
    SafeCopyRecord copied = write("completed", "/home/a/copy/Report.txt", "/backup/Report.txt", 500);
    SafeCopyRecord interrupted = write("commitPending", "/home/a/Fotos/Café.jpg", "/media/usb/Café.jpg", 400);
    SafeCopyRecord unknown = write("xyz", "/home/a/notes.md", "/srv/notes.md", 300, SafeCopyRecord::Kind::move);
    SafeCopyRecord backed = write("reconciled", "/home/a/x", "/home/b/x.bin", 200);
    // A path together with a digest is what puts a record into filter 2; the record further down
    // with a path alone stays out of it.
    backed.backupDigest = std::string(64, 'a');
    backed.backup = store.vaultFolder() / backed.idText();
    // write() has already stored the record without these fields, so it is stored again under the
    // same id, which replaces the entry and adds no second one.
    store.write(backed);
    SafeCopyRecord pathOnly = write("completed", "/home/a/y", "/home/b/y.bin", 100);
    pathOnly.backup = store.vaultFolder() / pathOnly.idText();  // a path but no digest: not restorable
    store.write(pathOnly);
    SafeCopyRecord synced = write("failed", "/data/s", "/data/t/synced.txt", 50);
    // None of this record's paths contains "copy", so the search for that word can find it through
    // the profile name alone.
    synced.syncProfileName = "Nightly copy";
    store.write(synced);
    reload();

    struct Case {
        int filter;
        std::string query;
        std::vector<std::string> listed;
    };
    // The query "copy" finds Report.txt through its folder /home/a/copy and synced.txt through its
    // profile, but not Café.jpg, whose kind is copy. A single space lists all six, so it does not
    // count as a search text. Filter 7 does not exist and lists nothing.
    for (const Case& c : std::initializer_list<Case>{
             {0, "", {"Report.txt", "Café.jpg", "notes.md", "x.bin", "y.bin", "synced.txt"}},
             {1, "", {"Café.jpg", "notes.md"}},
             {2, "", {"x.bin"}},
             {7, "", {}},
             {0, "COMPLETED", {"Report.txt", "y.bin"}},
             {0, "copy", {"Report.txt", "synced.txt"}},  // paths and the sync profile, never the kind
             {0, "move", {}},
             {0, " ", {"Report.txt", "Café.jpg", "notes.md", "x.bin", "y.bin", "synced.txt"}},
             {0, "café", {"Café.jpg"}},
             {0, "cafe", {}},  // accents count
             {1, "MEDIA/USB", {"Café.jpg"}},
             {0, "xyz", {"notes.md"}},
             {0, copied.idText(), {}},  // ids are not searched
         }) {
        // Filter and query apply together and take effect without a reload: "MEDIA/USB" under
        // filter 1 is looked up among the two interrupted records.
        model->setFilter(c.filter);
        model->setQuery(c.query);
        EXPECT_EQ(titlesOf(model->filteredRecords()), c.listed)
            << "filter " << c.filter << ", query '" << c.query << "'";
    }
    (void)interrupted;
    (void)unknown;
}

// The selection is a key and not a record. It is looked up in the loaded list, so it can outlive
// its record and then simply finds nothing.
TEST_F(RecoveryCenterTest, TheSelectionSurvivesFiltersAndReloadsUntilItsRecordIsGone) {
    EXPECT_FALSE(model->selectedRecord()) << "an empty journal shows the placeholder";
    SafeCopyRecord done = write("completed", "/a", "/b/done", 200);
    SafeCopyRecord open = write("commitPending", "/c", "/d/open", 100);
    reload();
    EXPECT_TRUE(model->error().empty());
    model->setSelection(RecoveryCenterModel::selectionKey(done));
    model->setFilter(RecoveryCenterModel::interruptedFilter);
    EXPECT_EQ(titlesOf(model->filteredRecords()), std::vector<std::string>{"open"});
    ASSERT_TRUE(model->selectedRecord()) << "shown in the details although the filter hides it";
    EXPECT_EQ(model->selectedRecord()->id, done.id);

    done.setState(SafeCopyRecord::State::completed, "changed meanwhile");
    // Stored under the same id, so the key still fits. Details taken from a copy kept at selection
    // time would miss the new note.
    store.write(done);
    reload();
    ASSERT_TRUE(model->selectedRecord());
    EXPECT_EQ(model->selectedRecord()->note, "changed meanwhile") << "the details follow the reloaded record";

    // A record's journal file is named after its id, so removing that file makes the record
    // disappear at the next load.
    fs::remove(store.journalFolder() / (done.idText() + ".json"));
    reload();
    EXPECT_FALSE(model->selectedRecord()) << "the placeholder once a reload no longer has it";
    EXPECT_EQ(model->selection(), RecoveryCenterModel::selectionKey(done)) << "a reload never changes the selection";
    (void)open;
}

TEST_F(RecoveryCenterTest, ADamagedJournalFileIsListedAsSuchBesideTheOthers) {
    write("completed", "/a", "/b/kept.txt", 200);
    write("recoveryRequired", "/c", "/d/stuck.txt", 100);
    // The name ends in ".json" like that of a real record, so the content alone makes it damaged.
    // One such file must not fail the whole load: the error line stays empty and the other records
    // are listed.
    test::writeFile(store.journalFolder() / "ABCDEF.json", "{ not a record", 0600);
    reload();
    EXPECT_TRUE(model->error().empty()) << model->error();
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"ABCDEF.json", "kept.txt", "stuck.txt"}));
    model->setFilter(RecoveryCenterModel::interruptedFilter);
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"ABCDEF.json", "stuck.txt"}))
        << "it blocks protected operations like an interruption";
    // A damaged file has no readable digest, so it cannot count as a stored backup.
    model->setFilter(RecoveryCenterModel::vaultFilter);
    EXPECT_TRUE(listedTitles().empty());
    model->setFilter(RecoveryCenterModel::historyFilter);
    model->setQuery("abcdef");
    EXPECT_EQ(listedTitles(), std::vector<std::string>{"ABCDEF.json"}) << "searched by its path";

    // A damaged file is selected by its file name, as it has no id to build a key from.
    // selectedRecord() then stays empty and selectedDamaged() gives the entry.
    model->setSelection("ABCDEF.json");
    ASSERT_TRUE(model->selectedDamaged());
    EXPECT_FALSE(model->selectedRecord());
    EXPECT_EQ(RecoveryCenterModel::detailRows(*model->selectedDamaged()),
              (std::vector<Row>{{"Journal file", (store.journalFolder() / "ABCDEF.json").string()},
                                {"Details", "Invalid recovery record."}}));
}

TEST_F(RecoveryCenterTest, AFailedLoadKeepsTheListAndShowsWhy) {
    write("completed", "/a", "/b/kept.txt", 100);
    reload();
    ASSERT_EQ(model->records().size(), 1u);
    const fs::path journal = store.journalFolder();
    // The same journal stays reachable through a symbolic link, so the load fails because of the
    // link and not because records are missing.
    fs::rename(journal, tree.path("moved"));
    fs::create_directory_symlink(tree.path("moved"), journal);
    reload();
    EXPECT_EQ(model->error(), "Unsafe recovery storage path.");
    EXPECT_EQ(model->records().size(), 1u) << "the previous list stays";
    // Removes the link itself, not the folder it points to. It has to go first, since a folder
    // cannot be renamed onto a symbolic link.
    fs::remove(journal);
    fs::rename(tree.path("moved"), journal);
    reload();
    EXPECT_TRUE(model->error().empty()) << "each reload empties the error line first";
}

TEST_F(RecoveryCenterTest, RefreshWhileALoadRunsStartsNoSecondLoad) {
    write("completed", "/a", "/b/c", 100);
    // The counter starts again here, so that it holds the notifications of the two reloads alone:
    // one for becoming busy and one for the result.
    changes = 0;
    model->reload();
    model->reload();
    EXPECT_EQ(changes, 1) << "the second reload is ignored while busy";
    ASSERT_TRUE(pumpUntil([&] { return !model->busy(); }));
    // The condition never holds, so this pumps for the full 0.1 seconds. A second load would have
    // time to report and would raise the count above 2.
    pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(changes, 2) << "one load, one result";
}

TEST_F(RecoveryCenterTest, DetailsShowTheFieldsThatMatterInTheirOrder) {
    SafeCopyRecord full = SafeCopyRecord::make(SafeCopyRecord::Kind::move, Uuid::random(), "/src/a", "/dst/a");
    full.state = "sourceQuarantined";
    full.syncProfileName = "Photos";
    full.queueJobID = Uuid::random();
    // The digest field holds the target for a symbolic link and a hash for a file, which is why
    // its row title names both.
    full.digest = "link:target";
    full.temporary = "/dst/.skerro-X.part";
    full.quarantine = "/src/.skerro-X.move";
    full.backup = "/vault/X";
    full.trashPath = "/trash/a";
    full.note = "Disk full";
    // Compared as a whole list, so a row that is missing, added or out of place fails the test.
    EXPECT_EQ(RecoveryCenterModel::detailRows(full), (std::vector<Row>{
                                                         {"Source", "/src/a"},
                                                         {"Destination", "/dst/a"},
                                                         {"Operation ID", full.operationID.uuidString()},
                                                         {"Sync profile", "Photos"},
                                                         {"Transfer ID", full.queueJobID->uuidString()},
                                                         {"SHA-256 or link target", "link:target"},
                                                         {"Temporary file", "/dst/.skerro-X.part"},
                                                         {"Quarantined source", "/src/.skerro-X.move"},
                                                         {"Backup", "/vault/X"},
                                                         {"Trash location", "/trash/a"},
                                                         {"Details", "Disk full"},
                                                     }));
    // The byte E9 alone is not valid UTF-8 and is shown as the replacement character U+FFFD, whose
    // bytes are EF BF BD. Fields without a value get no row, except for the digest, which says
    // "Not verified".
    SafeCopyRecord bare = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), "/s/caf\xE9", "/d/");
    EXPECT_EQ(RecoveryCenterModel::detailRows(bare), (std::vector<Row>{
                                                         {"Source", "/s/caf\xEF\xBF\xBD"},
                                                         {"Destination", "/d/"},
                                                         {"Operation ID", bare.operationID.uuidString()},
                                                         {"SHA-256 or link target", "Not verified"},
                                                     }));
    EXPECT_EQ(RecoveryCenterModel::rowTitle(bare), "d") << "a trailing slash does not count";
    EXPECT_EQ(RecoveryCenterModel::exportFileName(bare), bare.idText() + ".json");
}

TEST_F(RecoveryCenterTest, TheActionsOfARecordFollowItsStateItsBackupAndTheBusyFlag) {
    using Actions = RecoveryCenterModel::Actions;
    // `digest` decides whether the backup actions are shown; the state decides which are enabled.
    // Thus "finished without backup" hides them although the enabled flags are true. Restoring in
    // place and deleting need a finished state, with backupDeletionPending as the exception for
    // deleting, while restoring to a folder is enabled in each row.
    struct Case {
        const char* what;
        const char* state;
        bool digest;
        Actions expected;
    };
    //                                                warn   reconc reveals sbackup inPlace toFolder delete
    for (const Case& c : std::initializer_list<Case>{
             {"finished without backup", "completed", false, {false, true, {}, false, true, true, true}},
             {"finished with backup", "completed", true, {false, true, {}, true, true, true, true}},
             {"reviewed with backup", "reconciled", true, {false, true, {}, true, true, true, true}},
             {"unknown state", "xyz", false, {true, true, {}, false, false, true, false}},
             {"interrupted with backup", "backupVerified", true, {true, true, {}, true, false, true, false}},
             {"stuck backup deletion", "backupDeletionPending", true, {true, true, {}, true, false, true, true}},
         }) {
        SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), "/a", "/b");
        record.state = c.state;
        // Set in each row, so that the digest alone makes the difference to showsBackupActions. It
        // also shows that a backup path gives no reveal button.
        record.backup = "/vault/b";
        if (c.digest) record.backupDigest = std::string(64, 'f');
        const Actions actions = model->actions(record);
        EXPECT_EQ(actions.showsWarning, c.expected.showsWarning) << c.what;
        EXPECT_EQ(actions.reconcileEnabled, c.expected.reconcileEnabled) << c.what;
        EXPECT_EQ(actions.showsBackupActions, c.expected.showsBackupActions) << c.what;
        EXPECT_EQ(actions.restoreInPlaceEnabled, c.expected.restoreInPlaceEnabled) << c.what;
        EXPECT_EQ(actions.restoreToFolderEnabled, c.expected.restoreToFolderEnabled) << c.what;
        EXPECT_EQ(actions.deleteBackupEnabled, c.expected.deleteBackupEnabled) << c.what;
        EXPECT_TRUE(actions.reveals.empty()) << c.what;
    }

    // The reveal buttons come from the paths that are set, and the comparison fixes their order:
    // trash, quarantine, temporary file.
    SafeCopyRecord paths = SafeCopyRecord::make(SafeCopyRecord::Kind::trash, Uuid::random(), "/a", "/a");
    paths.state = "completed";
    paths.trashPath = "/t/a";
    paths.quarantine = "/q";
    paths.temporary = "/p";
    EXPECT_EQ(model->actions(paths).reveals, (std::vector<RecoveryCenterModel::RevealButton>{
                                                 {"Reveal in Trash", "/t/a"},
                                                 {"Reveal quarantined source", "/q"},
                                                 {"Reveal temporary file", "/p"},
                                             }));

    // While busy, everything that starts store work waits; reveals and export never do.
    model->reload();
    // A finished record with a digest, for which all four actions would be enabled if the model
    // were idle. What disables them here is the load just started.
    SafeCopyRecord backed = paths;
    backed.backupDigest = "x";
    const Actions busy = model->actions(backed);
    EXPECT_FALSE(busy.reconcileEnabled || busy.restoreInPlaceEnabled || busy.restoreToFolderEnabled ||
                 busy.deleteBackupEnabled);
    // Lets the load end before the test does, so its result is not delivered into a fixture that
    // is being torn down.
    settle();
}

TEST_F(RecoveryCenterTest, ReconcileWaitsForARunningOperationAndReportsInTheErrorLine) {
    TempTree files{{"src/file", "bytes"}, {"dst/", ""}};
    SafeCopyRecord record = write("copying", files.path("src/file"), files.path("dst/file"), 100);
    // The identity is taken from the real file, so the check can find the source unchanged. The
    // record is stored again because write() has already put it into the journal without it.
    record.sourceIdentity = SafeFileIdentity::capture(files.path("src/file"));
    store.write(record);
    reload();
    model->setSelection(RecoveryCenterModel::selectionKey(record));

    {
        // A copy still runs: the check waits for the protected-operation lock.
        auto held = protectedOperationLock().acquireOnce();
        model->reconcile(record);
        EXPECT_TRUE(model->busy());
        // Long enough for the check to finish if it did not wait for the lock, which is still held
        // until the end of this block.
        pumpUntil([] { return false; }, 0.2);
        EXPECT_TRUE(model->busy()) << "still waiting for the lock";
        EXPECT_EQ(activity->activeCount(), 1u) << "registered as a running file operation";
        // Meanwhile the copy finishes its record.
        SafeCopyRecord finished = record;
        // Changes the journal on disk only. The model's list and the record given to reconcile()
        // still say "copying".
        finished.setState(SafeCopyRecord::State::completed);
        store.write(finished);
    }
    settle();
    // The check reads the journal again once it has the lock, finds the record finished and
    // refuses. Trusting the record it was given would have meant settling a copy that had already
    // completed.
    EXPECT_EQ(model->error(), "No interrupted operation was found.");
    EXPECT_EQ(model->selectedRecord()->state, "copying") << "no reload after a refusal: the list keeps its entry";
    // Pumped rather than tested at once, because the token may end a little after the model stops
    // being busy.
    EXPECT_TRUE(pumpUntil([&] { return activity->activeCount() == 0; })) << "the token ends with the work";

    // Once the list is current and another record is checked, success reloads and the note shows.
    SafeCopyRecord untouched = write("copying", files.path("src/file"), files.path("dst/other"), 200);
    untouched.sourceIdentity = SafeFileIdentity::capture(files.path("src/file"));
    store.write(untouched);
    reload();
    model->reconcile(untouched);
    settle();
    EXPECT_TRUE(model->error().empty()) << model->error();
    model->setSelection(RecoveryCenterModel::selectionKey(untouched));
    ASSERT_TRUE(model->selectedRecord());
    EXPECT_EQ(RecoveryCenterModel::statusText(*model->selectedRecord()), "Reviewed");
    EXPECT_EQ(model->selectedRecord()->note, "Source and destination unchanged; operation may be started again.");
}

TEST_F(RecoveryCenterTest, DeletingABackupKeepsTheStatusAndAFailureStaysInTheErrorLine) {
    TempTree files{{"src/file", replacingVersionBytes}, {"dst/file", previousVersionBytes}};
    // Copies over the existing file with protection on, so the record returned is finished and its
    // backup holds the old destination bytes.
    SafeCopyRecord record = protectedCopy(files.path("src/file"), files.path("dst"));
    ASSERT_TRUE(record.backupDigest);
    reload();
    model->setFilter(RecoveryCenterModel::vaultFilter);
    ASSERT_EQ(model->filteredRecords().size(), 1u);

    // A failure (the record is not finished any more) reloads and keeps its text.
    SafeCopyRecord reopened = record;
    // The journal now says recoveryRequired while `record`, which is passed to deleteBackup(),
    // still says completed. The refusal shows that the stored state counts and not the caller's
    // copy.
    reopened.setState(SafeCopyRecord::State::recoveryRequired, "Disk full");
    store.write(reopened);
    model->deleteBackup(record);
    settle();
    EXPECT_EQ(model->error(), "Recovery required");
    // Unlike a refused check, a failed deletion does reload the list.
    EXPECT_EQ(model->records().at(0).state, "recoveryRequired") << "the list was reloaded";
    EXPECT_TRUE(fs::exists(*record.backup));

    // Puts the finished version back into the journal, so that the same call now succeeds.
    store.write(record);
    model->deleteBackup(record);
    settle();
    EXPECT_TRUE(model->error().empty()) << model->error();
    EXPECT_FALSE(fs::exists(*record.backup));
    SafeCopyRecord after = model->records().at(0);
    EXPECT_EQ(RecoveryCenterModel::statusText(after), "Completed");
    EXPECT_TRUE(model->filteredRecords().empty()) << "it leaves the VavoZorev segment";
    // The deletion clears the digest but leaves the state alone, so the record keeps its status
    // and loses its backup actions.
    EXPECT_FALSE(model->actions(after).showsBackupActions);
    EXPECT_EQ(files.read("dst/file"), replacingVersionBytes);
}

TEST_F(RecoveryCenterTest, RestoringInPlaceSavesTheNewerFileFirstAndRestoringElsewhereUsesTheDestinationsName) {
    TempTree files{
        {"src/report.txt", replacingVersionBytes}, {"dst/report.txt", previousVersionBytes}, {"elsewhere/", ""}};
    SafeCopyRecord record = protectedCopy(files.path("src/report.txt"), files.path("dst"));
    ASSERT_TRUE(record.backupDigest);
    std::shared_ptr<TransferQueue> queue = TransferQueue::make();
    // dst/report.txt exists, so restoring in place runs into a conflict, and this answers it by
    // overwriting. The second restore goes to an empty folder and needs no presenter.
    setConflictPresenter([](const ConflictRequest&) { return ConflictAnswer{ConflictResolution::overwrite, false}; });
    std::vector<std::vector<TransferFailure>> reported;
    // Runs one restore to its end. Waiting for the job is not enough, because the model still has
    // to reload its list, so settle() follows.
    auto runRestore = [&](const fs::path& folder) {
        std::shared_ptr<QueueJob> job = model->makeRestoreJob(
            record, folder, [&](const std::vector<TransferFailure>& failures) { reported.push_back(failures); });
        EXPECT_EQ(job->title(), "Restore previous version");
        queue->enqueue(job);
        EXPECT_TRUE(pumpUntil([&] { return !job->isActive(); }));
        settle();
        return job;
    };

    runRestore(files.path("dst"));
    setConflictPresenter(nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].empty());
    EXPECT_EQ(files.read("dst/report.txt"), previousVersionBytes) << "the saved version is back";
    // The newer file went into the vault first: a new record with its own backup is listed.
    EXPECT_EQ(model->records().size(), 2u);
    model->setFilter(RecoveryCenterModel::vaultFilter);
    ASSERT_EQ(model->filteredRecords().size(), 2u);
    // The newest record comes first, so this is the one written by the restore.
    SafeCopyRecord newest = model->filteredRecords().front();
    EXPECT_NE(newest.id, record.id);
    EXPECT_EQ(test::readFile(*newest.backup), replacingVersionBytes) << "no byte lost";
    EXPECT_EQ(test::readFile(*record.backup), previousVersionBytes) << "the restored backup stays in the vault";

    // The first restore left the backup in the vault, which is why the same record can be restored
    // a second time.
    runRestore(files.path("elsewhere"));
    EXPECT_EQ(files.read("elsewhere/report.txt"), previousVersionBytes)
        << "named after the destination, not the record's id";
    EXPECT_TRUE(reported.back().empty());
}

TEST_F(RecoveryCenterTest, ARestoreOfAnEditedBackupFailsAndCopiesNothing) {
    TempTree files{
        {"src/report.txt", replacingVersionBytes}, {"dst/report.txt", previousVersionBytes}, {"elsewhere/", ""}};
    SafeCopyRecord record = protectedCopy(files.path("src/report.txt"), files.path("dst"));
    // The record keeps the digest of the original bytes, so the content of the vault item no
    // longer matches it.
    test::writeFile(*record.backup, "edited in the vault");
    std::shared_ptr<TransferQueue> queue = TransferQueue::make();
    std::vector<TransferFailure> reported;
    std::shared_ptr<QueueJob> job = model->makeRestoreJob(
        record, files.path("elsewhere"), [&](const std::vector<TransferFailure>& failures) { reported = failures; });
    queue->enqueue(job);
    ASSERT_TRUE(pumpUntil([&] { return !job->isActive(); }));
    settle();
    ASSERT_EQ(reported.size(), 1u);
    // The failure names the recorded destination, the path a user knows, and neither the vault
    // item nor the chosen folder.
    EXPECT_EQ(reported[0].path, files.path("dst/report.txt").string());
    EXPECT_EQ(reported[0].message, "VavoZorev verification failed.");
    EXPECT_FALSE(files.exists("elsewhere/report.txt"));
    EXPECT_EQ(files.read("dst/report.txt"), replacingVersionBytes);
}

TEST_F(RecoveryCenterTest, ARestoreIntoAFullVolumeAsksRetryOrSkipAndRetryRestoresOnceThereIsRoom) {
    // One answer to the question about the full volume and what must follow. `failures` and
    // `cancelled` are both needed: a cancelled restore reports no failure, just like a successful
    // one.
    struct Case {
        const char* name;
        ErrorAnswer answer;
        bool freeBeforeAnswer;  // the volume gets room before the answer
        bool restored;
        std::size_t failures;
        bool cancelled;
    };
    // "skip" and "skip all" end alike because a restore handles a single file.
    const Case cases[] = {
        {"retry once there is room", ErrorAnswer::retry, true, true, 0, false},
        {"skip", ErrorAnswer::skip, false, false, 1, false},
        {"skip all", ErrorAnswer::skipAll, false, false, 1, false},
        {"cancel", ErrorAnswer::cancel, false, false, 0, true},
    };
    TempTree files{{"src/report.txt", replacingVersionBytes}, {"dst/report.txt", previousVersionBytes}};
    SafeCopyRecord record = protectedCopy(files.path("src/report.txt"), files.path("dst"));
    ASSERT_TRUE(record.backupDigest);
    std::shared_ptr<TransferQueue> queue = TransferQueue::make();
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a folder of its own to mount on, so no case meets a volume
        // or a file left by another.
        const fs::path volume = files.folder("volume" + std::to_string(++run));
        // The size leaves ample room for the 5028 bytes of the backup once the filler is gone, yet
        // the volume is small enough to fill quickly.
        std::optional<TestMount> mount = TestMount::tmpfs(volume, "size=64k");
        if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
        fillFileSystem(volume);
        std::vector<ErrorFacts> asked;
        // The presenter frees the space before it returns, because a retry starts as soon as the
        // answer is known.
        setErrorPresenter([&](const std::exception_ptr& error, const fs::path&) -> std::optional<ErrorAnswer> {
            asked.push_back(errorFacts(error));
            if (c.freeBeforeAnswer) fs::remove(volume / "filler");
            return c.answer;
        });
        std::vector<TransferFailure> reported;
        std::shared_ptr<QueueJob> job = model->makeRestoreJob(
            record, volume, [&](const std::vector<TransferFailure>& failures) { reported = failures; });
        queue->enqueue(job);
        EXPECT_TRUE(pumpUntil([&] { return !job->isActive(); }));
        settle();
        // The presenter refers to variables of this loop pass, so it must be cleared before they
        // go out of scope.
        setErrorPresenter(nullptr);

        // One question per run: the retry succeeds without asking again, and the other answers end
        // the restore.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].kind, DuvaneError::Kind::noSpace);
        EXPECT_EQ(asked[0].code, std::make_error_code(std::errc::no_space_on_device));
        ASSERT_EQ(reported.size(), c.failures);
        for (const TransferFailure& failure : reported) {
            EXPECT_EQ(failure.kind, DuvaneError::Kind::noSpace);
            EXPECT_EQ(failure.code, std::make_error_code(std::errc::no_space_on_device));
        }
        ASSERT_TRUE(job->result());
        EXPECT_EQ(job->result()->cancelled, c.cancelled);
        EXPECT_EQ(fs::exists(volume / "report.txt"), c.restored);
        if (c.restored) {
            EXPECT_EQ(test::readFile(volume / "report.txt"), previousVersionBytes);
        }
        EXPECT_EQ(files.read("dst/report.txt"), replacingVersionBytes) << "the destination itself is untouched";
    }
}

TEST_F(RecoveryCenterTest, TheExportIsSortedPrettyJsonReadableByItsOwnerOnly) {
    SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), "/home/a/x", "/b/x");
    record.state = "completed";
    // The second value is the inode, which the test reads back below as 2.
    record.sourceIdentity = SafeFileIdentity{1, 2, 3, 0100644, 4, 5, 6, 7};
    const std::string text = RecoveryCenterModel::exportedRecord(record);
    EXPECT_EQ(text.find("\"note\""), std::string::npos) << "absent fields are left out";
    // Pins the layout as well as the value: an indent of two spaces and slashes written as "\/",
    // which JSON allows and a parser turns back into "/".
    EXPECT_NE(text.find("\n  \"destination\": \"\\/b\\/x\""), std::string::npos) << text;
    const nlohmann::json parsed = nlohmann::json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // A parsed object lists its keys sorted whatever the text looked like, so the order in the
    // text is checked by position. The pattern with a line break and exactly two spaces matches
    // top-level keys and skips the deeper ones of sourceIdentity.
    std::size_t previous = 0;  // the keys come in this order in the text too
    for (const std::string& key : keys) {
        const std::size_t at = text.find("\n  \"" + key + "\"");
        EXPECT_GT(at, previous) << key << " is out of order in the text";
        previous = at;
    }
    EXPECT_EQ(parsed.at("id"), record.idText());
    EXPECT_EQ(parsed.at("sourceIdentity").at("inode"), 2);
    EXPECT_EQ(SafeCopyRecord::decoded(text), record) << "it reads back as the same record";

    // The target already exists with wider permissions, so the export has to replace the content
    // and must not inherit the mode 0644.
    const fs::path target = tree.file("exports/record.json", "an older file", 0644);
    RecoveryCenterModel::writeExport(record, target);
    EXPECT_EQ(test::readFile(target), text);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permission and special bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "it holds full paths";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree.path("exports"))) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"record.json"}) << "no temporary file is left";

    try {
        // The export does not create the folder; it fails, and the message has to contain the path
        // so that the user sees which folder is meant.
        RecoveryCenterModel::writeExport(record, tree.path("missing/record.json"));
        ADD_FAILURE() << "a folder that does not exist cannot take the export";
    } catch (const std::exception& error) {
        EXPECT_NE(errorDescription(error).find("missing"), std::string::npos) << errorDescription(error);
    }
}

TEST_F(RecoveryCenterTest, RecoveryActionsRunAsJobsOfTheTransferQueue) {
    // The queue gets the fixture's activity, the same one the model below uses.
    TransferQueue::Services services;
    services.activity = activity;
    std::shared_ptr<TransferQueue> queue = TransferQueue::make(services);
    std::shared_ptr<RecoveryCenterModel> queued = RecoveryCenterModel::make(store, activity, queue);
    TempTree files{{"src/file", "bytes"}, {"dst/", ""}};
    SafeCopyRecord record = write("copying", files.path("src/file"), files.path("dst/file"), 100);
    record.sourceIdentity = SafeFileIdentity::capture(files.path("src/file"));
    store.write(record);

    // Works without a reload beforehand, since the check takes the record from its argument and
    // not from the list.
    queued->reconcile(record);
    EXPECT_TRUE(queued->busy());
    ASSERT_EQ(queue->jobs().size(), 1u) << "the check is listed in the queue pane";
    // Holds the job itself, so its state can still be read after it ends, whether or not the queue
    // goes on listing it.
    const std::shared_ptr<QueueJob> reconcileJob = queue->jobs()[0];
    EXPECT_EQ(reconcileJob->title(), RecoveryCenterModel::reconcileActivityLabel);
    EXPECT_TRUE(reconcileJob->isActive());
    // Waits for the pending main-queue work too. The model may stop being busy before the job's
    // last update has been delivered, and the state would then be read too early.
    ASSERT_TRUE(pumpUntil([&] { return !queued->busy() && Dispatch::main().pendingCount() == 0; }));
    EXPECT_EQ(reconcileJob->state(), QueueJob::State::finished);
    EXPECT_TRUE(queued->error().empty()) << queued->error();

    // A failing action ends its job as failed and shows its text in the error line.
    SafeCopyRecord noBackup = write("completed", files.path("src/file"), files.path("dst/none"), 200);
    queued->deleteBackup(noBackup);
    // The finished check may or may not still be listed, so the count is left open and the newest
    // job is taken from the end.
    ASSERT_GE(queue->jobs().size(), 1u);
    const std::shared_ptr<QueueJob> deleteJob = queue->jobs().back();
    EXPECT_EQ(deleteJob->title(), RecoveryCenterModel::deleteBackupActivityLabel);
    ASSERT_TRUE(pumpUntil([&] { return !queued->busy() && Dispatch::main().pendingCount() == 0; }));
    ASSERT_TRUE(deleteJob->result());
    EXPECT_EQ(deleteJob->state(), QueueJob::State::failed) << "the record has no backup to delete";
    ASSERT_EQ(deleteJob->result()->failures.size(), 1u);
    EXPECT_FALSE(queued->error().empty());
    // The job and the error line must carry the same message, so the user reads one explanation in
    // both places.
    EXPECT_EQ(queued->error(), deleteJob->result()->failures[0].message);
}
