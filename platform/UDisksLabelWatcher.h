#pragma once

#include <functional>
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace skerro {

// Follows udisks2's word that a block device's file system label changed: the "IdLabel" property of
// its org.freedesktop.UDisks2.Block interface, announced by PropertiesChanged on the system bus. Where
// udisks2 runs, udev's by-label links change with it (VolumeLabelWatcher sees those); this hears the
// rename from the service that made it.
//
// A thread of its own connects to the bus and waits for the signal; the handler runs on that thread,
// once per signal that names IdLabel. Without a bus (or with no udisks2 on it) nothing is reported.
class UDisksLabelWatcher {
public:
    // `busAddress` empty: the system bus.
    explicit UDisksLabelWatcher(std::function<void()> handler, std::string busAddress = {});
    ~UDisksLabelWatcher();  // stop()
    UDisksLabelWatcher(const UDisksLabelWatcher&) = delete;
    UDisksLabelWatcher& operator=(const UDisksLabelWatcher&) = delete;

    // Ends the thread and waits for it; the handler is not called afterwards. Calling it again does nothing.
    void stop();

    static constexpr const char* serviceName = "org.freedesktop.UDisks2";
    static constexpr const char* blockInterface = "org.freedesktop.UDisks2.Block";

    // Whether PropertiesChanged's parameters (interface, changed, invalidated) name the label of a
    // block device: changed or invalidated "IdLabel" of the block interface. False for other shapes.
    static bool announcesLabelChange(GVariant* parameters);

private:
    void run();

    std::function<void()> handler_;
    std::string busAddress_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace skerro
