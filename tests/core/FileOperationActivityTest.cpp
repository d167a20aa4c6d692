/*
 * Checks the registry that tracks running file operations: tokens raise and lower its count, each
 * change is posted through the main queue, and idle callbacks wait there until nothing runs. The
 * fixture counts the postings, and a test sees them only after it pumps the queue. Each
 * expectation on notifications or ran therefore depends on where pump() stands between the calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/FileOperationActivity.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

using namespace skerro;

namespace {

// Counts the change notifications that reach the main queue, and what activeCount read then.
class ActivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left on the shared queue by an earlier test is run before the observer exists, so
        // it cannot be counted here.
        Dispatch::main().drain();
        observation_ = NotificationCenter::shared().addObserver(FileOperationActivity::didChangeNotification,
                                                                [this](const Notification& notification) {
                                                                    EXPECT_EQ(notification.object, nullptr);
                                                                    EXPECT_TRUE(Dispatch::isMainThread());
                                                                    ++notifications;
                                                                });
    }
    void TearDown() override {
        // Postings still queued are delivered while the fixture and its observer are alive, since
        // the callback writes to a member of the fixture.
        Dispatch::main().drain();
        observation_.reset();
    }
    void pump() { Dispatch::main().runFor(0.02); }

    std::shared_ptr<FileOperationActivity> registry = FileOperationActivity::make();
    int notifications = 0;

private:
    NotificationCenter::Observation observation_;
};

}  // namespace

TEST_F(ActivityTest, BeginAndEndAreCountedOnceAndPostedOnTheMainQueue) {
    auto token = registry->begin("Copy");
    EXPECT_EQ(token->label(), "Copy");
    EXPECT_EQ(registry->activeCount(), 1u);
    EXPECT_EQ(notifications, 0) << "postings go through the main queue, never inline";
    pump();
    EXPECT_EQ(notifications, 1);

    token->end();
    token->end();
    // The second end() changed nothing: one begin and one end make the 2 postings expected below.
    EXPECT_EQ(registry->activeCount(), 0u);
    pump();
    EXPECT_EQ(notifications, 2);

    // A token released without end() still unregisters its operation.
    { auto dropped = registry->begin("Rename Studio"); }
    EXPECT_EQ(registry->activeCount(), 0u);
    pump();
    // The dropped token adds two postings, one for its begin and one for its release, which takes
    // the total from 2 to 4.
    EXPECT_EQ(notifications, 4);

    EXPECT_EQ(&FileOperationActivity::shared(), &FileOperationActivity::shared());
}

TEST_F(ActivityTest, WhenIdleRunsOnTheMainQueueOnlyWhileNothingRuns) {
    int ran = 0;
    registry->whenIdle([&] { ++ran; });
    EXPECT_EQ(ran, 0) << "never inline";
    pump();
    EXPECT_EQ(ran, 1);

    auto first = registry->begin("a");
    auto second = registry->begin("b");
    registry->whenIdle([&] { ++ran; });
    first->end();
    pump();
    EXPECT_EQ(ran, 1) << "one operation still runs";
    second->end();
    // A third operation begins before the scheduled re-check runs: the waiter waits for it too.
    auto third = registry->begin("c");
    pump();
    EXPECT_EQ(ran, 1);
    third->end();
    pump();
    EXPECT_EQ(ran, 2);
    pump();
    EXPECT_EQ(ran, 2) << "exactly once";
}

TEST_F(ActivityTest, AWaiterOfARegistryThatIsGoneStillRuns) {
    int ran = 0;
    auto token = registry->begin("a");
    registry->whenIdle([&] { ++ran; });
    token->end();  // schedules the re-check
    // The registry goes away after the re-check was queued but before it ran, so the queued work
    // must not need a living registry to call the waiter.
    registry.reset();
    pump();
    EXPECT_EQ(ran, 1);
    // A token outliving its registry ends quietly.
    auto other = FileOperationActivity::make();
    auto orphan = other->begin("b");
    other.reset();
    orphan->end();
}

TEST_F(ActivityTest, RacingEndsFromManyThreadsFinishEachOperationOnce) {
    std::vector<std::shared_ptr<FileOperationActivity::Token>> tokens;
    for (int i = 0; i < 50; ++i) tokens.push_back(registry->begin("job " + std::to_string(i)));
    std::atomic<int> ranIdle{0};
    registry->whenIdle([&] { ++ranIdle; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Four threads each end all 50 tokens, which makes 200 calls, of which only the first
            // for each token may count.
            for (auto& token : tokens) token->end();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(registry->activeCount(), 0u);
    // 50 begins and 50 ends give 100 postings. They arrive on this thread while the queue runs, so
    // the plain int counter needs no lock.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return notifications == 100 && ranIdle == 1; }, 20));
    // One more pump gives surplus postings or a second idle call the chance to show up before the
    // final counts.
    pump();
    EXPECT_EQ(notifications, 100);
    EXPECT_EQ(ranIdle, 1);
}
