/*
 * Checks how the wish for reduced motion is read from the desktop portal, and how an override
 * takes its place. The test asks an unopened connection first, then a private bus without a
 * portal, and last the same bus with PortalSettings answering on a second connection. The portal
 * object lives in its own thread, because the read blocks the test's thread until the answer
 * comes.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include "platform/ui/ReducedMotion.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

using namespace skerro;

namespace {

// The desktop portal's Settings interface as a desktop answers it, on its own thread so that the
// blocking read can be answered.
class PortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant animations;  // invalid: the key is unknown
public slots:
    // The portal's Read wraps its value in two variants, so the reader has to unwrap both layers
    // to reach the Bool.
    QDBusVariant Read(const QString& space, const QString& key) {
        if (space == QStringLiteral("org.gnome.desktop.interface") && key == QStringLiteral("enable-animations") &&
            animations.isValid())
            return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
        // An unknown key is answered with a string, which lets the test check that a value of the
        // wrong type counts as no answer.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QStringLiteral("unknown"))));
    }
};

class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        const QString socket = QString::fromStdString(folder.path("bus").string());
        process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:path=") + socket});
        // On a failure `address` stays empty, which the test takes as the sign to skip.
        if (!process.waitForStarted(5000) || !QTest::qWaitFor([&] { return process.canReadLine(); }, 5000)) return;
        address = QString::fromUtf8(process.readLine()).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("motion-caller"));
        QDBusConnection::disconnectFromBus(QStringLiteral("motion-portal"));
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
    test::TempTree folder;
    QProcess process;
    QString address;
};

}  // namespace

TEST(ReducedMotionTest, ThePortalsAnimationSettingDecidesAndNoAnswerMeansFullMotion) {
    EXPECT_EQ(ReducedMotion::readFromPortal(QDBusConnection(QStringLiteral("no bus")), 100), std::nullopt);
    ReducedMotion::setOverride(true);
    EXPECT_TRUE(ReducedMotion::isRequested());
    ReducedMotion::setOverride(false);
    EXPECT_FALSE(ReducedMotion::isRequested());
    // Clears the override, which would otherwise outlast this test as shared state.
    ReducedMotion::setOverride(std::nullopt);

    PrivateBus bus;
    if (bus.address.isEmpty()) SKERRO_SKIP_WITHOUT_FIXTURE("D-Bus", "no private session bus (dbus-daemon missing?)");
    QDBusConnection caller = QDBusConnection::connectToBus(bus.address, QStringLiteral("motion-caller"));
    ASSERT_TRUE(caller.isConnected());
    EXPECT_EQ(ReducedMotion::readFromPortal(caller, 1000), std::nullopt) << "no portal on the bus";

    QThread portalThread;
    portalThread.start();
    PortalSettings portal;
    portal.moveToThread(&portalThread);
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("motion-portal"));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    EXPECT_EQ(ReducedMotion::readFromPortal(caller, 5000), std::nullopt) << "the key is unknown: not a Bool";
    // The meaning is reversed on the way: animations set to false must come back as a request for
    // reduced motion, true.
    portal.animations = false;
    EXPECT_EQ(ReducedMotion::readFromPortal(caller, 5000), true) << "animations off: reduce motion";
    portal.animations = true;
    EXPECT_EQ(ReducedMotion::readFromPortal(caller, 5000), false);

    // The object leaves the bus before its thread ends, so no further call is sent to it. The wait
    // is needed because destroying a QThread that still runs aborts the program.
    service.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    portalThread.quit();
    portalThread.wait();
}

#include "ReducedMotionTest.moc"
