// The job's set-up and its run: lock, preflight, per-source checks, counting, progress and result.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "TransferTestSupport.h"
#include "core/DuvaneError.h"
#include "engine/ProtectedOperationLock.h"
#include "support/FailureFacts.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using Phase = TransferProgress::Phase;

using FileTransferJobTest = TransferJobTest;

// Covers what surrounds the copying itself: the state of a new job, the wait for the
// protected-operation lock, the checks that refuse a run or an item, and the final progress and
// result. A test that runs a job builds a tree, makes the job, sets any handlers on its context,
// and then compares the result, the last progress and the disk, which have to agree. Handlers go
// in between makeJob and run. The tests that wait for the lock run the job on a second thread
// while the first holds the lock, and join it before reading the result.
TEST_F(FileTransferJobTest, StartsWithTheDefaultsOfAPlainJob) {
    FileTransferJob job(Kind::move, {"/a/b/one", "/c/two"}, "/dest", control);
    EXPECT_EQ(job.progress().title, "Move");
    EXPECT_EQ(job.progress().phase, Phase::preparing);
    // The parent of the first source stands for the whole job; "/c", the parent of the second,
    // does not appear.
    EXPECT_EQ(job.progress().sourceDirectory, "/a/b");
    EXPECT_EQ(job.progress().destinationDirectory, "/dest");
    EXPECT_TRUE(job.progress().countingComplete);
    // No fraction exists before the run, even though countingComplete is already true, so a reader
    // of the progress has to handle the empty value.
    EXPECT_EQ(job.progress().fraction(), std::nullopt);
    EXPECT_EQ(job.result(), TransferResult{});
    EXPECT_TRUE(job.allowCloning);
    EXPECT_EQ(job.reportInterval, 0.1);
    EXPECT_EQ(FileTransferJobTestAccess::bufferSize(job), 1048576u);
    EXPECT_EQ(FileTransferJobTestAccess::meter(job).window, 5.0);
    EXPECT_TRUE(FileTransferJobTestAccess::meter(job).samples.empty());
    EXPECT_EQ(FileTransferJobTestAccess::stickyConflict(job), std::nullopt);
    // The addresses are compared: a job given no store uses the one shared store, not a copy or a
    // store of its own.
    EXPECT_EQ(&FileTransferJobTestAccess::store(job), &SafeCopyStore::shared());
    EXPECT_EQ(FileTransferJobTestAccess::policy(job), SafeCopyPolicy::current());
    EXPECT_EQ(job.control(), control);
    EXPECT_FALSE(job.operationID().isNil());

    // A context without handlers, as a caller that asks nothing makes: skip without apply-to-all, a
    // failing step skipped and recorded, progress going nowhere.
    JobContext silent(job.control());
    EXPECT_EQ(silent.askConflict(ConflictRequest{}), (ConflictAnswer{ConflictResolution::skip, false}));
    // The throw does not leave perform: it becomes a recorded failure, and the false tells the
    // caller that the step was not done.
    EXPECT_FALSE(silent.perform("/x", [] { throw DuvaneError::notFound("/x"); }));
    EXPECT_EQ(silent.failures().size(), 1u);
    silent.report(job.progress());

    // Without a control the job still has one, so control() can be used without a null check. An
    // empty source list gives an empty source folder, not an error.
    FileTransferJob other(Kind::copy, {}, "/dest", nullptr);
    EXPECT_EQ(other.progress().title, "Copy");
    EXPECT_EQ(other.progress().sourceDirectory, "");
    EXPECT_NE(other.control(), nullptr);
    EXPECT_NE(other.operationID(), job.operationID());
}

