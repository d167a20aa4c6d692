#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/QueueJob.h"
#include "settings/FileActionSound.h"

namespace skerro {

class DockBadge;
class FileOperationActivity;
class ProgressCoalescer;

// The one queue every long file job runs through. It starts as many waiting jobs at once as the
// "parallelTransfers" setting allows (at least one), each on a worker of its own from the global
// user-initiated pool; carries their progress to the main thread through a ProgressCoalescer;
// turns each result into the job's final state; plays the job's success sound when nothing
// failed, was skipped or was cancelled; calls the completion; and removes a cleanly finished job
// 3 seconds after it ended (the others stay until clearFinished). Every change is announced by
// "OSTRELTransferQueueDidChange" (object: the job concerned, or none after a removal), and the dock
// badge shows the number of waiting and running jobs.
//
// Lives on the main thread: every member function is called there, and the workers hop back to the
// main queue for progress and for the end of their job.
class TransferQueue : public std::enable_shared_from_this<TransferQueue> {
public:
    static constexpr const char* didChangeNotification = "OSTRELTransferQueueDidChange";
    // How long a cleanly finished job stays listed after its end.
    static constexpr double cleanJobRemovalDelay = 3.0;

    using SoundPlayer = std::function<void(FileActionSound)>;
    // Runs the closure on the main thread after the given seconds.
    using MainScheduler = std::function<void(double seconds, std::function<void()> work)>;

    // What the queue reaches outside the engine. The application's queue gets its badge and its
    // sound player from the user interface (installTransferQueueServices); tests give recording ones.
    struct Services {
        std::shared_ptr<DockBadge> dockBadge;  // none: no badge
        SoundPlayer playSound;                 // none: silent
        MainScheduler afterDelay;              // none: Dispatch::main().asyncAfter
        // The registry of running file operations; none: FileOperationActivity::shared().
        std::shared_ptr<FileOperationActivity> activity;
    };

    // The queue of the process, made on first use.
    static TransferQueue& shared();
    // A queue of its own (tests); the program uses shared().
    static std::shared_ptr<TransferQueue> make(Services services = {});

    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    void setDockBadge(std::shared_ptr<DockBadge> badge);
    void setSoundPlayer(SoundPlayer player);

    // In the order of enqueueing, which is also the order they start in.
    const std::vector<std::shared_ptr<QueueJob>>& jobs() const { return jobs_; }
    // The count last given to the dock badge.
    std::int64_t dockBadgeCount() const { return dockBadgeCount_; }

    // Registers the job as a running file operation, appends it and starts what may start.
    void enqueue(const std::shared_ptr<QueueJob>& job);
    // Cancels the job's control and wakes it if paused. A waiting job ends here at once as cancelled
    // (its work never runs, its completion gets a cancelled result); a running one ends when its work
    // returns; an ended one is not changed.
    void cancel(const std::shared_ptr<QueueJob>& job);
    // Starts waiting jobs, in list order, while fewer than the limit run.
    void startNext();
    // Pauses a job that is not paused (unless it was cancelled) and resumes a paused one; the phase
    // of its progress shows which. The job's state does not change.
    void togglePause(const std::shared_ptr<QueueJob>& job);
    // Removes every ended job, keeping the others in their order.
    void clearFinished();

    // For quitting: the jobs waiting or running, and cancelling all of them (in list order, as
    // cancel does, except that no waiting job is started on the way).
    std::size_t activeJobCount() const;
    void cancelAll();

private:
    explicit TransferQueue(Services services);

    void post(const QueueJob* job);
    void updateDockBadge();
    void endWaitingJob(const std::shared_ptr<QueueJob>& job);

    static void runWorker(const std::shared_ptr<QueueJob>& job, const std::shared_ptr<ProgressCoalescer>& coalescer,
                          const std::weak_ptr<TransferQueue>& queue, const SoundPlayer& playSound);
    static void deliverProgress(const std::shared_ptr<QueueJob>& job, const std::weak_ptr<TransferQueue>& queue,
                                TransferProgress progress);
    static void finish(const std::shared_ptr<QueueJob>& job, TransferResult result,
                       const std::weak_ptr<TransferQueue>& queue, const SoundPlayer& playSound);
    void removeIfStillClean(const std::shared_ptr<QueueJob>& job);

    Services services_;
    std::vector<std::shared_ptr<QueueJob>> jobs_;
    std::int64_t dockBadgeCount_ = 0;
    bool holdStarts_ = false;
};

// True when a result ended without failure, skip or cancellation: the job plays its success sound
// and leaves the list by itself.
bool isCleanResult(const TransferResult& result);

}  // namespace skerro
