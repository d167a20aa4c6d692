#include "sync/SyncExecution.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/SafeCopyStore.h"
#include "platform/Trash.h"
#include "support/TempTree.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStore.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

class SyncExecutionTest : public ::testing::Test {
protected:
    TempTree tree{
        {{"L/keep.txt", "new contents"}, {"L/docs/a.txt", "a"}, {"R/keep.txt", "old"}, {"R/orphan.txt", "bye"}}};
    fs::path left = tree.path("L"), right = tree.path("R");

    void SetUp() override {
        std::error_code ignored;
        fs::remove_all(SyncEngine::syncFolder(), ignored);
        // The left file is clearly the newer one.
        const auto now = fs::last_write_time(tree.path("L/keep.txt"));
        fs::last_write_time(tree.path("R/keep.txt"), now - std::chrono::seconds(60));
    }

    static SyncOptions mirror() {
        SyncOptions options;
        options.studioMode = "mirror";
        options.direction = SyncOptions::Direction::leftToRight;
        options.deleteOrphans = true;
        options.compareContent = true;
        return options;
    }

    SyncJobContext reviewed(const SyncOptions& options, std::optional<Uuid> profile = std::nullopt) {
        SyncJobContext context;
        context.profileName = "Photos";
        context.folders = {left, right};
        context.options = options;
        context.entries = SyncEngine::compareFolders(left, right, options);
        context.plan = SyncEngine::makeExecutionPlan(context.entries, left, right, true, options, "Photos");
        context.profileID = profile;
        return context;
    }

    static std::vector<fs::path> trashed() {
        std::vector<fs::path> names;
        const fs::path files = Trash::homeTrash() / "files";
        if (!fs::exists(files)) return names;
        for (const auto& entry : fs::directory_iterator(files)) names.push_back(entry.path().filename());
        return names;
    }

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
    const SyncJobContext context = reviewed(mirror(), profile);
    ASSERT_EQ(context.plan.copies.size(), 2u);
    ASSERT_EQ(context.plan.deletions, std::vector<fs::path>{right / "orphan.txt"});
    const Uuid job = Uuid::random();
    OperationControl control;
    std::vector<TransferProgress> reports;
    const TransferResult result =
        SyncEngine::runSyncJob(context, job, control, [&](const TransferProgress& p) { reports.push_back(p); });
    EXPECT_TRUE(result.failures.empty()) << (result.failures.empty() ? "" : result.failures[0].message);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(tree.read("R/keep.txt"), "new contents");
    EXPECT_EQ(tree.read("R/docs/a.txt"), "a");
    EXPECT_FALSE(tree.exists("R/orphan.txt"));
    const auto inTrash = trashed();
    EXPECT_NE(std::find(inTrash.begin(), inTrash.end(), fs::path("orphan.txt")), inTrash.end());
    std::vector<SafeCopyRecord> records;
    for (const SafeCopyRecord& record : syncTrashRecords()) {
        if (record.queueJobID == job) records.push_back(record);
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].hasState(SafeCopyRecord::State::completed));
    EXPECT_EQ(records[0].queueJobID, job);
    EXPECT_EQ(records[0].syncProfileName, "Photos");

    const auto runs = SyncEngine::loadRunRecords();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, job);
    EXPECT_EQ(runs[0].state, "completed");
    EXPECT_EQ(runs[0].plannedCopies, 2);
    EXPECT_EQ(runs[0].plannedDeletions, 1);
    EXPECT_TRUE(runs[0].finished.has_value());
    EXPECT_TRUE(SyncEngine::loadBaseline(profile, left, right).has_value()) << "a clean run with digests";
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().stage, "Checking folders…");
    EXPECT_EQ(reports.back().stage, "Moving to Trash 1 of 1");
}

TEST_F(SyncExecutionTest, AFolderChangedSinceTheReviewIsLeftUntouched) {
    const SyncJobContext context = reviewed(mirror());
    tree.file("R/keep.txt", "changed meanwhile!");
    OperationControl control;
    const TransferResult result = SyncEngine::runSyncJob(context, Uuid::random(), control, {});
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].message,
              "Folders changed since comparison. Compare again; no changes were performed.");
    EXPECT_EQ(tree.read("R/keep.txt"), "changed meanwhile!");
    EXPECT_TRUE(tree.exists("R/orphan.txt"));
    EXPECT_TRUE(SyncEngine::loadRunRecords().empty()) << "no run record";
}