// One new name fits one item. With two sources it is dropped without an error, as both would
// otherwise end at the same path.
TEST_F(FileTransferJobTest, KeepsTheSingleItemNameOnlyForOneSource) {
    FileTransferJob::Options o = options();
    o.renameSingleTo = "renamed";
    // The preset answer is already the sticky one when the job is made, before any conflict has
    // come up.
    o.presetConflictResolution = ConflictResolution::overwrite;
    FileTransferJob two(Kind::copy, {"/a", "/b"}, "/dest", control, o);
    EXPECT_EQ(FileTransferJobTestAccess::renameSingleTo(two), std::nullopt);
    EXPECT_EQ(FileTransferJobTestAccess::stickyConflict(two), ConflictResolution::overwrite);
    FileTransferJob one(Kind::copy, {"/a"}, "/dest", control, o);
    EXPECT_EQ(FileTransferJobTestAccess::renameSingleTo(one), "renamed");
}

TEST_F(FileTransferJobTest, CopiesFilesAndReportsAFinishedRun) {
    // The second file is three times the default buffer of 1048576 bytes plus 17, so its size is
    // not a multiple of the buffer.
    tree.build({{"src/a.txt", "alpha"}, {"src/b.txt", std::string(3 * 1024 * 1024 + 17, 'b')}, {"dst/", ""}});
    auto job = makeJob(Kind::copy, {tree.path("src/a.txt"), tree.path("src/b.txt")}, tree.path("dst"));
    std::vector<TransferProgress> reports;
    // Each report is stored as a copy, since the checks below need the values as they were at that
    // moment.
    contextOf(*job).progressHandler = [&](const TransferProgress& progress) { reports.push_back(progress); };
    TransferResult result = run(*job);

    EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
    EXPECT_EQ(result.processedFiles, 2);
    EXPECT_EQ(result.successfulSources, (std::set<fs::path>{tree.path("src/a.txt"), tree.path("src/b.txt")}));
    EXPECT_EQ(tree.read("dst/a.txt"), "alpha");
    EXPECT_EQ(tree.read("dst/b.txt"), tree.read("src/b.txt"));
    EXPECT_TRUE(workingNames(tree.path("dst")).empty());

    // Three is the least a finished run gives: the forced reports before the lock, when copying
    // begins and at the end. Stopping here also protects front() and back() from an empty list.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().phase, Phase::preparing);
    const TransferProgress& last = reports.back();
    EXPECT_EQ(last.phase, Phase::finished);
    EXPECT_TRUE(last.countingComplete);
    EXPECT_EQ(last.totalFiles, 2);
    // 5 bytes for "alpha" and 3145728 + 17 for the other file, 3145750 in all.
    EXPECT_EQ(last.totalBytes, 5 + 3 * 1024 * 1024 + 17);
    EXPECT_EQ(last.doneBytes, last.totalBytes);
    EXPECT_EQ(last.doneFiles, 2);
    EXPECT_EQ(last.message, "");
    EXPECT_EQ(last.fraction(), 1.0);
    // Starts at 1 because each report is compared with the one before it; done bytes may stand
    // still but must not fall.
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].doneBytes, reports[i - 1].doneBytes) << "report " << i;
}

TEST_F(FileTransferJobTest, UnforcedReportsWaitForTheirInterval) {
    tree.build({{"src/big", std::string(4 * 1024 * 1024, 'x')}, {"dst/", ""}});
    auto job = makeJob(Kind::copy, {tree.path("src/big")}, tree.path("dst"));
    // Far longer than the run can take, so no report can come merely because the interval has
    // passed.
    job->reportInterval = 1e9;
    std::vector<Phase> phases;
    contextOf(*job).progressHandler = [&](const TransferProgress& progress) { phases.push_back(progress.phase); };
    run(*job);
    // Only the forced ones: before the lock, when copying begins, at the end.
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::preparing, Phase::running, Phase::finished}));
}

