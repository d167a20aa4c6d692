// udisks2's announcement of a changed label, from a fake service on a private bus the test starts.
#include "platform/UDisksLabelWatcher.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "connections/ConnectionTestServers.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

GVariant* propertiesChangedParameters(const char* interface, const char* changedName, const char* invalidatedName) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    if (changedName != nullptr) g_variant_builder_add(&changed, "{sv}", changedName, g_variant_new_string("NEW"));
    GVariantBuilder invalidated;
    g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
    if (invalidatedName != nullptr) g_variant_builder_add(&invalidated, "s", invalidatedName);
    return g_variant_ref_sink(g_variant_new("(sa{sv}as)", interface, &changed, &invalidated));
}

TEST(UDisksLabelWatcherTest, OnlyTheBlockDevicesLabelCounts) {
    const char* block = UDisksLabelWatcher::blockInterface;
    const struct {
        const char* what;
        const char* interface;
        const char* changed;
        const char* invalidated;
        bool counts;
    } cases[] = {
        {"label changed", block, "IdLabel", nullptr, true},
        {"label invalidated", block, nullptr, "IdLabel", true},
        {"another property", block, "Size", nullptr, false},
        {"another property invalidated", block, nullptr, "IdUUID", false},
        {"the label of another interface", "org.freedesktop.UDisks2.Filesystem", "IdLabel", nullptr, false},
        {"nothing", block, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        GVariant* parameters = propertiesChangedParameters(c.interface, c.changed, c.invalidated);
        EXPECT_EQ(UDisksLabelWatcher::announcesLabelChange(parameters), c.counts) << c.what;
        g_variant_unref(parameters);
    }
    GVariant* otherShape = g_variant_ref_sink(g_variant_new("(s)", block));
    EXPECT_FALSE(UDisksLabelWatcher::announcesLabelChange(otherShape));
    g_variant_unref(otherShape);
    EXPECT_FALSE(UDisksLabelWatcher::announcesLabelChange(nullptr));
}

// A bus daemon of the test's own, with a service named as udisks2's.
class PrivateSystemBus {
public:
    // The daemon prints its address once it listens: a connection made before then is refused, and
    // the socket file is there from its bind on, before it listens.
    PrivateSystemBus() : address_(bus_.address()) {
        if (address_.empty()) return;
        service_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (service_ == nullptr) return;
        GVariant* reply = g_dbus_connection_call_sync(
            service_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", UDisksLabelWatcher::serviceName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
        if (reply != nullptr) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            owned_ = result == 1;  // the primary owner
            g_variant_unref(reply);
        }
    }
    ~PrivateSystemBus() {
        if (service_ != nullptr) {
            g_dbus_connection_close_sync(service_, nullptr, nullptr);
            g_object_unref(service_);
        }
    }
    bool ready() const { return owned_; }
    const std::string& address() const { return address_; }

    void announce(const char* changedName) {
        g_dbus_connection_emit_signal(
            service_, nullptr, "/org/freedesktop/UDisks2/block_devices/sdb1", "org.freedesktop.DBus.Properties",
            "PropertiesChanged", propertiesChangedParameters(UDisksLabelWatcher::blockInterface, changedName, nullptr),
            nullptr);
        g_dbus_connection_flush_sync(service_, nullptr, nullptr);
    }

private:
    test::PrivateSessionBus bus_{false};
    std::string address_;
    GDBusConnection* service_ = nullptr;
    bool owned_ = false;
};

// The watcher subscribes on its own thread, so the service announces until it is heard (at most 20
// seconds); the handler runs on the watcher's thread, and not after the stop.
TEST(UDisksLabelWatcherTest, HearsTheServiceAnnounceARenamedVolume) {
    PrivateSystemBus bus;
    if (!bus.ready()) SKERRO_SKIP_WITHOUT_FIXTURE("D-Bus", "no private bus (dbus-daemon missing?)");
    std::atomic<int> heard = 0;
    std::atomic<bool> onCallersThread = false;
    const auto caller = std::this_thread::get_id();
    UDisksLabelWatcher watcher(
        [&] {
            onCallersThread = onCallersThread || std::this_thread::get_id() == caller;
            ++heard;
        },
        bus.address());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (heard == 0 && std::chrono::steady_clock::now() < deadline) {
        bus.announce("Size");
        bus.announce("IdLabel");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(heard, 0) << "the rename was heard";
    EXPECT_FALSE(onCallersThread);
    watcher.stop();
    const int stopped = heard;
    bus.announce("IdLabel");
    watcher.stop();  // again: nothing
    EXPECT_EQ(heard, stopped) << "nothing after the stop";
}

// Without a bus the watcher reports nothing and stops at once.
TEST(UDisksLabelWatcherTest, WithoutABusNothingIsReported) {
    test::TempTree tree;
    int heard = 0;
    UDisksLabelWatcher watcher([&] { ++heard; }, "unix:path=" + tree.path("no-bus").string());
    watcher.stop();
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace skerro
