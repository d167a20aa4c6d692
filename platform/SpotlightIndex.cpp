#include "platform/SpotlightIndex.h"

#include <gio/gio.h>
#include <libtracker-sparql/tracker-sparql.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/DuvaneError.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

template <typename T>
struct ObjectHolder {
    T* object = nullptr;
    ObjectHolder() = default;
    ObjectHolder(const ObjectHolder&) = delete;
    ObjectHolder& operator=(const ObjectHolder&) = delete;
    ~ObjectHolder() {
        if (object) g_object_unref(object);
    }
};

// Gives every bus call of one run its time. Each call is armed before it starts; when one outlasts
// its time the watch cancels the run's own cancellable (a row read from the index's pipe stops) and
// closes the run's own bus connection (a call still waiting for an answer fails at once). A thread
// of its own, ended when the run ends.
class CallWatch {
public:
    using Clock = std::chrono::steady_clock;

    CallWatch(GCancellable* cancellable, double seconds)
        : cancellable_(cancellable),
          time_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))),
          thread_([this] { watch(); }) {}
    ~CallWatch() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (bus_) g_object_unref(bus_);
    }
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    void watchBus(GDBusConnection* bus) {
        std::lock_guard lock(mutex_);
        bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    }
    // A call starts: it has its time from now.
    void arm() {
        std::lock_guard lock(mutex_);
        const bool wasArmed = armed_;
        deadline_ = Clock::now() + time_;
        armed_ = true;
        // A later deadline is seen when the earlier one comes; only a first one wakes the watch.
        if (!wasArmed) changed_.notify_all();
    }
    void disarm() {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }
    bool expired() const {
        std::lock_guard lock(mutex_);
        return expired_;
    }
    double seconds() const { return std::chrono::duration<double>(time_).count(); }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            if (!armed_) {
                changed_.wait(lock);
                continue;
            }
            changed_.wait_until(lock, deadline_);
            if (stopped_ || !armed_ || Clock::now() < deadline_) continue;
            expired_ = true;
            GDBusConnection* bus = bus_ ? G_DBUS_CONNECTION(g_object_ref(bus_)) : nullptr;
            lock.unlock();
            g_cancellable_cancel(cancellable_);
            if (bus) {
                g_dbus_connection_close_sync(bus, nullptr, nullptr);
                g_object_unref(bus);
            }
            return;
        }
    }

    GCancellable* cancellable_;
    const Clock::duration time_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    GDBusConnection* bus_ = nullptr;
    Clock::time_point deadline_{};
    bool armed_ = false;
    bool expired_ = false;
    bool stopped_ = false;
    std::thread thread_;  // last: starts once the rest is set
};

struct ErrorHolder {
    GError* error = nullptr;
    ErrorHolder() = default;
    ErrorHolder(const ErrorHolder&) = delete;
    ErrorHolder& operator=(const ErrorHolder&) = delete;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    [[noreturn]] void raise(GCancellable* cancellable, const CallWatch& watch) {
        if (g_cancellable_is_cancelled(cancellable)) throw DuvaneError::cancelled();
        if (watch.expired())
            throw DuvaneError::general(localizedFormat("The file index did not answer within %ld seconds.",
                                                       {static_cast<long>(std::ceil(watch.seconds()))}))
                .withCode(std::error_code(ETIMEDOUT, std::generic_category()));
        const std::string message = error ? error->message : "";
        throw DuvaneError::general(localizedFormat("The file index could not be searched: %@", {message}));
    }
};

// The run's own cancellable follows the caller's, which the watch must not cancel: a search whose
// index timed out is not one the user stopped.
void cancelFollower(GCancellable*, gpointer follower) { g_cancellable_cancel(static_cast<GCancellable*>(follower)); }

std::string busAddressOr(const std::string& busAddress) {
    if (!busAddress.empty()) return busAddress;
    const char* environment = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return environment ? environment : "";
}

