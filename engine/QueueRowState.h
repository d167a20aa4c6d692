#pragma once

#include <string>

#include "engine/QueueJob.h"
#include "engine/TransferProgress.h"

namespace skerro {

// What one row of the queue pane shows of a job, decided without a widget.
struct QueueRowState {
    std::string title;    // the job's title, then " – " and the current file when there is one
    std::string detail;   // rowStatusText
    bool failed = false;  // the detail is drawn in red
    // The bar: determinate with its value (0 to 1), or indeterminate and animating.
    bool barDeterminate = true;
    double barValue = 0;
    bool pauseVisible = false;    // running jobs only
    bool cancelVisible = false;   // waiting and running jobs
    bool detailsVisible = false;  // likewise
    bool showsResume = false;     // the pause button reads "Resume" (play symbol): the control is paused

    static QueueRowState make(const std::string& title, QueueJob::State state, const TransferProgress& progress,
                              bool controlPaused);
    static QueueRowState of(const QueueJob& job);  // main thread

    friend bool operator==(const QueueRowState&, const QueueRowState&) = default;
};

}  // namespace skerro
