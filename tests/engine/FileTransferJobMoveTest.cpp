// Moves: one exclusive rename within a file system, or a verified copy whose source is removed only
// afterwards, through its quarantine name.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "TransferTestSupport.h"
#include "core/DuvaneError.h"
#include "engine/TransferSupport.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using TestPoint = FileTransferJob::TestPoint;

using FileTransferJobMoveTest = TransferJobTest;

namespace {

// The two contents differ in length as well as in text, 40026 against 60023 bytes, so neither can
// pass for the other.
const std::string replacedBytes = "the destination as it was " + std::string(40000, 'o');
const std::string movedBytes = "the source being moved " + std::string(60000, 'n');

// A rename keeps the inode and a copy gets a new one, which is how the tests tell them apart. A
// missing path makes value() throw instead of yielding a number that might match.
std::uint64_t inodeOf(const fs::path& path) { return SafeFileIdentity::capture(path).value().inode; }

}  // namespace

TEST_F(FileTransferJobMoveTest, WithinOneFileSystemAFreeNameTakesOneRename) {
    // With history off no finished record stays behind, so Journal/ is empty in the exact listing
    // below.
    policy.history = false;
    tree.build({{"src/file", movedBytes},
                {"src/folder/a", "12"},
                {"src/folder/sub/b", "345"},
                {"src/folder/link -> a", ""},
                {"dst/", ""}});
    // Read before the run, because the source names are gone afterwards.
    const std::uint64_t fileInode = inodeOf(tree.path("src/file"));
    const std::uint64_t folderInode = inodeOf(tree.path("src/folder"));
    auto log = std::make_shared<JobFileLog>();
    auto job = makeJob(Kind::move, {tree.path("src/file"), tree.path("src/folder")}, tree.path("dst"));
    job->fileLog = log;
    TransferResult result = run(*job);
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;

    EXPECT_EQ(tree.listing(),
              "SafeCopy/\nSafeCopy/Journal.index\nSafeCopy/Journal/\nSafeCopy/Vault/\ndst/\ndst/file\ndst/folder/\n"
              "dst/folder/a\ndst/folder/link -> a\ndst/folder/sub/\ndst/folder/sub/b\nsrc/\n");
    EXPECT_EQ(inodeOf(tree.path("dst/file")), fileInode);
    EXPECT_EQ(inodeOf(tree.path("dst/folder")), folderInode);
    // One pair of records for each selected item: the folder goes over in a single rename, with no
    // records for its contents.
    EXPECT_EQ(written(), (Strings{"nativeMove:commitPending", "nativeMove:completed", "nativeMove:commitPending",
                                  "nativeMove:completed"}));
    // The folder counts for three: a, sub/b and the link.
    EXPECT_EQ(result.processedFiles, 1 + 3) << "a folder counts the files of its tree";
    // The 5 bytes are "12" and "345"; the link adds to the file count but not to the bytes.
    EXPECT_EQ(job->progress().doneBytes, static_cast<std::int64_t>(movedBytes.size()) + 5);
    EXPECT_EQ(job->progress().doneFiles, 4);
    EXPECT_EQ(log->entries().back(),
              (JobFileLog::Entry{1, tree.path("src/folder").string(), 5, JobFileLog::State::done}));
    // Holds the items as they were selected, not the contents of the folder.
    EXPECT_EQ(result.successfulSources, (std::set<fs::path>{tree.path("src/file"), tree.path("src/folder")}));
}

TEST_F(FileTransferJobMoveTest, OverAnExistingFileTheSourceGoesOnlyAfterTheVerifiedCopy) {
    tree.build({{"src/file", movedBytes}, {"dst/file", replacedBytes}});
    bool sourceThereAtCommit = false;
    // Looks at the source at the last moment before the new contents take the destination's name;
    // finding it gone there would mean that a failed commit could lose the file.
    FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord&) {
        if (point == TestPoint::beforeCommitRename) sourceThereAtCommit = tree.exists("src/file");
    });
    auto job = makeJob(Kind::move, {tree.path("src/file")}, tree.path("dst"));
    contextOf(*job).conflictHandler = overwrite;
    TransferResult result = run(*job);
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;
    EXPECT_TRUE(sourceThereAtCommit);
    EXPECT_EQ(tree.read("dst/file"), movedBytes);
    EXPECT_FALSE(tree.exists("src/file"));
    EXPECT_TRUE(workingNames(tree.path("src")).empty());
    EXPECT_TRUE(workingNames(tree.path("dst")).empty());
    // The backup states come first because dst/file exists and its contents must be kept before
    // they are replaced. All states that touch the source follow destinationCommitted, so an
    // interruption up to that point leaves the source under its own name.
    EXPECT_EQ(written(), (Strings{"move:copying", "move:backupPending", "move:backupVerified", "move:commitPending",
                                  "move:destinationCommitted", "move:sourceRemovalPending", "move:sourceQuarantined",
                                  "move:sourceRemoved", "move:completed"}));
    // The quarantine name lies in the source's own folder, so setting the source aside is a rename
    // within one folder. The backup still holds the replaced contents after the move has
    // completed.
    SafeCopyRecord record = onlyRecord();
    EXPECT_EQ(record.quarantine, tree.path("src") / record.moveName());
    EXPECT_EQ(readFile(*record.backup), replacedBytes);
}

