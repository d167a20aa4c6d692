#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

class TransferQueue;

// What quitting decides, apart from the windows that ask: the question while transfers wait or run,
// cancelling them for good, waiting until their workers have cleaned up, and what is tidied at the
// very end. Main thread only.
namespace Termination {

// Asked before quitting while transfers wait or run.
struct TransferQuestion {
    std::string message;          // "%ld transfers are still running."
    std::string informativeText;  // "Quitting cancels them. Files that are partially copied are removed."
    std::string quitTitle;        // "Quit Anyway"
    std::string cancelTitle;      // "Cancel"
};

// How long quitting waits for cancelled transfers to remove their partial files.
inline constexpr double transferUnwindLimit = 20;

// None when no job of the queue waits or runs.
std::optional<TransferQuestion> transferQuestion(const TransferQueue& queue);

// "Quit Anyway": every job is cancelled as TransferQueue::cancel does; a waiting one ends at once, a
// running one at its next checkpoint.
void cancelTransfers(TransferQueue& queue);

// A cancelled job removes its temporary files only once its work returns, and the program must not
// end before that. Runs `pumpFor(seconds)` (which must let the main queue run) until no job of the
// queue waits or runs, or `limitSeconds` have passed. True when every job has ended.
bool waitForTransfersToEnd(TransferQueue& queue, double limitSeconds, const std::function<void(double)>& pumpFor);

// How long quitting waits for the windows' cancelled background work (a file still loading into an
// editor, a listing) to end on its workers.
inline constexpr double backgroundWorkLimit = 10;

// Cancels every window's background work (BackgroundJob) and runs `pumpFor(seconds)` until all of it
// has ended on its workers, or `limitSeconds` have passed. Work still laying out text with the
// toolkit's fonts must not meet the toolkit torn down at exit. True when nothing is left running.
bool stopBackgroundWork(double limitSeconds, const std::function<void(double)>& pumpFor);

// The end of termination: when no transfer waits or runs any more, the staging folders of this
// process are removed and `stopFolderAccess` is called; otherwise both are left, since a job may
// still use them. Returns whether the clean-up ran.
bool finishTermination(const TransferQueue& queue, const std::function<void()>& stopFolderAccess);

}  // namespace Termination

}  // namespace skerro
