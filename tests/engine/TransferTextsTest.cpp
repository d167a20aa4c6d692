// The texts of the queue pane and the progress window: percentages, time left, row status lines,
// the header count and the file-list summary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/TransferTexts.h"
#include "settings/Formatters.h"

using namespace skerro;

namespace {

using Phase = TransferProgress::Phase;
using State = QueueJob::State;

class TransferTextsTest : public ::testing::Test {
protected:
    // The expected strings hold English words, a decimal point and size units, so the locale is
    // fixed instead of being taken from the machine that runs the tests.
    void SetUp() override { setFormattingLocale("en_US", "UTC"); }
    // The locale is set through a free function and outlives the fixture, so it is set again here
    // to keep en_US from carrying over into later tests.
    void TearDown() override { setFormattingLocale({}); }
};

// Applies `change` after the phase is set, so a change may replace the phase too, as the paused
// row does. The check before the call matters because calling an empty std::function throws.
TransferProgress running(std::function<void(TransferProgress&)> change = {}) {
    TransferProgress progress;
    progress.phase = Phase::running;
    if (change) change(progress);
    return progress;
}

}  // namespace

TEST_F(TransferTextsTest, PercentIsRoundedDown) {
    // 0.425 gives 42 and 0.999 gives 99, so "100 %" does not show before the work is complete.
    // 0.99 has no exact binary form and must still come out as 99, and a negative fraction is
    // raised to 0.
    for (const auto& [fraction, text] : std::initializer_list<std::pair<double, const char*>>{
             {0, "0 %"}, {0.425, "42 %"}, {0.999, "99 %"}, {0.99, "99 %"}, {1.0, "100 %"}, {-0.2, "0 %"}}) {
        EXPECT_EQ(percentText(fraction), text) << fraction;
    }
}

TEST_F(TransferTextsTest, TimeLeftIsRoundedToFiveSecondsMinutesOrQuarterHours) {
    // NaN compares false with every number, so a plain test for negative seconds would let it
    // through to the rounding.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> seconds;
        std::optional<std::string> text;
    };
    // Unusable input yields no text at all. Up to a minute the step is 5 seconds with 5 as the
    // least: 2.4 would round to 0 but shows 5, 57 / 5 = 11.4 gives 55, and 58 / 5 = 11.6 gives 60,
    // which reads as 1 minute. Below an hour the step is a minute, so 150 s = 2.5 min gives 3.
    // From there it is 900 s: 4000 / 900 = 4.4 gives 4 quarters, 4100 / 900 = 4.6 gives 5, or 1
    // hour 15.
    for (const Case& c : std::initializer_list<Case>{
             {std::nullopt, std::nullopt},
             {-1, std::nullopt},
             {nan, std::nullopt},
             {infinity, std::nullopt},
             {0, "About 5 seconds remaining"},
             {2.4, "About 5 seconds remaining"},
             {7.5, "About 10 seconds remaining"},  // halves away from zero
             {57, "About 55 seconds remaining"},
             {58, "About 1 minute remaining"},
             {62, "About 1 minute remaining"},
             {150, "About 3 minutes remaining"},
             {3590, "About 1 hour remaining"},  // 3600 s: whole hours leave out the zero minutes
             {4000, "About 1 hour remaining"},
             {4100, "About 1 hour, 15 minutes remaining"},
             {5400, "About 1 hour, 30 minutes remaining"},
             {7200, "About 2 hours remaining"},
         }) {
        EXPECT_EQ(remainingTimeText(c.seconds), c.text) << (c.seconds ? std::to_string(*c.seconds) : "none");
    }
}

TEST_F(TransferTextsTest, RowStatusFollowsTheJobsStateAndProgress) {
    struct Case {
        const char* name;
        State state;
        TransferProgress progress;
        std::string text;
    };
    // Both keep the phase a new TransferProgress starts with, unlike the rows built by running().
    TransferProgress preparing;
    TransferProgress preparingWithStage;
    preparingWithStage.stage = "Step 2 of 3";
    preparingWithStage.message = "Counting";
    // The job's state is decided before the phase: the waiting, finished, failed and cancelled
    // rows carry a running progress and still get their own text.
    const std::vector<Case> table{
        {"waiting", State::waiting, running(), "Waiting…"},
        {"preparing without a message", State::running, preparing, "Preparing…"},
        {"preparing with a stage and a message", State::running, preparingWithStage, "Step 2 of 3  ·  Counting"},
        {"counting goes on", State::running, running([](TransferProgress& p) {
             p.doneBytes = 2'000'000'000;
             p.totalBytes = 10'000'000'000;
             p.doneFiles = 3;
             p.totalFiles = 12;
             // An unfinished count makes the byte total a lower bound, hence the "≥" and the extra
             // "still counting…" part.
             p.countingComplete = false;
             p.bytesPerSecond = 12'500'000;
         }),
         "2 GB / ≥ 10 GB  ·  still counting…  ·  3 of 12 files  ·  12.5 MB/s"},
        {"counted, with a message and time left", State::running, running([](TransferProgress& p) {
             p.message = "Copying";
             // A negative count is shown as "0 bytes" rather than with a minus sign.
             p.doneBytes = -5;
             p.totalBytes = 1000;
             p.doneFiles = 0;
             p.totalFiles = 1;
             p.bytesPerSecond = 500;
             p.remainingSeconds = 62;
         }),
         "Copying  ·  0 bytes / 1 KB  ·  0 of 1 files  ·  500 bytes/s  ·  About 1 minute remaining"},
        {"paused shows no rate", State::running, running([](TransferProgress& p) {
             // Rate and time left are filled in below and must still be missing from the text.
             // With no file total the count reads "4 files transferred" instead of "4 of n files".
             p.phase = Phase::paused;
             p.doneFiles = 4;
             p.bytesPerSecond = 9000;
             p.remainingSeconds = 10;
         }),
         "4 files transferred  ·  Paused"},
        {"no totals and nothing done", State::running, running(), "–"},
        {"done", State::finished, running(), "Done"},
        {"done with skips", State::finished, running([](TransferProgress& p) { p.skippedCount = 2; }),
         "Done – 2 skipped"},
        {"failed", State::failed, running([](TransferProgress& p) { p.errorCount = 3; }), "Finished with 3 errors"},
        {"cancelled", State::cancelled, running(), "Cancelled"},
    };
    for (const Case& c : table) EXPECT_EQ(rowStatusText(c.state, c.progress), c.text) << c.name;
}

TEST_F(TransferTextsTest, HeaderCountAndFileListSummary) {
    EXPECT_EQ(queueSummaryText(0), "No active transfers");
    EXPECT_EQ(queueSummaryText(3), "3 active");

    struct Case {
        std::int64_t nextID;
        std::size_t entries;
        const char* text;
    };
    // The count comes from nextID, not from the entries held: 601 against 500 adds the "latest 500
    // shown" part, while 12 against 12 leaves it out.
    for (const Case& c : std::initializer_list<Case>{{0, 0, "No files yet"},
                                                     {1, 1, "1 item"},
                                                     {12, 12, "12 items"},
                                                     {601, 500, "601 items · latest 500 shown"}}) {
        EXPECT_EQ(fileListSummary(c.nextID, c.entries), c.text) << c.nextID << " / " << c.entries;
    }
}
