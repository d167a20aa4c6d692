/*
 * Calls a handler when a D-Bus signal says that the label of a block device changed. The
 * constructor starts a thread that opens its own bus connection, subscribes to property changes
 * and runs a private main loop; propertiesChanged() filters each signal through
 * announcesLabelChange() and calls the handler on that thread. stop() ends the loop and joins the
 * thread, and the destructor relies on this before it frees loop and context.
 */
#include "platform/UDisksLabelWatcher.h"

#include <gio/gio.h>

#include <cstring>

namespace skerro {

namespace {

void propertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
    if (!UDisksLabelWatcher::announcesLabelChange(parameters)) return;
    // Points at the watcher's own handler_, which stays valid because the thread is joined before
    // the members are destroyed.
    const auto& handler = *static_cast<const std::function<void()>*>(data);
    if (handler) handler();
}

}  // namespace

bool UDisksLabelWatcher::announcesLabelChange(GVariant* parameters) {
    // The type is checked first because g_variant_get() requires a value that matches its format
    // string.
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return false;
    const gchar* interface = nullptr;
    GVariant* changed = nullptr;
    const gchar** invalidated = nullptr;
    // The interface name and the invalidated strings are borrowed from parameters; the dictionary
    // reference and the array itself are ours to release, even when the interface does not match.
    g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
    bool label = std::strcmp(interface, blockInterface) == 0;
    if (label) {
        GVariant* value = g_variant_lookup_value(changed, "IdLabel", nullptr);
        label = value != nullptr;
        if (value != nullptr) g_variant_unref(value);
        // A property may be announced by name alone, without its new value, so the invalidated
        // list counts too.
        for (const gchar** name = invalidated; !label && name != nullptr && *name != nullptr; ++name)
            label = std::strcmp(*name, "IdLabel") == 0;
    }
    g_variant_unref(changed);
    g_free(invalidated);
    return label;
}

UDisksLabelWatcher::UDisksLabelWatcher(std::function<void()> handler, std::string busAddress)
    : handler_(std::move(handler)), busAddress_(std::move(busAddress)) {
    // Context and loop must exist before the thread starts, as run() uses both.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { run(); });
}

UDisksLabelWatcher::~UDisksLabelWatcher() {
    stop();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

// A second call finds no joinable thread and returns. The handler must not call this: it runs on
// the thread being joined.
void UDisksLabelWatcher::stop() {
    if (!thread_.joinable()) return;
    // Quitting before the loop runs is kept: g_main_loop_run then returns at once.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
}

void UDisksLabelWatcher::run() {
    // Must come before the subscription, which binds its callbacks to the context that is the
    // thread's default at that moment.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    gchar* address = busAddress_.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error)
                                         : g_strdup(busAddress_.c_str());
    GDBusConnection* connection = nullptr;
    if (address != nullptr) {
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (error != nullptr) g_error_free(error);
    guint subscription = 0;
    if (connection != nullptr) {
        // Signals are delivered in this thread's context, which the loop below runs.
        subscription = g_dbus_connection_signal_subscribe(
            connection, serviceName, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr, blockInterface,
            G_DBUS_SIGNAL_FLAGS_NONE, propertiesChanged, &handler_, nullptr);
    }
    // Runs even without a connection; the thread then just waits for stop() and the handler is
    // never called.
    g_main_loop_run(loop_);
    if (connection != nullptr) {
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context_);
}

}  // namespace skerro
