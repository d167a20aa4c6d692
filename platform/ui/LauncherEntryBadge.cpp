/*
 * Broadcasts a count to launchers as a D-Bus signal; setCount() builds a complete message each
 * time, and nothing is remembered between calls.
 */
#include "platform/ui/LauncherEntryBadge.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace skerro {

std::shared_ptr<LauncherEntryBadge> LauncherEntryBadge::onSessionBus() {
    return std::make_shared<LauncherEntryBadge>(QDBusConnection::sessionBus());
}

LauncherEntryBadge::LauncherEntryBadge(const QDBusConnection& connection, const QString& desktopEntryName)
    : connection_(connection), applicationURI_(QStringLiteral("application://") + desktopEntryName) {}

// A count below 1 hides the badge: -3 goes out as 0 with count-visible false, while 5 goes out as
// 5 with true.
void LauncherEntryBadge::setCount(std::int64_t count) {
    if (!connection_.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                     QString::fromLatin1(interfaceName), QStringLiteral("Update"));
    // The count always goes along, so a launcher that missed earlier signals still shows the right one.
    const QVariantMap properties{
        {QStringLiteral("count"), QVariant::fromValue<qint64>(count < 1 ? 0 : count)},
        {QStringLiteral("count-visible"), count >= 1},
    };
    // The order matters: the URI comes first, then the property map.
    update << applicationURI_ << properties;
    connection_.send(update);
}

}  // namespace skerro
