#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "connections/ConnectionHost.h"
#include "connections/ConnectionKeychain.h"
#include "connections/ConnectionTestServers.h"
#include "connections/FTPFileProvider.h"
#include "connections/FTPTestServer.h"
#include "connections/SFTPFileProvider.h"
#include "connections/SSHConnection.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "platform/Dispatch.h"
#include "platform/SecretStore.h"
#include "settings/ui/ContextHelpWindowController.h"
#include "shell/ui/DialogTesting.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

using Controller = ConnectionsWindowController;

struct RecordingHost : ConnectionHost {
    std::vector<std::shared_ptr<FileProvider>> opened;
    std::vector<std::string> mounts;
    void openProviderInActivePanel(std::shared_ptr<FileProvider> provider) override { opened.push_back(provider); }
    void awaitMount(const std::string& url) override { mounts.push_back(url); }
};

// A provider whose listing waits until it is cancelled, and which notes that it was closed.
class StalledProvider : public SFTPFileProvider {
public:
    explicit StalledProvider(const ConnectionProfile& profile)
        : SFTPFileProvider(profile, std::nullopt, AccessMode::standard, {}) {}
    std::vector<FileItem> listItems(const std::filesystem::path&, bool, OperationControl* control) override {
        started = true;
        while (!control->isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw DuvaneError::cancelled();
    }
    void close() override { closed = true; }
    std::atomic<bool> started = false;
    std::atomic<bool> closed = false;
};

// Every texts of a dialog's labels, joined, so a test can look for one.
std::string labelTexts(const QWidget& dialog) {
    std::string all;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) all += label->text().toStdString() + "|";
    return all;
}

QPushButton* buttonTitled(const QWidget& dialog, const QString& title) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

// Answers the modal dialog with the object name once it shows, letting others (the progress dialog) be.
void whenNamedShown(const QString& name, std::function<void(QWidget&)> answer, int attempts = 1000) {
    QTimer::singleShot(5, [name, answer = std::move(answer), attempts] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->objectName() == name) {
            answer(*modal);
            return;
        }
        if (attempts > 0) {
            whenNamedShown(name, answer, attempts - 1);
            return;
        }
        ADD_FAILURE() << "no dialog " << name.toStdString();
    });
}

class ConnectionsWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override { SecretStore::setShared(SecretStore::makeMemoryStore()); }
    void TearDown() override {
        Controller::providerFactory() = savedFactory;
        Controller::mountShare() = savedMount;
        ToolWindowController::setContextHelp({}, {});
        SecretStore::setShared(nullptr);
        SFTPFileProvider::testSeams() = {};
        FTPFileProvider::testSeams() = {};
        test::resetUi();
    }
    ConnectionProfile sftpProfile() {
        ConnectionProfile profile;
        profile.host = "127.0.0.1";
        profile.user = "ann";
        profile.port = 9;
        return profile;
    }
    Controller::ProviderFactory savedFactory = Controller::providerFactory();
    std::function<void(const std::string&)> savedMount = Controller::mountShare();
    RecordingHost host;
};

// A kind the system mounts never gets a provider of ours, least of all an SFTP one.
TEST_F(ConnectionsWindowControllerTest, TheProviderFollowsTheKindAndMountedKindsHaveNone) {
    using Kind = ConnectionProfile::Kind;
    for (Kind kind : {Kind::smb, Kind::afp, Kind::webdav}) {
        ConnectionProfile profile = sftpProfile();
        profile.kind = kind;
        try {
            Controller::providerFactory()(profile, std::nullopt);
            ADD_FAILURE() << rawValue(kind) << " got a provider";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::unsupported) << rawValue(kind);
        }
    }
    for (Kind kind : {Kind::ftp, Kind::ftps}) {
        ConnectionProfile profile = sftpProfile();
        profile.kind = kind;
        const auto provider = Controller::providerFactory()(profile, std::nullopt);
        EXPECT_NE(std::dynamic_pointer_cast<FTPFileProvider>(provider), nullptr) << rawValue(kind);
    }
}

