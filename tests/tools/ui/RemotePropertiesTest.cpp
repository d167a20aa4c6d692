// The remote view of the properties window: which controls a connection and an item allow, and the
// confirmed permission change against the real sshd of the connection tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "connections/ConnectionTestServers.h"
#include "connections/SFTPFileProvider.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "shell/ui/DialogTesting.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "tools/RemoteItemJobs.h"
#include "tools/ui/PropertiesWindowController.h"
#include "tools/ui/PropertiesWindowControllerTestAccess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Access = SFTPFileProvider::AccessMode;

// Builds an item as a listing would give it, with no server behind it. The size is 12 whatever the
// path. For "/" the name comes out empty, because a path that ends in a slash has no filename.
FileItem remoteFile(const std::string& path, int mode, const std::string& owner) {
    FileItem item;
    item.url = path;
    item.name = fs::path(path).filename().string();
    item.size = 12;
    item.posixPermissions = mode;
    item.owner = owner;
    return item;
}

// Name and user may both be empty, which the window has to show in another way. The host is the
// same in each profile.
ConnectionProfile profileOf(const std::string& name, const std::string& user) {
    ConnectionProfile profile;
    profile.name = name;
    profile.host = "files.example.org";
    profile.user = user;
    return profile;
}

// Never reaches a server: the enabling rules need none.
std::shared_ptr<SFTPFileProvider> offlineProvider(const ConnectionProfile& profile, Access access = Access::standard) {
    // The function passed last answers a command's argument list with an empty output, so the
    // provider can be built and asked for its rules without starting a connection.
    return SFTPFileProvider::make(profile, std::nullopt, access,
                                  [](const std::vector<std::string>&, OperationControl*) { return std::string(); });
}

// Opens the window for exactly one item, the case that gets the remote view when the provider is
// an SFTP one. The counter is held as a bare pointer, so the caller's int must live as long as the
// window can still report a change; null means that changes are not counted.
std::shared_ptr<PropertiesWindowController> openFor(const FileItem& item, std::shared_ptr<SFTPFileProvider> provider,
                                                    int* changes = nullptr) {
    auto window =
        std::make_shared<PropertiesWindowController>(std::vector<FileItem>{item}, std::move(provider), [changes] {
            if (changes) ++*changes;
        });
    // Presented before it is returned, so the callers find the fields and buttons in the state a
    // user would see.
    window->present();
    return window;
}

// Replaces the content of the octal field through key events, so the field's own input handling
// runs as it does for a user. Selecting everything first matters: without it the digits would be
// added to the mode already shown.
void type(PropertiesWindowController& window, const char* text) {
    PropertiesWindowControllerTestAccess::octalField(window)->selectAll();
    QTest::keyClicks(PropertiesWindowControllerTestAccess::octalField(window), QString::fromUtf8(text));
}

class RemotePropertiesTest : public ::testing::Test {
protected:
    // The seams are reached through a static function and so are shared by the tests of this
    // process. Assigning a default value keeps one test's replacements from reaching the next; the
    // UI is reset before that.
    void TearDown() override {
        test::resetUi();
        SFTPFileProvider::testSeams() = {};
    }
};

