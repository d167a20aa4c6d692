/*
 * Exercises the main queue, the global pool and serial queues with real threads. The test bodies
 * run on the main thread, and main queue work runs when that thread drains the queue or calls
 * runUntil, so a test must do one of these before it checks such results. Closures capture locals
 * by reference, so a test has to wait for its work before it returns.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dispatch.h"

using namespace skerro;

TEST(DispatchTest, MainQueueRunsOnlyWhenDrainedInOrderOnTheMainThread) {
    ASSERT_TRUE(Dispatch::isMainThread());
    std::vector<int> order;
    std::atomic<bool> fromWorkerOnMain{false};
    Dispatch::main().async([&] { order.push_back(1); });
    std::thread worker([&] {
        Dispatch::main().async([&] {
            order.push_back(2);
            fromWorkerOnMain = Dispatch::isMainThread();
        });
    });
    worker.join();
    // The worker has been joined, so both closures are queued by now, and still neither has run.
    EXPECT_TRUE(order.empty());
    Dispatch::main().drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(fromWorkerOnMain);
}

TEST(DispatchTest, SyncFromAWorkerWaitsForTheMainThreadAndCarriesExceptions) {
    std::atomic<int> answer{0};
    std::atomic<bool> sawException{false};
    std::thread worker([&] {
        Dispatch::main().sync([&] { answer = Dispatch::isMainThread() ? 42 : -1; });
        try {
            Dispatch::main().sync([] { throw std::runtime_error("no"); });
        } catch (const std::runtime_error&) {
            sawException = true;
        }
    });
    // The queue must run before the join: joining first would block the main thread while the
    // worker's sync waits for that same thread, and neither would go on.
    EXPECT_TRUE(Dispatch::main().runUntil([&] { return sawException.load(); }, 20));
    worker.join();
    EXPECT_EQ(answer, 42);
}

// Only workers may wait on the main queue; the main thread doing so is a programming error that a
// debug build stops at, and that a release build survives by running the work in place.
TEST(DispatchTest, SyncOnTheMainThreadIsRefusedInDebugBuilds) {
    // This style runs the test binary anew for the death test, so threads started by earlier tests
    // do not disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int ran = 0;
    // In a debug build the statement runs in a child process, so ran stays 0 here. With NDEBUG it
    // runs in this process, which is why ran is checked only then.
    EXPECT_DEBUG_DEATH(Dispatch::main().sync([&] { ran = 1; }), "main thread");
#ifdef NDEBUG
    EXPECT_EQ(ran, 1);
#endif
}

TEST(DispatchTest, GlobalPoolGrowsSoBlockedWorkNeverStarvesOtherWork) {
    // Many closures that block until a later one runs: a fixed-size pool would deadlock here.
    constexpr int blockers = 40;
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> finished{0};
    for (int i = 0; i < blockers; ++i) {
        Dispatch::global(QualityOfService::userInitiated).async([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return open; });
            ++finished;
        });
    }
    // All 40 blockers may occupy a thread by now, so this closure needs a further one to open the
    // gate.
    Dispatch::global(QualityOfService::background).async([&] {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    });
    EXPECT_TRUE(Dispatch::main().runUntil([&] { return finished.load() == blockers; }, 10));
}

TEST(DispatchTest, SerialQueueRunsOneAtATimeInOrder) {
    auto queue = Dispatch::makeSerial("test");
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            // fetch_add returns the value before the addition, so anything but 0 means another
            // closure is still between the two counter steps.
            if (running.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // Queued last on a serial queue, the empty closure returns after the 200 before it, so order
    // can then be read without a lock.
    queue->sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchTest, AsyncAfterWaitsAtLeastTheDelayAndKeepsDeadlineOrder) {
    std::vector<int> order;
    double start = monotonicSeconds();
    double firedAt = 0;
    Dispatch::main().asyncAfter(0.2, [&] {
        order.push_back(2);
        firedAt = monotonicSeconds();
    });
    // Queued second but due first, so it must overtake the closure above.
    Dispatch::main().asyncAfter(0.05, [&] { order.push_back(1); });
    EXPECT_TRUE(Dispatch::main().runUntil([&] { return order.size() == 2; }, 20));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_GE(firedAt - start, 0.2);
}

TEST(DispatchTest, WorkQueuedInAForkedChildStillRuns) {
    // Prime the pool so the parent has idle workers that the child does not inherit.
    Dispatch::global().sync([] {});
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> ran{false};
        Dispatch::global().async([&] { ran = true; });
        // Polls for up to 5 s, 500 times 10 ms.
        for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // _exit leaves the child without running exit handlers or the rest of the test run; the
        // status carries the result to the parent.
        _exit(ran ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