TEST_F(FileTransferJobMoveTest, AcrossFileSystemsVerifiesCopiesThenRemovesTheSource) {
    // On a single file system the move would be a plain rename and none of the copy states below
    // would appear.
    if (!onAnotherFileSystem("/dev/shm", tree.root()))
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    TempTree other = TempTree::under("/dev/shm");
    // The odd mode 0604, readable by others but not by the group, is unlikely to come from
    // defaults, so finding it on the copy shows that it was carried over.
    other.file("file", movedBytes, 0604);
    policy.verify = false;  // a move is verified anyway
    auto job = makeJob(Kind::move, {other.path("file")}, tree.root());
    TransferResult result = run(*job);
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;
    EXPECT_EQ(tree.read("file"), movedBytes);
    EXPECT_EQ(fs::status(tree.path("file")).permissions(), fs::perms(0604));
    EXPECT_EQ(other.listing(), "");
    // Nothing is replaced here, so there are no backup states, and commitPending is followed
    // directly by sourceRemovalPending with no destinationCommitted between them.
    EXPECT_EQ(written(), (Strings{"move:copying", "move:commitPending", "move:sourceRemovalPending",
                                  "move:sourceQuarantined", "move:sourceRemoved", "move:completed"}));
    SafeCopyRecord record = onlyRecord();
    // The record shows that the policy set above was overridden: verification is on and a digest
    // was stored.
    EXPECT_EQ(record.verificationEnabled, true);
    EXPECT_TRUE(record.digest);

    // The target is relative and is compared as text: it must arrive unchanged, although it leads
    // to another place from the new folder.
    other.symlink("link", "../somewhere");
    result = run(*makeJob(Kind::move, {other.path("link")}, tree.root()));
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;
    EXPECT_EQ(fs::read_symlink(tree.path("link")), "../somewhere") << "a link moves as a link";
    EXPECT_EQ(other.listing(), "");
}

TEST_F(FileTransferJobMoveTest, ASourceEditedAfterPublishingStaysWhereItIs) {
    tree.build({{"src/file", movedBytes}, {"dst/file", replacedBytes}});
    // The edit falls between publishing the copy and removing the source. destinationCommitted is
    // journalled when a file is replaced, which is why this test starts with a dst/file.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.state == "destinationCommitted") writeFile(tree.path("src/file"), "edited after the copy");
    });
    auto job = makeJob(Kind::move, {tree.path("src/file")}, tree.path("dst"));
    contextOf(*job).conflictHandler = overwrite;
    TransferResult result = run(*job);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::sourceChanged) << result.failures[0].message;
    // Both versions survive: the edit under the source's name, and the contents as copied at the
    // destination, which is not rolled back.
    EXPECT_EQ(tree.read("src/file"), "edited after the copy");
    EXPECT_EQ(tree.read("dst/file"), movedBytes);
    EXPECT_EQ(onlyRecord().state, "recoveryRequired");
    // The copy is in place, but the source was not removed, so the move does not count as
    // successful.
    EXPECT_TRUE(result.successfulSources.empty());
}

TEST_F(FileTransferJobMoveTest, AnItemAtTheQuarantineNameIsNeverReplaced) {
    tree.build({{"src/file", movedBytes}, {"dst/file", replacedBytes}});
    fs::path planted;
    // The quarantine name is taken from the record, which already carries it at
    // sourceRemovalPending. That state is written before the source is renamed, so the planted
    // file is there first.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.state != "sourceRemovalPending") return;
        planted = *record.quarantine;
        writeFile(planted, "not the source");
    });
    auto job = makeJob(Kind::move, {tree.path("src/file")}, tree.path("dst"));
    contextOf(*job).conflictHandler = overwrite;
    TransferResult result = run(*job);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::destinationExists) << result.failures[0].message;
    EXPECT_EQ(result.failures[0].code, std::errc::file_exists);
    // The message names the source the user selected, not the quarantine path where the collision
    // happened.
    EXPECT_EQ(result.failures[0].message, DuvaneError::destinationExists(tree.path("src/file").string()).description());
    EXPECT_EQ(tree.read("src/file"), movedBytes);
    EXPECT_EQ(readFile(planted), "not the source");
    EXPECT_EQ(onlyRecord().state, "recoveryRequired");
}

