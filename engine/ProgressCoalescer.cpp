#include "engine/ProgressCoalescer.h"

#include "platform/Dispatch.h"

namespace skerro {

void ProgressCoalescer::submit(const TransferProgress& progress, Delivery deliver) {
    bool wasScheduled;
    {
        std::lock_guard guard(lock_);
        latest_ = progress;
        deliver_ = std::move(deliver);
        wasScheduled = scheduled_;
        scheduled_ = true;
    }
    if (wasScheduled) return;
    Dispatch::main().async([self = shared_from_this()] { self->drain(); });
}

void ProgressCoalescer::drain() {
    std::optional<TransferProgress> value;
    Delivery deliver;
    {
        std::lock_guard guard(lock_);
        value.swap(latest_);
        deliver.swap(deliver_);
        scheduled_ = false;
    }
    // Delivered outside the lock, so a worker reporting meanwhile only waits for the swap above.
    if (value && deliver) deliver(*value);
}

}  // namespace skerro
