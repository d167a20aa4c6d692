/*
 * Checks the token through which one thread pauses, resumes or cancels work that runs on another.
 * The working side calls checkpoint(), which returns, blocks while paused, or throws a cancelled
 * DuvaneError. Once cancelled, a token stays so and can no longer be paused.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"

using namespace skerro;
using namespace std::chrono_literals;

namespace {

// Runs checkpoint() on a worker and reports how it ended: 1 returned, 2 cancelled.
struct Worker {
    explicit Worker(OperationControl& control)
        : thread([&] {
              try {
                  control.checkpoint();
                  outcome = 1;
              } catch (const DuvaneError& error) {
                  outcome = error.isCancelled() ? 2 : 3;
              }
          }) {}
    // Joining blocks until checkpoint() has ended, so a test must resume or cancel the control
    // before the worker goes out of scope.
    ~Worker() { thread.join(); }
    // Declared before the thread, so it is initialised before the worker can write to it.
    std::atomic<int> outcome{0};
    std::thread thread;
};

}  // namespace

TEST(OperationControlTest, FreshTokenPassesAndCancelledTokenThrows) {
    OperationControl control;
    EXPECT_NO_THROW(control.checkpoint());
    control.cancel();
    EXPECT_TRUE(control.isCancelled());
    try {
        control.checkpoint();
        FAIL() << "a cancelled token must throw";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
}

TEST(OperationControlTest, PausedCheckpointWaitsForResumeOrCancel) {
    for (bool cancelInstead : {false, true}) {
        OperationControl control;
        control.pause();
        Worker worker(control);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(worker.outcome, 0) << "the worker must hold while paused";
        if (cancelInstead) {
            control.cancel();
        } else {
            control.resume();
        }
        // Polls for up to 500 times 2 ms, about one second, before the outcome is judged.
        for (int i = 0; i < 500 && worker.outcome == 0; ++i) std::this_thread::sleep_for(2ms);
        EXPECT_EQ(worker.outcome, cancelInstead ? 2 : 1);
    }
}

TEST(OperationControlTest, CancelEndsAPauseAndAPauseAfterCancelIsIgnored) {
    OperationControl control;
    control.pause();
    control.cancel();
    EXPECT_FALSE(control.isPaused()) << "cancelling ends the pause";
    control.pause();
    EXPECT_FALSE(control.isPaused());
    EXPECT_THROW(control.checkpoint(), DuvaneError);
}
