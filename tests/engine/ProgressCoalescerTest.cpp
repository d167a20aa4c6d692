// Progress handed from a worker to the main thread: newest value wins, one delivery pending at most.
#include <gtest/gtest.h>

#include <thread>

#include "engine/ProgressCoalescer.h"
#include "platform/Dispatch.h"

using namespace skerro;

namespace {

// Sets the one field these tests read back, so a report can be recognised by its number after
// delivery.
TransferProgress withDoneFiles(std::int64_t doneFiles) {
    TransferProgress progress;
    progress.doneFiles = doneFiles;
    return progress;
}

}  // namespace

TEST(ProgressCoalescerTest, ReportsBeforeTheMainThreadRunsMakeOneDeliveryOfTheNewest) {
    // The main dispatcher is shared by the whole process, so work left by an earlier test is run
    // first; otherwise the exact pending count of 1 below could be off.
    Dispatch::main().drain();
    auto coalescer = std::make_shared<ProgressCoalescer>();
    std::vector<std::int64_t> delivered;
    const auto deliver = [&](const TransferProgress& progress) { delivered.push_back(progress.doneFiles); };

    // Nothing drains the queue inside the loop, so 2 replaces 1 and 3 replaces 2 while the first
    // hop is still waiting, and the drain hands over 3 alone.
    for (std::int64_t value : {1, 2, 3}) coalescer->submit(withDoneFiles(value), deliver);
    EXPECT_EQ(Dispatch::main().pendingCount(), 1u) << "one pending hop to the main thread for three reports";
    Dispatch::main().drain();
    EXPECT_EQ(delivered, std::vector<std::int64_t>{3});

    // Once delivered, the next report schedules again.
    coalescer->submit(withDoneFiles(4), deliver);
    EXPECT_EQ(Dispatch::main().pendingCount(), 1u);
    Dispatch::main().drain();
    EXPECT_EQ(delivered, (std::vector<std::int64_t>{3, 4}));
    Dispatch::main().drain();
    EXPECT_EQ(delivered.size(), 2u) << "nothing is delivered twice";
}

TEST(ProgressCoalescerTest, AWorkerReportingWhileTheMainThreadDeliversNeverLosesItsLastValue) {
    auto coalescer = std::make_shared<ProgressCoalescer>();
    std::vector<std::int64_t> delivered;
    const auto deliver = [&](const TransferProgress& progress) { delivered.push_back(progress.doneFiles); };
    constexpr std::int64_t last = 20000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (std::int64_t value = 1; value <= last; ++value) coalescer->submit(withDoneFiles(value), deliver);
        done = true;
    });
    // Waiting on `done` alone would not do: the worker may have submitted its last value while the
    // delivery is still queued.
    const bool arrived =
        Dispatch::main().runUntil([&] { return done && !delivered.empty() && delivered.back() == last; }, 20);
    // Joined ahead of the assertion, because a failing ASSERT returns from the test and destroying
    // a joinable thread ends the program.
    worker.join();
    ASSERT_TRUE(arrived) << "last delivered: " << (delivered.empty() ? 0 : delivered.back());
    // Skipped values are fine, so 1, 5, 20000 passes; a repeat such as 5, 5 or a step back fails.
    for (std::size_t i = 1; i < delivered.size(); ++i)
        ASSERT_LT(delivered[i - 1], delivered[i]) << "delivery " << i << " went back or repeated a value";
}