// Goes through the enabling rules in three parts: the state right after opening for several items
// and connections, the Apply button while a mode is typed, and the rows of a profile without name
// and user.
TEST_F(RemotePropertiesTest, ItemAndConnectionDecideWhatMayBeChanged) {
    FileItem link = remoteFile("/srv/link", 0777, "ann");
    // The link belongs to ann and the connection logs in as ann, so ownership alone would allow a
    // change. The flag is what must rule it out.
    link.isSymlink = true;
    struct Case {
        std::string label;
        FileItem item;
        std::shared_ptr<SFTPFileProvider> provider;
        bool editable;
    };
    // The refused rows differ in their reason: another owner, a link, the path "/", and the
    // read-only access mode. In the last three ann owns the item, so an ownership test alone would
    // wrongly let them through. Root may change root's file, which shows that the second row fails
    // on the user and not on the path.
    const std::vector<Case> cases{
        {"own file", remoteFile("/srv/a.txt", 0644, "ann"), offlineProvider(profileOf("Work", "ann")), true},
        {"root's file as ann", remoteFile("/etc/passwd", 0644, "root"), offlineProvider(profileOf("Work", "ann")),
         false},
        {"root's file as root", remoteFile("/etc/passwd", 0644, "root"), offlineProvider(profileOf("W", "root")), true},
        {"a link", link, offlineProvider(profileOf("Work", "ann")), false},
        {"the root folder", remoteFile("/", 0755, "ann"), offlineProvider(profileOf("Work", "ann")), false},
        {"read-only administrator", remoteFile("/srv/a.txt", 0644, "ann"),
         offlineProvider(profileOf("Work", "ann"), Access::administratorReadOnly), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto window = openFor(c.item, c.provider);
        ASSERT_TRUE(window->isRemote());
        EXPECT_EQ(PropertiesWindowControllerTestAccess::octalField(*window)->isEnabled(), c.editable);
        for (QCheckBox* box : window->permissionBoxes()) EXPECT_EQ(box->isEnabled(), c.editable);
        // The note appears exactly when editing is locked, so the test compares its presence with
        // the opposite of editable.
        EXPECT_EQ(PropertiesWindowControllerTestAccess::readOnlyNote(*window) != nullptr, !c.editable);
        EXPECT_FALSE(PropertiesWindowControllerTestAccess::remoteApplyButton(*window)->isEnabled())
            << "nothing typed yet";
        // Authorizing depends on the item and not on the connection: root's file as ann and the
        // read-only administrator keep the button although their editor is locked. A link and "/"
        // lose it.
        EXPECT_EQ(PropertiesWindowControllerTestAccess::authorizeButton(*window)->isEnabled(),
                  !c.item.isSymlink && c.item.url != "/");
        // No row has gone through a check, and a download needs one.
        EXPECT_FALSE(PropertiesWindowControllerTestAccess::downloadButton(*window)->isEnabled());
        window->window()->close();
    }

    // A fresh window on an editable file, so that what is typed is the only thing that moves the
    // Apply button.
    auto window = openFor(remoteFile("/srv/a.txt", 0644, "ann"), offlineProvider(profileOf("Work", "ann")));
    EXPECT_EQ(PropertiesWindowControllerTestAccess::octalField(*window)->text().toStdString(), "644");
    struct Typed {
        const char* text;
        bool apply;
    };
    // The window starts at 644, so "644" is no change and "75" is no complete mode; both keep
    // Apply off. "0750" is complete and different and turns it on. "x" comes after it on purpose:
    // the button has to go off again, not merely stay off.
    for (const Typed& t : {Typed{"644", false}, Typed{"75", false}, Typed{"0750", true}, Typed{"x", false}}) {
        type(*window, t.text);
        EXPECT_EQ(PropertiesWindowControllerTestAccess::remoteApplyButton(*window)->isEnabled(), t.apply) << t.text;
    }
    // Typed again because the loop left the field after "x".
    type(*window, "0750");
    EXPECT_EQ(window->modeFromBoxes(), 0750u) << "the boxes follow the typing at once";
    EXPECT_EQ(PropertiesWindowControllerTestAccess::statusField(*window)->text().toStdString(), "Not authorized");
    window->window()->close();

    // With neither name nor user in the profile, the first row shows the host and the third says
    // "SSH configuration". The size is asserted before the rows are indexed, as a shorter list
    // would be read past its end.
    auto unnamed = openFor(remoteFile("/srv/a.txt", 0644, "ann"), offlineProvider(profileOf("", "")));
    const auto rows = unnamed->remoteRows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].second, "files.example.org \u00B7 SFTP");
    EXPECT_EQ(rows[2].second, "SSH configuration");
    unnamed->window()->close();
}

