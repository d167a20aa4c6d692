#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace skerro {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by address only
    std::any userInfo;             // the payload, as the notification's poster documents it
};

// Named notifications, delivered synchronously on the posting thread to every observer of the name
// (and of the sender, when the observer asked for one).
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Keeps an observer registered for as long as it lives; moving it moves the registration.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation();
        void reset();  // unregisters now; the handler is not called once this returns on this thread
        bool isActive() const { return center_ != nullptr; }

    private:
        friend class NotificationCenter;
        Observation(NotificationCenter* center, std::uint64_t id) : center_(center), id_(id) {}
        NotificationCenter* center_ = nullptr;
        std::uint64_t id_ = 0;
    };

    static NotificationCenter& shared();
    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // `object` null: every sender.
    [[nodiscard]] Observation addObserver(const std::string& name, Handler handler, const void* object = nullptr);
    void post(const std::string& name, const void* object = nullptr, std::any userInfo = {});
    void post(const Notification& notification);

private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    void remove(std::uint64_t id);

    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

}  // namespace skerro