TEST_F(FileTransferJobTest, TheRunsOwnChecksEndItWithOneFailureForTheDestination) {
    tree.build({{"src/file", "x"}, {"src/folder/inner/", ""}, {"dst/", ""}, {"dst/file", "x"}});
    // Leads to src under another name, so src/file copied into alias would land on itself although
    // the two paths differ as text.
    tree.symlink("alias", tree.path("src"));
    struct Case {
        const char* what;
        std::vector<fs::path> sources;
        fs::path destination;
        std::optional<std::string> newName;
        DuvaneError refusal;  // its kind and the item its message names
    };
    const std::string src = tree.path("src").string();
    // In "folder into itself" the new name makes the target src/folder/copy, a path inside the
    // source, just as the subfolder case does with inner. The recovery storage case uses the
    // fixture store's own root as its destination.
    for (const Case& c : std::vector<Case>{
             {"missing destination",
              {tree.path("src/file")},
              tree.path("nowhere"),
              {},
              DuvaneError::notFound(tree.path("nowhere").string())},
             {"destination is a file",
              {tree.path("src/file")},
              tree.path("src/file"),
              {},
              DuvaneError::notFound(src + "/file")},
             {"missing source", {tree.path("src/gone")}, tree.path("dst"), {}, DuvaneError::notFound(src + "/gone")},
             {"onto itself",
              {tree.path("src/file")},
              tree.path("src"),
              {},
              DuvaneError::sameSourceAndDestination(src + "/file")},
             {"onto itself through a link",
              {tree.path("src/file")},
              tree.path("alias"),
              {},
              DuvaneError::sameSourceAndDestination(src + "/file")},
             {"folder into itself",
              {tree.path("src/folder")},
              tree.path("src/folder"),
              "copy",
              DuvaneError::copyIntoItself(src + "/folder")},
             {"folder into its subfolder",
              {tree.path("src/folder")},
              tree.path("src/folder/inner"),
              {},
              DuvaneError::copyIntoItself(src + "/folder")},
             {"name with a slash", {tree.path("src/file")}, tree.path("dst"), "a/b", DuvaneError::invalidName("a/b")},
             {"dot-dot name", {tree.path("src/file")}, tree.path("dst"), "..", DuvaneError::invalidName("..")},
             {"into the recovery storage",
              {tree.path("src/file")},
              store.root(),
              {},
              // No kind of its own: its fixed message tells it apart.
              DuvaneError::general("Recovery storage is protected from direct transfer operations.")},
         }) {
        FileTransferJob::Options o = options();
        o.renameSingleTo = c.newName;
        auto job = makeJob(Kind::copy, c.sources, c.destination, o);
        TransferResult result = run(*job);
        // Has to stop the test on a wrong count, because failures[0] is read next.
        ASSERT_EQ(result.failures.size(), 1u) << c.what;
        // The failure is filed under the destination folder, even where the source is at fault;
        // the message is what names the refused item.
        EXPECT_EQ(factsOf(result.failures[0]),
                  (FailureFacts{c.destination.string(), c.refusal.kind(), c.refusal.code()}))
            << c.what;
        EXPECT_EQ(result.failures[0].message, c.refusal.description()) << c.what << ": naming the item refused";
        EXPECT_EQ(job->progress().phase, Phase::failed) << c.what;
        EXPECT_EQ(job->progress().message, c.refusal.description()) << c.what;
        EXPECT_EQ(job->progress().errorCount, 1) << c.what;
    }
    // Compared once after the last case, so a leftover from any of them would show. dst/file was
    // there from the start, and the SafeCopy entries are the store's own empty folders and its
    // index.
    EXPECT_EQ(tree.listing(), "SafeCopy/\nSafeCopy/Journal.index\nSafeCopy/Journal/\nSafeCopy/Vault/\nalias -> " + src +
                                  "\ndst/\ndst/file\nsrc/\nsrc/file\nsrc/folder/\nsrc/folder/inner/\n")
        << "nothing was written anywhere";
}

TEST_F(FileTransferJobTest, AMovedSourceMayNotHoldTheRecoveryStorage) {
    tree.build({{"dst/", ""}});
    // Makes the storage folders, so that the source exists and the job cannot be refused merely
    // because it is missing.
    store.prepare();
    // The destination is an ordinary folder here, so the refusal has to come from looking at the
    // source.
    auto job = makeJob(Kind::move, {tree.path("SafeCopy/Vault")}, tree.path("dst"));
    TransferResult result = run(*job);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].message, "Recovery storage is protected from direct transfer operations.");
    EXPECT_TRUE(tree.exists("SafeCopy/Vault"));
}