TEST_F(RemotePropertiesTest, AnSFTPConnectionsWindowIsLargerAlsoForSeveralItems) {
    const auto provider = offlineProvider(profileOf("Work", "ann"));
    // Two items on an SFTP provider: the view is the local one, yet the size must still follow
    // from the connection.
    auto several = std::make_shared<PropertiesWindowController>(
        std::vector<FileItem>{remoteFile("/srv/a.txt", 0644, "ann"), remoteFile("/srv/b.txt", 0644, "ann")}, provider,
        [] {});
    several->present();
    EXPECT_FALSE(several->isRemote()) << "several items get the local view";
    // The window is 700 x 700, its help strip included.
    EXPECT_EQ(several->window()->width(), 700);
    // Only a lower bound for the height here, while the single item below must match 700 x 700
    // exactly.
    EXPECT_GE(several->window()->height(), 700);
    several->window()->close();

    auto one = openFor(remoteFile("/srv/a.txt", 0644, "ann"), provider);
    EXPECT_EQ(one->window()->size(), QSize(700, 700));
    one->window()->close();
}

// Adds a running sshd and a folder of its own for each test. The server is shared and not owned
// here, so the pointer is never deleted; the folder is owned and removed at the end.
class RemotePropertiesServerTest : public RemotePropertiesTest {
protected:
    void SetUp() override {
        std::string whyNot;
        server = test::SSHServer::shared(&whyNot);
        // Without an sshd the test is skipped with the reason. The folder path is still empty
        // then, which TearDown uses to know that there is nothing to remove.
        if (server == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("sshd", whyNot);
        server->useKnownHosts();
        home = server->makeUserFolder(test::SSHServer::keyUser);
    }
    void TearDown() override {
        if (!home.empty()) test::SSHServer::removeUserFolder(home);
        RemotePropertiesTest::TearDown();
    }
    // Takes the item from a real listing, so mode and owner are what the server reports and not
    // what the test assumes. A missing name is recorded as a failure and an empty item is
    // returned, since a fatal assertion cannot be used in a function that returns a value.
    FileItem listed(SFTPFileProvider& provider, const std::string& name) {
        for (const FileItem& item : provider.listItems(home, true, nullptr))
            if (item.name == name) return item;
        ADD_FAILURE() << "not listed: " << name;
        return {};
    }
    test::SSHServer* server = nullptr;
    fs::path home;
};

// Clicks Apply twice on one window: the first confirmation is cancelled and the file must keep
// 0644, the second is accepted and the file must become 0600. The mode is read from the disk, not
// from the window.
TEST_F(RemotePropertiesServerTest, ConfirmedChmodChangesTheServerAndCancelChangesNothing) {
    std::ofstream(home / "doc.txt") << "text";
    ::chmod((home / "doc.txt").c_str(), 0644);
    // The owner must be the user who logs in, because a server lets only the owner or root change
    // a mode.
    test::SSHServer::chownToUser(home / "doc.txt", test::SSHServer::keyUser);
    auto provider = SFTPFileProvider::make(server->profile(test::SSHServer::keyUser, home.string()), std::nullopt);
    int changes = 0;

    auto window = openFor(listed(*provider, "doc.txt"), provider, &changes);
    type(*window, "600");
    // The answer is arranged before the click, since the confirmation is modal and would otherwise
    // wait for a user.
    test::whenShown<QMessageBox>([](QMessageBox& box) { box.buttons().back()->click(); });  // Cancel
    PropertiesWindowControllerTestAccess::remoteApplyButton(*window)->click();
    // After Cancel no step may have been started, so the mode can be read at once without waiting.
    EXPECT_FALSE(window->remoteStepRunning());
    struct stat status {};
    ::stat((home / "doc.txt").c_str(), &status);
    // The mask drops the file type bits that stat puts into the same field and keeps the
    // permissions with setuid, setgid and sticky.
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    std::string informative;
    test::whenShown<QMessageBox>([&](QMessageBox& box) {
        informative = box.informativeText().toStdString();
        box.buttons().front()->click();  // Apply
    });
    PropertiesWindowControllerTestAccess::remoteApplyButton(*window)->click();
    // The text can be compared right after the click because the box has been answered by then. It
    // names the full path and the new mode in four digits, although "600" was typed.
    EXPECT_EQ(informative, (home / "doc.txt").string() + " \u2192 0600");
    // The change itself runs on after the click returns. The callback's counter tells when it is
    // done; reading the mode earlier could still find 0644.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 30000));
    ::stat((home / "doc.txt").c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    provider->close();
}

// The permission change as a job, without the window: the server's answer is the result, a refusal
// keeps its kind and the system's code, and a cancelled job changes nothing.
TEST_F(RemotePropertiesServerTest, ThePermissionJobReportsTheServersAnswer) {
    ::chmod(home.c_str(), 0755);
    std::ofstream(home / "doc.txt") << "text";
    test::SSHServer::chownToUser(home / "doc.txt", test::SSHServer::keyUser);
    auto owner = SFTPFileProvider::make(server->profile(test::SSHServer::keyUser, home.string()), std::nullopt);
    // This user owns neither the folder nor the file. The folder was opened to 0755 above so that
    // the listing works and only the permission change is refused.
    auto stranger = SFTPFileProvider::make(server->profile(test::SSHServer::passwordUser, home.string()),
                                           std::string(test::SSHServer::testPassword));
    // The rows run in order on one file, so each starts from the mode the row before it left.
    struct Case {
        std::string label;
        std::shared_ptr<SFTPFileProvider> provider;
        int mode;
        bool cancelled;
        mode_t after;
        std::optional<std::errc> refused;
    };
    // The first row sets 0600. The cancelled one asks for 0640 and the stranger for 0666, and both
    // must leave that 0600 in place.
    const std::vector<Case> cases{
        {"the owner", owner, 0600, false, 0600, std::nullopt},
        {"cancelled before it ran", owner, 0640, true, 0600, std::nullopt},
        {"another user", stranger, 0666, false, 0600, std::errc::permission_denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RemotePermissionJob job(c.provider, listed(*c.provider, "doc.txt"), c.mode);
        JobContext context(nullptr);
        // Cancelled before the run starts, so the job has to notice it without having sent
        // anything.
        if (c.cancelled) context.control().cancel();
        const TransferResult result = job.run(context);
        EXPECT_EQ(result.cancelled, c.cancelled);
        struct stat status {};
        ::stat((home / "doc.txt").c_str(), &status);
        EXPECT_EQ(status.st_mode & 07777, c.after);
        // A cancelled run ends here too: it is reported by its own flag and not as a failure.
        if (!c.refused) {
            EXPECT_TRUE(result.failures.empty());
            continue;
        }
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].path, (home / "doc.txt").string());
        EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::permissionDenied);
        // Equality of error codes compares the category as well as the number, so the job must
        // hand over a generic code and not one of its own with the same value.
        EXPECT_EQ(result.failures[0].code, std::make_error_code(*c.refused));
    }
    owner->close();
    stranger->close();
}