TEST_F(FileTransferJobMoveTest, ANativeMoveWhoseNameIsTakenAfterPlanningMovesNothing) {
    tree.build({{"src/file", movedBytes}, {"dst/", ""}});
    // The name was free when the move was planned and is taken once commitPending is written, so
    // only an exclusive rename can notice. A plain rename would silently replace the new file.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.state == "commitPending") writeFile(tree.path("dst/file"), "arrived first");
    });
    TransferResult result = run(*makeJob(Kind::move, {tree.path("src/file")}, tree.path("dst")));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::destinationExists) << result.failures[0].message;
    EXPECT_EQ(result.failures[0].code, std::errc::file_exists);
    EXPECT_EQ(result.failures[0].message, DuvaneError::destinationExists(tree.path("src/file").string()).description());
    EXPECT_EQ(tree.read("src/file"), movedBytes);
    EXPECT_EQ(tree.read("dst/file"), "arrived first");
    // The only record is still the nativeMove: a taken name does not send the job on to a copy,
    // unlike a rename refused across mount points.
    SafeCopyRecord record = onlyRecord();
    EXPECT_EQ(record.kind, "nativeMove");
    EXPECT_EQ(record.state, "recoveryRequired");
}

TEST_F(FileTransferJobMoveTest, ApplicationBundlesMoveWholeOrNotAtAll) {
    tree.build({{"src/Tool.app/Contents/binary", "bin"}, {"dst/", ""}});
    TransferResult result = run(*makeJob(Kind::move, {tree.path("src/Tool.app")}, tree.path("dst")));
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;
    EXPECT_EQ(tree.read("dst/Tool.app/Contents/binary"), "bin");
    EXPECT_EQ(written(), (Strings{"nativeMove:commitPending", "nativeMove:completed"}));

    // Only the second half needs another file system; the checks above have already run when the
    // test is skipped here.
    if (!onAnotherFileSystem("/dev/shm", tree.root()))
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    TempTree other = TempTree::under("/dev/shm");
    // Starts from where the first half left the bundle. The refusal must come before anything is
    // created, so the other tree stays empty and the bundle remains complete.
    result = run(*makeJob(Kind::move, {tree.path("dst/Tool.app")}, other.root()));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], (TransferFailure{tree.path("dst/Tool.app").string(),
                                                   "Not supported: Cross-volume application moves require a verified "
                                                   "package transfer."}));
    EXPECT_EQ(tree.read("dst/Tool.app/Contents/binary"), "bin");
    EXPECT_EQ(other.listing(), "");
}

// One file system seen through two mount points: the same device, yet rename refuses (EXDEV). The move
// then takes the copy road instead of failing. Runs in a child with a mount namespace of its own.
TEST_F(FileTransferJobMoveTest, ARenameAcrossMountPointsOfOneFileSystemFallsBackToTheCopy) {
    tree.build({{"volume/src/file", movedBytes}, {"volume/dst/", ""}, {"view/", ""}});
    // The child reports through its exit code, because expectations that fail in another process
    // would not reach this one. 77 means that the mounts could not be set up, which becomes a skip
    // below.
    const int outcome = runInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0) return 77;
        // Makes all mounts private first; otherwise the bind mount below could spread to the
        // namespace the child came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (::mount(tree.path("volume/dst").c_str(), tree.path("view").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return 77;
        // Both paths must count as one volume, or the job could choose the copy from the start and
        // the refused rename would never be tried.
        if (!sameVolume(tree.path("volume/src/file"), tree.path("view"))) return 10;
        auto job = makeJob(Kind::move, {tree.path("volume/src/file")}, tree.path("view"));
        TransferResult result = run(*job);
        if (!result.failures.empty()) return 11;
        if (tree.exists("volume/src/file") || tree.read("view/file") != movedBytes) return 12;
        std::vector<std::string> states;
        for (const SafeCopyRecord& record : store.loadRecords()) states.push_back(record.kind + ":" + record.state);
        // Sorted, so the check does not depend on the order in which records are loaded.
        std::sort(states.begin(), states.end());
        // The refused rename closes its own record as failed, not as recoveryRequired, since it
        // changed nothing; the copy then runs under a second record of kind move.
        if (states != Strings{"move:completed", "nativeMove:failed"}) return 13;
        return 0;
    });
    if (outcome == 77) SKERRO_SKIP_WITHOUT_FIXTURE("mount namespace", "no mount namespace here");
    EXPECT_EQ(outcome, 0) << "10: not one device, 11: failed, 12: wrong files, 13: wrong journal";
    // The bind mount existed only in the child's namespace, so here the file is read from the
    // folder behind it, volume/dst.
    EXPECT_EQ(tree.read("volume/dst/file"), movedBytes);
    EXPECT_FALSE(tree.exists("volume/src/file"));
}
