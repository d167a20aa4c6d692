// The Connection Center window: its form rules, saving and deleting with the saved passwords, and the
// SSH login through a fake terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "connections/ConnectionHost.h"
#include "connections/ConnectionKeychain.h"
#include "connections/ConnectionStore.h"
#include "connections/ConnectionTestServers.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "connections/ui/ConnectionsWindowControllerTestAccess.h"
#include "platform/Dispatch.h"
#include "platform/SecretStore.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"
#include "platform/ui/SystemSymbols.h"
#include "shell/ui/DialogTesting.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Controller = ConnectionsWindowController;
using Kind = ConnectionProfile::Kind;

// Stands in for the file manager around the window: providers and mounts reported to it are
// dropped, as these tests look only at the window and the stores.
struct NullHost : ConnectionHost {
    void openProviderInActivePanel(std::shared_ptr<FileProvider>) override {}
    void awaitMount(const std::string&) override {}
};

// Answers the next message box with the button of that title and keeps its text.
void answer(const QString& button, std::string* shown = nullptr) {
    // Has to be set up before the step that opens the box. The text is written through the pointer
    // only when the box shows, so the string must live until then.
    test::whenShown<QMessageBox>([button, shown](QMessageBox& box) {
        if (shown != nullptr) *shown = box.text().toStdString();
        for (QAbstractButton* each : box.buttons())
            if (each->text() == button) return each->click();
        // With no button of that title the first one is clicked, so a wrong title ends in a failed
        // check and not in a box that stays open.
        box.buttons().front()->click();
    });
}

// Gives each test an empty password store in memory and no saved connections, and undoes both
// afterwards. The shared store and the user defaults belong to the whole process, so anything left
// in them would reach the next test.
class ConnectionCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SecretStore::setShared(SecretStore::makeMemoryStore());
        UserDefaults::standard().remove(ConnectionStore::defaultsKey);
    }
    void TearDown() override {
        // A test may have closed and reset its window already, hence both checks. The window goes
        // before the store it works with is taken away.
        if (center && center->window()) center->window()->close();
        center.reset();
        UserDefaults::standard().remove(ConnectionStore::defaultsKey);
        SecretStore::setShared(nullptr);
        test::resetUi();
    }
    void open(bool startNew = false) { center = Controller::show(host, &lifetime, startNew); }
    // The host and the lifetime object are handed to the controller, so they are declared before
    // it and destroyed after it.
    NullHost host;
    QObject lifetime;
    std::shared_ptr<Controller> center;
};