// A file of another user, seen by the password user: the server refuses and the editor locks.
TEST_F(RemotePropertiesServerTest, ARefusedChangeLocksTheEditorForTheWindowsLife) {
    ::chmod(home.c_str(), 0755);
    // The file is owned by the key user and readable by others, and the window below is opened by
    // the password user.
    std::ofstream(home / "theirs.txt") << "not yours";
    ::chmod((home / "theirs.txt").c_str(), 0644);
    test::SSHServer::chownToUser(home / "theirs.txt", test::SSHServer::keyUser);
    auto provider = SFTPFileProvider::make(server->profile(test::SSHServer::passwordUser, home.string()),
                                           std::string(test::SSHServer::testPassword));
    auto window = openFor(listed(*provider, "theirs.txt"), provider);
    type(*window, "666");
    // Apply must be open first. Otherwise the locked state checked at the end could have been
    // there from the start and would prove nothing about the refusal.
    ASSERT_TRUE(PropertiesWindowControllerTestAccess::remoteApplyButton(*window)->isEnabled());
    std::string refusal;
    // Two boxes follow each other: the confirmation, then the alert about the refusal. The wait
    // for the alert is set up only after Apply was clicked, so that it is meant for the second
    // box. Its text is kept because the box is gone when the test compares it.
    test::whenShown<QMessageBox>([&](QMessageBox& box) {
        box.buttons().front()->click();  // Apply
        test::whenShown<QMessageBox>(
            [&](QMessageBox& alert) {
                refusal = alert.informativeText().toStdString();
                alert.buttons().front()->click();
            },
            199);
    });
    PropertiesWindowControllerTestAccess::remoteApplyButton(*window)->click();
    // The refusal comes from the server after the click has returned, so the filled text is the
    // sign that the alert was shown and answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refusal.empty(); }, 30000));
    EXPECT_EQ(refusal,
              "The server denied the permission change. No write access was granted. Protected download is read-only.");
    EXPECT_TRUE(window->permissionDenied());
    // The field goes back from the typed 666 to the mode the file really has.
    EXPECT_EQ(PropertiesWindowControllerTestAccess::octalField(*window)->text().toStdString(), "644");
    EXPECT_FALSE(PropertiesWindowControllerTestAccess::octalField(*window)->isEnabled());
    EXPECT_FALSE(PropertiesWindowControllerTestAccess::remoteApplyButton(*window)->isEnabled());
    // A disabled field ignores key events, so this attempt must not bring Apply back either.
    type(*window, "600");
    EXPECT_FALSE(PropertiesWindowControllerTestAccess::remoteApplyButton(*window)->isEnabled());
    struct stat status {};
    ::stat((home / "theirs.txt").c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    provider->close();
}

// ---- Protected access ----------------------------------------------------------------------------------------

// Picks `folder` in the destination panel once it shows, or cancels it for none.
void chooseDestination(const std::optional<fs::path>& folder) {
    // Has to be called before the step that opens the panel. The folder is captured by value
    // because the handler runs after this function has returned.
    test::whenShown<QFileDialog>([folder](QFileDialog& dialog) {
        if (!folder) return dialog.reject();
        // This is the object name of the line edit in Qt's own file dialog; a native panel has no
        // such child, which the assertion reports.
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(folder->string()));
        QTest::keyClick(name, Qt::Key_Return);
        // If Return did not accept the path, the modal panel would stay open and block the test,
        // so it is cancelled instead.
        if (dialog.isVisible()) dialog.reject();
    });
}

