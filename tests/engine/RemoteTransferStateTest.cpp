/*
 * Checks how transfer events move the progress counts and the speed meter, and how remaining time
 * is estimated. The first test feeds one state object a chain of events with fixed clock values,
 * so later checks build on earlier calls; the second runs the static estimate over a table.
 */
#include <gtest/gtest.h>

#include "engine/RemoteTransferState.h"

using namespace skerro;
using Kind = RemoteFileEvent::Kind;

TEST(RemoteTransferStateTest, EventsMoveTheCountsAndTheMeter) {
    TransferProgress start;
    start.totalBytes = 1000;
    start.totalFiles = 4;
    RemoteTransferState state(start, 10.0);
    state.apply({Kind::started, "a.txt", 400}, 10.1);
    EXPECT_EQ(state.progress.currentFile, "a.txt");
    EXPECT_EQ(state.progress.doneBytes, 0) << "the size of a start is not counted";
    state.apply({Kind::transferred, "a.txt", 300}, 10.5);
    state.apply({Kind::finished, "a.txt", 100}, 11.0);
    state.apply({Kind::skipped, "b.txt", 100}, 11.0);
    // 300 transferred, 100 finished and 100 skipped; a skipped file adds to the done counts but
    // not to finishedFiles.
    EXPECT_EQ(state.progress.doneBytes, 500);
    EXPECT_EQ(state.progress.doneFiles, 2);
    EXPECT_EQ(state.finishedFiles, 1);
    EXPECT_EQ(state.progress.skippedCount, 1);
    EXPECT_DOUBLE_EQ(state.progress.bytesPerSecond, 500.0);
    EXPECT_EQ(state.progress.remainingSeconds, std::nullopt) << "1 s after the start";

    state.restartClock(20.0);
    EXPECT_EQ(state.startedAt, 20.0);
    // One sample with the bytes done so far remains, so speed is measured afresh.
    EXPECT_EQ(state.meter.samples.size(), 1u);
    EXPECT_EQ(state.meter.samples.front().bytes, 500);
}

TEST(RemoteTransferStateTest, EstimatesFromElapsedTimeAndTheMeanShare) {
    struct Case {
        const char* what;
        std::int64_t totalBytes, doneBytes, totalFiles, doneFiles;
        double elapsed;
        std::optional<double> estimate;
    };
    // The expected values fit elapsed * (1 - share) / share: 25 of 100 bytes after 10 s gives 10 *
    // 0.75 / 0.25 = 30 s.
    for (const Case& c : std::initializer_list<Case>{
             {"1.9 s old", 100, 50, 2, 1, 1.9, std::nullopt},
             {"half of bytes and files at 10 s", 100, 50, 2, 1, 10, 10.0},
             {"bytes only", 100, 25, 0, 0, 10, 30.0},
             {"more than everything", 100, 500, 1, 1, 10, 0.0},
             {"nothing known", 0, 0, 0, 0, 10, std::nullopt},
             {"too little done", 1000, 5, 0, 0, 10, std::nullopt},
         }) {
        TransferProgress progress;
        progress.totalBytes = c.totalBytes;
        progress.doneBytes = c.doneBytes;
        progress.totalFiles = c.totalFiles;
        progress.doneFiles = c.doneFiles;
        EXPECT_EQ(RemoteTransferState::estimate(progress, c.elapsed), c.estimate) << c.what;
    }
}
