#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Dispatch.h"

namespace skerro::test {

// A thread inherits the file-system identity of the thread that creates it, so a pool thread created
// while a job runs as "nobody" would stay "nobody" for every later task. Before such a job, this
// makes sure the global pool has idle threads (made here, with the test's identity) for what the job
// hands it, and that the timer thread exists.
inline void prepareThreadsForUnprivilegedJob(int threads = 8) {
    Dispatch::main().asyncAfter(0, [] {});
    std::atomic<int> running{0};
    std::atomic<bool> release{false};
    for (int index = 0; index < threads; ++index) {
        Dispatch::global(QualityOfService::utility).async([&] {
            ++running;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
        });
    }
    while (running < threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    release = true;
    while (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace skerro::test
