/*
 * Delivers named notifications to registered handlers, synchronously on the posting thread.
 * addObserver() stores an entry and returns an Observation that owns the registration: destroying
 * or resetting it removes the entry. post() copies the matching entries under the lock and calls
 * them after releasing it.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace skerro {

NotificationCenter& NotificationCenter::shared() {
    // Never destroyed, so an Observation that ends during exit can still reach it.
    static NotificationCenter* instance = new NotificationCenter();
    return *instance;
}

NotificationCenter::Observation::Observation(Observation&& other) noexcept : center_(other.center_), id_(other.id_) {
    // The emptied source no longer removes the entry when it is destroyed.
    other.center_ = nullptr;
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // Ends the registration held so far before taking over the other.
        reset();
        center_ = other.center_;
        id_ = other.id_;
        other.center_ = nullptr;
    }
    return *this;
}

NotificationCenter::Observation::~Observation() { reset(); }

void NotificationCenter::Observation::reset() {
    if (center_ != nullptr) center_->remove(id_);
    center_ = nullptr;
}

NotificationCenter::Observation NotificationCenter::addObserver(const std::string& name, Handler handler,
                                                                const void* object) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextId_++;
    // Handler and alive flag are shared with the copies post() makes, so a handler that removes
    // itself stays valid until it returns.
    entries_.push_back(Entry{id, name, object, std::make_shared<Handler>(std::move(handler)),
                             std::make_shared<std::atomic<bool>>(true)});
    return Observation(this, id);
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return;
    // Reaches copies already taken by a running post(), which then skips this handler.
    it->alive->store(false);
    entries_.erase(it);
}

void NotificationCenter::post(const std::string& name, const void* object, std::any userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    // Handlers run without the lock, so they may post, add or remove observers themselves.
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex_);
        // An entry without an object hears every sender of its name. Observers added by a handler
        // miss the current notification.
        for (const auto& entry : entries_)
            if (entry.name == notification.name && (entry.object == nullptr || entry.object == notification.object))
                matching.push_back(entry);
    }
    for (const auto& entry : matching)
        if (entry.alive->load()) (*entry.handler)(notification);
}

}  // namespace skerro
