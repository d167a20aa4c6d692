/*
 * Carries out reviewed syncs on real folders and checks what is copied, trashed, refused and
 * recorded. A request is built as a review leaves it, with the entries seen and the plan made from
 * them; running it as a job compares the folders again first, while calling executePlan directly
 * goes past that step to test the checks behind it. Hooks and progress reports are used to change
 * files or cancel at a known stage. Deletions come last and only after complete copies, so many
 * tests look for the orphan to see that nothing went further.
 */
#include "sync/SyncExecution.h"
#include "sync/SyncJob.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/SafeCopyStore.h"
#include "platform/Clock.h"
#include "platform/Trash.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRefusal.h"
#include "sync/SyncStore.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Gives each test a small pair of folders that needs two copies (keep.txt, docs/a.txt) and one
// deletion (orphan.txt). The Trash and the safe copy store are not reset between tests, so tests
// filter what they find there or compare counts from before and after.
class SyncExecutionTest : public ::testing::Test {
protected:
    TempTree tree{
        {{"L/keep.txt", "new contents"}, {"L/docs/a.txt", "a"}, {"R/keep.txt", "old"}, {"R/orphan.txt", "bye"}}};
    // Built from tree, so these must stay declared after it: members are initialised in the order
    // of their declaration.
    fs::path left = tree.path("L"), right = tree.path("R");

    void SetUp() override {
        std::error_code ignored;
        // Run records of an earlier test would spoil the counts below. The error is ignored
        // because the folder need not exist yet.
        fs::remove_all(SyncEngine::syncFolder(), ignored);
        // The left file is clearly the newer one.
        const auto now = fs::last_write_time(tree.path("L/keep.txt"));
        // A minute is far beyond the two seconds within which times count as equal.
        fs::last_write_time(tree.path("R/keep.txt"), now - std::chrono::seconds(60));
    }

    static SyncOptions mirror() {
        SyncOptions options;
        options.studioMode = SyncMode::mirror;
        options.direction = SyncOptions::Direction::leftToRight;
        options.deleteOrphans = true;
        // Comparing contents gives the entries digests, and a baseline is saved from these after a
        // clean run.
        options.compareContent = true;
        return options;
    }

    SyncJob::Request reviewed(const SyncOptions& options, std::optional<Uuid> profile = std::nullopt) {
        return reviewedInto(right, options, profile);
    }

    // Does what a review does: compares, plans, and keeps both results in the request. The entries
    // must stay as the comparison gave them, since the job holds them against a fresh one before
    // it acts.
    SyncJob::Request reviewedInto(const fs::path& target, const SyncOptions& options,
                                  std::optional<Uuid> profile = std::nullopt) {
        SyncJob::Request request;
        request.profileName = "Photos";
        request.folders = {left, target};
        request.options = options;
        request.entries = SyncEngine::compareFolders(left, target, options);
        request.plan = SyncEngine::makeExecutionPlan(request.entries, left, target, true, options, "Photos");
        request.profileID = profile;
        return request;
    }

    // Runs the request as a job over `control` (a fresh one when null), its progress to `progress`.
    // `queueJobID` stands for the queued job the run belongs to, as the queue gives it.
    static TransferResult run(SyncJob::Request request, std::shared_ptr<OperationControl> control = nullptr,
                              JobContext::ProgressHandler progress = {}, std::optional<Uuid> queueJobID = {}) {
        SyncJob job(std::move(request));
        JobContext context(std::move(control));
        context.progressHandler = std::move(progress);
        context.queueJobID = queueJobID;
        return job.run(context);
    }

    static std::vector<fs::path> trashed() {
        std::vector<fs::path> names;
        const fs::path files = Trash::homeTrash() / "files";
        // Iterating over a folder that doesn't exist would throw, and the Trash may have no
        // "files" folder before its first item.
        if (!fs::exists(files)) return names;
        for (const auto& entry : fs::directory_iterator(files)) names.push_back(entry.path().filename());
        return names;
    }

    // Lists the journal entries of deletions from the whole shared store, those of earlier tests
    // included.
    static std::vector<SafeCopyRecord> syncTrashRecords() {
        std::vector<SafeCopyRecord> found;
        for (const SafeCopyRecord& record : SafeCopyStore::shared().loadRecords()) {
            if (record.hasKind(SafeCopyRecord::Kind::syncTrash)) found.push_back(record);
        }
        return found;
    }
};

