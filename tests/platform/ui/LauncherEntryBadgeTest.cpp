// The launcher badge over D-Bus, checked on a private session bus that the test starts.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

#include "platform/ui/LauncherEntryBadge.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace {

// Keeps every launcher-entry signal the bus delivers.
class SignalRecorder : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> received;
public slots:
    // The string-based connection in the test finds this slot by the signature
    // receive(QDBusMessage), from which const and the reference are dropped. A new name or
    // parameter type here still compiles but makes that connect() return false.
    void receive(const QDBusMessage& message) { received.append(message); }
};

}  // namespace

class LauncherEntryBadgeTest : public ::testing::Test {
protected:
    TempTree folder;
    QProcess bus;
    QString address;

    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) SKERRO_SKIP_WITHOUT_FIXTURE("D-Bus", "dbus-daemon is not installed");
        const QString socket = QString::fromStdString(folder.path("bus").string());
        // --nofork keeps the daemon as the direct child held in `bus`, so that TearDown can end
        // it. --print-address=1 writes the address to standard output, which is where the next
        // steps read it.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + socket});
        ASSERT_TRUE(bus.waitForStarted(5000));
        // Waits for a whole line, not just for some output, so that readLine() cannot return half
        // an address.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 5000)) << "the bus printed no address";
        address = QString::fromUtf8(bus.readLine()).trimmed();
    }

    void TearDown() override {
        // These names must match the ones the test gives to connectToBus(). The connections go
        // before the daemon they depend on is terminated.
        QDBusConnection::disconnectFromBus(QStringLiteral("badge"));
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5000);
        }
    }
};

TEST_F(LauncherEntryBadgeTest, SendsTheCountAndWhetherToShowItToTheLauncher) {
    QDBusConnection listener = QDBusConnection::connectToBus(address, QStringLiteral("listener"));
    ASSERT_TRUE(listener.isConnected()) << address.toStdString();
    SignalRecorder recorder;
    // The empty service and path match any sender and any object, so the path is checked later on
    // each message. The subscription has to precede setCount(), because the bus does not keep
    // signals for late listeners.
    ASSERT_TRUE(listener.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), &recorder, SLOT(receive(QDBusMessage))));

    LauncherEntryBadge badge(QDBusConnection::connectToBus(address, QStringLiteral("badge")));
    badge.setCount(3);
    badge.setCount(0);
    // The signals reach the recorder through the event loop, which qWaitFor() keeps running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.received.size() == 2; }, 5000))
        << "signals received: " << recorder.received.size();

    struct Expected {
        qint64 count;
        bool visible;
    };
    const Expected expected[] = {{3, true}, {0, false}};
    for (int i = 0; i < 2; ++i) {
        const QDBusMessage& message = recorder.received[i];
        EXPECT_EQ(message.path().toStdString(), LauncherEntryBadge::objectPath);
        ASSERT_EQ(message.arguments().size(), 2) << "signal " << i;
        EXPECT_EQ(message.arguments()[0].toString().toStdString(), "application://skerro-duvane.desktop");
        EXPECT_EQ(message.signature().toStdString(), "sa{sv}");
        // The a{sv} map arrives as a QDBusArgument that is still packed, so it needs qdbus_cast
        // before keys can be looked up.
        const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments()[1]);
        // The type is checked apart from the value, since toLongLong() would also accept a 32-bit
        // count.
        EXPECT_EQ(properties.value(QStringLiteral("count")).metaType(), QMetaType::fromType<qint64>())
            << "signal " << i;
        EXPECT_EQ(properties.value(QStringLiteral("count")).toLongLong(), expected[i].count) << "signal " << i;
        EXPECT_EQ(properties.value(QStringLiteral("count-visible")).toBool(), expected[i].visible) << "signal " << i;
    }
}

#include "LauncherEntryBadgeTest.moc"
