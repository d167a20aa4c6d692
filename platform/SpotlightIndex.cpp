#include "platform/SpotlightIndex.h"

#include <gio/gio.h>
#include <libtracker-sparql/tracker-sparql.h>

#include <cstdlib>
#include <optional>

#include "core/DuvaneError.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    [[noreturn]] void raise(GCancellable* cancellable) {
        if (g_cancellable_is_cancelled(cancellable)) throw DuvaneError::cancelled();
        const std::string message = error ? error->message : "";
        throw DuvaneError::general(localizedFormat("The file index could not be searched: %@", {message}));
    }
};

template <typename T>
struct ObjectHolder {
    T* object = nullptr;
    ~ObjectHolder() {
        if (object) g_object_unref(object);
    }
};

// A connection of our own to the bus, so the index is asked on the bus given, whatever the process's
// shared session connection is.
TrackerSparqlConnection* connect(const std::string& busAddress, GCancellable* cancellable, GError** error) {
    std::string address = busAddress;
    if (address.empty()) {
        const char* environment = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (environment) address = environment;
    }
    if (address.empty()) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no session bus");
        return nullptr;
    }
    ObjectHolder<GDBusConnection> bus;
    bus.object = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, error);
    if (!bus.object) return nullptr;
    return tracker_sparql_connection_bus_new(SpotlightIndex::serviceName, nullptr, bus.object, error);
}

}  // namespace

SpotlightIndex::Cancellation::Cancellation() : cancellable_(g_cancellable_new()) {}
SpotlightIndex::Cancellation::~Cancellation() { g_object_unref(static_cast<GCancellable*>(cancellable_)); }
void SpotlightIndex::Cancellation::cancel() { g_cancellable_cancel(static_cast<GCancellable*>(cancellable_)); }
bool SpotlightIndex::Cancellation::isCancelled() const {
    return g_cancellable_is_cancelled(static_cast<GCancellable*>(cancellable_));
}

SpotlightIndex::SpotlightIndex(std::string busAddress) : busAddress_(std::move(busAddress)) {}

std::string SpotlightIndex::fileURI(const fs::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string result(uri);
    g_free(uri);
    return result;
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
                                          const std::function<void(long)>& onCount) const {
    auto* cancellable = static_cast<GCancellable*>(cancellation.handle());
    ErrorHolder error;
    ObjectHolder<TrackerSparqlConnection> connection;
    connection.object = connect(busAddress_, cancellable, &error.error);
    if (!connection.object) error.raise(cancellable);
    ObjectHolder<TrackerSparqlStatement> statement;
    statement.object =
        tracker_sparql_connection_query_statement(connection.object, query.sparql.c_str(), cancellable, &error.error);
    if (!statement.object) error.raise(cancellable);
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
    cursor.object = tracker_sparql_statement_execute(statement.object, cancellable, &error.error);
    if (!cursor.object) error.raise(cancellable);

    std::vector<fs::path> paths;
    double lastReport = monotonicSeconds();
    while (tracker_sparql_cursor_next(cursor.object, cancellable, &error.error)) {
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
    if (error.error || g_cancellable_is_cancelled(cancellable)) error.raise(cancellable);
    return paths;
}

}  // namespace skerro
