// The Connection Center window of ConnectionsWindowController: the saved list, the profile form, its
// checks, saving and deleting, and the SSH login in a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "connections/ConnectionHost.h"
#include "connections/ConnectionKeychain.h"
#include "connections/ConnectionKinds.h"
#include "connections/ConnectionStore.h"
#include "connections/SSHConnection.h"
#include "connections/ui/ConnectionsWindowController.h"
#include "core/DuvaneError.h"
#include "platform/DurableWrite.h"
#include "platform/Localizer.h"
#include "platform/NotificationCenter.h"
#include "platform/StandardPaths.h"
#include "platform/TerminalLauncher.h"
#include "platform/Translatable.h"
#include "platform/Uuid.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolTableStyle.h"

namespace skerro {

namespace {

using Kind = ConnectionProfile::Kind;
using Mode = ConnectionProfile::AuthenticationMode;

std::string text(const QLineEdit* field) { return field->text().toStdString(); }

const char* kindTitle(Kind kind) { return connectionKind(kind).title; }

const char* modeTitle(Mode mode) {
    switch (mode) {
        case Mode::automatic: return translatable("Automatic / SSH config");
        case Mode::key: return translatable("Private SSH key");
        case Mode::secret: return translatable("Password");
        case Mode::agent: return translatable("SSH agent / default keys");
    }
    return translatable("Automatic / SSH config");
}

std::string trimmedBlanks(const std::string& value) {
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// A decimal integer with an optional sign, nothing else; none for anything else.
std::optional<long long> decimal(const std::string& value) {
    std::string_view digits = value;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    long long number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -number : number;
}

void informational(const std::string& message) { showAlert(message, "", AlertStyle::informational); }

Kind kindAt(int index) {
    const auto& kinds = allConnectionKinds();
    return kinds[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(kinds.size()) - 1))];
}

Mode modeAt(int index) {
    const auto& modes = allAuthenticationModes();
    return modes[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(modes.size()) - 1))];
}

}  // namespace

std::string ConnectionsWindowController::securityNote(Kind kind) { return localized(connectionKind(kind).description); }

ConnectionsWindowController::ConnectionsWindowController(ConnectionHost& host, QObject* lifetime)
    : ToolWindowController(qt(localized("Connection Center")), QSize(980, 720)), host_(host), lifetime_(lifetime) {
    window()->setObjectName(QString::fromLatin1(windowName));
    window()->setMinimumSize(940, 690);
    buildContent();
    reloadProfiles();
    refreshFormState();
}

ConnectionsWindowController::~ConnectionsWindowController() = default;

std::shared_ptr<ConnectionsWindowController> ConnectionsWindowController::show(ConnectionHost& host, QObject* lifetime,
                                                                               bool startNew) {
    auto controller = std::make_shared<ConnectionsWindowController>(host, lifetime);
    controller->present();
    if (!startNew && !controller->profiles_.empty())
        controller->selectProfile(0);
    else
        controller->newProfile();
    return controller;
}

QWidget* ConnectionsWindowController::makeCard(const std::string& title, const std::string& symbol, QWidget* content) {
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("ConnectionCard"));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* icon = new QLabel(card);
    icon->setFixedSize(22, 22);
    const QIcon image = systemSymbolImage(symbol);
    if (!image.isNull()) icon->setPixmap(image.pixmap(22, 22));
    auto* heading = new QLabel(qt(title), card);
    heading->setFont(systemFont(14, QFont::DemiBold));
    themedLabels_.emplace_back(heading, false);
    header->addWidget(icon);
    header->addWidget(heading, 1);
    stack->addLayout(header);
    stack->addWidget(content);
    themedCards_.push_back(card);
    return card;
}