TEST_F(SyncExecutionTest, AMirrorCopiesVerifiesTrashesAndRecordsTheRun) {
    const Uuid profile = Uuid::random();
    SyncJob::Request request = reviewed(mirror(), profile);
    ASSERT_EQ(request.plan.copies.size(), 2u);
    ASSERT_EQ(request.plan.deletions, std::vector<fs::path>{right / "orphan.txt"});
    // Run as the queue runs it: the queued job's id names the run and its journal entries.
    const Uuid job = Uuid::random();
    std::vector<TransferProgress> reports;
    const TransferResult result = run(
        std::move(request), nullptr, [&](const TransferProgress& p) { reports.push_back(p); }, job);
    EXPECT_TRUE(result.failures.empty()) << (result.failures.empty() ? "" : result.failures[0].message);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(tree.read("R/keep.txt"), "new contents");
    EXPECT_EQ(tree.read("R/docs/a.txt"), "a");
    EXPECT_FALSE(tree.exists("R/orphan.txt"));
    const auto inTrash = trashed();
    EXPECT_NE(std::find(inTrash.begin(), inTrash.end(), fs::path("orphan.txt")), inTrash.end());
    std::vector<SafeCopyRecord> records;
    // The job's id picks out this run's entry among those other tests may have left.
    for (const SafeCopyRecord& record : syncTrashRecords()) {
        if (record.queueJobID == job) records.push_back(record);
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].hasState(SafeCopyRecord::State::completed));
    EXPECT_EQ(records[0].queueJobID, job);
    EXPECT_EQ(records[0].syncProfileName, "Photos");

    const auto runs = SyncEngine::loadRunRecords();
    ASSERT_EQ(runs.size(), 1u);
    // The run takes the queued job's id, so its record and its journal entries can be matched to
    // the queue.
    EXPECT_EQ(runs[0].id, job);
    EXPECT_EQ(runs[0].state, "completed");
    EXPECT_EQ(runs[0].plannedCopies, 2);
    EXPECT_EQ(runs[0].plannedDeletions, 1);
    EXPECT_TRUE(runs[0].finished.has_value());
    EXPECT_TRUE(SyncEngine::loadBaseline(profile, left, right).has_value()) << "a clean run with digests";
    ASSERT_FALSE(reports.empty());
    // The first report comes from the renewed comparison and the last from the deletions, which
    // shows the order of the stages.
    EXPECT_EQ(reports.front().stage, "Checking folders…");
    EXPECT_EQ(reports.back().stage, "Moving to Trash 1 of 1");
}

TEST_F(SyncExecutionTest, AFolderChangedSinceTheReviewIsLeftUntouched) {
    SyncJob::Request request = reviewed(mirror());
    // Only keep.txt changes, yet the whole run is refused: the orphan stays although nothing about
    // it changed. The refusal comes before a run is recorded, so no record is left either.
    tree.file("R/keep.txt", "changed meanwhile!");
    const TransferResult result = run(std::move(request));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].code, SyncRefusal::foldersChanged) << result.failures[0].message;
    EXPECT_EQ(tree.read("R/keep.txt"), "changed meanwhile!");
    EXPECT_TRUE(tree.exists("R/orphan.txt"));
    EXPECT_TRUE(SyncEngine::loadRunRecords().empty()) << "no run record";
}

TEST_F(SyncExecutionTest, ACopyTargetThatAppearedStopsTheCopiesAndEveryDeletion) {
    const SyncJob::Request context = reviewed(mirror());
    // The plan was made while docs/a.txt was missing on the right. executePlan is called directly
    // because a job would notice the new file in its own comparison and never reach the check made
    // by the copy.
    tree.file("R/docs/a.txt", "appeared");
    JobContext runContext(nullptr);
    const TransferResult result =
        SyncEngine::executePlan(context.plan, runContext, std::nullopt, SafeCopyStore::shared());
    // The first failure is the copy that met an unexpected file, the second says that the
    // deletions were held back because of it.
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::destinationChanged) << result.failures[0].message;
    EXPECT_EQ(result.failures[1].code, SyncRefusal::copyingIncomplete) << result.failures[1].message;
    EXPECT_EQ(tree.read("R/docs/a.txt"), "appeared");
    EXPECT_TRUE(tree.exists("R/orphan.txt"));
}

