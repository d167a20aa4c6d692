/*
 * Runs closures on a shared pool of threads, on serial queues built on top of that pool, and on a
 * main queue that its owner drains. Global and serial queues hand work to the pool, which picks by
 * priority and then by age. Delayed work waits in a single timer thread that, when the time comes,
 * passes it to the target queue instead of running it there. Closures from the pool, the timers
 * and the queues run with the internal locks released, so they may queue more work.
 */
#include "platform/Dispatch.h"

#include <pthread.h>

#include <cassert>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <map>
#include <queue>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace skerro {

namespace {

// Starts as the thread that runs this file's static initialization; Dispatch::setMainThread
// replaces it.
std::thread::id mainThreadId = std::this_thread::get_id();

// ---- Global pool -------------------------------------------------------------------------------

struct PoolTask {
    int priority;
    std::uint64_t sequence;
    std::function<void()> work;
};

struct PoolTaskOrder {
    // The priority queue serves its greatest element first, so higher priority counts as greater
    // and, at equal priority, so does the lower sequence number. That keeps equal tasks in the
    // order they were submitted.
    bool operator()(const PoolTask& a, const PoolTask& b) const {
        if (a.priority != b.priority) return a.priority < b.priority;
        return a.sequence > b.sequence;
    }
};

struct Pool {
    static constexpr int maximumThreads = 256;
    static constexpr double idleSeconds = 10.0;

    // Guards the tasks and the counters below. `threads` includes the idle workers, and `running`
    // counts the closures being executed.
    std::mutex mutex;
    std::condition_variable wake;
    std::priority_queue<PoolTask, std::vector<PoolTask>, PoolTaskOrder> tasks;
    std::uint64_t sequence = 0;
    int threads = 0;
    int idle = 0;
    int running = 0;
    std::condition_variable settled;

    void submit(int priority, std::function<void()> work) {
        std::unique_lock lock(mutex);
        tasks.push(PoolTask{priority, sequence++, std::move(work)});
        // Compares with the number of waiting tasks, not with zero, because a notified worker
        // stays counted as idle until it gets the lock. With one idle worker and two quick
        // submits, the first sees 1 >= 1 and wakes it; the second sees 1 < 2 and starts another
        // thread.
        if (idle >= static_cast<int>(tasks.size())) {
            wake.notify_one();
            return;
        }
        if (threads < maximumThreads) {
            // Counted before the lock is released, so that submits running at the same time cannot
            // exceed the maximum.
            ++threads;
            lock.unlock();
            std::thread([this] { workerLoop(); }).detach();
        } else {
            // At the maximum the task may just wait: a worker that finishes looks at the queue
            // again before it sleeps.
            wake.notify_one();
        }
    }

    void workerLoop() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (tasks.empty()) {
                ++idle;
                bool woken =
                    wake.wait_for(lock, std::chrono::duration<double>(idleSeconds), [this] { return !tasks.empty(); });
                --idle;
                // False means the queue was still empty when the time ran out. The lock is held
                // from that check until the thread is uncounted, so no task can slip in relying on
                // this worker.
                if (!woken) {
                    --threads;
                    return;
                }
            }
            // `top` gives a const reference, and the cast allows a move instead of a copy. The
            // order depends on the two numbers alone, which the move leaves intact for `pop`.
            PoolTask task = std::move(const_cast<PoolTask&>(tasks.top()));
            tasks.pop();
            ++running;
            lock.unlock();
            task.work();
            // Destroys the captured objects while the lock is free, since their destructors may
            // submit work, and while this task still counts as running.
            task.work = nullptr;
            lock.lock();
            --running;
            if (running == 0 && tasks.empty()) settled.notify_all();
        }
    }

    // Covers pool work alone: closures waiting for a timer or on the main queue are not counted. A
    // pool task that calls this counts itself as running and so waits out the whole timeout.
    bool waitUntilIdle(double timeoutSeconds) {
        std::unique_lock lock(mutex);
        return settled.wait_for(lock, std::chrono::duration<double>(std::max(0.0, timeoutSeconds)),
                                [this] { return running == 0 && tasks.empty(); });
    }
};