void ConnectionsWindowController::buildContent() {
    auto* root = new QWidget();
    auto* columns = new QHBoxLayout(root);
    columns->setContentsMargins(16, 16, 16, 16);
    columns->setSpacing(16);

    auto* left = new QVBoxLayout();
    left->setSpacing(8);
    table_ = new QTableWidget(0, 1, root);
    table_->setObjectName(QStringLiteral("SavedConnections"));
    table_->setHorizontalHeaderLabels({qt(localized("Saved connections"))});
    table_->setAccessibleName(qt(localized("Saved connections")));
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(28);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFixedWidth(220);
    styleToolTable(table_);
    QObject::connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const int row = table_->currentRow();
        if (row >= 0 && row < static_cast<int>(profiles_.size()) && !table_->selectedItems().isEmpty())
            loadProfile(profiles_[static_cast<std::size_t>(row)]);
    });
    QObject::connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { connectOrTestClicked(false); });
    left->addWidget(table_, 1);
    auto* leftButtons = new QHBoxLayout();
    leftButtons->setSpacing(8);
    leftButtons->addWidget(makeButton(
        localized("New"), "plus", [this] { newProfile(); }, root));
    leftButtons->addWidget(makeButton(
        localized("Delete"), "minus", [this] { deleteSelectedProfile(); }, root));
    leftButtons->addStretch(1);
    left->addLayout(leftButtons);
    columns->addLayout(left);

    auto* right = new QVBoxLayout();
    right->setSpacing(10);
    auto* heading = new QLabel(qt(localized("Server connection")), root);
    heading->setFont(systemFont(24, QFont::DemiBold));

    nameField_ = makeTextField("", "");
    kindPopup_ = new QComboBox();
    for (Kind kind : allConnectionKinds()) kindPopup_->addItem(qt(localized(kindTitle(kind))));
    hostField_ = makeTextField("", "server.example.org");
    portField_ = makeTextField("", localized("default"));
    portField_->setFixedWidth(80);
    userField_ = makeTextField("", "");
    pathField_ = makeTextField("", "/");
    timeoutField_ = makeTextField("20", "");
    timeoutField_->setFixedWidth(60);
    for (QLineEdit* field : {nameField_, hostField_, userField_, pathField_}) field->setMinimumWidth(300);
    QWidget* serverGrid = makeFormGrid({{localized("Name:"), nameField_},
                                        {localized("Type:"), kindPopup_},
                                        {localized("Server:"), hostField_},
                                        {localized("Port:"), portField_},
                                        {localized("User:"), userField_},
                                        {localized("Remote folder:"), pathField_},
                                        {localized("Timeout (s):"), timeoutField_}});

    authPopup_ = new QComboBox();
    for (Mode mode : allAuthenticationModes()) authPopup_->addItem(qt(localized(modeTitle(mode))));
    keyField_ = makeTextField("", "~/.ssh/id_ed25519");
    keyField_->setMinimumWidth(245);
    browseKey_ = makeButton(localized("Choose\u2026"), std::nullopt, [this] { chooseKey(); });
    auto* keyRow = new QWidget();
    auto* keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(8);
    keyLayout->addWidget(keyField_, 1);
    keyLayout->addWidget(browseKey_);
    passwordField_ = new QLineEdit();
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setMinimumWidth(320);
    savePassword_ = new QCheckBox(qt(localized("Save password in the keyring")));
    savePassword_->setChecked(true);
    QWidget* authGrid = makeFormGrid({{localized("Authentication:"), authPopup_},
                                      {localized("SSH key file:"), keyRow},
                                      {localized("Password / passphrase:"), passwordField_},
                                      {"", savePassword_}});

    // Both grow with their text: the German notes take two lines.
    keyStatus_ = new WrappingLabel();
    keyStatus_->setMaximumWidth(490);
    keyStatus_->setFont(systemFont(11));
    hint_ = new WrappingLabel();
    hint_->setMaximumWidth(460);
    hint_->setFont(systemFont(11));
    auto* security = new QWidget();
    auto* securityLayout = new QVBoxLayout(security);
    securityLayout->setContentsMargins(0, 0, 0, 0);
    securityLayout->setSpacing(4);
    securityLayout->addWidget(keyStatus_);
    securityLayout->addWidget(hint_);

    right->addWidget(heading);
    right->addWidget(makeCard(localized("Server"), "server.rack", serverGrid));
    right->addWidget(makeCard(localized("Authentication"), "key.fill", authGrid));
    right->addWidget(makeCard(localized("Connection security"), "shield.lefthalf.filled", security));
    right->addStretch(1);
    for (QWidget* grid : {serverGrid, authGrid})
        for (QLabel* label : grid->findChildren<QLabel*>())
            if (!label->text().isEmpty()) themedLabels_.emplace_back(label, false);
    themedLabels_.emplace_back(heading, false);
    themedLabels_.emplace_back(hint_, true);

    auto* buttons = new QHBoxLayout();
    sshTerminal_ = makeButton(localized("SSH Terminal"), "terminal", [this] { openSSHInTerminal(); });
    buttons->addWidget(sshTerminal_);
    buttons->addStretch(1);
    QPushButton* cancel = makeButton(localized("Cancel"), std::nullopt, [this] { window()->close(); });
    QPushButton* save = makeButton(localized("Save"), std::nullopt, [this] { saveProfile(); });
    QPushButton* test = makeButton(localized("Test connection"), std::nullopt, [this] { connectOrTestClicked(true); });
    QPushButton* connectButton =
        makeButton(localized("Connect"), std::nullopt, [this] { connectOrTestClicked(false); });
    connectButton->setDefault(true);
    connectButton->setAutoDefault(true);
    // In the desktop's order, as every dialog of the program has them.
    auto* actions = new QDialogButtonBox(root);
    actions->addButton(connectButton, QDialogButtonBox::AcceptRole);
    actions->addButton(test, QDialogButtonBox::ActionRole);
    actions->addButton(save, QDialogButtonBox::ApplyRole);
    actions->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addWidget(actions);
    right->addLayout(buttons);
    columns->addLayout(right, 1);

    QObject::connect(kindPopup_, &QComboBox::currentIndexChanged, this, [this] { refreshFormState(); });
    QObject::connect(authPopup_, &QComboBox::currentIndexChanged, this, [this] { refreshFormState(); });
    QObject::connect(keyField_, &QLineEdit::textChanged, this, [this] { updateKeyStatus(); });
    installRootView(root);
}

