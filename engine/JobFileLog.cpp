#include "engine/JobFileLog.h"

#include <algorithm>

namespace skerro {

namespace {

// In place of a per-thread dictionary entry ("SkerroDuvaneJobFileLog").
thread_local std::shared_ptr<JobFileLog> currentLog;

}  // namespace

void JobFileLog::record(const std::string& path, std::optional<std::int64_t> size, State state) {
    std::lock_guard guard(lock_);
    revision_ += 1;
    const std::size_t count = entries_.size();
    for (std::size_t back = 0; back < std::min(count, lookBack); ++back) {
        Entry& entry = entries_[count - 1 - back];
        if (entry.path == path && entry.state == State::active) {
            entry.state = state;
            if (size) entry.size = *size;
            return;
        }
    }
    const bool overfull = count > maximumEntries - 1;
    entries_.push_back({nextID_++, path, size && *size >= 1 ? *size : 0, state});
    if (overfull) entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(keptEntries));
}

void JobFileLog::markActive(State state) {
    std::lock_guard guard(lock_);
    bool changed = false;
    for (Entry& entry : entries_) {
        if (entry.state != State::active) continue;
        entry.state = state;
        changed = true;
    }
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

JobFileLog::CurrentScope::CurrentScope(std::shared_ptr<JobFileLog> log) : previous_(std::move(currentLog)) {
    currentLog = std::move(log);
}

JobFileLog::CurrentScope::~CurrentScope() { currentLog = std::move(previous_); }

}  // namespace skerro
