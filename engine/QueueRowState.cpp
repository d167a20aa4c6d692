/*
 * Derives what a queue row displays from a job's state, progress and pause flag. The static of()
 * reads these from a live job and passes them to make(), which works only from its arguments.
 */
#include "engine/QueueRowState.h"

#include "core/OperationControl.h"
#include "engine/TransferTexts.h"

namespace skerro {

QueueRowState QueueRowState::make(const std::string& title, QueueJob::State state, const TransferProgress& progress,
                                  bool controlPaused) {
    using State = QueueJob::State;
    QueueRowState row;
    row.title = progress.currentFile.empty() ? title : title + " – " + progress.currentFile;

    const std::optional<double> fraction = progress.fraction();
    if (state == State::running) {
        row.barDeterminate = fraction.has_value();
        row.barValue = fraction.value_or(0);
    } else {
        // An ended job's bar shows its end, whatever its last progress said.
        row.barDeterminate = true;
        // With a fraction of 0.4, a failed job stays at 0.4 and a finished one shows 1.0; without
        // a fraction, a waiting job shows 0.
        row.barValue = state == State::finished ? 1.0 : fraction.value_or(0);
    }

    row.detail = rowStatusText(state, progress);
    row.failed = state == State::failed;
    row.pauseVisible = state == State::running;
    row.cancelVisible = state == State::waiting || state == State::running;
    row.detailsVisible = row.cancelVisible;
    // Independent of the state: a paused waiting job sets this while its pause button stays
    // hidden.
    row.showsResume = controlPaused;
    return row;
}

QueueRowState QueueRowState::of(const QueueJob& job) {
    return make(job.title(), job.state(), job.progress(), job.control()->isPaused());
}

}  // namespace skerro
