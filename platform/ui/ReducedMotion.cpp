/*
 * Asks the desktop portal over D-Bus whether animations are enabled, turns the answer round into
 * "reduce motion" and keeps it for the life of the process, unless an override is set.
 */
#include "platform/ui/ReducedMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace skerro {

namespace {

std::optional<bool>& overrideValue() {
    static std::optional<bool> value;
    return value;
}

// The portal's Read answers a variant that holds the value's variant.
QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

}  // namespace

std::optional<bool> ReducedMotion::readFromPortal(const QDBusConnection& bus, int timeoutMs) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QVariant value = unwrapped(reply.arguments().constFirst());
    // A value of another type counts as no answer; it is not converted to a bool.
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    // The key says that animations are on, so false from the portal becomes true here.
    return !value.toBool();
}

bool ReducedMotion::isRequested() {
    if (overrideValue()) return *overrideValue();
    // A change of the setting while the program runs goes unnoticed. With an override set this
    // line is not reached, so the bus is not asked.
    static const bool asked = readFromPortal(QDBusConnection::sessionBus(), 250).value_or(false);
    return asked;
}

void ReducedMotion::setOverride(std::optional<bool> reduce) { overrideValue() = reduce; }

}  // namespace skerro
