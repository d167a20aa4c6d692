#include "core/OperationControl.h"

#include "core/DuvaneError.h"

namespace skerro {

void OperationControl::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // A cancelled job winds down; it must not go on looking paused while it does.
    paused_ = false;
    condition_.notify_all();
}

void OperationControl::pause() {
    std::lock_guard lock(mutex_);
    if (!cancelled_) paused_ = true;
}

void OperationControl::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    condition_.notify_all();
}

bool OperationControl::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool OperationControl::isPaused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void OperationControl::checkpoint() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return !paused_ || cancelled_; });
    if (cancelled_) throw DuvaneError::cancelled();
}

}  // namespace skerro
