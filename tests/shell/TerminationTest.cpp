#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/BackgroundJob.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferQueue.h"
#include "platform/Dispatch.h"
#include "shell/Termination.h"
#include "support/QueueJobTesting.h"
#include "support/TempTree.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

void pump(double seconds) { Dispatch::main().runFor(seconds); }

// Finished jobs stay listed: the removal timer never fires.
TransferQueue::Services quietServices() {
    TransferQueue::Services services;
    services.afterDelay = [](double, std::function<void()>) {};
    return services;
}

// A real protected copy through a queue of its own that stops, paused, in the middle of a file: its
// ".part" temporary is complete on disk and its journal record unfinished.
class QuitDuringCopyTest : public ::testing::Test {
protected:
    test::TempTree tree{{{"src/big.bin", std::string(2 * 1024 * 1024, 'x')}, {"dst/", ""}}};
    SafeCopyStore store{tree.path("SafeCopy")};
    std::shared_ptr<TransferQueue> queue = TransferQueue::make(quietServices());
    std::atomic<bool> pausedInside{false};

    void TearDown() override { FileTransferJob::setTestHookForTesting(nullptr); }

    std::shared_ptr<QueueJob> startCopyThatPausesInside() {
        auto job = test::makeQueueJob(
            "Copy", nullptr, FileActionSound::copy, [this](QueueJob& job, const JobContext::ProgressHandler& report) {
                FileTransferJob::Options options;
                options.store = &store;
                options.policy = SafeCopyPolicy{true, true, true, SafeCopyPolicy::gibibyte};
                options.queueJobID = job.id();
                FileTransferJob transfer(FileTransferJob::Kind::copy, {tree.path("src/big.bin")}, tree.path("dst"),
                                         job.control(), options);
                JobContext transferContext(transfer.control());
                transferContext.progressHandler = report;
                return transfer.run(transferContext);
            });
        FileTransferJob::setTestHookForTesting(
            [this, control = job->control()](FileTransferJob::TestPoint point, const SafeCopyRecord&) {
                if (point != FileTransferJob::TestPoint::beforeVerification) return;
                control->pause();
                pausedInside = true;
            });
        queue->enqueue(job);
        return job;
    }

    std::vector<std::string> partFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tree.path("dst")))
            if (entry.path().filename().string().ends_with(".part")) names.push_back(entry.path().filename());
        return names;
    }
};

}  // namespace

TEST_F(QuitDuringCopyTest, QuittingWaitsUntilTheCancelledCopyHasRemovedItsPartialFile) {
    auto job = startCopyThatPausesInside();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return pausedInside.load(); }, 20));
    ASSERT_EQ(partFiles().size(), 1u) << "the copy holds its temporary";
    ASSERT_EQ(store.pendingEntries().size(), 1u);

    const auto question = Termination::transferQuestion(*queue);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message, "1 transfers are still running.");
    EXPECT_EQ(question->informativeText, "Quitting cancels them. Files that are partially copied are removed.");
    EXPECT_EQ(question->quitTitle, "Quit Anyway");

    Termination::cancelTransfers(*queue);
    EXPECT_TRUE(Termination::waitForTransfersToEnd(*queue, 20, pump));
    EXPECT_EQ(job->state(), QueueJob::State::cancelled);
    EXPECT_TRUE(partFiles().empty());
    EXPECT_FALSE(fs::exists(tree.path("dst/big.bin")));
    EXPECT_TRUE(store.pendingEntries().empty()) << "the journal holds no unsettled record of the copy";
    EXPECT_FALSE(Termination::transferQuestion(*queue));
}