TEST_F(ConnectionCenterTest, FormRulesForPortTimeoutNameAndHost) {
    open();
    // The blanks around the host must be trimmed: the profiles below are expected to hold plain
    // "example.org". The port gets no such help, and " 22" is refused.
    ConnectionsWindowControllerTestAccess::hostField(*center)->setText(QStringLiteral("  example.org\t"));
    struct PortCase {
        QString text;
        std::optional<int> stored;  // none with `refused`: the alert
        bool refused;
    };
    // 0 and 65536 lie just outside the range 1 to 65535. A plus sign is accepted and not kept:
    // "+22" is stored as 22.
    for (const PortCase& c : std::initializer_list<PortCase>{{"", std::nullopt, false},
                                                             {"22", 22, false},
                                                             {"+22", 22, false},
                                                             {"0", std::nullopt, true},
                                                             {"65536", std::nullopt, true},
                                                             {"-1", std::nullopt, true},
                                                             {"abc", std::nullopt, true},
                                                             {" 22", std::nullopt, true}}) {
        ConnectionsWindowControllerTestAccess::portField(*center)->setText(c.text);
        std::optional<ConnectionProfile> profile;
        std::string shown;
        // Only a refused port may raise an alert, so only then is a click prepared.
        if (c.refused) answer("OK", &shown);
        profile = center->profileFromForm();
        QApplication::processEvents();
        EXPECT_EQ(profile.has_value(), !c.refused) << c.text.toStdString();
        if (c.refused) {
            EXPECT_EQ(shown, "Enter a valid port (1\u201365535).") << c.text.toStdString();
        }
        if (profile) {
            EXPECT_EQ(profile->port, c.stored) << c.text.toStdString();
            EXPECT_EQ(profile->host, "example.org");
            EXPECT_EQ(profile->name, "example.org") << "an empty name becomes the host";
        }
    }
    // The last case left " 22" in the field. Without this each call below would be refused for its
    // port and give no profile to read a timeout from.
    ConnectionsWindowControllerTestAccess::portField(*center)->clear();
    // A timeout is corrected silently where a port is refused: text that is no number gives 20,
    // and numbers are held between 5 and 600, so 3 becomes 5, 1000 becomes 600 and 45 stays.
    for (const auto& [typed, timeout] :
         std::vector<std::pair<QString, int>>{{"", 20}, {"abc", 20}, {"3", 5}, {"1000", 600}, {"45", 45}}) {
        ConnectionsWindowControllerTestAccess::timeoutField(*center)->setText(typed);
        EXPECT_EQ(center->profileFromForm()->timeout, timeout) << typed.toStdString();
    }

    struct Refusal {
        QString host;
        int mode;
        std::string message;
    };
    // Each row breaks one rule. The tab in "a\tb" is inside the name, so trimming does not remove
    // it, and the last row has a good host but picks mode 1 with the key field cleared.
    for (const Refusal& c : std::initializer_list<Refusal>{{"", 0, "Please enter a server name."},
                                                           {"a\tb", 0, "Invalid SSH server or user name."},
                                                           {"example.org", 1, "Choose a private SSH key."}}) {
        ConnectionsWindowControllerTestAccess::hostField(*center)->setText(c.host);
        ConnectionsWindowControllerTestAccess::authPopup(*center)->setCurrentIndex(c.mode);
        ConnectionsWindowControllerTestAccess::keyField(*center)->clear();
        std::string shown;
        answer("OK", &shown);
        EXPECT_FALSE(center->profileFromForm());
        QApplication::processEvents();
        EXPECT_EQ(shown, c.message) << c.host.toStdString();
    }
}