// Looks at direct children only. A reverse search limited to position 0 can match at the start
// alone, so it tests for the prefix.
std::vector<fs::path> protectedFolders(const fs::path& destination) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(destination))
        if (entry.path().filename().string().rfind("Skerro-Protected-", 0) == 0) found.push_back(entry.path());
    return found;
}

// Prepares one plain file, one folder and one link beside each other, and collects the folders the
// window wants to reveal instead of opening them.
class ProtectedAccessTest : public RemotePropertiesServerTest {
protected:
    void SetUp() override {
        RemotePropertiesServerTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself before it uses the server.
        if (server == nullptr) return;
        std::ofstream(home / "secret.txt") << "confidential";
        test::SSHServer::chownToUser(home / "secret.txt", test::SSHServer::keyUser);
        fs::create_directory(home / "dir");
        test::SSHServer::chownToUser(home / "dir", test::SSHServer::keyUser);
        ::symlink("secret.txt", (home / "ln").c_str());
        provider = SFTPFileProvider::make(server->profile(test::SSHServer::keyUser, home.string()), std::nullopt);
        // The handler is static and captures this fixture, so TearDown must clear it before the
        // fixture goes. A revealed folder also serves as the sign that a download has finished.
        PropertiesWindowController::revealHandler() = [this](const fs::path& folder) { revealed.push_back(folder); };
    }
    void TearDown() override {
        PropertiesWindowController::revealHandler() = nullptr;
        if (provider) provider->close();
        RemotePropertiesServerTest::TearDown();
    }
    // Runs the check; the alert's text when it failed. The alert is answered by a poller of this
    // call only, so no answer outlives it.
    std::string check(PropertiesWindowController& window) {
        std::string shown;
        // Started before the check, because the alert may be modal and then only a timer can
        // answer it. While no message box is active the cast gives null and the tick does nothing.
        QTimer poller;
        poller.setInterval(10);
        QObject::connect(&poller, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text().toStdString();
                box->buttons().front()->click();
            }
        });
        poller.start();
        window.checkProtected();
        // Waits for the running step to end and for one of two outcomes, verified or alert. An
        // empty result therefore means verified, unless the wait timed out, which is recorded as a
        // failure.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !window.remoteStepRunning() && (window.isVerified() || !shown.empty()); }, 30000));
        return shown;
    }
    // The count is taken before anything starts, so that a folder revealed by an earlier download
    // is not mistaken for this one. False means that nothing was revealed within 30 seconds.
    bool download(PropertiesWindowController& window, const fs::path& destination) {
        const std::size_t before = revealed.size();
        chooseDestination(destination);
        window.protectedDownload();
        return QTest::qWaitFor([&] { return revealed.size() > before; }, 30000);
    }
    // Claims a plain file owned by the key user whatever lies at that path. A real listing would
    // report the link and the folder as what they are and would have no entry for the missing
    // file.
    FileItem claimed(const std::string& name) {
        FileItem item = remoteFile((home / name).string(), 0644, test::SSHServer::keyUser);
        return item;
    }

    std::shared_ptr<SFTPFileProvider> provider;
    std::vector<fs::path> revealed;
};

