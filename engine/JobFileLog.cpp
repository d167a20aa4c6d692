/*
 * Keeps a bounded list of the files a job touched and a per-thread pointer to the log in use.
 * record() finds a path's active entry through `active_` and updates it, or appends a new one. One
 * mutex guards the list, map and counters, and readers get copies.
 */
#include "engine/JobFileLog.h"

namespace skerro {

namespace {

// In place of a per-thread dictionary entry ("SkerroDuvaneJobFileLog").
thread_local std::shared_ptr<JobFileLog> currentLog;

}  // namespace

void JobFileLog::record(const std::string& path, std::optional<std::int64_t> size, State state) {
    std::lock_guard guard(lock_);
    revision_ += 1;
    if (const auto known = active_.find(path); known != active_.end()) {
        // Ids have no gaps, so if the first entry has id 101, id 130 is at index 29.
        Entry& entry = entries_[static_cast<std::size_t>(known->second - entries_.front().id)];
        entry.state = state;
        if (size) entry.size = *size;
        if (state != State::active) active_.erase(known);
        return;
    }
    // With 600 entries stored, the new one makes 601; the oldest 101 go and 500 stay.
    const bool overfull = entries_.size() > maximumEntries - 1;
    const std::int64_t id = nextID_++;
    entries_.push_back({id, path, size && *size >= 1 ? *size : 0, state});
    if (state == State::active) active_.emplace(path, id);
    if (!overfull) return;
    const auto firstKept = entries_.end() - static_cast<std::ptrdiff_t>(keptEntries);
    // Must precede the erase: a leftover id would give an index before the first entry.
    for (auto dropped = entries_.begin(); dropped != firstKept; ++dropped)
        if (dropped->state == State::active) active_.erase(dropped->path);
    entries_.erase(entries_.begin(), firstKept);
}

void JobFileLog::markActive(State state) {
    std::lock_guard guard(lock_);
    bool changed = false;
    for (Entry& entry : entries_) {
        if (entry.state != State::active) continue;
        entry.state = state;
        changed = true;
    }
    active_.clear();
    if (changed) revision_ += 1;
}

std::vector<JobFileLog::Entry> JobFileLog::entries() const {
    std::lock_guard guard(lock_);
    return entries_;
}

std::int64_t JobFileLog::nextID() const {
    std::lock_guard guard(lock_);
    return nextID_;
}

std::int64_t JobFileLog::revision() const {
    std::lock_guard guard(lock_);
    return revision_;
}

std::shared_ptr<JobFileLog> JobFileLog::current() { return currentLog; }

void JobFileLog::setCurrent(std::shared_ptr<JobFileLog> log) { currentLog = std::move(log); }

// Scopes on one thread must end in reverse order, or an older log is restored too early.
JobFileLog::CurrentScope::CurrentScope(std::shared_ptr<JobFileLog> log) : previous_(std::move(currentLog)) {
    currentLog = std::move(log);
}

JobFileLog::CurrentScope::~CurrentScope() { currentLog = std::move(previous_); }

}  // namespace skerro