// Walks through kinds and login modes and checks which controls can be used, then the notice for a
// kind that is mounted by the desktop, and last the key status line against a real file.
TEST_F(ConnectionCenterTest, KindsAndModesEnableTheirControls) {
    open(true);
    struct Case {
        Kind kind;
        int mode;
        // What the row expects to be usable: the login mode popup, the key field, the password
        // field with its save box, and the terminal button.
        bool auth, key, password, terminal;
    };
    const std::vector<Case> cases{
        {Kind::sftp, 0, true, true, true, true},    {Kind::sftp, 1, true, true, true, true},
        {Kind::sftp, 2, true, false, true, true},   {Kind::sftp, 3, true, true, false, true},
        {Kind::ftp, 0, false, false, true, false},  {Kind::ftps, 0, false, false, true, false},
        {Kind::smb, 0, false, false, false, false}, {Kind::webdav, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.kind) + " mode " + std::to_string(c.mode));
        // The enum value serves as the popup index, so the popup must list the kinds in the order
        // of the enum.
        ConnectionsWindowControllerTestAccess::kindPopup(*center)->setCurrentIndex(static_cast<int>(c.kind));
        ConnectionsWindowControllerTestAccess::authPopup(*center)->setCurrentIndex(c.mode);
        EXPECT_EQ(ConnectionsWindowControllerTestAccess::authPopup(*center)->isEnabled(), c.auth);
        // The key field opens for SFTP in modes 0 and 1 only. The row for mode 3 has true in its
        // key column, and the mode test here turns it into an expected false.
        EXPECT_EQ(ConnectionsWindowControllerTestAccess::keyField(*center)->isEnabled(),
                  c.key && c.mode != 2 && c.mode != 3);
        // The browse button follows the key field, so a path cannot be picked for a mode that does
        // not use one.
        EXPECT_EQ(ConnectionsWindowControllerTestAccess::browseKeyButton(*center)->isEnabled(),
                  ConnectionsWindowControllerTestAccess::keyField(*center)->isEnabled());
        // SFTP in mode 3 is the one SFTP row without a password, and the save box must be off
        // together with the field.
        EXPECT_EQ(ConnectionsWindowControllerTestAccess::passwordField(*center)->isEnabled(), c.password);
        EXPECT_EQ(ConnectionsWindowControllerTestAccess::savePasswordBox(*center)->isEnabled(), c.password);
        EXPECT_EQ(ConnectionsWindowControllerTestAccess::sshTerminalButton(*center)->isEnabled(), c.terminal);
        EXPECT_EQ(ConnectionsWindowControllerTestAccess::portField(*center)->placeholderText().toInt(),
                  ConnectionProfile::defaultPort(c.kind));
        EXPECT_EQ(ConnectionsWindowControllerTestAccess::hintLabel(*center)->text().toStdString(),
                  Controller::securityNote(c.kind));
    }
    // A system-mounted kind is tested by the desktop only.
    ConnectionsWindowControllerTestAccess::kindPopup(*center)->setCurrentIndex(static_cast<int>(Kind::smb));
    ConnectionsWindowControllerTestAccess::hostField(*center)->setText(QStringLiteral("nas"));
    std::string shown;
    answer("OK", &shown);
    // True asks for a test and not for a connection. For SMB the answer is only this explanation.
    center->connectOrTestClicked(true);
    QApplication::processEvents();
    EXPECT_EQ(shown, "This connection is tested by the desktop (GVfs) when it mounts the share.");

    test::TempTree keys;
    // The status line is read from the file on disk, so a real key is needed; 0644 lets group and
    // others read it.
    const fs::path key = keys.file("id_test", "k", 0644);
    ConnectionsWindowControllerTestAccess::kindPopup(*center)->setCurrentIndex(0);
    ConnectionsWindowControllerTestAccess::authPopup(*center)->setCurrentIndex(1);
    ConnectionsWindowControllerTestAccess::keyField(*center)->setText(QString::fromStdString(key.string()));
    EXPECT_EQ(ConnectionsWindowControllerTestAccess::keyStatusLabel(*center)->text(),
              QStringLiteral("Unsafe permissions: 0644"));
    ::chmod(key.c_str(), 0600);
    // A chmod changes nothing in the form, so no signal of the field reports it and the status has
    // to be refreshed by hand. Setting the path above did that by itself.
    center->updateKeyStatus();
    EXPECT_EQ(ConnectionsWindowControllerTestAccess::keyStatusLabel(*center)->text(),
              QStringLiteral("POSIX permissions checked: 0600"));
}

// The texts of every alert shown while `body` runs; each is closed as it shows.
std::vector<std::string> alertsDuring(const std::function<void()>& body) {
    std::vector<std::string> shown;
    QTimer closer;
    // The cast gives null when no modal widget is open or when it is another kind of window, so
    // only message boxes are recorded and clicked.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.push_back(box->text().toStdString());
            box->buttons().front()->click();
        }
    });
    // An interval of 0 fires whenever the event loop has nothing else to do, also in the nested
    // loop of a modal box. That is how a box opened inside body gets closed while body is still
    // waiting for it.
    closer.start(0);
    body();
    // Alerts that open only after body has returned are not seen, so body must do all the work
    // that may raise one.
    closer.stop();
    return shown;
}

// An in-memory store that says it keeps passwords, as the Secret Service does.
class PersistentMemoryStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        return inner_->read(service, account);
    }
    void save(const std::string& service, const std::string& account, const std::string& label,
              const std::string& secret) override {
        inner_->save(service, account, label, secret);
    }
    void remove(const std::string& service, const std::string& account) override { inner_->remove(service, account); }
    // The only answer that differs from the plain memory store; reading, saving and removing are
    // passed on to it.
    bool isPersistent() const override { return true; }

