#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/QueueJob.h"
#include "engine/TransferQueue.h"
#include "platform/NotificationCenter.h"

namespace skerro::test {

// Keeps every job a queue lists while the recorder lives, so a test still reaches a job after the
// queue has let it go: a job that ended cleanly leaves the queue a few seconds later, and on a
// busy machine that can come before the test looks. Main thread, where the queue posts its changes.
class QueueJobRecorder {
public:
    explicit QueueJobRecorder(TransferQueue& queue = TransferQueue::shared()) : queue_(queue) {
        observation_ = NotificationCenter::shared().addObserver(TransferQueue::didChangeNotification,
                                                                [this](const Notification&) { note(); });
        note();
    }

    // In the order the queue first listed them.
    const std::vector<std::shared_ptr<QueueJob>>& jobs() const { return seen_; }
    std::shared_ptr<QueueJob> last() const { return seen_.empty() ? nullptr : seen_.back(); }

private:
    void note() {
        for (const std::shared_ptr<QueueJob>& job : queue_.jobs())
            if (std::find(seen_.begin(), seen_.end(), job) == seen_.end()) seen_.push_back(job);
    }

    TransferQueue& queue_;
    std::vector<std::shared_ptr<QueueJob>> seen_;
    NotificationCenter::Observation observation_;
};

}  // namespace skerro::test