// ---- Form state ------------------------------------------------------------------------------------------------

void ConnectionsWindowController::refreshFormState() {
    const Kind kind = kindAt(kindPopup_->currentIndex());
    const ConnectionFormState state = connectionFormState(kind, modeAt(authPopup_->currentIndex()));
    authPopup_->setEnabled(state.authenticationModes);
    sshTerminal_->setEnabled(state.sshTerminal);
    keyField_->setEnabled(state.keyFile);
    browseKey_->setEnabled(state.keyFile);
    passwordField_->setEnabled(state.password);
    savePassword_->setEnabled(state.password);
    portField_->setPlaceholderText(QString::number(state.portPlaceholder));
    hint_->setText(qt(securityNote(kind)));
    updateKeyStatus();
}

void ConnectionsWindowController::updateKeyStatus() {
    if (!keyField_->isEnabled() || keyField_->text().isEmpty()) {
        keyStatus_->setText(QString());
        return;
    }
    QString color;
    std::string message;
    try {
        const SSHKeyCheck::Snapshot snapshot = SSHKeyCheck::inspect(text(keyField_));
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", snapshot.mode);
        if ((snapshot.mode & 077) != 0) {
            message = localizedFormat("Unsafe permissions: %@", {std::string(mode)});
            color = QStringLiteral("#d97706");
        } else {
            message = localizedFormat("POSIX permissions checked: %@", {std::string(mode)});
            color = QStringLiteral("#16a34a");
        }
    } catch (const std::exception& error) {
        message = error.what();
        color = QStringLiteral("#dc2626");
    }
    keyStatus_->setText(qt(message));
    keyStatus_->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

// ---- Profiles --------------------------------------------------------------------------------------------------

void ConnectionsWindowController::reloadProfiles() {
    profiles_ = ConnectionStore::shared().load();
    QSignalBlocker blocker(table_);
    table_->setRowCount(static_cast<int>(profiles_.size()));
    for (std::size_t row = 0; row < profiles_.size(); ++row) {
        const ConnectionProfile& profile = profiles_[row];
        auto* item = new QTableWidgetItem(qt(profile.name + "  \u00B7  " + localized(kindTitle(profile.kind))));
        table_->setItem(static_cast<int>(row), 0, item);
    }
}

void ConnectionsWindowController::newProfile() {
    table_->clearSelection();
    ConnectionProfile blank;
    blank.kind = Kind::sftp;
    blank.timeout = 20;
    loadProfile(blank);
    nameField_->setFocus();
}

void ConnectionsWindowController::loadProfile(const ConnectionProfile& profile) {
    editing_ = profile;
    nameField_->setText(qt(profile.name));
    const auto& kinds = allConnectionKinds();
    const auto kind = std::find(kinds.begin(), kinds.end(), profile.kind);
    kindPopup_->setCurrentIndex(kind == kinds.end() ? 0 : static_cast<int>(kind - kinds.begin()));
    hostField_->setText(qt(profile.host));
    portField_->setText(profile.port ? QString::number(*profile.port) : QString());
    userField_->setText(qt(profile.user));
    std::optional<std::string> password;
    try {
        password = migratedKeychainPassword(profile.id.uuidString());
    } catch (...) {
    }
    passwordField_->setText(password ? qt(*password) : QString());
    pathField_->setText(qt(profile.remotePath));
    keyField_->setText(qt(profile.keyFile));
    const auto& modes = allAuthenticationModes();
    const auto mode = std::find(modes.begin(), modes.end(), profile.authenticationMode.value_or(Mode::automatic));
    authPopup_->setCurrentIndex(mode == modes.end() ? 0 : static_cast<int>(mode - modes.begin()));
    savePassword_->setChecked(!passwordField_->text().isEmpty());
    timeoutField_->setText(QString::number(profile.timeout));
    refreshFormState();
}

std::optional<ConnectionProfile> ConnectionsWindowController::profileFromForm() {
    ConnectionProfile profile;
    if (editing_) profile = *editing_;
    profile.name = trimmedBlanks(text(nameField_));
    profile.host = trimmedBlanks(text(hostField_));
    profile.user = trimmedBlanks(text(userField_));
    profile.remotePath = trimmedBlanks(text(pathField_));
    profile.kind = kindAt(kindPopup_->currentIndex());
    const ConnectionKindDescriptor& kindRow = connectionKind(profile.kind);
    const std::optional<long long> port = decimal(text(portField_));
    profile.port = port && *port >= 1 && *port <= 65535 ? std::optional<int>(static_cast<int>(*port)) : std::nullopt;
    profile.authenticationMode =
        kindRow.fields.authenticationModes ? std::optional<Mode>(modeAt(authPopup_->currentIndex())) : std::nullopt;
    profile.keyFile = keyField_->isEnabled() ? trimmedBlanks(text(keyField_)) : std::string();
    if (const std::optional<std::string> problem = kindRow.keyProblem(profile)) {
        informational(*problem);
        return std::nullopt;
    }
    if (!portField_->text().isEmpty() && !(port && *port >= 1 && *port <= 65535)) {
        informational(localized("Enter a valid port (1\u201365535)."));
        return std::nullopt;
    }
    const std::optional<long long> timeout = decimal(text(timeoutField_));
    profile.timeout = timeout ? static_cast<int>(std::clamp<long long>(*timeout, 5, 600)) : 20;
    if (profile.host.empty()) {
        informational(localized("Please enter a server name."));
        return std::nullopt;
    }
    if (const std::optional<std::string> problem = kindRow.destinationProblem(profile)) {
        informational(*problem);
        return std::nullopt;
    }
    if (profile.name.empty()) profile.name = profile.host;
    return profile;
}

void ConnectionsWindowController::selectProfile(int row) {
    if (row < 0 || row >= static_cast<int>(profiles_.size())) return;
    {
        QSignalBlocker blocker(table_);
        table_->selectRow(row);
        table_->setCurrentCell(row, 0);
    }
    loadProfile(profiles_[static_cast<std::size_t>(row)]);
}

void ConnectionsWindowController::saveProfile() {
    const std::optional<ConnectionProfile> profile = profileFromForm();
    if (!profile) return;
    std::optional<std::string> password;
    if (passwordField_->isEnabled()) password = savePassword_->isChecked() ? text(passwordField_) : std::string();
    try {
        ConnectionStore::shared().upsert(*profile, password);
        // Without a Secret Service the password lives in memory: said once per window, not at every save.
        if (password && !password->empty() && !keychainIsPersistent() && !toldSessionOnly_) {
            toldSessionOnly_ = true;
            showAlert(localized("The password is kept for this session only."),
                      localized("No keyring (Secret Service) answers on the session bus, so the password cannot be "
                                "saved for later runs. After a restart it will be asked for again."),
                      AlertStyle::informational);
        }
    } catch (...) {
        showAlert(localized("The password could not be stored in the keyring."),
                  errorDescription(std::current_exception()), AlertStyle::warning);
    }
    reloadProfiles();
    for (std::size_t row = 0; row < profiles_.size(); ++row)
        if (profiles_[row].id == profile->id) selectProfile(static_cast<int>(row));
    NotificationCenter::shared().post(connectionsDidChangeNotification, nullptr, {});
}

void ConnectionsWindowController::deleteSelectedProfile() {
    const int row = table_->currentRow();
    if (row < 0 || row >= static_cast<int>(profiles_.size()) || table_->selectedItems().isEmpty()) return;
    const ConnectionProfile profile = profiles_[static_cast<std::size_t>(row)];
    if (!confirmAlert(localizedFormat("Delete connection \u201C%@\u201D?", {profile.name}),
                      localized("The saved password is removed from the keyring as well."), localized("Delete"), true))
        return;
    ConnectionStore::shared().remove(profile);
    reloadProfiles();
    NotificationCenter::shared().post(connectionsDidChangeNotification, nullptr, {});
    if (profiles_.empty())
        newProfile();
    else
        selectProfile(0);
}

void ConnectionsWindowController::connectOrTestClicked(bool test) {
    const std::optional<ConnectionProfile> profile = profileFromForm();
    if (!profile) return;
    if (!lifetime_) return;
    const ConnectionKindDescriptor& kindRow = connectionKind(profile->kind);
    if (test && kindRow.isMountedBySystem()) {
        informational(localized("This connection is tested by the desktop (GVfs) when it mounts the share."));
        return;
    }
    std::optional<std::string> password;
    if (passwordField_->isEnabled() && !passwordField_->text().isEmpty()) {
        password = text(passwordField_);
    } else if (kindRow.asksPassword(*profile)) {
        password = askPassword(*profile);
        if (!password) return;
    }
    std::weak_ptr<ToolWindowController> weak = shared_from_this();
    connectOrTest(*profile, password, host_, test, [weak] {
        if (auto alive = weak.lock())
            if (alive->window()) alive->window()->close();
    });
    updateKeyStatus();
}

void ConnectionsWindowController::chooseKey() {
    QFileDialog dialog(window(), qt(localized("Choose a private SSH key")),
                       qt((StandardPaths::home() / ".ssh").string()));
    dialog.setObjectName(QStringLiteral("ChooseKeyFile"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string path = dialog.selectedFiles().front().toStdString();
    keyField_->setText(qt(path));
    confirmKeyPermissions(path, false);
    updateKeyStatus();
}

// ---- SSH in a terminal -----------------------------------------------------------------------------------------

std::string ConnectionsWindowController::shellQuoted(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ConnectionsWindowController::sshScript(const std::string& scriptPath, const std::string& folderPath,
                                                   const std::vector<std::string>& command) {
    std::string line;
    for (const std::string& element : command) line += (line.empty() ? "" : " ") + shellQuoted(element);
    return "#!/bin/sh\n/bin/rm -f " + shellQuoted(scriptPath) + "\n/bin/rmdir " + shellQuoted(folderPath) + "\nexec " +
           line + "\n";
}

void ConnectionsWindowController::openSSHInTerminal() {
    const std::optional<ConnectionProfile> profile = profileFromForm();
    if (!profile || !connectionKind(profile->kind).fields.sshTerminal) return;
    if (!profile->keyFile.empty() && !confirmKeyPermissions(profile->keyFile, true)) return;
    if (!confirmAlert(localized("Open SSH in Terminal?"),
                      localized("Terminal asks for credentials and unknown host fingerprints. Verify a new fingerprint "
                                "independently before accepting it."),
                      localized("Open"), false))
        return;
    if (!TerminalLauncher::terminalProgram()) {
        informational(localized("Terminal could not be opened."));
        return;
    }
    const std::filesystem::path folder =
        StandardPaths::temporaryDirectory() / ("skerro-ssh-" + Uuid::random().uuidString());
    const std::filesystem::path script = folder / "Connect.command";
    bool made = false;
    try {
        if (::mkdir(folder.c_str(), 0700) != 0) throw DuvaneError::fromErrno(folder);
        made = true;
        std::vector<std::string> command{"/usr/bin/ssh"};
        const std::vector<std::string> arguments = sshTerminalArguments(
            profile->host, profile->user, profile->effectivePort(), profile->timeout, profile->keyFile,
            profile->authenticationMode ? std::optional<std::string>(rawValue(*profile->authenticationMode))
                                        : std::nullopt);
        command.insert(command.end(), arguments.begin(), arguments.end());
        writeFileDurably(script, sshScript(script.string(), folder.string(), command), 0700);
        if (::chmod(script.c_str(), 0700) != 0) throw DuvaneError::fromErrno(script);
        TerminalLauncher::runScript(script, StandardPaths::home());
    } catch (...) {
        if (made) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
        showConnectionFailure(std::current_exception(), profile);
    }
}

// ---- Theme -----------------------------------------------------------------------------------------------------

void ConnectionsWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    const ThemePalette& palette = ThemePalette::shared();
    const ThemePalette::Chrome chrome = palette.chrome();
    const int style = palette.chromeStyle();
    const int radius = (style == ThemePalette::ncStyle || style == ThemePalette::beaStyle)            ? 2
                       : (style == ThemePalette::retro95Style || style == ThemePalette::retro31Style) ? 0
                                                                                                      : 9;
    for (QWidget* card : themedCards_) setCardColors(*card, {chrome.raised, chrome.border, radius});
    for (const auto& [label, secondary] : themedLabels_) {
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, secondary ? chrome.secondary : chrome.text);
        label->setPalette(colors);
    }
    QPalette boxColors = savePassword_->palette();
    boxColors.setColor(QPalette::WindowText, chrome.text);
    savePassword_->setPalette(boxColors);
    if (table_) {
        styleToolTable(table_);
        const int row = table_->currentRow();
        reloadProfiles();
        QSignalBlocker blocker(table_);
        if (row >= 0 && row < table_->rowCount()) table_->selectRow(row);
    }
    updateKeyStatus();
}

}  // namespace skerro