private:
    // Owned by this object and created with it, so each new store starts without passwords.
    std::unique_ptr<SecretStore> inner_ = SecretStore::makeMemoryStore();
};

// Without a Secret Service a saved password lives only as long as this run: the first save of one
// says so, later saves in the window do not; a keyring that keeps it says nothing.
TEST_F(ConnectionCenterTest, APasswordKeptForThisSessionOnlyIsSaidOnce) {
    // The same steps run against both stores, so the alert can depend on nothing but isPersistent.
    for (const bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "a keyring that keeps passwords" : "memory only");
        SecretStore::setShared(persistent ? std::unique_ptr<SecretStore>(std::make_unique<PersistentMemoryStore>())
                                          : SecretStore::makeMemoryStore());
        open(true);
        ConnectionsWindowControllerTestAccess::hostField(*center)->setText(QStringLiteral("ftp.example.org"));
        ConnectionsWindowControllerTestAccess::kindPopup(*center)->setCurrentIndex(static_cast<int>(Kind::ftps));
        ConnectionsWindowControllerTestAccess::userField(*center)->setText(QStringLiteral("ann"));
        ConnectionsWindowControllerTestAccess::passwordField(*center)->setText(QStringLiteral("first"));
        ConnectionsWindowControllerTestAccess::savePasswordBox(*center)->setChecked(true);
        // The alert comes from within saveProfile, so the save has to run inside the helper that
        // closes it.
        const std::vector<std::string> first = alertsDuring([&] { center->saveProfile(); });
        EXPECT_EQ(first, persistent ? std::vector<std::string>{}
                                    : std::vector<std::string>{"The password is kept for this session only."});
        // Calling back() on an empty list is undefined, so the test stops here if nothing was
        // saved.
        ASSERT_FALSE(center->profiles().empty());
        // Passwords are filed under the id of the profile. Even the store that forgets them at
        // exit must give this one back during the run.
        EXPECT_EQ(readKeychainPassword(center->profiles().back().id.uuidString()), "first");
        // A different password makes the second save store something new, so the silence does not
        // come from having nothing to save.
        ConnectionsWindowControllerTestAccess::passwordField(*center)->setText(QStringLiteral("second"));
        EXPECT_TRUE(alertsDuring([&] { center->saveProfile(); }).empty()) << "said once";
        // TearDown runs only after the whole loop. Each round needs a fresh window, which has not
        // yet shown its notice, and an empty list of connections.
        center->window()->close();
        center.reset();
        UserDefaults::standard().remove(ConnectionStore::defaultsKey);
    }
}

// Every card of the form shows its symbol, the server card as the others, with the icon theme the
// program picks at start.
TEST_F(ConnectionCenterTest, EveryCardShowsItsSymbol) {
    if (!fs::exists("/usr/share/icons/Adwaita/index.theme"))
        SKERRO_SKIP_WITHOUT_FIXTURE("Adwaita icons", "the Adwaita icon theme is not installed");
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    // Clears a name set earlier in the process, so that the helper below makes the choice.
    QIcon::setThemeName(QString());
    // Must run before the window opens: the labels hold finished pixmaps, which do not change when
    // a theme is set later.
    useDefaultIconThemeWhenTheDesktopNamesNone();
    open(true);
    int cards = 0;
    // The cards are found by their object name. If that name changed, the loop would find none and
    // check nothing, which is why the count is compared afterwards.
    for (QWidget* card : center->window()->findChildren<QWidget*>(QStringLiteral("ConnectionCard"))) {
        ++cards;
        // Only direct children count, which leaves out labels nested deeper in the card. The
        // symbol must be the first of them, as the check below looks at the front one.
        const QList<QLabel*> labels = card->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        ASSERT_FALSE(labels.isEmpty());
        EXPECT_FALSE(labels.front()->pixmap().isNull()) << "card " << cards << " has no symbol";
    }
    EXPECT_EQ(cards, 3);
    // The icon theme holds for the whole process, so it is taken back for the tests that follow.
    test::removeIconTheme();
}

