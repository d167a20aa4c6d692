#pragma once

#include <condition_variable>
#include <mutex>

namespace skerro {

// The pause and cancel token of a long job. The job calls checkpoint() before each unit of work;
// the user interface pauses, resumes and cancels. Shared between them (std::shared_ptr).
class OperationControl {
public:
    OperationControl() = default;
    OperationControl(const OperationControl&) = delete;
    OperationControl& operator=(const OperationControl&) = delete;

    void cancel();  // final; wakes every waiting worker
    void pause();   // ignored once cancelled
    void resume();  // wakes every waiting worker
    bool isCancelled() const;
    bool isPaused() const;

    // Waits while paused; throws DuvaneError::cancelled() once cancelled.
    void checkpoint();

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool cancelled_ = false;
    bool paused_ = false;
};

}  // namespace skerro