TEST_F(FileTransferJobTest, ASecondJobFailsAtOnceOrWaitsAndCanBeCancelledWhileWaiting) {
    tree.build({{"src/file", "x"}, {"dst/", ""}});
    // Held until the end of the test, so neither job can get the lock: the first has to give up at
    // once and the second can end through cancel alone.
    auto held = protectedOperationLock().acquireOnce();

    FileTransferJob::Options failingAtOnce = options();
    // With waiting off, a taken lock is a failure of kind busy, filed under the destination
    // folder.
    failingAtOnce.waitForLock = false;
    auto busy = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"), failingAtOnce);
    TransferResult result = run(*busy);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(factsOf(result.failures[0]), (FailureFacts{tree.path("dst").string(), DuvaneError::Kind::busy}));

    auto waiting = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"));
    // Atomic because the handler sets it on the worker thread while this thread polls it. The
    // first report is sent before the lock is taken, so it shows that the run has begun, not that
    // it has the lock.
    std::atomic<bool> started{false};
    contextOf(*waiting).progressHandler = [&](const TransferProgress&) { started = true; };
    TransferResult waited;
    std::thread worker([&] { waited = run(*waiting); });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Pausing first checks that cancel also ends a job that is paused while it waits; if it did
    // not, join() below would hang.
    control->pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    control->cancel();
    // waited is written by the worker, so it may be read only after the join.
    worker.join();
    EXPECT_TRUE(waited.cancelled);
    EXPECT_TRUE(waited.failures.empty());
    EXPECT_EQ(waiting->progress().phase, Phase::cancelled);
    EXPECT_FALSE(tree.exists("dst/file"));
}

TEST_F(FileTransferJobTest, AWaitingJobRunsOnceTheLockIsFree) {
    tree.build({{"src/file", "x"}, {"dst/", ""}});
    auto held = protectedOperationLock().acquireOnce();
    auto job = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"));
    TransferResult result;
    std::thread worker([&] { result = run(*job); });
    // Gives the worker time to reach the lock. On a slow machine it may not have got there, but
    // the file is then missing too, so the check below does not fail by chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(tree.exists("dst/file"));
    // Needed before join(), as the worker cannot finish while this thread holds the lock.
    held.unlock();
    worker.join();
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(tree.read("dst/file"), "x");
}

TEST_F(FileTransferJobTest, RefusedExistingTargetsAreSkippedWithoutAskingAndCountAsDone) {
    tree.build({{"src/taken", "12345"}, {"src/free", "abc"}, {"dst/taken", "old"}});
    FileTransferJob::Options o = options();
    o.refuseExistingDestinations = true;
    auto job = makeJob(Kind::copy, {tree.path("src/taken"), tree.path("src/free")}, tree.path("dst"), o);
    int asked = 0;
    contextOf(*job).conflictHandler = [&](const ConflictRequest&) {
        ++asked;
        // Would replace dst/taken if it were ever asked for, so the "old" read back below also
        // shows that no question was put.
        return ConflictAnswer{ConflictResolution::overwrite, false};
    };
    TransferResult result = run(*job);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(result.skipped, 1);
    // One file was copied, yet doneFiles below is 2 and doneBytes is 5 + 3 = 8: a skipped file
    // counts as done in the progress, so the bar can reach its end, but not as processed.
    EXPECT_EQ(result.processedFiles, 1);
    EXPECT_EQ(result.successfulSources, std::set<fs::path>{tree.path("src/free")});
    EXPECT_EQ(tree.read("dst/taken"), "old");
    EXPECT_EQ(job->progress().doneBytes, 8);
    EXPECT_EQ(job->progress().doneFiles, 2);
    EXPECT_EQ(job->progress().skippedCount, 1);
    EXPECT_EQ(job->progress().phase, Phase::finished) << "a skip is not a failure";
}