// Save, reload and delete keep the list and the saved passwords in step (the Secret Service itself is
// exercised by the store's tests: its blocking calls do not mix with a running Qt event loop here).
TEST_F(ConnectionCenterTest, SaveAndDeleteKeepTheListAndTheKeyringInStep) {
    open();
    EXPECT_EQ(ConnectionsWindowControllerTestAccess::table(*center)->rowCount(), 0);
    // No click is prepared here, so a question would be left without an answer.
    center->deleteSelectedProfile();  // nothing selected: nothing asked

    ConnectionsWindowControllerTestAccess::nameField(*center)->setText(QStringLiteral("Work"));
    ConnectionsWindowControllerTestAccess::kindPopup(*center)->setCurrentIndex(static_cast<int>(Kind::ftps));
    ConnectionsWindowControllerTestAccess::hostField(*center)->setText(QStringLiteral("ftp.example.org"));
    ConnectionsWindowControllerTestAccess::userField(*center)->setText(QStringLiteral("ann"));
    // The space and the quotes show that the password comes back unchanged from the store and,
    // further down, in the field of a second window.
    ConnectionsWindowControllerTestAccess::passwordField(*center)->setText(QStringLiteral("s3cret \"quoted\""));
    ConnectionsWindowControllerTestAccess::savePasswordBox(*center)->setChecked(true);
    answer("OK");  // the memory store keeps it for this session only
    center->saveProfile();
    ASSERT_EQ(center->profiles().size(), 1u);
    // A copy, because the list changes below while the id is needed up to the last delete.
    const ConnectionProfile saved = center->profiles()[0];
    EXPECT_EQ(saved.kind, Kind::ftps);
    EXPECT_FALSE(saved.authenticationMode) << "only SFTP keeps a mode";
    EXPECT_EQ(readKeychainPassword(saved.id.uuidString()), "s3cret \"quoted\"");
    EXPECT_EQ(ConnectionsWindowControllerTestAccess::table(*center)->item(0, 0)->text().toStdString(),
              "Work  \u00B7  FTPS (TLS)");
    EXPECT_TRUE(ConnectionsWindowControllerTestAccess::savePasswordBox(*center)->isChecked());

    // A second window loads it with its password; the box off then removes the password.
    auto second = Controller::show(host, &lifetime, false);
    // The first window is still open, so the password can only have come from the shared store and
    // not from what was typed here.
    EXPECT_EQ(ConnectionsWindowControllerTestAccess::passwordField(*second)->text().toStdString(), "s3cret \"quoted\"");
    // The password field stays filled; clearing the box alone must be enough to remove the stored
    // password.
    ConnectionsWindowControllerTestAccess::savePasswordBox(*second)->setChecked(false);
    second->saveProfile();
    EXPECT_FALSE(readKeychainPassword(saved.id.uuidString()));
    second->window()->close();

    // This window still has its box ticked from the first save, so the new profile has to clear
    // it.
    center->newProfile();
    EXPECT_FALSE(ConnectionsWindowControllerTestAccess::savePasswordBox(*center)->isChecked())
        << "a new blank profile has no password";
    // Only the host is filled in. The name is taken from it, which is why the delete question
    // below shows the host, and with the box off no password notice is due.
    ConnectionsWindowControllerTestAccess::hostField(*center)->setText(QStringLiteral("second.example.org"));
    center->saveProfile();
    ASSERT_EQ(center->profiles().size(), 2u);
    // Rows count from 0, so row 1 is the second connection.
    EXPECT_EQ(ConnectionsWindowControllerTestAccess::table(*center)->currentRow(), 1) << "the saved row is selected";

    // Cancel must leave the list as it was; the same call with Delete then removes the selected
    // row.
    answer("Cancel");
    center->deleteSelectedProfile();
    QApplication::processEvents();
    EXPECT_EQ(center->profiles().size(), 2u);
    // Declared before the click is prepared, since the text is written into it when the box shows.
    std::string question;
    answer("Delete", &question);
    center->deleteSelectedProfile();
    QApplication::processEvents();
    EXPECT_EQ(question, "Delete connection \u201Csecond.example.org\u201D?");
    ASSERT_EQ(center->profiles().size(), 1u);
    // With "second.example.org" gone the selection moves to the connection saved first, so the
    // next delete removes that one without a click in the table.
    EXPECT_EQ(center->editing()->id, saved.id) << "the first row is selected after a delete";
    answer("Delete");
    center->deleteSelectedProfile();
    QApplication::processEvents();
    EXPECT_TRUE(center->profiles().empty());
    EXPECT_TRUE(ConnectionsWindowControllerTestAccess::hostField(*center)->text().isEmpty())
        << "a new blank profile after the last";
}

