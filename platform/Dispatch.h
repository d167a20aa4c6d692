#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace skerro {

// Priorities of background work, lowest first.
enum class QualityOfService { background, utility, defaultQoS, userInitiated, userInteractive };

// A queue of closures. async never blocks; sync waits until the closure has run.
class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    virtual void async(std::function<void()> work) = 0;
    virtual void asyncAfter(double seconds, std::function<void()> work);
    // Runs `work` on the queue and waits for it; exceptions thrown by `work` reach the caller.
    virtual void sync(std::function<void()> work);
};

// The main queue: closures run on the main (GUI) thread. The application installs a wake hook that
// makes its event loop call drain() soon; tests call drain() or runUntil() themselves.
class MainQueue final : public DispatchQueue {
public:
    void async(std::function<void()> work) override;
    // From the main thread the closure runs at once; from a worker it waits for the main thread.
    void sync(std::function<void()> work) override;

    // Called (on any thread) after each async; must not run closures itself.
    void setWakeHook(std::function<void()> hook);
    // Runs the closures that were queued when it was called. Main thread only.
    void drain();
    // Test pump: drains until `done` is true or `timeoutSeconds` pass; returns whether `done` held.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 10);
    // Test pump: drains for the given time.
    void runFor(double seconds);
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> pending_;
    std::function<void()> wakeHook_;
};

class Dispatch {
public:
    static MainQueue& main();
    // The global pool; higher qualities of service are taken first. Threads are added while every
    // worker is busy, so a closure that blocks for long never starves the others.
    static DispatchQueue& global(QualityOfService qos = QualityOfService::defaultQoS);
    // A queue that runs its closures one at a time, in order, on the global pool.
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label,
                                                     QualityOfService qos = QualityOfService::defaultQoS);

    // Waits until the pool has no closure queued or running, at most `timeoutSeconds`; returns
    // whether it got there. Called before the toolkit is torn down at exit, so that a worker still
    // decoding a picture does not run into freed toolkit state.
    static bool waitUntilIdle(double timeoutSeconds);

    // The thread that runs main(); set at start-up (the test main and the application do so).
    static void setMainThread();
    static bool isMainThread();
};

}  // namespace skerro
