/*
 * Takes quitting through its stages by polling counts of unfinished work: ask about active
 * transfers, cancel them, wait for them, stop background jobs, then tidy up. Both waits pump in
 * short slices up to a deadline, and the final clean-up checks the transfer count again because a
 * wait may have timed out.
 */
#include "shell/Termination.h"

#include "core/StagingFolders.h"
#include "engine/BackgroundJob.h"
#include "engine/TransferQueue.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"

namespace skerro::Termination {

std::optional<TransferQuestion> transferQuestion(const TransferQueue& queue) {
    const std::size_t active = queue.activeJobCount();
    if (active == 0) return std::nullopt;
    return TransferQuestion{
        localizedFormat("%ld transfers are still running.", {active}),
        localized("Quitting cancels them. Files that are partially copied are removed."),
        localized("Quit Anyway"),
        localized("Cancel"),
    };
}

void cancelTransfers(TransferQueue& queue) { queue.cancelAll(); }

// The count is tested before the deadline, so an idle queue gives true even with a limit of 0. A
// slice already begun is not cut short, so the wait can overrun the limit slightly.
bool waitForTransfersToEnd(TransferQueue& queue, double limitSeconds, const std::function<void(double)>& pumpFor) {
    const double deadline = monotonicSeconds() + limitSeconds;
    while (queue.activeJobCount() > 0) {
        if (monotonicSeconds() >= deadline) return false;
        pumpFor(0.02);
    }
    return true;
}

bool stopBackgroundWork(double limitSeconds, const std::function<void(double)>& pumpFor) {
    BackgroundJob::cancelAll();
    const double deadline = monotonicSeconds() + limitSeconds;
    while (BackgroundJob::outstandingCount() > 0) {
        if (monotonicSeconds() >= deadline) return false;
        pumpFor(0.02);
    }
    return true;
}

bool finishTermination(const TransferQueue& queue, const std::function<void()>& stopFolderAccess) {
    if (queue.activeJobCount() > 0) return false;
    removeAllStagingFolders();
    if (stopFolderAccess) stopFolderAccess();
    return true;
}

}  // namespace skerro::Termination
