#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/TransferProgress.h"

namespace skerro {

// Carries one job's progress from its worker to the main thread without flooding it: the newest
// value wins and at most one delivery is waiting on the main queue at any time. A worker that
// reports faster than the main thread takes reports never waits for the main thread, only for this
// object's short lock. Held by std::shared_ptr: a pending delivery keeps it alive.
class ProgressCoalescer : public std::enable_shared_from_this<ProgressCoalescer> {
public:
    using Delivery = std::function<void(const TransferProgress&)>;

    // Any thread. Keeps the value (dropping an older one not yet delivered) and, unless a delivery
    // is already pending, queues one on the main queue, which hands the newest value then kept to
    // the delivery callback given with it.
    void submit(const TransferProgress& progress, Delivery deliver);

private:
    void drain();

    std::mutex lock_;
    std::optional<TransferProgress> latest_;
    Delivery deliver_;
    bool scheduled_ = false;
};

}  // namespace skerro