// Each of the three names looks like a plain file to the window, so the refusal can only come from
// what the check finds on the server.
TEST_F(ProtectedAccessTest, TheCheckNeedsTheFileAsAPlainFileInTheAdministratorListing) {
    for (const char* name : {"missing.txt", "ln", "dir"}) {
        SCOPED_TRACE(name);
        auto window = openFor(claimed(name), provider);
        EXPECT_EQ(check(*window), "Protected access unavailable");
        EXPECT_FALSE(window->isVerified());
        EXPECT_EQ(PropertiesWindowControllerTestAccess::statusField(*window)->text().toStdString(), "Not authorized");
        EXPECT_FALSE(PropertiesWindowControllerTestAccess::downloadButton(*window)->isEnabled());
        window->window()->close();
    }
    // A user without the sudo rule is refused too.
    auto refused = SFTPFileProvider::make(server->profile(test::SSHServer::passwordUser, home.string()),
                                          std::string(test::SSHServer::testPassword));
    // The file is the one that passes for the key user, so only the user makes the difference
    // here.
    auto window = openFor(claimed("secret.txt"), refused);
    EXPECT_EQ(check(*window), "Protected access unavailable");
    window->window()->close();
    refused->close();
}

TEST_F(ProtectedAccessTest, EachDownloadNeedsACheckAndLandsInAFreshPrivateFolder) {
    test::TempTree destination;
    // Staging on another file system than the destination: the copy is copied in, then checked.
    const fs::path shm = "/dev/shm/skerro-staging-" + std::to_string(::getpid());
    fs::create_directories(shm);
    ::setenv("TMPDIR", shm.c_str(), 1);
    // Compared as a difference, since the count covers the whole process and need not be zero
    // here.
    const std::size_t stagingBefore = liveStagingFolders().size();
    auto window = openFor(listed(*provider, "secret.txt"), provider);

    ASSERT_EQ(check(*window), "");
    EXPECT_EQ(PropertiesWindowControllerTestAccess::statusField(*window)->text().toStdString(), "Sudo access verified");
    EXPECT_TRUE(PropertiesWindowControllerTestAccess::downloadButton(*window)->isEnabled());
    // Without a folder the panel is cancelled. Nothing was downloaded, so the check is not used up
    // and the next download works without another one.
    chooseDestination(std::nullopt);
    window->protectedDownload();
    EXPECT_TRUE(window->isVerified()) << "a cancelled folder panel keeps the check";

    ASSERT_TRUE(download(*window, destination.root()));
    // A finished download uses up the check: the button goes off and the status falls back.
    EXPECT_FALSE(window->isVerified());
    EXPECT_FALSE(PropertiesWindowControllerTestAccess::downloadButton(*window)->isEnabled());
    EXPECT_EQ(PropertiesWindowControllerTestAccess::statusField(*window)->text().toStdString(), "Not authorized");
    // No answer is arranged for a folder panel, because none may open. The folder count stays at
    // one.
    window->protectedDownload();  // without a new check: nothing
    EXPECT_EQ(protectedFolders(destination.root()).size(), 1u);

    ASSERT_EQ(check(*window), "");
    ASSERT_TRUE(download(*window, destination.root()));
    const std::vector<fs::path> folders = protectedFolders(destination.root());
    ASSERT_EQ(folders.size(), 2u) << "one item twice gives two folders";
    // Both folders must be real ones, since lstat does not follow a link, and open to their owner
    // only. The content is compared in each, so the second download did not empty or replace the
    // first.
    for (const fs::path& folder : folders) {
        struct stat status {};
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        std::ifstream in(folder / "secret.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "confidential");
    }
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
    EXPECT_TRUE(fs::is_empty(shm)) << "staging always goes";
    window->window()->close();
    ::unsetenv("TMPDIR");
    fs::remove_all(shm);
}

// The check and the download as jobs through the administrator listing: a missing file is notFound
// with ENOENT, a download lands in the folder the job names, and a cancelled download leaves nothing.
TEST_F(ProtectedAccessTest, TheCheckAndDownloadJobsReportWhatHappened) {
    // The jobs are handed an administrator provider directly, while the window tests above pass a
    // standard one.
    auto admin = SFTPFileProvider::make(server->profile(test::SSHServer::keyUser, home.string()), std::nullopt,
                                        Access::administratorReadOnly);
    for (const char* name : {"secret.txt", "missing.txt"}) {
        SCOPED_TRACE(name);
        ProtectedAccessCheckJob check(admin, claimed(name));
        JobContext context(nullptr);
        const TransferResult result = check.run(context);
        // The existing file must pass without failures; only the missing one goes on to the checks
        // of kind and code.
        if (std::string(name) == "secret.txt") {
            EXPECT_TRUE(result.failures.empty());
            continue;
        }
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::notFound);
        EXPECT_EQ(result.failures[0].code, std::make_error_code(std::errc::no_such_file_or_directory));
    }

    test::TempTree destination;
    const std::size_t stagingBefore = liveStagingFolders().size();
    // The real download runs first and the cancelled one second, both into the same destination.
    // Exactly one folder at the end shows that the cancelled run added none and left the first
    // alone.
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "downloaded");
        ProtectedDownloadJob download(admin, claimed("secret.txt"), destination.root());
        JobContext context(nullptr);
        if (cancelled) context.control().cancel();
        const TransferResult result = download.run(context);
        EXPECT_EQ(result.cancelled, cancelled);
        EXPECT_TRUE(result.failures.empty());
        // The folder is set only when something was downloaded, so it has to be tested before it
        // is used.
        EXPECT_EQ(download.folder().has_value(), !cancelled);
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
    }
    const std::vector<fs::path> folders = protectedFolders(destination.root());
    ASSERT_EQ(folders.size(), 1u);
    std::ifstream in(folders[0] / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "confidential");
    admin->close();
}

TEST_F(ProtectedAccessTest, ClosingDuringADownloadLeavesNothingBehind) {
    test::TempTree destination;
    const std::size_t stagingBefore = liveStagingFolders().size();
    auto window = openFor(listed(*provider, "secret.txt"), provider);
    ASSERT_EQ(check(*window), "");
    chooseDestination(destination.root());
    window->protectedDownload();
    // Asserted so that the close below really hits a running download and not one already
    // finished.
    ASSERT_TRUE(window->remoteStepRunning());
    window->window()->close();
    // The step ends at its next checkpoint or when its sftp is stopped.
    EXPECT_TRUE(QTest::qWaitFor([&] { return liveStagingFolders().size() == stagingBefore; }, 30000));
    // Lets the event loop run on for a moment, so that a late result could still create or reveal
    // a folder before the test states that there is none.
    QTest::qWait(200);
    EXPECT_TRUE(protectedFolders(destination.root()).empty());
    EXPECT_TRUE(revealed.empty());
}

}  // namespace
}  // namespace skerro
