/*
 * Checks the fraction computed from a progress value's phase and counters, and that equality
 * covers optional and text fields too.
 */
#include <gtest/gtest.h>

#include "engine/TransferProgress.h"

using namespace skerro;
using Phase = TransferProgress::Phase;

TEST(TransferProgressTest, FractionIsAbsentWhileCountingAndNeverFullBeforeTheEnd) {
    struct Case {
        const char* what;
        Phase phase;
        bool countingComplete;
        std::int64_t totalBytes, doneBytes, totalFiles, doneFiles;
        std::optional<double> fraction;
    };
    // Bytes decide while there are any, otherwise files do: 1 of 4 gives 0.25. Until the phase is
    // finished the result is capped at 0.99, so 40 of 10 bytes gives 0.99 and not 4.0. A finished
    // phase gives 1.0 even with an incomplete count, but with neither bytes nor files there is
    // nothing to divide by and the fraction stays absent.
    for (const Case& c : std::initializer_list<Case>{
             {"still counting, bytes known", Phase::running, false, 100, 50, 2, 1, std::nullopt},
             {"half the bytes", Phase::running, true, 100, 50, 2, 0, 0.5},
             {"no bytes to copy: files decide", Phase::running, true, 0, 0, 4, 1, 0.25},
             {"every byte copied, still running", Phase::running, true, 100, 100, 1, 1, 0.99},
             {"finished", Phase::finished, true, 100, 100, 1, 1, 1.0},
             {"finished while the count was cut short", Phase::finished, false, 100, 100, 1, 1, 1.0},
             {"finished with nothing to count", Phase::finished, true, 0, 0, 0, 0, std::nullopt},
             {"more done than known", Phase::paused, true, 10, 40, 1, 1, 0.99},
         }) {
        TransferProgress progress;
        progress.phase = c.phase;
        progress.countingComplete = c.countingComplete;
        progress.totalBytes = c.totalBytes;
        progress.doneBytes = c.doneBytes;
        progress.totalFiles = c.totalFiles;
        progress.doneFiles = c.doneFiles;
        EXPECT_EQ(progress.fraction(), c.fraction) << c.what;
    }
}

TEST(TransferProgressTest, EqualOnlyWhenEveryFieldIs) {
    TransferProgress a;
    TransferProgress b;
    EXPECT_EQ(a, b);
    // Zero seconds left is a real estimate and must differ from having none.
    b.remainingSeconds = 0;
    EXPECT_NE(a, b) << "an absent estimate equals only an absent one";
    b = a;
    b.stage = "Copying 1 of 2";
    EXPECT_NE(a, b);
}
