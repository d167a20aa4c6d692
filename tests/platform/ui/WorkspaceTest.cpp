/*
 * Checks what the desktop side supplies: content types, icons for folders and volumes, file URLs,
 * and opening or revealing items. Icon tests install themes with one colour per icon and compare
 * colours. Opening is caught by a URL handler, so nothing really opens. Revealing is tried in
 * three stages, without a bus, on a private bus without a file manager, and with one that records
 * its requests; the later stages reuse the handler and bus of the earlier ones, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "platform/StandardPaths.h"
#include "platform/ui/Workspace.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
using skerro::test::iconColor;
using skerro::test::sameColor;

namespace {

class WorkspaceTest : public ::testing::Test {
protected:
    // Done here and not at the end of each test, because a failed ASSERT leaves the test early and
    // the theme would stay for the next one.
    void TearDown() override { test::removeIconTheme(); }
};

}  // namespace

TEST_F(WorkspaceTest, ContentTypesComeFromTheMimeDatabase) {
    auto text = Workspace::contentType("txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->name.toStdString(), "text/plain");
    EXPECT_FALSE(text->description.isEmpty());
    auto upper = Workspace::contentType("TXT");
    ASSERT_TRUE(upper) << "extensions are matched without regard to case";
    EXPECT_EQ(upper->name, text->name);
    // Looking only at the last part, "gz", would give the plain gzip type and lose that this is an
    // archive.
    auto archive = Workspace::contentType("tar.gz");
    ASSERT_TRUE(archive);
    EXPECT_NE(archive->name.toStdString(), "application/gzip") << "the longest extension decides";

    // The last entry is not valid UTF-8, as a file name's extension may well be; it must give no
    // type, just like an unknown or empty one.
    for (const char* unknown : {"zzq", "", "\xff\xfe"})
        EXPECT_FALSE(Workspace::contentType(unknown)) << "'" << unknown << "'";
}

TEST_F(WorkspaceTest, SpecialFoldersTakeTheirOwnThemeIcons) {
    // The theme has no icon for links on purpose, so the link icon has to fall back to the generic
    // file's gray.
    test::installIconTheme({{"folder", Qt::blue},
                            {"folder-documents", Qt::red},
                            {"user-home", Qt::green},
                            {"text-x-generic", Qt::gray},
                            {"text-plain", Qt::yellow}});
    const std::filesystem::path home = StandardPaths::home();
    std::filesystem::create_directories(home / "Documents");
    std::filesystem::create_directories(home / "Projects");

    EXPECT_TRUE(sameColor(iconColor(Workspace::icon(home / "Documents")), Qt::red));
    EXPECT_TRUE(sameColor(iconColor(Workspace::icon(home / "Documents/")), Qt::red)) << "a trailing slash";
    EXPECT_TRUE(sameColor(iconColor(Workspace::icon(home)), Qt::green));
    EXPECT_TRUE(sameColor(iconColor(Workspace::icon(home / "Projects")), Qt::blue)) << "an ordinary folder";
    EXPECT_TRUE(sameColor(iconColor(Workspace::folderIcon()), Qt::blue));
    EXPECT_TRUE(sameColor(iconColor(Workspace::genericFileIcon()), Qt::gray));
    EXPECT_TRUE(sameColor(iconColor(Workspace::symbolicLinkIcon()), Qt::gray)) << "no link icon in this theme";
    auto text = Workspace::contentType("txt");
    ASSERT_TRUE(text);
    EXPECT_TRUE(sameColor(iconColor(text->icon), Qt::yellow));
}

TEST_F(WorkspaceTest, VolumesTakeTheIconOfTheirKind) {
    // Only the older name for removable media is in this theme. The second theme below has the
    // newer name and no disk icon, so both names and the fallback to the folder icon are covered.
    test::installIconTheme({{"folder", Qt::blue},
                            {"drive-harddisk", Qt::red},
                            {"media-removable", Qt::green},
                            {"network-server", Qt::yellow}});
    test::TempTree tree;
    const std::filesystem::path root = tree.folder("volume");
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, false, false)), Qt::red));
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, true, false)), Qt::green)) << "the older name";
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, false, true)), Qt::yellow));
    test::installIconTheme({{"folder", Qt::blue}, {"drive-removable-media", Qt::cyan}});
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, true, false)), Qt::cyan));
    EXPECT_TRUE(sameColor(iconColor(Workspace::volumeIcon(root, false, false)), Qt::blue))
        << "without a disk icon, the folder's own";
}

namespace {

// Stands in for the desktop's opener: QDesktopServices hands "file:" URLs to it.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    // The handler applies to the whole process, so one recorder at a time can be in use.
    OpenRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Must be unset before the object goes, or a later "file:" URL would be sent to a destroyed
    // receiver.
    ~OpenRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList opened;
public slots:
    // The encoded form is pure ASCII, so Latin-1 loses nothing and the test sees the exact percent
    // escapes.
    void open(const QUrl& url) { opened.append(QString::fromLatin1(url.toEncoded())); }
};

// A file manager on a private session bus, answering ShowItems as the desktop's would.
class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupID;
public slots:
    // The slot's name and its parameter types form the D-Bus method that callers look for, so
    // neither can be changed freely. Calls arrive through the event loop, which is why the tests
    // wait with qWaitFor.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown = uris;
        startupID = startupId;
    }
};

class PrivateBus {
public:
    // The address stays empty when the daemon is missing or does not start in time, and the test
    // takes that as its sign to skip.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        const QString socket = QString::fromStdString(folder.path("bus").string());
        // Without forking, the daemon stays a child that the destructor can stop. It prints its
        // address once it is listening, so the first line of output also tells that it is ready.
        process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:path=") + socket});
        if (!process.waitForStarted(5000) || !QTest::qWaitFor([&] { return process.canReadLine(); }, 5000)) return;
        address = QString::fromUtf8(process.readLine()).trimmed();
    }
    ~PrivateBus() {
        // The names are those the test connects under. Qt keeps named connections until told
        // otherwise, so they are closed before the daemon behind them stops.
        QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
    // Declared before the process and so destroyed after it: the folder with the daemon's socket
    // outlasts the daemon.
    test::TempTree folder;
    QProcess process;
    QString address;
};

}  // namespace

TEST_F(WorkspaceTest, FileUrlsCarryThePathsBytes) {
    // The byte E9 alone is not valid UTF-8 and must come through as %E9, or the URL would name
    // another file. "#" and "?" need escaping because they would otherwise start a fragment or a
    // query.
    EXPECT_EQ(Workspace::fileUrl("/tmp/a b/caf\xE9#?.txt").toEncoded().toStdString(),
              "file:///tmp/a%20b/caf%E9%23%3F.txt");
    EXPECT_EQ(Workspace::fileUrl("/home/ü/Vault").toEncoded().toStdString(), "file:///home/%C3%BC/Vault");
}

TEST_F(WorkspaceTest, OpeningAndRevealingGoToTheDesktop) {
    OpenRecorder opener;
    EXPECT_TRUE(Workspace::open("/data/Skerro Duvane/SafeCopy/Vault"));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toStdString(), "file:///data/Skerro%20Duvane/SafeCopy/Vault");

    // Without a session bus the folder holding the item opens.
    opener.opened.clear();
    // A connection name nobody has registered gives a connection that is not connected. The folder
    // must then open before reveal() returns, as nothing is waited for here. The trailing slash
    // must not make the item itself count as the folder.
    Workspace::reveal("/data/photos/caf\xE9.jpg/", QDBusConnection(QStringLiteral("no bus")));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toStdString(), "file:///data/photos");

    PrivateBus bus;
    if (bus.address.isEmpty()) SKERRO_SKIP_WITHOUT_FIXTURE("D-Bus", "no private session bus (dbus-daemon missing?)");
    QDBusConnection caller = QDBusConnection::connectToBus(bus.address, QStringLiteral("caller"));
    ASSERT_TRUE(caller.isConnected());

    // A bus without a file manager: the folder opens once the call has failed.
    opener.opened.clear();
    Workspace::reveal("/data/photos/caf\xE9.jpg", caller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.opened.isEmpty(); }, 10000));
    EXPECT_EQ(opener.opened[0].toStdString(), "file:///data/photos");

    // With one, it shows the item itself selected.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("service"));
    FileManagerService fileManager;
    // The object is registered before the service name, so that whoever sees the name finds the
    // object ready to answer.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    opener.opened.clear();
    Workspace::reveal("/data/photos/caf\xE9.jpg", caller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fileManager.shown, QStringList{QStringLiteral("file:///data/photos/caf%E9.jpg")});
    EXPECT_TRUE(fileManager.startupID.isEmpty());
    // Leaves a moment for a wrongly opened folder to show up before checking that none did.
    QTest::qWait(50);
    EXPECT_TRUE(opener.opened.isEmpty()) << "nothing else opens when the file manager answered";

    // Several items go in one request, in order.
    fileManager.shown.clear();
    // The slash after "sub" is dropped, so the file manager is asked to select the folder as an
    // item.
    Workspace::reveal(std::vector<std::filesystem::path>{"/data/a.txt", "/data/sub/"}, caller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fileManager.shown,
              (QStringList{QStringLiteral("file:///data/a.txt"), QStringLiteral("file:///data/sub")}));
    // Every request has had its answer before the buses go.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QCoreApplication::instance()->findChildren<QDBusPendingCallWatcher*>().isEmpty(); }, 10000));
}

#include "WorkspaceTest.moc"
