#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace skerro {

// The files a job has touched, with their outcome, for the progress window's list. Shared between
// the job's thread and the window; bounded, so recording stays cheap for any job size.
class JobFileLog {
public:
    enum class State { active = 0, done = 1, skipped = 2, failed = 3, trashed = 4, cancelled = 5 };

    struct Entry {
        std::int64_t id = 0;  // unique within the log, increasing
        std::string path;
        std::int64_t size = 0;  // 0 when unknown
        State state = State::active;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The log holds at most this many entries; past it the oldest go until `keptEntries` remain.
    static constexpr std::size_t maximumEntries = 600;
    static constexpr std::size_t keptEntries = 500;
    // Updates the item's active entry wherever it is in the log (an item has one at most):
    // a job that takes many files through their states together has as many in flight, and a fixed
    // look at the newest few would miss their entries and append each file a second time. Without
    // one, appends a new entry.
    void record(const std::string& path, std::optional<std::int64_t> size, State state);
    // Gives every entry still active the state (the queue does so when a job has returned).
    void markActive(State state);

    std::vector<Entry> entries() const;
    std::int64_t nextID() const;
    // Raised on every change, so a reader can tell whether to reload.
    std::int64_t revision() const;

    // The log of the job running on this thread: the queue's worker sets it for the length of a job,
    // and a job created without a log picks it up when it starts.
    static std::shared_ptr<JobFileLog> current();
    static void setCurrent(std::shared_ptr<JobFileLog> log);

    // Sets the thread's log for its lifetime and restores the one before.
    class CurrentScope {
    public:
        explicit CurrentScope(std::shared_ptr<JobFileLog> log);
        ~CurrentScope();
        CurrentScope(const CurrentScope&) = delete;
        CurrentScope& operator=(const CurrentScope&) = delete;

    private:
        std::shared_ptr<JobFileLog> previous_;
    };

private:
    mutable std::mutex lock_;
    std::vector<Entry> entries_;  // ids without gaps: an entry's index is its id less the first one's
    // The id of each active entry, by its path.
    std::unordered_map<std::string, std::int64_t> active_;
    std::int64_t nextID_ = 0;
    std::int64_t revision_ = 0;
};

}  // namespace skerro
