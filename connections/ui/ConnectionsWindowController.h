#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include <QPointer>

#include "connections/ConnectionProfile.h"
#include "settings/ui/ToolWindowController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace skerro {

class ConnectionHost;
class FileProvider;
class ShareMountUI;

// The Connection Center: saved connections on the left, a form editing one profile on the right, and
// the buttons that save, delete, create, test and open a connection or start an SSH login in a
// terminal. The static operations connect and test without a window. Everything runs on the main
// thread; every dialog is application-modal, and a test can find and answer it.
class ConnectionsWindowController : public ToolWindowController {
public:
    static constexpr const char* windowName = "ConnectionCenter";

    // `lifetime` is the main window's object: connections open in `host` only while it exists.
    ConnectionsWindowController(ConnectionHost& host, QObject* lifetime);
    ~ConnectionsWindowController() override;

    // A new Connection Center, presented; the first saved profile loaded unless `startNew` or none.
    static std::shared_ptr<ConnectionsWindowController> show(ConnectionHost& host, QObject* lifetime, bool startNew);

    void newProfile();
    void loadProfile(const ConnectionProfile& profile);
    // The validated profile of the form; none after an alert said why.
    std::optional<ConnectionProfile> profileFromForm();
    void saveProfile();
    void deleteSelectedProfile();
    void connectOrTestClicked(bool test);
    void chooseKey();
    void openSSHInTerminal();
    void refreshFormState();
    void updateKeyStatus();
    void selectProfile(int row);
    void applyTheme() override;

    const std::vector<ConnectionProfile>& profiles() const { return profiles_; }
    const std::optional<ConnectionProfile>& editing() const { return editing_; }
    // The form's parts, for tests and screenshots.

    // The security note of a kind, as the form shows it.
    static std::string securityNote(ConnectionProfile::Kind kind);
    // The script of an SSH login: it removes itself and its folder, then becomes ssh.
    static std::string sshScript(const std::string& scriptPath, const std::string& folderPath,
                                 const std::vector<std::string>& command);
    static std::string shellQuoted(const std::string& text);

    // Object names of the dialogs, for tests.
    static constexpr const char* progressDialogName = "ConnectionProgress";
    static constexpr const char* passwordDialogName = "ConnectionPassword";
    static constexpr const char* failureDialogName = "ConnectionFailure";
    static constexpr const char* keyDialogName = "UnsafeKeyPermissions";

    // Opens a saved connection without a window: finds its password (asking when it needs one), then
    // connects it into the host's active panel.
    static void connect(const ConnectionProfile& profile, ConnectionHost& host);
    // Proves the connection by reading its start folder behind a progress dialog with Cancel; then
    // hands the provider to the host (connect) or reports success (test). Shares are mounted by the
    // desktop. Failures end in the failure dialog.
    static void connectOrTest(const ConnectionProfile& profile, const std::optional<std::string>& password,
                              ConnectionHost& host, bool test, const std::function<void()>& completion = {});
    // "Password for user@host": the text (possibly empty), or none when cancelled.
    static std::optional<std::string> askPassword(const ConnectionProfile& profile);
    static void showConnectionFailure(const std::exception_ptr& error, const std::optional<ConnectionProfile>& profile);
    // True when the key may be used now: safe already, or repaired by the user's choice.
    static bool confirmKeyPermissions(const std::string& path, bool connecting);

    // Seams: how providers are made (tests hand in their own), how a share is mounted (by default
    // through GIO, asking in the program's own dialogs).
    using ProviderFactory =
        std::function<std::shared_ptr<FileProvider>(const ConnectionProfile&, const std::optional<std::string>&)>;
    static ProviderFactory& providerFactory();
    using ShareMounter = std::function<void(const std::string& url, std::shared_ptr<ShareMountUI> ui)>;
    static ShareMounter& mountShare();

private:
    // Tests reach the widgets through tests/connections/ui/ConnectionsWindowControllerTestAccess.h.
    friend struct ConnectionsWindowControllerTestAccess;
    void buildContent();
    QWidget* makeCard(const std::string& title, const std::string& symbol, QWidget* content);
    void reloadProfiles();

    ConnectionHost& host_;
    QPointer<QObject> lifetime_;
    std::vector<ConnectionProfile> profiles_;
    std::optional<ConnectionProfile> editing_;
    std::vector<QWidget*> themedCards_;
    std::vector<std::pair<QLabel*, bool>> themedLabels_;
    QTableWidget* table_ = nullptr;
    QComboBox* authPopup_ = nullptr;
    QLabel* keyStatus_ = nullptr;
    QPushButton* browseKey_ = nullptr;
    QPushButton* sshTerminal_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QComboBox* kindPopup_ = nullptr;
    QLineEdit* hostField_ = nullptr;
    QLineEdit* portField_ = nullptr;
    QLineEdit* userField_ = nullptr;
    QLineEdit* passwordField_ = nullptr;
    QCheckBox* savePassword_ = nullptr;
    QLineEdit* pathField_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QLineEdit* timeoutField_ = nullptr;
    QLabel* hint_ = nullptr;
    bool toldSessionOnly_ = false;  // the note that a password is kept for this session only
};

}  // namespace skerro