TEST_F(SyncExecutionTest, ACopyTargetThatAppearedStopsTheCopiesAndEveryDeletion) {
    const SyncJobContext context = reviewed(mirror());
    tree.file("R/docs/a.txt", "appeared");
    OperationControl control;
    const TransferResult result =
        SyncEngine::executePlan(context.plan, control, std::nullopt, SafeCopyStore::shared(), {});
    std::vector<std::string> messages;
    for (const TransferFailure& failure : result.failures) messages.push_back(failure.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"The destination changed during the operation.",
                                                  "Deletions were not performed because copying was incomplete."}));
    ASSERT_FALSE(result.failures.empty());
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::destinationChanged);
    EXPECT_EQ(tree.read("R/docs/a.txt"), "appeared");
    EXPECT_TRUE(tree.exists("R/orphan.txt"));
}

TEST_F(SyncExecutionTest, DeletionsAreReReadBeforeAnythingMoves) {
    const SyncJobContext context = reviewed(mirror());
    SyncEngine::setBeforeDeletionsHookForTesting({});
    OperationControl control;
    tree.file("R/orphan.txt", "touched after the review");
    const TransferResult early =
        SyncEngine::executePlan(context.plan, control, std::nullopt, SafeCopyStore::shared(), {});
    ASSERT_EQ(early.failures.size(), 1u);
    EXPECT_EQ(early.failures[0].path, "Synchronization");
    EXPECT_EQ(early.failures[0].message, "Deletions were not performed because the target changed.");
    EXPECT_EQ(tree.read("R/keep.txt"), "old") << "the pre-check comes before any copy";

    // Touched after the pre-check, while the copies ran: the stage re-reads it and moves nothing.
    const SyncJobContext again = reviewed(mirror());
    const std::size_t recordsBefore = syncTrashRecords().size();
    SyncEngine::setBeforeDeletionsHookForTesting([&] { tree.file("R/orphan.txt", "touched during the copies"); });
    const TransferResult late = SyncEngine::executePlan(again.plan, control, std::nullopt, SafeCopyStore::shared(), {});
    SyncEngine::setBeforeDeletionsHookForTesting({});
    ASSERT_EQ(late.failures.size(), 1u);
    EXPECT_EQ(late.failures[0].path, "Synchronization");
    EXPECT_TRUE(tree.exists("R/orphan.txt"));
    EXPECT_EQ(syncTrashRecords().size(), recordsBefore) << "nothing was journalled";
}

TEST_F(SyncExecutionTest, NamesWithALineFeedOrInvalidBytesAreCopiedAsTheyAre) {
    tree.file("L/two\nlines.txt", "x");
    tree.file("L/caf\xE9.txt", "y");
    OperationControl control;
    const TransferResult result = SyncEngine::runSyncJob(reviewed(mirror()), Uuid::random(), control, {});
    EXPECT_TRUE(result.failures.empty()) << (result.failures.empty() ? "" : result.failures[0].message);
    EXPECT_EQ(tree.read("R/two\nlines.txt"), "x");
    EXPECT_EQ(tree.read("R/caf\xE9.txt"), "y");
}

TEST_F(SyncExecutionTest, WithoutHistoryNoRunIsRecorded) {
    SyncOptions options = mirror();
    options.keepHistory = false;
    OperationControl control;
    const TransferResult result = SyncEngine::runSyncJob(reviewed(options), Uuid::random(), control, {});
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(SyncEngine::loadRunRecords().empty());
}

TEST_F(SyncExecutionTest, ASecondRunWaitsForTheFirstAndCancelsCleanly) {
    const SyncJobContext context = reviewed(mirror());
    OperationControl first;
    first.pause();  // holds the first run inside its copies, with the run lock taken
    std::thread running([&] { SyncEngine::runSyncJob(context, Uuid::random(), first, {}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    OperationControl second;
    std::thread waiting([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        second.cancel();
    });
    const TransferResult result = SyncEngine::runSyncJob(context, Uuid::random(), second, {});
    waiting.join();
    first.cancel();
    running.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
}

TEST(SyncReviewTest, OnlyTheUsersChoicesMayDiffer) {
    SyncEntry entry;
    entry.relativePath = "a";
    entry.leftSize = 1;
    SyncEntry chosen = entry;
    chosen.action = SyncEntry::Action::copyToLeft;
    chosen.blockReason = "whatever";
    EXPECT_TRUE(SyncEngine::reviewMatches({}, {}));
    EXPECT_TRUE(SyncEngine::reviewMatches({entry}, {chosen}));
    EXPECT_FALSE(SyncEngine::reviewMatches({entry}, {}));
    SyncEntry grown = entry;
    grown.leftSize = 2;
    EXPECT_FALSE(SyncEngine::reviewMatches({entry}, {grown}));
    SyncEntry other = entry;
    other.relativePath = "b";
    EXPECT_FALSE(SyncEngine::reviewMatches({entry}, {other}));
}

}  // namespace
}  // namespace skerro