// A kind without a row gets no provider and no password prompt: the user sees it refused as unsupported.
TEST_F(ConnectionsWindowControllerTest, AKindWithoutARowIsRefusedAsUnsupported) {
    ConnectionProfile profile = sftpProfile();
    profile.kind = static_cast<ConnectionProfile::Kind>(allConnectionKinds().size());
    try {
        Controller::providerFactory()(profile, std::nullopt);
        ADD_FAILURE() << "a kind without a row got a provider";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::unsupported);
    }
    int made = 0;
    Controller::providerFactory() = [&](const ConnectionProfile& p, const std::optional<std::string>&) {
        ++made;
        return std::static_pointer_cast<FileProvider>(SFTPFileProvider::make(p, std::nullopt));
    };
    std::string shown;
    test::whenShown<QMessageBox>([&](QMessageBox& box) {
        shown = box.objectName().toStdString() + ": " + box.informativeText().toStdString();
        buttonTitled(box, "OK")->click();
    });
    Controller::connect(profile, host);
    EXPECT_NE(shown.find(std::string(Controller::failureDialogName) + ": Not supported"), std::string::npos) << shown;
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(host.opened.empty());
    EXPECT_TRUE(host.mounts.empty());
}

TEST_F(ConnectionsWindowControllerTest, CancelWhileConnectingShowsNothingAndClosesTheProvider) {
    std::shared_ptr<StalledProvider> provider;
    Controller::providerFactory() = [&](const ConnectionProfile& profile, const std::optional<std::string>&) {
        provider = std::make_shared<StalledProvider>(profile);
        return provider;
    };
    std::string progressText;
    test::whenShown<QDialog>([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), Controller::progressDialogName);
        progressText = labelTexts(dialog);
        while (!provider->started) QApplication::processEvents();
        dialog.findChild<QDialogButtonBox*>()->buttons().front()->click();
    });
    Controller::connectOrTest(sftpProfile(), std::nullopt, host, false);
    EXPECT_NE(progressText.find("Connecting to 127.0.0.1 \u2026"), std::string::npos) << progressText;
    for (int i = 0; i < 500 && !provider->closed; ++i) {
        test::pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(provider->closed) << "the late result closes the provider";
    EXPECT_TRUE(host.opened.empty());
}

TEST_F(ConnectionsWindowControllerTest, ChecksBeforeConnectingEndWithTheirMessage) {
    int made = 0;
    Controller::providerFactory() = [&](const ConnectionProfile& profile, const std::optional<std::string>&) {
        ++made;
        return std::static_pointer_cast<FileProvider>(SFTPFileProvider::make(profile, std::nullopt));
    };
    struct Case {
        std::optional<ConnectionProfile::AuthenticationMode> mode;
        std::string host;
        std::string message;
    };
    using M = ConnectionProfile::AuthenticationMode;
    for (const Case& c : std::initializer_list<Case>{
             {M::secret, "127.0.0.1", "Enter a password for this connection."},
             {M::key, "127.0.0.1", "Choose a private SSH key."},
             {std::nullopt, "-oProxyCommand=x", "Invalid SSH server or user name."},
         }) {
        ConnectionProfile profile = sftpProfile();
        profile.authenticationMode = c.mode;
        profile.host = c.host;
        std::string shown;
        test::whenShown<QMessageBox>([&](QMessageBox& box) {
            shown = box.text().toStdString();
            box.button(QMessageBox::Ok) ? box.button(QMessageBox::Ok)->click() : box.buttons().front()->click();
        });
        Controller::connectOrTest(profile, std::string(), host, false);
        EXPECT_EQ(shown, c.message) << c.host;
    }
    EXPECT_EQ(made, 0);
}

TEST_F(ConnectionsWindowControllerTest, AskedPasswordIsUsedButNotSavedAndCancelDoesNothing) {
    ConnectionProfile profile = sftpProfile();
    profile.authenticationMode = ConnectionProfile::AuthenticationMode::secret;
    std::optional<std::string> given;
    int made = 0;
    Controller::providerFactory() = [&](const ConnectionProfile& p, const std::optional<std::string>& password) {
        ++made;
        given = password;
        return std::static_pointer_cast<FileProvider>(std::make_shared<StalledProvider>(p));
    };
    std::string asked;
    test::whenShown<QDialog>([&](QDialog& dialog) {
        asked = labelTexts(dialog);
        dialog.reject();
    });
    Controller::connect(profile, host);
    EXPECT_NE(asked.find("Password for ann@127.0.0.1"), std::string::npos) << asked;
    EXPECT_EQ(made, 0) << "Cancel ends the attempt";

    test::whenShown<QDialog>([&](QDialog& dialog) {
        dialog.findChild<QLineEdit*>()->setText("typed");
        dialog.accept();
        test::whenShown<QDialog>([&](QDialog& progress) { progress.reject(); });
    });
    Controller::connect(profile, host);
    EXPECT_EQ(given, "typed");
    EXPECT_FALSE(readKeychainPassword(profile.id.uuidString())) << "an asked password is not saved";
    // A saved password is used without asking; agent mode reads none.
    saveKeychainPassword("saved", profile.id.uuidString());
    test::whenShown<QDialog>([&](QDialog& progress) { progress.reject(); });
    Controller::connect(profile, host);
    EXPECT_EQ(given, "saved");
    profile.authenticationMode = ConnectionProfile::AuthenticationMode::agent;
    test::whenShown<QDialog>([&](QDialog& progress) { progress.reject(); });
    Controller::connect(profile, host);
    EXPECT_FALSE(given);
    test::pumpEvents();
}