// Lives on the heap without being deleted, because detached workers may still use it while the
// process exits.
Pool* pool = new Pool();

// ---- Timers --------------------------------------------------------------------------------------

struct TimerEntry {
    // On the monotonic clock, so setting the system time does not move it.
    double deadline;
    std::uint64_t sequence;
    std::function<void()> fire;
};

struct TimerOrder {
    // Reversed so that the earliest deadline comes out first; equal deadlines keep the order in
    // which they were scheduled.
    bool operator()(const TimerEntry& a, const TimerEntry& b) const {
        if (a.deadline != b.deadline) return a.deadline > b.deadline;
        return a.sequence > b.sequence;
    }
};

struct Timers {
    std::mutex mutex;
    std::condition_variable changed;
    std::priority_queue<TimerEntry, std::vector<TimerEntry>, TimerOrder> entries;
    std::uint64_t sequence = 0;
    // Set by the first schedule and not cleared again: the timer thread, once started, stays.
    bool running = false;

    void schedule(double seconds, std::function<void()> fire) {
        std::lock_guard lock(mutex);
        entries.push(TimerEntry{monotonicSeconds() + std::max(0.0, seconds), sequence++, std::move(fire)});
        if (!running) {
            running = true;
            std::thread([this] { loop(); }).detach();
        }
        // The new entry may be due before the one the thread sleeps for, so the thread must work
        // out its wait again.
        changed.notify_one();
    }

    // The waits need no condition of their own, since after any wake-up the loop looks at the
    // earliest entry afresh. Entries fire one after another on this thread, so they must be short;
    // the ones made here merely pass work to a queue.
    void loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (entries.empty()) {
                changed.wait(lock);
                continue;
            }
            double wait = entries.top().deadline - monotonicSeconds();
            if (wait > 0) {
                changed.wait_for(lock, std::chrono::duration<double>(wait));
                continue;
            }
            auto fire = std::move(const_cast<TimerEntry&>(entries.top()).fire);
            entries.pop();
            lock.unlock();
            fire();
            lock.lock();
        }
    }
};

Timers* timers = new Timers();

// A forked child has only the forking thread: start over with empty pools so that work queued in
// the child gets threads of its own. The parent's state is left behind on purpose.
void resetAfterFork() {
    pool = new Pool();
    timers = new Timers();
}

struct ForkHandlerInstaller {
    // Registers a handler for the child side alone; the parent's pool and timers are untouched by
    // a fork.
    ForkHandlerInstaller() { pthread_atfork(nullptr, nullptr, resetAfterFork); }
} forkHandlerInstaller;

int priorityOf(QualityOfService qos) { return static_cast<int>(qos); }

class GlobalQueue final : public DispatchQueue {
public:
    explicit GlobalQueue(QualityOfService qos) : qos_(qos) {}
    // Reads `pool` at each call, so a forked child uses its new pool.
    void async(std::function<void()> work) override { pool->submit(priorityOf(qos_), std::move(work)); }

private:
    QualityOfService qos_;
};

// Keeps at most one pool task in flight per queue, which is what makes its closures run one at a
// time and in order. `scheduled_` is true from the first push until a run finds nothing left.
class SerialQueue final : public DispatchQueue, public std::enable_shared_from_this<SerialQueue> {
public:
    SerialQueue(std::string label, QualityOfService qos) : label_(std::move(label)), qos_(qos) {}

    void async(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
        if (!scheduled_) {
            scheduled_ = true;
            scheduleLocked();
        }
    }

    void asyncAfter(double seconds, std::function<void()> work) override {
        // Holding the queue itself keeps it alive until the timer has fired, even if the owner has
        // let go of it.
        auto self = shared_from_this();
        timers->schedule(seconds, [self, work = std::move(work)]() mutable { self->async(std::move(work)); });
    }

private:
    // Call with `mutex_` held. The pool's lock is taken inside it, and never the other way round,
    // as the pool runs closures unlocked.
    void scheduleLocked() {
        auto self = shared_from_this();
        pool->submit(priorityOf(qos_), [self] { self->runOne(); });
    }

