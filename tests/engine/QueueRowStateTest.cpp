// What a row of the queue pane shows for each state of its job.
#include <gtest/gtest.h>

#include "engine/QueueRowState.h"
#include "settings/Formatters.h"

using namespace skerro;

TEST(QueueRowStateTest, BarButtonsAndColourFollowTheJobsState) {
    using State = QueueJob::State;
    using Phase = TransferProgress::Phase;
    // One of two files done gives a bar of 0.5. The variants keep these counts, so a different bar
    // comes from the state or the counting flag and not from the numbers.
    TransferProgress half;
    half.phase = Phase::running;
    half.doneFiles = 1;
    half.totalFiles = 2;
    TransferProgress counting = half;
    counting.countingComplete = false;
    TransferProgress failed = half;
    failed.phase = Phase::failed;
    failed.errorCount = 2;
    struct Case {
        const char* name;
        State state;
        TransferProgress progress;
        bool paused;
        bool determinate;
        double value;
        bool pauseVisible;
        bool cancelVisible;
        bool red;
    };
    // The state outranks the progress: finished fills the bar to 1.0 from half-done counts, failed
    // leaves it at 0.5, and cancelled shows a determinate bar at 0 although its counting was not
    // complete.
    for (const Case& c : std::initializer_list<Case>{
             {"waiting", State::waiting, QueueJob::startingProgress("Copy"), false, true, 0, false, true, false},
             {"running, counted", State::running, half, false, true, 0.5, true, true, false},
             {"running, counting", State::running, counting, false, false, 0, true, true, false},
             {"running, paused", State::running, half, true, true, 0.5, true, true, false},
             {"finished shows a full bar", State::finished, half, false, true, 1.0, false, false, false},
             {"failed", State::failed, failed, false, true, 0.5, false, false, true},
             {"cancelled", State::cancelled, counting, false, true, 0, false, false, false},
         }) {
        const QueueRowState row = QueueRowState::make("Copy", c.state, c.progress, c.paused);
        EXPECT_EQ(row.barDeterminate, c.determinate) << c.name;
        EXPECT_DOUBLE_EQ(row.barValue, c.value) << c.name;
        EXPECT_EQ(row.pauseVisible, c.pauseVisible) << c.name;
        EXPECT_EQ(row.cancelVisible, c.cancelVisible) << c.name;
        // There is no separate column for the details, because they are expected to be visible
        // exactly when Cancel is.
        EXPECT_EQ(row.detailsVisible, c.cancelVisible) << c.name;
        EXPECT_EQ(row.failed, c.red) << c.name;
        EXPECT_EQ(row.showsResume, c.paused) << c.name;
    }

    // The number in the text comes from errorCount, set to 2 above.
    EXPECT_EQ(QueueRowState::make("Copy", State::failed, failed, false).detail, "Finished with 2 errors");
    // A current file is appended to the title after a dash; without one the title stands alone,
    // with no dash left hanging.
    TransferProgress named = half;
    named.currentFile = "report.pdf";
    EXPECT_EQ(QueueRowState::make("Copy 3 items", State::running, named, false).title, "Copy 3 items – report.pdf");
    EXPECT_EQ(QueueRowState::make("Copy 3 items", State::running, half, false).title, "Copy 3 items");
}