// A connection of our own to the bus (none, with `error` set, when it cannot be made).
GDBusConnection* openBus(const std::string& busAddress, GCancellable* cancellable, CallWatch& watch, GError** error) {
    const std::string address = busAddressOr(busAddress);
    if (address.empty()) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no session bus");
        return nullptr;
    }
    watch.arm();
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, error);
    watch.disarm();
    if (bus) watch.watchBus(bus);
    return bus;
}

// The unique name that owns the index's service on the bus; none when no one owns it (`error` stays
// clear then). The bus itself answers, so the question never starts the service.
std::optional<std::string> serviceOwner(GDBusConnection* bus, GCancellable* cancellable, CallWatch& watch,
                                        GError** error) {
    watch.arm();
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetNameOwner", g_variant_new("(s)", SpotlightIndex::serviceName),
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, error);
    watch.disarm();
    if (!reply) {
        if (g_error_matches(*error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) g_clear_error(error);
        return std::nullopt;
    }
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string result = owner ? owner : "";
    g_variant_unref(reply);
    return result;
}

}  // namespace

SpotlightIndex::Cancellation::Cancellation() : cancellable_(g_cancellable_new()) {}
SpotlightIndex::Cancellation::~Cancellation() { g_object_unref(static_cast<GCancellable*>(cancellable_)); }
void SpotlightIndex::Cancellation::cancel() { g_cancellable_cancel(static_cast<GCancellable*>(cancellable_)); }
bool SpotlightIndex::Cancellation::isCancelled() const {
    return g_cancellable_is_cancelled(static_cast<GCancellable*>(cancellable_));
}

SpotlightIndex::SpotlightIndex(std::string busAddress) : busAddress_(std::move(busAddress)) {}

SpotlightIndex::SpotlightIndex(std::string busAddress, Limits limits)
    : busAddress_(std::move(busAddress)), limits_(limits) {}

std::string SpotlightIndex::fileURI(const fs::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string result(uri);
    g_free(uri);
    return result;
}

bool SpotlightIndex::isRunning(Cancellation* cancellation) const {
    Cancellation own;
    auto* callerCancellable = static_cast<GCancellable*>((cancellation ? *cancellation : own).handle());
    ObjectHolder<GCancellable> watched;
    watched.object = g_cancellable_new();
    const gulong following =
        g_cancellable_connect(callerCancellable, G_CALLBACK(cancelFollower), watched.object, nullptr);
    struct Unfollow {
        GCancellable* caller;
        gulong id;
        ~Unfollow() { g_cancellable_disconnect(caller, id); }
    } unfollow{callerCancellable, following};
    CallWatch watch(watched.object, limits_.callSeconds);
    ErrorHolder error;
    ObjectHolder<GDBusConnection> bus;
    bus.object = openBus(busAddress_, watched.object, watch, &error.error);
    if (!bus.object) return false;
    const auto owner = serviceOwner(bus.object, watched.object, watch, &error.error);
    return owner.has_value() && !watch.expired();
}

bool SpotlightIndex::covers(const std::vector<fs::path>& roots, Cancellation* cancellation) const {
    Cancellation own;
    Cancellation& cancel = cancellation ? *cancellation : own;
    Query query;
    query.sparql = "SELECT ?u WHERE { ?f nie:url ?u . FILTER(STR(?u) = ~root) } LIMIT 1";
    for (const fs::path& root : roots) {
        std::string text = root.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        const std::string uri = fileURI(text);
        if (uri.empty()) return false;
        query.texts = {{"root", uri}};
        try {
            if (run(query, cancel).empty()) return false;
        } catch (const DuvaneError&) {
            return false;
        }
    }
    return true;
}