TEST_F(SyncExecutionTest, DeletionsAreReReadBeforeAnythingMoves) {
    const SyncJob::Request context = reviewed(mirror());
    SyncEngine::setBeforeDeletionsHookForTesting({});
    JobContext runContext(nullptr);
    // Changes the orphan before the run begins, so the check ahead of the copies has to catch it.
    // The failure is filed under the run as a whole, not under the file's path.
    tree.file("R/orphan.txt", "touched after the review");
    const TransferResult early =
        SyncEngine::executePlan(context.plan, runContext, std::nullopt, SafeCopyStore::shared());
    ASSERT_EQ(early.failures.size(), 1u);
    EXPECT_EQ(early.failures[0].path, "Synchronization");
    EXPECT_EQ(early.failures[0].code, SyncRefusal::targetChanged) << early.failures[0].message;
    EXPECT_EQ(tree.read("R/keep.txt"), "old") << "the pre-check comes before any copy";

    // Touched after the pre-check, while the copies ran: the stage re-reads it and moves nothing.
    const SyncJob::Request again = reviewed(mirror());
    const std::size_t recordsBefore = syncTrashRecords().size();
    // The hook runs between the copies and the deletions, the one moment the first check can't
    // cover. It captures this test's locals by reference, so it is cleared straight after the run.
    SyncEngine::setBeforeDeletionsHookForTesting([&] { tree.file("R/orphan.txt", "touched during the copies"); });
    const TransferResult late = SyncEngine::executePlan(again.plan, runContext, std::nullopt, SafeCopyStore::shared());
    SyncEngine::setBeforeDeletionsHookForTesting({});
    ASSERT_EQ(late.failures.size(), 1u);
    EXPECT_EQ(late.failures[0].path, "Synchronization");
    EXPECT_TRUE(tree.exists("R/orphan.txt"));
    // The second reading comes before the first journal entry, so a refused deletion leaves
    // nothing for recovery to settle.
    EXPECT_EQ(syncTrashRecords().size(), recordsBefore) << "nothing was journalled";
}

// The identities a run checks are the very facts the comparison decided on: an item that changes after
// its folder was listed is refused, either by the comparison or by the run, and the stale decision is
// never carried out.
TEST_F(SyncExecutionTest, AnItemChangedAfterItsListingIsNeverActedOnByTheStaleDecision) {
    // Contents are not compared here, so sizes and times alone make the decision: the left file is
    // newer and is to be copied right.
    SyncOptions options;
    options.studioMode = SyncMode::oneway;
    options.direction = SyncOptions::Direction::leftToRight;
    const auto setAge = [&](const char* path, std::chrono::seconds behindNow) {
        fs::last_write_time(tree.path(path), fs::file_time_type::clock::now() - behindNow);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* rightAfter;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"the newer source rewritten as the older one, same size",
              [&] {
                  // "old contents" has the same 12 bytes as "new contents", and 600 s of age puts
                  // it behind the target's 60 s. The size gives nothing away, and copying now
                  // would put an older file over a newer one.
                  tree.file("L/keep.txt", "old contents");
                  setAge("L/keep.txt", std::chrono::seconds(600));
              },
              "old"},
             {"the target rewritten by someone, same size", [&] { tree.file("R/keep.txt", "new"); }, "new"},
             {"the source removed", [&] { fs::remove(tree.path("L/keep.txt")); }, "old"},
         }) {
        // Each round starts from the same two files, whatever the change of the round before did
        // to them.
        tree.file("L/keep.txt", "new contents");
        tree.file("R/keep.txt", "old");
        setAge("R/keep.txt", std::chrono::seconds(60));
        // The change runs once the folders have been listed, between the facts being read and
        // their being used.
        SyncEngine::setAfterWalkHookForTesting(c.change);
        std::vector<SyncEntry> entries;
        // Either outcome is accepted: the comparison may throw, or it may finish and the run must
        // then report a failure. In both cases the right file has to hold what the change itself
        // left there.
        bool refused = false;
        try {
            entries = SyncEngine::compareFolders(left, right, options);
        } catch (const DuvaneError&) {
            refused = true;
        }
        SyncEngine::setAfterWalkHookForTesting({});
        if (!refused) {
            const auto plan = SyncEngine::makeExecutionPlan(entries, left, right, false, options, "Photos");
            JobContext runContext(nullptr);
            const TransferResult result =
                SyncEngine::executePlan(plan, runContext, std::nullopt, SafeCopyStore::shared());
            EXPECT_FALSE(result.failures.empty()) << c.what;
        }
        EXPECT_EQ(tree.read("R/keep.txt"), c.rightAfter) << c.what;
    }
}

TEST_F(SyncExecutionTest, NamesWithALineFeedOrInvalidBytesAreCopiedAsTheyAre) {
    tree.file("L/two\nlines.txt", "x");
    // The hex escape ends at the dot, which is not a hex digit. A letter from a to f right after
    // it would be read as part of the byte. E9 followed by a dot is not valid UTF-8.
    tree.file("L/caf\xE9.txt", "y");
    const TransferResult result = run(reviewed(mirror()));
    EXPECT_TRUE(result.failures.empty()) << (result.failures.empty() ? "" : result.failures[0].message);
    EXPECT_EQ(tree.read("R/two\nlines.txt"), "x");
    EXPECT_EQ(tree.read("R/caf\xE9.txt"), "y");
}

