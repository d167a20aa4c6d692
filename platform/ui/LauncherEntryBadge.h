#pragma once

#include <cstdint>
#include <memory>

#include <QDBusConnection>
#include <QString>

#include "platform/DockBadge.h"

namespace skerro {

// The dock badge of Linux desktops: the launcher-entry protocol that docks and launchers (Ubuntu's
// dock, KDE Plasma, Dash to Dock, Plank and others) listen to. Every change is one
// "com.canonical.Unity.LauncherEntry" "Update" signal on the session bus naming our desktop entry,
// with "count" and "count-visible". Without a bus, or on a desktop that does not listen, nothing is
// shown and nothing fails. Main thread only.
class LauncherEntryBadge final : public DockBadge {
public:
    // The desktop entry the launcher matches the signal against; `cmake --install` puts it there.
    static constexpr const char* desktopEntry = "skerro-duvane.desktop";
    static constexpr const char* interfaceName = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* objectPath = "/com/canonical/unity/launcherentry/skerro_duvane";

    // The badge on the user's session bus.
    static std::shared_ptr<LauncherEntryBadge> onSessionBus();

    explicit LauncherEntryBadge(const QDBusConnection& connection, const QString& desktopEntryName = desktopEntry);

    void setCount(std::int64_t count) override;

private:
    QDBusConnection connection_;
    QString applicationURI_;
};

}  // namespace skerro