std::vector<fs::path> SpotlightIndex::run(const Query& query, Cancellation& cancellation,
                                          const std::function<void(long)>& onCount, bool* more) const {
    if (more) *more = false;
    auto* callerCancellable = static_cast<GCancellable*>(cancellation.handle());
    ObjectHolder<GCancellable> own;
    own.object = g_cancellable_new();
    const gulong following = g_cancellable_connect(callerCancellable, G_CALLBACK(cancelFollower), own.object, nullptr);
    struct Unfollow {
        GCancellable* caller;
        gulong id;
        ~Unfollow() { g_cancellable_disconnect(caller, id); }
    } unfollow{callerCancellable, following};
    GCancellable* cancellable = own.object;
    CallWatch watch(cancellable, limits_.callSeconds);
    ErrorHolder error;
    // Every failure below names the caller's cancellable: only the user's cancel reads as one.
    auto fail = [&] { error.raise(callerCancellable, watch); };

    // A connection of our own to the bus, so the index is asked on the bus given, whatever the
    // process's shared session connection is, and the watch may close it.
    ObjectHolder<GDBusConnection> bus;
    bus.object = openBus(busAddress_, cancellable, watch, &error.error);
    if (!bus.object) fail();
    const auto owner = serviceOwner(bus.object, cancellable, watch, &error.error);
    if (error.error || watch.expired()) fail();
    if (!owner)
        throw DuvaneError::general(localized("The file index is not running."))
            .withCode(std::error_code(ESRCH, std::generic_category()));
    ObjectHolder<TrackerSparqlConnection> connection;
    watch.arm();
    // Addressed to the owner's unique name: should the service end meanwhile, the bus answers with an
    // error instead of starting it again.
    connection.object = tracker_sparql_connection_bus_new(owner->c_str(), nullptr, bus.object, &error.error);
    watch.disarm();
    if (!connection.object || watch.expired()) fail();
    ObjectHolder<TrackerSparqlStatement> statement;
    watch.arm();
    statement.object =
        tracker_sparql_connection_query_statement(connection.object, query.sparql.c_str(), cancellable, &error.error);
    watch.disarm();
    if (!statement.object || watch.expired()) fail();
    for (const auto& [name, value] : query.texts)
        tracker_sparql_statement_bind_string(statement.object, name.c_str(), value.c_str());
    for (const auto& [name, value] : query.integers)
        tracker_sparql_statement_bind_int(statement.object, name.c_str(), value);
    for (const auto& [name, value] : query.dates) {
        GDateTime* date = g_date_time_new_from_unix_utc(static_cast<gint64>(secondsSince1970(value)));
        tracker_sparql_statement_bind_datetime(statement.object, name.c_str(), date);
        g_date_time_unref(date);
    }
    ObjectHolder<TrackerSparqlCursor> cursor;
    watch.arm();
    cursor.object = tracker_sparql_statement_execute(statement.object, cancellable, &error.error);
    watch.disarm();
    if (!cursor.object || watch.expired()) fail();

    std::vector<fs::path> paths;
    std::size_t rows = 0;
    double lastReport = monotonicSeconds();
    for (;;) {
        watch.arm();
        const bool row = tracker_sparql_cursor_next(cursor.object, cancellable, &error.error);
        watch.disarm();
        if (!row) break;
        // Rows past the bound are never read: the index may hold the whole disk.
        if (rows == limits_.mostResults) {
            if (more) *more = true;
            break;
        }
        ++rows;
        const gchar* uri = tracker_sparql_cursor_get_string(cursor.object, 0, nullptr);
        if (uri) {
            // Paths are bytes: the URI's escapes give them back as the file system has them.
            if (gchar* file = g_filename_from_uri(uri, nullptr, nullptr)) {
                if (*file) paths.emplace_back(file);
                g_free(file);
            }
        }
        if (onCount && monotonicSeconds() - lastReport > 0.25) {
            lastReport = monotonicSeconds();
            onCount(static_cast<long>(paths.size()));
        }
    }
    tracker_sparql_cursor_close(cursor.object);
    if (error.error || g_cancellable_is_cancelled(cancellable)) fail();
    return paths;
}

}  // namespace skerro
