/*
 * Drives connecting from the connections window: choosing a provider or a mount for a profile,
 * asking for passwords and share logins, the card for unsafe key permissions, and failure alerts
 * with their help topics. A modal dialog blocks the call that opens it, so a test first arms its
 * answer with test::whenShown or whenNamedShown and then makes the call; the answer runs inside
 * the dialog's event loop. Outcomes are read from a recording host and from replaced hooks for
 * making providers and mounting shares. Those hooks, the secret store and the providers' test
 * seams are shared state, which the fixture resets after a test. The tests against a real sshd and
 * vsftpd depend on those servers being available.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "connections/ConnectionHost.h"
#include "connections/ConnectionKeychain.h"
#include "connections/ConnectionTestServers.h"
#include "connections/FTPFileProvider.h"
#include "connections/FTPTestServer.h"
#include "connections/SFTPFileProvider.h"
#include "connections/SSHConnection.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "connections/ui/ShareMountPrompts.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/SecretStore.h"
#include "platform/ui/ApplicationResources.h"
#include "settings/ui/ContextHelpWindowController.h"
#include "shell/ui/DialogTesting.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

using Controller = ConnectionsWindowController;

// Holding the shared pointers keeps a provider alive after the connect call returns, so a test can
// still inspect and close it.
struct RecordingHost : ConnectionHost {
    std::vector<std::shared_ptr<FileProvider>> opened;
    std::vector<std::string> mounts;
    void openProviderInActivePanel(std::shared_ptr<FileProvider> provider) override { opened.push_back(provider); }
    void awaitMount(const std::string& url) override { mounts.push_back(url); }
};

// A provider whose listing waits until it is cancelled, and which notes that it was closed.
class StalledProvider : public SFTPFileProvider {
public:
    // No password is passed, and none is needed: listItems is overridden, so this class's listing
    // contacts no server.
    explicit StalledProvider(const ConnectionProfile& profile)
        : SFTPFileProvider(profile, std::nullopt, AccessMode::standard, {}) {}
    // Checks for cancellation about every 5 ms and ends by throwing, so it returns no items. The
    // control is dereferenced unchecked, so the caller must pass one.
    std::vector<FileItem> listItems(const std::filesystem::path&, bool, OperationControl* control) override {
        // Set before the wait, so a test that sees it knows the listing is under way and can
        // cancel it in the middle.
        started = true;
        while (!control->isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw DuvaneError::cancelled();
    }
    // Just notes the call; the base class's close is not run.
    void close() override { closed = true; }
    // Atomic because the listing waits on another thread while the GUI thread polls these flags.
    std::atomic<bool> started = false;
    std::atomic<bool> closed = false;
};

// Every texts of a dialog's labels, joined, so a test can look for one.
std::string labelTexts(const QWidget& dialog) {
    // The bar between texts keeps a searched phrase from matching across the end of one label and
    // the start of the next.
    std::string all;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) all += label->text().toStdString() + "|";
    return all;
}

// Compares the whole title exactly and returns the first match, or null. Callers that click the
// result at once rely on the button being there.
QPushButton* buttonTitled(const QWidget& dialog, const QString& title) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

// Answers the modal dialog with the object name once it shows, letting others (the progress dialog) be.
void whenNamedShown(const QString& name, std::function<void(QWidget&)> answer, int attempts = 1000) {
    // A try is a single-shot timer that arms the next one instead of looping, so the event loop
    // keeps running and the awaited dialog can appear. With 1000 attempts there are 1001 tries 5
    // ms apart, so it gives up after roughly five seconds.
    QTimer::singleShot(5, [name, answer = std::move(answer), attempts] {
        QWidget* modal = QApplication::activeModalWidget();
        // An empty name is a valid request: it matches a dialog without an object name, which is
        // how the tests catch the message of a successful connection test while passing over the
        // named progress dialog.
        if (modal != nullptr && modal->objectName() == name) {
            answer(*modal);
            return;
        }
        if (attempts > 0) {
            whenNamedShown(name, answer, attempts - 1);
            return;
        }
        // Reports the missing dialog by name, so that a dialog that did not come fails the test
        // instead of going unnoticed.
        ADD_FAILURE() << "no dialog " << name.toStdString();
    });
}

class ConnectionsWindowControllerTest : public ::testing::Test {
protected:
    // A fresh in-memory store for the test keeps saved passwords out of the user's real keyring
    // and out of the next test.
    void SetUp() override { SecretStore::setShared(SecretStore::makeMemoryStore()); }
    // The hooks and seams may hold lambdas that capture a test's locals by reference. They must be
    // replaced before another test runs, or a later call would reach variables that no longer
    // exist.
    void TearDown() override {
        Controller::providerFactory() = savedFactory;
        Controller::mountShare() = savedMount;
        ToolWindowController::setContextHelp({}, {});
        SecretStore::setShared(nullptr);
        SFTPFileProvider::testSeams() = {};
        FTPFileProvider::testSeams() = {};
        test::resetUi();
    }
    // A loopback profile for tests that replace the provider, end before connecting or just look
    // at the provider's type. Tests that need a server take their profile from its fixture
    // instead.
    ConnectionProfile sftpProfile() {
        ConnectionProfile profile;
        profile.host = "127.0.0.1";
        profile.user = "ann";
        profile.port = 9;
        return profile;
    }
    // Copied while the fixture object is built, so before the test body can assign to the hooks,
    // which are returned by reference. TearDown writes these copies back.
    Controller::ProviderFactory savedFactory = Controller::providerFactory();
    Controller::ShareMounter savedMount = Controller::mountShare();
    RecordingHost host;
};

// A kind the system mounts never gets a provider of ours, least of all an SFTP one.
TEST_F(ConnectionsWindowControllerTest, TheProviderFollowsTheKindAndMountedKindsHaveNone) {
    using Kind = ConnectionProfile::Kind;
    for (Kind kind : {Kind::smb, Kind::afp, Kind::webdav}) {
        ConnectionProfile profile = sftpProfile();
        profile.kind = kind;
        // The throw is the expected path; reaching the line after the call means a provider was
        // made.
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
        // Nothing is listed here, so the check is just about which class the factory picks, found
        // by a dynamic cast.
        const auto provider = Controller::providerFactory()(profile, std::nullopt);
        EXPECT_NE(std::dynamic_pointer_cast<FTPFileProvider>(provider), nullptr) << rawValue(kind);
    }
}

// A kind without a row gets no provider and no password prompt: the user sees it refused as unsupported.
TEST_F(ConnectionsWindowControllerTest, AKindWithoutARowIsRefusedAsUnsupported) {
    ConnectionProfile profile = sftpProfile();
    // With kinds numbered from 0 without gaps, the count is the first value past the last kind, so
    // it stands for a kind without a row and stays so when kinds are added.
    profile.kind = static_cast<ConnectionProfile::Kind>(allConnectionKinds().size());
    // This asks the real factory, so it has to come before the hook is replaced below.
    try {
        Controller::providerFactory()(profile, std::nullopt);
        ADD_FAILURE() << "a kind without a row got a provider";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::unsupported);
    }
    int made = 0;
    // The counter shows that connect refuses the kind before it asks for a provider: if the
    // factory were reached, made would be 1 and the provider could be built without complaint.
    Controller::providerFactory() = [&](const ConnectionProfile& p, const std::optional<std::string>&) {
        ++made;
        return std::static_pointer_cast<FileProvider>(SFTPFileProvider::make(p, std::nullopt));
    };
    std::string shown;
    test::whenShown<QMessageBox>([&](QMessageBox& box) {
        // The object name goes in front of the text, so the check below proves both that it was
        // the failure dialog and that it gave the expected reason.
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
    // The provider is also kept in the test's own variable, so its flags can be read after the
    // controller has let go of it.
    Controller::providerFactory() = [&](const ConnectionProfile& profile, const std::optional<std::string>&) {
        provider = std::make_shared<StalledProvider>(profile);
        return provider;
    };
    std::string progressText;
    test::whenShown<QDialog>([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), Controller::progressDialogName);
        // Read before the click, while the dialog and its labels still exist. The loop that
        // follows waits for the listing to start, so the cancel hits a running listing and not one
        // that has yet to begin.
        progressText = labelTexts(dialog);
        while (!provider->started) QApplication::processEvents();
        dialog.findChild<QDialogButtonBox*>()->buttons().front()->click();
    });
    // Returns when the progress dialog is cancelled, which can be before the listing has noticed
    // it on its own thread.
    Controller::connectOrTest(sftpProfile(), std::nullopt, host, false);
    EXPECT_NE(progressText.find("Connecting to 127.0.0.1 \u2026"), std::string::npos) << progressText;
    // Closing the provider follows the late result, so events are pumped while waiting. The loop
    // ends as soon as the flag is set and gives up after 500 rounds, about 2.5 seconds of
    // sleeping.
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
    // One case for each check: secret mode with an empty password, key mode without a key file,
    // and a host that starts with a dash, which ssh would read as an option and not as a host
    // name.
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
            // Prefers the standard OK button and falls back to the first one, so the box is closed
            // even if its button was added by title.
            box.button(QMessageBox::Ok) ? box.button(QMessageBox::Ok)->click() : box.buttons().front()->click();
        });
        // An empty password is still a given one, unlike std::nullopt, so the secret case tests
        // the check on its content.
        Controller::connectOrTest(profile, std::string(), host, false);
        EXPECT_EQ(shown, c.message) << c.host;
    }
    // Counted over the three cases together: none of them got as far as making a provider.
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
        // A stalled provider keeps the attempt open until the progress dialog is rejected, so the
        // attempts below end by cancelling and need no server.
        return std::static_pointer_cast<FileProvider>(std::make_shared<StalledProvider>(p));
    };
    std::string asked;
    // The first dialog is the password prompt. Rejecting it must end the attempt, which the
    // counter confirms, since the factory was not called.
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
        // Armed after accept, inside the answer to the prompt, because both dialogs are plain
        // QDialogs to whenShown and the second answer must not be spent on the password prompt.
        test::whenShown<QDialog>([&](QDialog& progress) { progress.reject(); });
    });
    Controller::connect(profile, host);
    EXPECT_EQ(given, "typed");
    EXPECT_FALSE(readKeychainPassword(profile.id.uuidString())) << "an asked password is not saved";
    // A saved password is used without asking; agent mode reads none.
    saveKeychainPassword("saved", profile.id.uuidString());
    // One answer is armed, for the progress dialog. Should a password prompt appear instead, this
    // would reject it, the factory would not run, and given would still be "typed" and not
    // "saved".
    test::whenShown<QDialog>([&](QDialog& progress) { progress.reject(); });
    Controller::connect(profile, host);
    EXPECT_EQ(given, "saved");
    profile.authenticationMode = ConnectionProfile::AuthenticationMode::agent;
    test::whenShown<QDialog>([&](QDialog& progress) { progress.reject(); });
    Controller::connect(profile, host);
    // The value was "saved" after the previous attempt, so an empty optional proves that the
    // factory ran again and was passed no password, although one is still stored for this profile.
    EXPECT_FALSE(given);
    test::pumpEvents();
}

TEST_F(ConnectionsWindowControllerTest, SharesGoToTheDesktopAndCompleteAtOnce) {
    std::vector<std::string> mounted;
    // Records the address and mounts nothing; the prompts object it is handed is not used here.
    Controller::mountShare() = [&](const std::string& url, std::shared_ptr<ShareMountUI>) { mounted.push_back(url); };
    ConnectionProfile profile;
    profile.kind = ConnectionProfile::Kind::webdav;
    profile.host = "nas.local";
    profile.remotePath = "docs";
    bool completed = false;
    Controller::connectOrTest(profile, std::nullopt, host, false, [&] { completed = true; });
    // The address is built from the profile: the webdav kind gives https, and "docs" is joined to
    // the host with a slash.
    EXPECT_EQ(mounted, std::vector<std::string>{"https://nas.local/docs"});
    EXPECT_EQ(host.mounts, mounted);
    // The mounter reported no outcome and no events were pumped, so completion comes from starting
    // the mount and not from its end.
    EXPECT_TRUE(completed);
}

// A share the desktop cannot mount is told in an alert naming the share and keeping the system's
// reason, in the user's language; a declined question or a mount tells nothing more.
TEST_F(ConnectionsWindowControllerTest, AShareThatFailsToMountIsReportedByName) {
    std::shared_ptr<ShareMountUI> prompts;
    // Keeps the prompts object, so the test can take the part of the mounter and report outcomes
    // itself.
    Controller::mountShare() = [&](const std::string&, std::shared_ptr<ShareMountUI> ui) { prompts = ui; };
    ConnectionProfile profile;
    profile.kind = ConnectionProfile::Kind::smb;
    profile.host = "127.0.0.1";
    profile.remotePath = "media";
    const std::string share = "smb://127.0.0.1/media";
    const std::string reason = "Failed to mount Windows share: Connection refused";
    struct Case {
        const char* language;
        const char* lead;
    };
    for (const Case& c : {Case{"en", "could not be mounted"}, Case{"de", "konnte nicht eingebunden werden"}}) {
        SCOPED_TRACE(c.language);
        const auto table = builtInTranslationTable(c.language);
        // A language without a built-in table gets an empty one. The lead text changes with the
        // language, while the system's reason must come through as it was given.
        Localizer::shared().setTable(c.language, table ? *table : std::map<std::string, std::string>{});
        // Cleared so that the assertion below proves this round's connect handed over a prompts
        // object, and not the one left from the previous language.
        prompts.reset();
        Controller::connectOrTest(profile, std::nullopt, host, false);
        ASSERT_NE(prompts, nullptr);
        std::string shown;
        test::whenShown<QMessageBox>([&](QMessageBox& box) {
            shown = test::messageBoxText(box);
            box.accept();
        });
        prompts->finished(share, {ShareMountOutcome::Kind::failed, reason, 14});
        EXPECT_NE(shown.find(c.lead), std::string::npos) << shown;
        EXPECT_NE(shown.find(share), std::string::npos) << shown;
        EXPECT_NE(shown.find(reason), std::string::npos) << shown;
    }
    // The language is shared state as well, so it is put back before the remaining checks.
    Localizer::shared().setTable("en", {});

    for (ShareMountOutcome::Kind quiet : {ShareMountOutcome::Kind::cancelled, ShareMountOutcome::Kind::mounted,
                                          ShareMountOutcome::Kind::alreadyMounted}) {
        SCOPED_TRACE(static_cast<int>(quiet));
        bool alerted = false;
        // If finished opened an alert, this timer would fire in the alert's event loop, note it
        // and close it, so the call could not hang. If nothing opens, it fires in pumpEvents and
        // finds no modal window.
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                alerted = true;
                modal->close();
            }
        });
        // A reason is passed with these outcomes too, so the silence has to come from the kind and
        // not from a missing text.
        prompts->finished(share, {quiet, "Password dialog cancelled", 14});
        test::pumpEvents();
        EXPECT_FALSE(alerted);
    }
}

// Shares mount on GLib's default context of the GUI thread: the window's event loop must run it.
TEST_F(ConnectionsWindowControllerTest, TheEventLoopRunsTheContextSharesMountOn) {
    bool ran = false;
    // g_idle_add attaches to GLib's default context, so the callback runs just when something
    // iterates that context. G_SOURCE_REMOVE makes it run once, which matters because it writes to
    // a local variable.
    g_idle_add(
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &ran);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ran && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    EXPECT_TRUE(ran);
}

// The share's login is asked in our own dialog with a masked password; "Remember password" keeps a
// password that mounted, which the next mount offers before asking; a refused one asks again.
TEST_F(ConnectionsWindowControllerTest, TheSharesLoginIsAskedAndRememberedWhenWanted) {
    ConnectionProfile profile;
    profile.kind = ConnectionProfile::Kind::smb;
    profile.host = "nas";
    profile.user = "ann";
    const std::string share = "smb://ann@nas/media";
    ShareLoginRequest request;
    request.message = "Password required for share media on nas";
    request.defaultUser = "ann";
    request.defaultDomain = "WORKGROUP";
    // With the three flags set, the dialog has to offer user, domain and password fields, which
    // the answer below looks up by name.
    request.needsUser = request.needsDomain = request.needsPassword = true;

    std::optional<ShareLogin> answer;
    bool replied = false;
    // Two variables are needed because an empty login is itself a reply, meaning cancelled. The
    // replied flag tells that apart from no reply at all.
    auto capture = [&](std::optional<ShareLogin> login) {
        replied = true;
        answer = std::move(login);
    };
    auto typeLogin = [&](bool remember) {
        // The choice is captured by value, because the answer runs from a timer after typeLogin
        // has returned.
        whenNamedShown(ShareMountPrompts::loginDialogName, [remember](QWidget& dialog) {
            auto* user = dialog.findChild<QLineEdit*>(ShareMountPrompts::userFieldName);
            auto* domain = dialog.findChild<QLineEdit*>(ShareMountPrompts::domainFieldName);
            auto* password = dialog.findChild<QLineEdit*>(ShareMountPrompts::passwordFieldName);
            auto* keep = dialog.findChild<QCheckBox*>(ShareMountPrompts::rememberBoxName);
            ASSERT_TRUE(user && domain && password && keep);
            EXPECT_EQ(user->text(), "ann");
            EXPECT_EQ(domain->text(), "WORKGROUP");
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            for (QLineEdit* field : {user, domain, password})
                EXPECT_FALSE(field->accessibleName().isEmpty()) << field->objectName().toStdString();
            EXPECT_NE(labelTexts(dialog).find("Password required for share media on nas"), std::string::npos);
            // Replaces the prefilled domain, so the reply proves that the edited text is sent:
            // "OFFICE" and not the default "WORKGROUP".
            domain->setText("OFFICE");
            QTest::keyClicks(password, "s3cret");
            keep->setChecked(remember);
            buttonTitled(dialog, "Connect")->click();
        });
    };

    // Asked, not kept: nothing reaches the keyring.
    {
        // A new prompts object stands for a new mount, so what carries over from one block to the
        // next is what reached the keychain under the profile's id.
        ShareMountPrompts prompts(profile);
        typeLogin(false);
        prompts.askLogin(share, request, capture);
        ASSERT_TRUE(replied && answer);
        EXPECT_EQ(answer->user, "ann");
        EXPECT_EQ(answer->domain, "OFFICE");
        EXPECT_EQ(answer->password, "s3cret");
        prompts.finished(share, {ShareMountOutcome::Kind::mounted, "", 0});
        EXPECT_FALSE(readKeychainPassword(profile.id.uuidString()));
    }
    // Kept when asked, once the share mounted with it.
    {
        ShareMountPrompts prompts(profile);
        typeLogin(true);
        replied = false;
        prompts.askLogin(share, request, capture);
        ASSERT_TRUE(replied && answer);
        // The password is held back until the mount reports success, so a mistyped one is not
        // stored.
        EXPECT_FALSE(readKeychainPassword(profile.id.uuidString())) << "kept before it was proved";
        prompts.finished(share, {ShareMountOutcome::Kind::mounted, "", 0});
        EXPECT_EQ(readKeychainPassword(profile.id.uuidString()), "s3cret");
    }
    // Offered first without a dialog; refused, the user is asked, and cancelling cancels.
    {
        // No answer is armed for this first request, since the password saved in the block above
        // must be returned without a dialog.
        ShareMountPrompts prompts(profile);
        replied = false;
        prompts.askLogin(share, request, capture);
        ASSERT_TRUE(replied && answer);
        EXPECT_EQ(answer->password, "s3cret");
        ShareLoginRequest again = request;
        // The second attempt means the offered login was refused, so the saved password must not
        // simply be returned again. The user is asked, told of the refusal, and finds the remember
        // box still ticked.
        again.attempt = 2;
        whenNamedShown(ShareMountPrompts::loginDialogName, [](QWidget& dialog) {
            EXPECT_TRUE(dialog.findChild<QCheckBox*>(ShareMountPrompts::rememberBoxName)->isChecked());
            EXPECT_NE(labelTexts(dialog).find("did not accept"), std::string::npos) << labelTexts(dialog);
            buttonTitled(dialog, "Cancel")->click();
        });
        // Reset because the earlier reply left it true, which would hide a missing one. The answer
        // still holds the saved login, so finding it empty afterwards proves that cancelling was
        // passed on.
        replied = false;
        prompts.askLogin(share, again, capture);
        EXPECT_TRUE(replied);
        EXPECT_FALSE(answer);
    }
}

// A question of the share is asked with its own choices; the chosen one is the answer.
TEST_F(ConnectionsWindowControllerTest, TheSharesQuestionOffersItsChoices) {
    ConnectionProfile profile;
    ShareMountPrompts prompts(profile);
    std::optional<int> chosen;
    whenNamedShown(ShareMountPrompts::questionDialogName, [](QWidget& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        EXPECT_NE(test::messageBoxText(box).find("The certificate is not trusted."), std::string::npos);
        buttonTitled(dialog, "Trust")->click();
    });
    // The reply is the position in the list of choices counted from 0: "Cancel" is 0 and "Trust"
    // is 1.
    prompts.askQuestion("davs://nas/docs", {"The certificate is not trusted.", {"Cancel", "Trust"}},
                        [&](std::optional<int> choice) { chosen = choice; });
    EXPECT_EQ(chosen, 1);
}

TEST_F(ConnectionsWindowControllerTest, UnsafeKeyCardShowsTheModesAndRepairs) {
    test::TempTree tree;
    const std::filesystem::path key = tree.file("id_test", "k");
    ::chmod(key.c_str(), 0644);
    std::string shown;
    QString repairTitle;
    test::whenShown<QDialog>([&](QDialog& dialog) {
        shown = labelTexts(dialog);
        // The title depends on the second argument: false gives "Repair permissions", true gives
        // "Repair and connect" in the second call below.
        QPushButton* repair = buttonTitled(dialog, "Repair permissions");
        ASSERT_TRUE(repair);
        repairTitle = repair->text();
        buttonTitled(dialog, "Cancel")->click();
    });
    EXPECT_FALSE(Controller::confirmKeyPermissions(key.string(), false));
    // The card shows old and new modes in octal and as letters. For 0644 becoming 0600 the owner
    // keeps read and write, while the read right of the others goes from "r" and two dashes to
    // three dashes.
    for (const char* part :
         {"0644", "0600", "id_test", "rw\u2013  \u2192  rw\u2013", "r\u2013\u2013  \u2192  \u2013\u2013\u2013"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
    struct stat status {};
    ::stat(key.c_str(), &status);
    // st_mode also carries the file type, so a regular file with mode 0644 reads as 0100644; the
    // mask leaves the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0644u) << "Cancel changes nothing";
    test::whenShown<QDialog>([&](QDialog& dialog) { buttonTitled(dialog, "Repair and connect")->click(); });
    EXPECT_TRUE(Controller::confirmKeyPermissions(key.string(), true));
    ::stat(key.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The repair above left the key at 0600, so this call must return true without opening a card,
    // and no answer is armed for one.
    EXPECT_TRUE(Controller::confirmKeyPermissions(key.string(), true)) << "a safe key asks nothing";
}

// The help window's article, or "" when none is open.
std::string openHelpTopic() {
    const std::shared_ptr<ContextHelpWindowController> help = ContextHelpWindowController::sharedHelpWindow();
    return help ? help->state().selectedTopic() : std::string();
}

TEST_F(ConnectionsWindowControllerTest, UnsafeKeyCardHelpOpensTheKeyArticle) {
    ContextHelpWindowController::installAsContextHelp();  // as the shell does at start
    // Opens the help on another article first, so the check below proves that the button changed
    // the topic.
    ContextHelpWindowController::showHelp("overview");
    test::TempTree tree;
    const std::filesystem::path key = tree.file("id_test", "k");
    ::chmod(key.c_str(), 0644);
    test::whenShown<QDialog>([&](QDialog& dialog) { buttonTitled(dialog, "Help")->click(); });
    // Choosing help ends the card like a cancel: the call returns false, so no connection follows
    // from it.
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
    // An exception_ptr keeps the thrown type, which lets the dialog choose its text and help topic
    // by the class and kind of the error.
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
        // The expected text is split at its bar. The first part, bar included, must open the
        // alert: rfind with position 0 looks at the start alone. For the missing key that is "SSH
        // key file not found.|", while "Select a key you own" may stand anywhere in the text.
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
    // No answer is armed, so the connection has to succeed without a question and the progress
    // dialog has to close by itself.
    Controller::connect(profile, host);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0]->rootURL(), folder);
    host.opened[0]->close();
    // A test reads the start folder and says so; nothing reaches the panel.
    std::string tested;
    // The empty name waits for the unnamed result message and leaves the named progress dialog
    // alone, so the test runs to its end.
    whenNamedShown(QString(), [&](QWidget& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        tested = box.text().toStdString();
        box.buttons().front()->click();
    });
    Controller::connectOrTest(profile, std::nullopt, host, true);
    EXPECT_EQ(tested, "Connection test successful. The starting directory was read successfully.");
    EXPECT_EQ(host.opened.size(), 1u);

    test::TempTree files;
    // An empty known hosts file makes the same server unknown, so the profile that worked above
    // now fails on the host key.
    server->useKnownHosts(files.file("empty_known_hosts", ""));
    std::string shown;
    whenNamedShown(Controller::failureDialogName, [&](QWidget& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        shown = test::messageBoxText(box);
        box.buttons().front()->click();
    });
    Controller::connect(profile, host);
    EXPECT_EQ(shown.rfind("Unknown server identity.", 0), 0u) << shown;
    // Still the one provider from the first connect: neither the connection test nor the failed
    // attempt added another.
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
    // Counts the provider's runs, so that zero after Cancel shows nothing was started. The lambda
    // refers to a local, and TearDown clears it with the seams.
    FTPFileProvider::testSeams().onRun = [&](const std::vector<std::string>&) { ++runs; };

    // Notes the question's text, clicks the button with the given title and then runs the
    // follow-up, which is the place to arm an answer for the next dialog.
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
        // Armed once the question has been answered, so it waits for the result message and is not
        // used up by the question.
        whenNamedShown(QString(), [&](QWidget& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            tested = box.text().toStdString();
            box.buttons().front()->click();
        });
    });
    Controller::connectOrTest(profile, test::FTPTestServer::password(), host, true);
    EXPECT_EQ(tested, "Connection test successful.");
    EXPECT_TRUE(host.opened.empty());

    // The earlier connection test saved no consent: the question is answered again here, and this
    // time the provider goes to the panel.
    answerQuestion("Connect", &question);
    Controller::connectOrTest(profile, test::FTPTestServer::password(), host, false);
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_NE(dynamic_cast<FTPFileProvider*>(host.opened[0].get()), nullptr);
    EXPECT_EQ(host.opened[0]->rootURL(), folder);

    test::FTPTestServer* secure = test::FTPTestServer::secure(&whyNot);
    if (secure == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("vsftpd", whyNot);
    // Gives the provider the test server's CA certificate, so that the FTPS connection can be
    // checked against it.
    FTPFileProvider::testSeams().caCertificate = secure->caCertificate();
    Controller::connectOrTest(secure->profile(), test::FTPTestServer::password(), host, false);
    ASSERT_EQ(host.opened.size(), 2u) << "FTPS asks nothing";
    EXPECT_EQ(host.opened[1]->title(), "ftps://" + test::FTPTestServer::user() + "@127.0.0.1");
    // The leading slash has to go: joining a path with an absolute one drops the left side, so
    // "/srv" / "/a" is "/a" while "/srv" / "a" is "/srv/a". With the slash kept, the removal would
    // act outside the server's root.
    std::filesystem::remove_all(plain->root() / folder.substr(1));
}

}  // namespace
}  // namespace skerro