TEST_F(ConnectionsWindowControllerTest, SharesGoToTheDesktopAndCompleteAtOnce) {
    std::vector<std::string> mounted;
    Controller::mountShare() = [&](const std::string& url) { mounted.push_back(url); };
    ConnectionProfile profile;
    profile.kind = ConnectionProfile::Kind::webdav;
    profile.host = "nas.local";
    profile.remotePath = "docs";
    bool completed = false;
    Controller::connectOrTest(profile, std::nullopt, host, false, [&] { completed = true; });
    EXPECT_EQ(mounted, std::vector<std::string>{"https://nas.local/docs"});
    EXPECT_EQ(host.mounts, mounted);
    EXPECT_TRUE(completed);
}

TEST_F(ConnectionsWindowControllerTest, UnsafeKeyCardShowsTheModesAndRepairs) {
    test::TempTree tree;
    const std::filesystem::path key = tree.file("id_test", "k");
    ::chmod(key.c_str(), 0644);
    std::string shown;
    QString repairTitle;
    test::whenShown<QDialog>([&](QDialog& dialog) {
        shown = labelTexts(dialog);
        QPushButton* repair = buttonTitled(dialog, "Repair permissions");
        ASSERT_TRUE(repair);
        repairTitle = repair->text();
        buttonTitled(dialog, "Cancel")->click();
    });
    EXPECT_FALSE(Controller::confirmKeyPermissions(key.string(), false));
    for (const char* part :
         {"0644", "0600", "id_test", "rw\u2013  \u2192  rw\u2013", "r\u2013\u2013  \u2192  \u2013\u2013\u2013"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
    struct stat status {};
    ::stat(key.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0644u) << "Cancel changes nothing";
    test::whenShown<QDialog>([&](QDialog& dialog) { buttonTitled(dialog, "Repair and connect")->click(); });
    EXPECT_TRUE(Controller::confirmKeyPermissions(key.string(), true));
    ::stat(key.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(Controller::confirmKeyPermissions(key.string(), true)) << "a safe key asks nothing";
}

// The help window's article, or "" when none is open.
std::string openHelpTopic() {
    const std::shared_ptr<ContextHelpWindowController> help = ContextHelpWindowController::sharedHelpWindow();
    return help ? help->state().selectedTopic() : std::string();
}

TEST_F(ConnectionsWindowControllerTest, UnsafeKeyCardHelpOpensTheKeyArticle) {
    ContextHelpWindowController::installAsContextHelp();  // as the shell does at start
    ContextHelpWindowController::showHelp("overview");
    test::TempTree tree;
    const std::filesystem::path key = tree.file("id_test", "k");
    ::chmod(key.c_str(), 0644);
    test::whenShown<QDialog>([&](QDialog& dialog) { buttonTitled(dialog, "Help")->click(); });
    EXPECT_FALSE(Controller::confirmKeyPermissions(key.string(), true));
    EXPECT_EQ(openHelpTopic(), "ssh-key-check");
}

TEST_F(ConnectionsWindowControllerTest, FailureDialogFollowsTheErrorAndOpensHelp) {
    ContextHelpWindowController::installAsContextHelp();  // as the shell does at start
    struct Case {
        std::exception_ptr error;
        std::string text;
        std::string topic;
    };
    ConnectionProfile profile = sftpProfile();
    for (const Case& c : std::vector<Case>{
             {std::make_exception_ptr(SSHConnectionFailure(SSHConnectionFailure::Kind::unknownHost)),
              "Unknown server identity.|Verify the server fingerprint independently.", "sftp"},
             {std::make_exception_ptr(SSHKeyCheck::Failure(SSHKeyCheck::Failure::Kind::missing)),
              "SSH key file not found.|Select a key you own", "ssh-key-check"},
             {std::make_exception_ptr(DuvaneError::network("Exit code 255")),
              "Connection to 127.0.0.1 failed|Exit code 255", "sftp"},
         }) {
        std::string shown;
        test::whenShown<QMessageBox>([&](QMessageBox& box) {
            shown = test::messageBoxText(box);
            buttonTitled(box, "Help")->click();
        });
        Controller::showConnectionFailure(c.error, profile);
        EXPECT_EQ(shown.rfind(c.text.substr(0, c.text.find('|') + 1), 0), 0u) << shown;
        EXPECT_NE(shown.find(c.text.substr(c.text.find('|') + 1)), std::string::npos) << shown;
        EXPECT_EQ(openHelpTopic(), c.topic) << shown;
    }
}

// Against the fixture's sshd: the start folder is proved and the provider reaches the panel; an
// unknown host key ends in the failure dialog.
TEST_F(ConnectionsWindowControllerTest, ConnectsToARealServer) {
    std::string whyNot;
    test::SSHServer* server = test::SSHServer::shared(&whyNot);
    if (server == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("sshd", whyNot);
    server->useKnownHosts();
    const std::filesystem::path folder = server->makeUserFolder(test::SSHServer::keyUser);
    const ConnectionProfile profile = server->profile(test::SSHServer::keyUser, folder.string());
    Controller::connect(profile, host);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0]->rootURL(), folder);
    host.opened[0]->close();
    // A test reads the start folder and says so; nothing reaches the panel.
    std::string tested;
    whenNamedShown(QString(), [&](QWidget& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        tested = box.text().toStdString();
        box.buttons().front()->click();
    });
    Controller::connectOrTest(profile, std::nullopt, host, true);
    EXPECT_EQ(tested, "Connection test successful. The starting directory was read successfully.");
    EXPECT_EQ(host.opened.size(), 1u);

    test::TempTree files;
    server->useKnownHosts(files.file("empty_known_hosts", ""));
    std::string shown;
    whenNamedShown(Controller::failureDialogName, [&](QWidget& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        shown = test::messageBoxText(box);
        box.buttons().front()->click();
    });
    Controller::connect(profile, host);
    EXPECT_EQ(shown.rfind("Unknown server identity.", 0), 0u) << shown;
    EXPECT_EQ(host.opened.size(), 1u);
    test::SSHServer::removeUserFolder(folder);
}

// Plain FTP asks first, for tests too; FTPS does not. Both connect to the real vsftpd.
TEST_F(ConnectionsWindowControllerTest, FTPAsksAboutPlainTextAndConnectsToARealServer) {
    std::string whyNot;
    test::FTPTestServer* plain = test::FTPTestServer::plain(&whyNot);
    if (plain == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("vsftpd", whyNot);
    const std::string folder = plain->makeFolder();
    const ConnectionProfile profile = plain->profile(folder);
    int runs = 0;
    FTPFileProvider::testSeams().onRun = [&](const std::vector<std::string>&) { ++runs; };

    auto answerQuestion = [](const QString& button, std::string* question, std::function<void()> then = {}) {
        test::whenShown<QMessageBox>([button, question, then](QMessageBox& box) {
            *question = box.text().toStdString();
            for (QAbstractButton* each : box.buttons())
                if (each->text() == button) each->click();
            if (then) then();
        });
    };
    std::string question;
    answerQuestion("Cancel", &question);
    Controller::connectOrTest(profile, test::FTPTestServer::password(), host, true);
    EXPECT_EQ(question, "Plain FTP is not encrypted.");
    EXPECT_EQ(runs, 0) << "Cancel connects nothing";

    // The question comes first, the test's message after the progress dialog.
    std::string tested;
    answerQuestion("Connect", &question, [&] {
        whenNamedShown(QString(), [&](QWidget& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            tested = box.text().toStdString();
            box.buttons().front()->click();
        });
    });
    Controller::connectOrTest(profile, test::FTPTestServer::password(), host, true);
    EXPECT_EQ(tested, "Connection test successful.");
    EXPECT_TRUE(host.opened.empty());

    answerQuestion("Connect", &question);
    Controller::connectOrTest(profile, test::FTPTestServer::password(), host, false);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_NE(dynamic_cast<FTPFileProvider*>(host.opened[0].get()), nullptr);
    EXPECT_EQ(host.opened[0]->rootURL(), folder);

    test::FTPTestServer* secure = test::FTPTestServer::secure(&whyNot);
    if (secure == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("vsftpd", whyNot);
    FTPFileProvider::testSeams().caCertificate = secure->caCertificate();
    Controller::connectOrTest(secure->profile(), test::FTPTestServer::password(), host, false);
    ASSERT_EQ(host.opened.size(), 2u) << "FTPS asks nothing";
    EXPECT_EQ(host.opened[1]->title(), "ftps://" + test::FTPTestServer::user() + "@127.0.0.1");
    std::filesystem::remove_all(plain->root() / folder.substr(1));
}

}  // namespace
}  // namespace skerro