TEST_F(FileTransferJobTest, OnlySourcesWithoutNewFailuresOrSkipsSucceedAndTheLastFailureIsTheMessage) {
    tree.build({{"src/ok", "1"}, {"src/fifo-later", ""}, {"src/skipped", "2"}, {"dst/skipped", "old"}});
    // build made a regular file under this name, and mkfifo fails on a name that exists, so the
    // file has to go first.
    fs::remove(tree.path("src/fifo-later"));
    ASSERT_EQ(::mkfifo(tree.path("src/fifo-later").c_str(), 0644), 0);
    auto job = makeJob(Kind::copy, {tree.path("src/ok"), tree.path("src/fifo-later"), tree.path("src/skipped")},
                       tree.path("dst"));
    std::vector<fs::path> asked;
    contextOf(*job).errorHandler = [&](const std::exception_ptr&, const fs::path& item) {
        asked.push_back(item);
        return ErrorAnswer::skip;
    };
    TransferResult result = run(*job);
    // The run goes on past the pipe and the taken target, but neither source is listed: one left a
    // failure behind, the other a skip.
    EXPECT_EQ(result.successfulSources, std::set<fs::path>{tree.path("src/ok")});
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(factsOf(result.failures[0]),
              (FailureFacts{tree.path("src/fifo-later").string(), DuvaneError::Kind::unsupportedType}));
    // The handler is asked about the pipe alone; the existing target is a conflict, not an error.
    EXPECT_EQ(asked, std::vector<fs::path>{tree.path("src/fifo-later")});
    EXPECT_EQ(result.skipped, 1);
    // One failure is enough for the failed phase, although src/ok was copied. Skips alone would
    // have left it finished.
    EXPECT_EQ(job->progress().phase, Phase::failed);
    EXPECT_EQ(job->progress().message, DuvaneError::unsupportedType().description());
    EXPECT_EQ(job->progress().errorCount, 1);
    EXPECT_EQ(job->progress().skippedCount, 1);
}

TEST_F(FileTransferJobTest, TakesTheThreadsFileLogAndRecordsEachFile) {
    tree.build({{"src/a", "aaaa"}, {"src/b", "bb"}, {"dst/b", "old"}});
    auto log = std::make_shared<JobFileLog>();
    // Opened before the job is made and still open while it runs. Nothing here assigns
    // job->fileLog, so the job has to find the log through the scope.
    JobFileLog::CurrentScope scope(log);
    auto job = makeJob(Kind::copy, {tree.path("src/a"), tree.path("src/b")}, tree.path("dst"));
    run(*job);
    EXPECT_EQ(job->fileLog, log);
    // The ids follow the order of the sources, and a skipped file is entered with its full size of
    // 2, as a copied one is with its 4.
    EXPECT_EQ(log->entries(), (std::vector<JobFileLog::Entry>{
                                  {0, tree.path("src/a").string(), 4, JobFileLog::State::done},
                                  {1, tree.path("src/b").string(), 2, JobFileLog::State::skipped},
                              }));
}

TEST_F(FileTransferJobTest, ReviewedIdentitiesMustStillHold) {
    tree.build({{"src/file", "reviewed"}, {"dst/", ""}});
    FileTransferJob::Options o = options();
    // reviewedTarget is left empty, which stands for a review that found nothing at the target;
    // the first job meets exactly that and goes through.
    o.enforceReviewedTarget = true;
    o.reviewedSource = SafeFileIdentity::capture(tree.path("src/file"));
    auto job = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"), o);
    EXPECT_TRUE(run(*job).failures.empty());
    EXPECT_EQ(tree.read("dst/file"), "reviewed");

    // A fresh folder is needed because dst/file now exists and would itself contradict the empty
    // reviewed target.
    tree.build({{"dst2/", ""}});
    writeFile(tree.path("src/file"), "edited after the review");
    // Uses the same options, and with them the identity captured before the edit, so the source no
    // longer fits its review.
    auto stale = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst2"), o);
    TransferResult result = run(*stale);
    ASSERT_EQ(result.failures.size(), 1u);
    // A source that differs from its review is reported as destinationChanged here, not as
    // sourceChanged.
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::destinationChanged) << result.failures[0].message;
    EXPECT_FALSE(tree.exists("dst2/file"));

    int checks = 0;
    FileTransferJob::Options checked = options();
    checked.reviewedPathCheck = [&] {
        // The first call passes, so the item is taken on; the second throws while its copy is
        // being planned. That makes the source, not the destination folder, the path of the
        // failure.
        if (++checks > 1) throw DuvaneError::general("The reviewed path moved.");
    };
    auto refused = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst2"), checked);
    result = run(*refused);
    ASSERT_EQ(result.failures.size(), 1u) << "the check runs again before the item is journalled";
    EXPECT_EQ(result.failures[0], (TransferFailure{tree.path("src/file").string(), "The reviewed path moved."}));
    EXPECT_FALSE(tree.exists("dst2/file"));
}

