#pragma once

#include <optional>

class QDBusConnection;

namespace skerro {

// Whether the desktop asks for reduced motion: GNOME's "enable-animations" (org.gnome.desktop.interface)
// as the desktop portal's Settings interface reports it over D-Bus. Other desktops' portals answer the
// same key from their own setting. No portal, no answer or no such key: full motion.
class ReducedMotion {
public:
    // Asked once per process (the first call waits at most a quarter of a second); the override wins.
    static bool isRequested();
    // Tests fix the answer; nullopt goes back to asking the desktop.
    static void setOverride(std::optional<bool> reduce);
    // What the portal on `bus` says, or nullopt when it does not answer within `timeoutMs`.
    static std::optional<bool> readFromPortal(const QDBusConnection& bus, int timeoutMs);
};

}  // namespace skerro
