#pragma once

#include <functional>
#include <memory>

namespace skerro {

class QueueJob;

// Opening a queued job's progress window, for callers that do not know the user interface: a caller
// enqueues its job and then asks for the window, which opens only if the job still runs after the
// delay, so jobs that end at once never flash a window.
//
//     TransferQueue::shared().enqueue(job);
//     showProgressWindow(job, progressWindowDelay);
//
// The user interface installs what opens the window (installTransferQueueServices); without it
// nothing opens. Main thread.

// The delay after enqueuing a copy, move, duplicate, delete, paste, drop, upload, download, basket,
// restore or synchronisation job.
inline constexpr double progressWindowDelay = 0.6;
// The delay after enqueuing an archive or checksum job.
inline constexpr double slowProgressWindowDelay = 1.0;

using ProgressWindowPresenter = std::function<void(const std::shared_ptr<QueueJob>& job, double afterSeconds)>;

// A null presenter removes the installed one.
void setProgressWindowPresenter(ProgressWindowPresenter presenter);
void showProgressWindow(const std::shared_ptr<QueueJob>& job, double afterSeconds);

}  // namespace skerro