// Whatever a caller's check throws, the run never throws: a throw before the item begins ends the run
// with one failure for the destination folder, one while the item is planned fails that item.
TEST_F(FileTransferJobTest, AnythingACheckThrowsBecomesOneFailure) {
    // throwingCall and atDestination go together: a throw at call 1 is filed under dst, one at
    // call 2 under src/file.
    struct Case {
        const char* what;
        int throwingCall;  // 1: before the source is taken on, 2: while its copy is planned
        std::function<void()> raise;
        bool atDestination;
        std::string message;
    };
    const auto boom = [] { throw std::runtime_error("boom"); };
    // An int has no what() to read, so a fixed message has to stand in for its text.
    const auto notAnException = [] { throw 42; };
    for (const Case& c : std::vector<Case>{
             {"std::exception before the item", 1, boom, true, "boom"},
             {"non-standard throw before the item", 1, notAnException, true, "An unknown error occurred."},
             {"std::exception while planning", 2, boom, false, "boom"},
             {"non-standard throw while planning", 2, notAnException, false, "An unknown error occurred."},
         }) {
        TempTree cases{{"src/file", "x"}, {"dst/", ""}};
        int calls = 0;
        FileTransferJob::Options o = options();
        o.reviewedPathCheck = [&] {
            // Counts each call and throws at the chosen one alone; with throwingCall 2, call 1
            // returns normally and the item is taken on.
            if (++calls == c.throwingCall) c.raise();
        };
        auto job = makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"), o);
        TransferResult result;
        // The assignment sits inside the macro, so if run did throw, result would stay empty and
        // the ASSERT below would end the test.
        EXPECT_NO_THROW(result = run(*job)) << c.what;
        ASSERT_EQ(result.failures.size(), 1u) << c.what;
        const fs::path where = c.atDestination ? cases.path("dst") : cases.path("src/file");
        EXPECT_EQ(result.failures[0].path + ": " + result.failures[0].message, where.string() + ": " + c.message)
            << c.what;
        EXPECT_FALSE(result.cancelled) << c.what;
        EXPECT_TRUE(result.successfulSources.empty()) << c.what;
        EXPECT_EQ(job->progress().phase, Phase::failed) << c.what;
        EXPECT_EQ(job->progress().message, c.message) << c.what;
        // is_empty counts hidden entries too, so a temporary left behind would be noticed.
        EXPECT_TRUE(fs::is_empty(cases.path("dst"))) << c.what;
    }
}

TEST_F(FileTransferJobTest, AnUnfinishedRecordBlocksOverlappingPaths) {
    tree.build({{"src/file", "x"}, {"dst/", ""}});
    // The record is written by hand below, so the store's folders are made first.
    store.prepare();
    // The source is an unrelated path, so the overlap with the new job lies in dst/file alone, and
    // one shared path is enough to block it.
    SafeCopyRecord pending =
        SafeCopyRecord::make(SafeCopyRecord::Kind::copy, Uuid::random(), tree.path("elsewhere"), tree.path("dst/file"));
    // A commitPending record stands for an operation that stopped before its end; dst/file itself
    // does not exist, so the record and not the disk causes the refusal.
    pending.setState(SafeCopyRecord::State::commitPending);
    store.write(pending);
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst")));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].message, "An unfinished operation overlaps this path. See Skerro Recovery Center.");
    EXPECT_FALSE(tree.exists("dst/file"));
}