TEST_F(SyncExecutionTest, WithoutHistoryNoRunIsRecorded) {
    SyncOptions options = mirror();
    options.keepHistory = false;
    const TransferResult result = run(reviewed(options));
    EXPECT_TRUE(result.failures.empty());
    // Leaving out the history touches only the record; the sync itself runs through without
    // failures.
    EXPECT_TRUE(SyncEngine::loadRunRecords().empty());
}

TEST_F(SyncExecutionTest, ASecondRunWaitsForTheFirstAndCancelsCleanly) {
    // One review serves both runs, each of which gets a copy of the request.
    const SyncJob::Request request = reviewed(mirror());
    const auto first = std::make_shared<OperationControl>();
    // Paused at its first copy, the first run holds the run lock until it is cancelled.
    std::atomic<bool> holding{false};
    std::thread running([&] {
        run(request, first, [&](const TransferProgress& progress) {
            // The flag makes the pause happen once. It is set after the pause, so when the main
            // thread sees it the first run is already told to stop where it is.
            if (!progress.stage.starts_with("Copying") || holding) return;
            first->pause();
            holding = true;
        });
    });
    // The wait has an end, so a first run that fails early can't hang the whole suite.
    const double deadline = monotonicSeconds() + 60;
    while (!holding && monotonicSeconds() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // FAIL returns from the test, and destroying a std::thread that hasn't been joined ends the
    // process. The first run is therefore cancelled and joined before it.
    if (!holding) {
        first->cancel();
        running.join();
        FAIL() << "the first run never reached its copies";
    }
    const auto second = std::make_shared<OperationControl>();
    // The cancel has to come from another thread, because this one is blocked in the second run.
    // The delay gives that run time to reach the lock and wait there.
    std::thread waiting([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        second->cancel();
    });
    const TransferResult result = run(request, second);
    waiting.join();
    // The first run is still paused and would never end by itself; cancelling it is what lets the
    // join return.
    first->cancel();
    running.join();
    // Giving up the wait for the lock counts as a cancel and not as a failure.
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
}

// The job's control reaches into the copies: cancelled at the first copy's progress, the run ends as
// cancelled, copies nothing more, moves nothing to the Trash and is recorded as cancelled.
TEST_F(SyncExecutionTest, ACancelDuringTheCopiesEndsTheRunBeforeAnyDeletion) {
    const std::size_t recordsBefore = syncTrashRecords().size();
    const auto control = std::make_shared<OperationControl>();
    std::vector<std::string> stages;
    const TransferResult result = run(reviewed(mirror()), control, [&](const TransferProgress& progress) {
        stages.push_back(progress.stage);
        // Each "Copying" report cancels again, which changes nothing after the first.
        if (progress.stage.starts_with("Copying")) control->cancel();
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty()) << (result.failures.empty() ? "" : result.failures[0].message);
    // The copy under way may or may not have finished when the cancel reached it, so both 0 and 1
    // are right.
    EXPECT_LE(result.processedFiles, 1);
    EXPECT_TRUE(tree.exists("R/orphan.txt"));
    EXPECT_EQ(syncTrashRecords().size(), recordsBefore) << "nothing was journalled for the Trash";
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "Copying 2 of 2"), 0) << "the second copy never started";
    const auto runs = SyncEngine::loadRunRecords();
    // Unlike a run refused before it starts, a cancelled one has begun and leaves its record.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state, "cancelled");
}

// A copy that fails (the target volume is full) is a failure of the run with its kind and the
// system's code; nothing is trashed after it and the run is recorded as failed.
TEST_F(SyncExecutionTest, AFailingCopyKeepsItsKindAndTheSystemsCode) {
    auto mount = test::TestMount::tmpfs(tree.folder("Full"), "size=64k");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    // With the volume full before the comparison, the very first write of a copy's data has no
    // room.
    test::fillFileSystem(mount->folder());
    SyncOptions oneWay = mirror();
    // The files that fill the volume exist only on the right. With deletions on they would be
    // planned as orphans and mix into the result.
    oneWay.deleteOrphans = false;
    oneWay.compareContent = false;
    SyncJob::Request request = reviewedInto(mount->folder(), oneWay);
    ASSERT_FALSE(request.plan.copies.empty());
    const TransferResult result = run(std::move(request));
    EXPECT_FALSE(result.cancelled);
    ASSERT_FALSE(result.failures.empty());
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::noSpace) << result.failures[0].message;
    EXPECT_EQ(result.failures[0].code, std::errc::no_space_on_device) << result.failures[0].message;
    // The failed copy must not leave a partial file under the final name.
    EXPECT_FALSE(fs::exists(mount->folder() / "keep.txt"));
    const auto runs = SyncEngine::loadRunRecords();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state, "failed");
}