// The fake terminal keeps a copy of the script, then runs it as a terminal would.
TEST_F(ConnectionCenterTest, SSHTerminalScriptRemovesItselfAndCancelWritesNothing) {
    test::TempTree tree;
    const fs::path copy = tree.path("script-copy");
    // Drops its first argument and takes the second as the script. The copy is made first because
    // the script deletes itself when run, and input from /dev/null keeps ssh from waiting at a
    // prompt.
    const fs::path terminal = tree.file(
        "fake-terminal",
        "#!/bin/sh\nshift\n/bin/cp \"$1\" '" + copy.string() + "'\nexec /bin/sh \"$1\" </dev/null >/dev/null 2>&1\n",
        0755);
    // A folder of its own for TMPDIR: the fake terminal and the key lie outside it, so anything
    // found in it was written by the code under test.
    const fs::path temporary = tree.folder("tmp");
    ::setenv("TERMINAL", terminal.c_str(), 1);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    // The quote and the space in this name, and the quote in the user name below, break the script
    // unless each word is quoted for the shell.
    const fs::path key = tree.file("it's key", "k", 0600);
    open(true);
    ConnectionsWindowControllerTestAccess::hostField(*center)->setText(QStringLiteral("127.0.0.1"));
    // Normally nothing listens on port 1 of the own machine, so ssh gives up quickly and no server
    // is needed.
    ConnectionsWindowControllerTestAccess::portField(*center)->setText(QStringLiteral("1"));
    ConnectionsWindowControllerTestAccess::userField(*center)->setText(QStringLiteral("o'brien"));
    ConnectionsWindowControllerTestAccess::keyField(*center)->setText(QString::fromStdString(key.string()));

    answer("Cancel");
    center->openSSHInTerminal();
    QApplication::processEvents();
    EXPECT_TRUE(fs::is_empty(temporary)) << "Cancel writes nothing";

    answer("Open");
    center->openSSHInTerminal();
    // Both conditions are needed: the folder is also empty before the script is written, and the
    // copy exists a moment before the script has removed itself.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return fs::exists(copy) && fs::is_empty(temporary); }, 20));
    std::ifstream in(copy);
    const std::string script((std::istreambuf_iterator<char>(in)), {});
    // A search backwards from position 0 can match only at the very start, so this demands that
    // the removal is the first command, ahead of ssh.
    EXPECT_EQ(script.rfind("#!/bin/sh\n/bin/rm -f '" + temporary.string() + "/skerro-ssh-", 0), 0u) << script;
    // Inside single quotes a quote cannot be escaped, so the word is closed, an escaped quote is
    // added and the word is opened again: o'brien becomes 'o'\''brien'.
    EXPECT_NE(script.find("'-l' 'o'\\''brien'"), std::string::npos) << script;
    EXPECT_NE(script.find(Controller::shellQuoted(key.string())), std::string::npos) << script;
    // exec replaces the shell with ssh, so nothing written after it would run. That is why the
    // script has to be removed before this line.
    EXPECT_NE(script.find("\nexec '/usr/bin/ssh' "), std::string::npos) << script;
    ::unsetenv("TERMINAL");
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace skerro