TEST_F(QuitDuringCopyTest, WaitingIsBoundedAndCleanUpWaitsForTheLastJob) {
    const fs::path staging = makeStagingFolder();
    auto job = startCopyThatPausesInside();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return pausedInside.load(); }, 20));
    // Without "Quit Anyway" nothing was cancelled: the paused job keeps running and the wait gives up.
    EXPECT_FALSE(Termination::waitForTransfersToEnd(*queue, 0.2, pump));
    int stopped = 0;
    EXPECT_FALSE(Termination::finishTermination(*queue, [&] { ++stopped; }));
    EXPECT_TRUE(fs::exists(staging)) << "a running job may still use its staging folder";
    EXPECT_EQ(stopped, 0);

    Termination::cancelTransfers(*queue);
    ASSERT_TRUE(Termination::waitForTransfersToEnd(*queue, 20, pump));
    EXPECT_TRUE(Termination::finishTermination(*queue, [&] { ++stopped; }));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(stopped, 1);
}

TEST(TerminationTest, WithoutTransfersThereIsNoQuestionAndCancellingEndsWaitingJobsAtOnce) {
    auto queue = TransferQueue::make(quietServices());
    EXPECT_FALSE(Termination::transferQuestion(*queue));
    EXPECT_TRUE(Termination::waitForTransfersToEnd(*queue, 0, pump));

    // Two jobs take both slots (two transfers at once by default), so the third waits.
    std::atomic<bool> release{false};
    std::vector<std::shared_ptr<QueueJob>> jobs;
    for (int index = 0; index < 3; ++index) {
        jobs.push_back(
            test::makeQueueJob("Job", nullptr, std::nullopt, [&](QueueJob& job, const JobContext::ProgressHandler&) {
                while (!job.control()->isCancelled() && !release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                TransferResult result;
                result.cancelled = job.control()->isCancelled();
                return result;
            }));
        queue->enqueue(jobs.back());
    }
    const auto question = Termination::transferQuestion(*queue);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message, "3 transfers are still running.");
    ASSERT_EQ(jobs[2]->state(), QueueJob::State::waiting);
    Termination::cancelTransfers(*queue);
    EXPECT_EQ(jobs[2]->state(), QueueJob::State::cancelled) << "the waiting job ends at once";
    EXPECT_TRUE(Termination::waitForTransfersToEnd(*queue, 20, pump));
    for (const auto& job : jobs) EXPECT_EQ(job->state(), QueueJob::State::cancelled);
}

// Quitting cancels the windows' background work, a run and a call alike, and waits until their workers
// have ended; work that ignores its cancel is waited for only so long, and stays counted until it ends.
TEST(TerminationTest, QuittingCancelsBackgroundWorkAndWaitsBoundedForItsWorkers) {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    const auto untilCancelled = [&](OperationControl& control) {
        control.pause();
        ++started;
        try {
            control.checkpoint();  // waits while paused, throws once cancelled
        } catch (...) {
            ++ended;
            throw;
        }
    };
    auto callControl = std::make_shared<OperationControl>();
    BackgroundJob::call(untilCancelled, callControl, AfterCancel::drop, nullptr);
    std::optional<TransferResult> runResult;
    BackgroundJob::run(std::make_shared<FunctionJob>([&](JobContext& context) {
                           untilCancelled(context.control());
                           return TransferResult{};
                       }),
                       nullptr, QualityOfService::utility, {},
                       [&](const TransferResult& result) { runResult = result; });
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return started == 2; }, 60));
    EXPECT_EQ(BackgroundJob::outstandingCount(), 2u);

    EXPECT_TRUE(Termination::stopBackgroundWork(60, pump));
    EXPECT_EQ(ended, 2) << "both saw their cancel before the wait ended";
    EXPECT_TRUE(callControl->isCancelled());
    EXPECT_EQ(BackgroundJob::outstandingCount(), 0u);
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return runResult.has_value(); }, 60));
    EXPECT_TRUE(runResult->cancelled);

    std::promise<void> release;
    BackgroundJob::call([waited = release.get_future().share()] { waited.wait(); }, nullptr, AfterCancel::deliver,
                        nullptr);
    EXPECT_FALSE(Termination::stopBackgroundWork(0.1, pump)) << "work deaf to its cancel is not waited for forever";
    EXPECT_EQ(BackgroundJob::outstandingCount(), 1u);
    release.set_value();
    EXPECT_TRUE(Termination::stopBackgroundWork(60, pump));
}