    void runOne() {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            // The queue cannot be empty here, because a run is scheduled just when something is
            // pending.
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        work();
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            scheduled_ = false;
        } else {
            // Goes back through the pool for each closure, so a long queue does not keep a worker
            // from more urgent tasks.
            scheduleLocked();
        }
    }

    std::string label_;
    QualityOfService qos_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool scheduled_ = false;
};

}  // namespace

// ---- DispatchQueue -------------------------------------------------------------------------------

void DispatchQueue::asyncAfter(double seconds, std::function<void()> work) {
    // Holds a bare pointer, so a queue using this version must outlive the delay. SerialQueue,
    // which can end earlier, overrides it.
    timers->schedule(seconds, [this, work = std::move(work)]() mutable { async(std::move(work)); });
}

// Blocks until the closure has run and rethrows its exception in the caller. Capturing by
// reference works because this frame waits for the result. Called from the serial queue it
// targets, it would wait for itself forever.
void DispatchQueue::sync(std::function<void()> work) {
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

// ---- MainQueue -----------------------------------------------------------------------------------

void MainQueue::async(std::function<void()> work) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
        // Copied under the lock and called after it, so the hook may use this queue without
        // deadlock.
        hook = wakeHook_;
    }
    arrived_.notify_all();
    if (hook) hook();
}

void MainQueue::sync(std::function<void()> work) {
    if (Dispatch::isMainThread()) {
        // Waiting on the main queue from the main thread would wait for itself: only workers may
        // block on it (a prompt asked from a job). A release build runs the work in place rather
        // than hang.
        assert(!"Dispatch::main().sync called on the main thread");
        work();
        return;
    }
    DispatchQueue::sync(std::move(work));
}

void MainQueue::setWakeHook(std::function<void()> hook) {
    bool hasPending;
    {
        std::lock_guard lock(mutex_);
        wakeHook_ = hook;
        // Checked under the same lock that stores the hook: work pushed earlier is seen here, and
        // work pushed later calls the new hook itself, so no wake-up is lost.
        hasPending = !pending_.empty();
    }
    if (hook && hasPending) hook();
}

void MainQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Takes what is pending now. Work queued by these closures waits for the next drain, so a
        // closure that queues itself again cannot keep this call from returning.
        batch.swap(pending_);
    }
    for (auto& work : batch) work();
}

bool MainQueue::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    double deadline = monotonicSeconds() + timeoutSeconds;
    for (;;) {
        drain();
        if (done()) return true;
        double left = deadline - monotonicSeconds();
        if (left <= 0) return false;
        std::unique_lock lock(mutex_);
        // Sleeps at most 10 ms at a time because `done` may turn true without anything arriving on
        // the queue. Even a timeout of zero drains and asks once.
        arrived_.wait_for(lock, std::chrono::duration<double>(std::min(left, 0.01)),
                          [this] { return !pending_.empty(); });
    }
}

void MainQueue::runFor(double seconds) {
    runUntil([] { return false; }, seconds);
}

std::size_t MainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

// ---- Dispatch ------------------------------------------------------------------------------------

MainQueue& Dispatch::main() {
    static MainQueue* queue = new MainQueue();
    return *queue;
}

DispatchQueue& Dispatch::global(QualityOfService qos) {
    // Indexed by the enumerator's number, so the list must keep the order of the enumeration.
    static GlobalQueue* queues[] = {
        new GlobalQueue(QualityOfService::background), new GlobalQueue(QualityOfService::utility),
        new GlobalQueue(QualityOfService::defaultQoS), new GlobalQueue(QualityOfService::userInitiated),
        new GlobalQueue(QualityOfService::userInteractive)};
    return *queues[static_cast<int>(qos)];
}

std::shared_ptr<DispatchQueue> Dispatch::makeSerial(std::string label, QualityOfService qos) {
    return std::make_shared<SerialQueue>(std::move(label), qos);
}

bool Dispatch::waitUntilIdle(double timeoutSeconds) { return pool->waitUntilIdle(timeoutSeconds); }

void Dispatch::setMainThread() { mainThreadId = std::this_thread::get_id(); }

bool Dispatch::isMainThread() { return std::this_thread::get_id() == mainThreadId; }

}  // namespace skerro