// The run's copies are its children: an item that fails in one (the target volume is full) is asked
// through the run's own prompt, Retry runs it again, Skip goes on with the next copy, Skip All holds for
// the copies after it, and Cancel cancels the run, which stops the copy under way. Nothing is
// deleted after an incomplete copy stage.
// A copy runs as a child of the run, but its failing item is not put to the user: the run skips it, the
// copies after it are not attempted and nothing is deleted.
TEST_F(SyncExecutionTest, AFailingItemOfACopyIsSkippedByTheRunAndEndsTheCopies) {
    TempTree cases{{{"L/a.txt", "a"}, {"L/b.txt", "b"}, {"L/c.txt", "c"}, {"R/orphan.txt", "bye"}}};
    auto mount = test::TestMount::tmpfs(cases.folder("R"), "size=64k");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    // The mount covers the folder the tree made, and with it the orphan in there. It is written
    // again on the mounted volume, and before the filling, as there is no room for it afterwards.
    cases.file("R/orphan.txt", "bye");
    test::fillFileSystem(mount->folder());
    SyncOptions options = mirror();
    options.compareContent = false;
    SyncJob::Request request;
    request.profileName = "Photos";
    request.folders = {cases.path("L"), cases.path("R")};
    request.options = options;
    request.entries = SyncEngine::compareFolders(cases.path("L"), cases.path("R"), options);
    request.plan =
        SyncEngine::makeExecutionPlan(request.entries, cases.path("L"), cases.path("R"), true, options, "Photos");
    ASSERT_EQ(request.plan.copies.size(), 3u);
    ASSERT_FALSE(request.plan.deletions.empty()) << "the orphan (and the filling) to go";

    // Run by hand rather than through the fixture's run(), which offers no way to set an error
    // handler.
    SyncJob job(std::move(request));
    JobContext context(nullptr);
    int asked = 0;
    // Counts the questions. If the run passed an error on, the count would show it.
    context.errorHandler = [&](const std::exception_ptr&, const fs::path&) {
        ++asked;
        return ErrorAnswer::retry;
    };
    const TransferResult result = job.run(context);

    EXPECT_EQ(asked, 0) << "the run answers for itself";
    EXPECT_FALSE(result.cancelled);
    std::vector<std::string> messages;
    for (const TransferFailure& failure : result.failures) messages.push_back(failure.message);
    // Two failures for three planned copies: one for the copy that found no room and one for the
    // deletions held back. Had the run gone on to the other copies, each would have added its own.
    ASSERT_EQ(result.failures.size(), 2u) << testing::PrintToString(messages);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::noSpace);
    EXPECT_EQ(result.failures[1].code, SyncRefusal::copyingIncomplete);
    EXPECT_EQ(cases.read("R/orphan.txt"), "bye");
    for (const char* name : {"R/a.txt", "R/b.txt", "R/c.txt"}) EXPECT_FALSE(cases.exists(name)) << name;
}

TEST(SyncReviewTest, OnlyTheUsersChoicesMayDiffer) {
    SyncEntry entry;
    entry.relativePath = "a";
    entry.leftSize = 1;
    // Differs from the entry only in its action and block reason, which the review leaves out of
    // the match.
    SyncEntry chosen = entry;
    chosen.action = SyncEntry::Action::copyToLeft;
    chosen.blockReason = "whatever";
    EXPECT_TRUE(SyncEngine::reviewMatches({}, {}));
    EXPECT_TRUE(SyncEngine::reviewMatches({entry}, {chosen}));
    // An entry that is gone counts as a change, so the lists must be equally long.
    EXPECT_FALSE(SyncEngine::reviewMatches({entry}, {}));
    SyncEntry grown = entry;
    // A fact read from the disk has changed here, and one such difference is enough to make the
    // review stale.
    grown.leftSize = 2;
    EXPECT_FALSE(SyncEngine::reviewMatches({entry}, {grown}));
    SyncEntry other = entry;
    other.relativePath = "b";
    EXPECT_FALSE(SyncEngine::reviewMatches({entry}, {other}));
}

}  // namespace
}  // namespace skerro
