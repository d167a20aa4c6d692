/*
 * Takes a connection profile from the user's request to a usable remote location, asking for
 * whatever is missing in modal dialogs on the way. connect() settles the password and passes it to
 * connectOrTest(), which either hands a share to the system or checks the profile, builds a
 * provider and lists its root on a background job behind a progress dialog. A successful provider
 * goes to the host's active panel, or is closed again if this was only a test. Errors caught along
 * the way end in showConnectionFailure(), which picks text, symbol and help topic by exception
 * type. The provider factory and the share mounter are replaceable functions shared by the whole
 * process.
 */
#include "connections/ui/ConnectionsWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "connections/ConnectionHost.h"
#include "connections/ConnectionKeychain.h"
#include "connections/ConnectionKinds.h"
#include "connections/SSHConnection.h"
#include "connections/ui/ShareMountPrompts.h"
#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

// Plain text format keeps a host name or message containing angle brackets from being rendered as
// markup.
QLabel* plainLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(qt(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Falls back to the style's warning icon when the symbol cannot be loaded, so the label is not
// left blank. The description gives screen readers the meaning of the picture.
QLabel* symbolLabel(const std::string& symbol, const std::string& description, QWidget* parent) {
    auto* label = new QLabel(parent);
    const QIcon icon = systemSymbolImage(symbol);
    label->setPixmap(icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48)
                                   : icon.pixmap(48, 48));
    label->setAccessibleDescription(qt(description));
    label->setAlignment(Qt::AlignTop);
    return label;
}

// The help window installs the handler at start; the alerts here are no tool windows of their own.
void showHelp(const std::string& topic) { ToolWindowController::showContextHelp(topic); }

// What the failure dialog shows for an error: message, informative text, symbol and help topic.
struct FailurePresentation {
    std::string message;
    std::string informative;
    // The defaults for symbol and topic stand for every error whose handler below does not choose
    // its own.
    std::string symbol = "exclamationmark.triangle";
    std::string topic = "sftp";
};

// Rethrows the stored error so that the catch clauses can sort it by type. The error must not be
// null, because rethrowing a null pointer is undefined. Handlers are tried from top to bottom, so
// the general ones have to stay last.
FailurePresentation presentation(const std::exception_ptr& error, const std::optional<ConnectionProfile>& profile) {
    FailurePresentation shown;
    try {
        std::rethrow_exception(error);
    } catch (const SSHConnectionFailure& failure) {
        using K = SSHConnectionFailure::Kind;
        shown.message = failure.description();
        shown.informative = failure.advice();
        // Only the symbol depends on the kind. A kind without a case here would keep the default
        // triangle.
        switch (failure.kind()) {
            case K::keyPermissions:
            case K::keyMissing:
            case K::keyRejected: shown.symbol = "key.fill"; break;
            case K::authentication: shown.symbol = "lock.fill"; break;
            case K::unknownHost:
            case K::changedHost:
            case K::hostVerification: shown.symbol = "shield.lefthalf.filled"; break;
            case K::timeout:
            case K::unreachable: shown.symbol = "network"; break;
        }
        // Returning here skips the rewording at the end, so the failure's own description stays
        // the headline and its advice the informative text.
        return shown;
    } catch (const SSHKeyCheck::Failure& failure) {
        shown.message = failure.description();
        shown.informative = localized("Select a key you own and check its file permissions.");
        shown.symbol = "key.fill";
        shown.topic = "ssh-key-check";
        return shown;
    } catch (const SSHKeyCheck::Insecure& insecure) {
        // There is no return here, so with a profile this message moves to the informative text
        // like the general errors below.
        shown.message = insecure.description();
        shown.topic = "ssh-key-check";
    } catch (const DuvaneError& other) {
        shown.message = other.description();
    } catch (const std::exception& other) {
        shown.message = other.what();
    } catch (...) {
        shown.message = localized("Unknown error");
    }
    // For a profile with host files.example and the error text "timed out", the headline becomes
    // "Connection to files.example failed" and "timed out" moves below it. Without a profile the
    // error text stays the headline and the informative text is empty.
    if (profile) {
        shown.informative = shown.message;
        shown.message = localizedFormat("Connection to %@ failed", {profile->host});
    }
    return shown;
}

// Plain FTP sends the password in the clear; the user says so before every connect and test.
bool confirmPlainFTP() {
    return confirmAlert(localized("Plain FTP is not encrypted."),
                        localized("Plain FTP transmits passwords unencrypted. Prefer FTPS or SFTP."),
                        localized("Connect"), false);
}

// The row of the profile's kind; a kind without one is reported as unsupported, never opened as another.
const ConnectionKindDescriptor* kindRowOrFailure(const ConnectionProfile& profile) {
    // The lookup throws for an unknown kind. The user is told here, so callers only have to return
    // when they get a null pointer.
    try {
        return &connectionKind(profile.kind);
    } catch (...) {
        ConnectionsWindowController::showConnectionFailure(std::current_exception(), profile);
        return nullptr;
    }
}

}  // namespace

// Returns a reference to a function-local static, so assigning to the result replaces the factory
// for all later connections. The default one throws for kinds without a maker, and connectOrTest()
// turns that into a failure dialog.
ConnectionsWindowController::ProviderFactory& ConnectionsWindowController::providerFactory() {
    static ProviderFactory factory = [](const ConnectionProfile& profile,
                                        const std::optional<std::string>& password) -> std::shared_ptr<FileProvider> {
        const ConnectionKindDescriptor& kindRow = connectionKind(profile.kind);
        // The desktop mounts shares; they never get a provider of ours.
        if (kindRow.makeProvider == nullptr) throw DuvaneError::unsupported(std::string(kindRow.rawValue));
        return kindRow.makeProvider(profile, password);
    };
    return factory;
}

ConnectionsWindowController::ShareMounter& ConnectionsWindowController::mountShare() {
    // GIO hands the share to GVfs; its questions and its failure come back to our own dialogs.
    static ShareMounter mount = [](const std::string& url, std::shared_ptr<ShareMountUI> ui) {
        // The namespace qualifier is needed: inside this member function the bare name would find
        // the member mountShare() and not the free function.
        skerro::mountShare(url, std::move(ui));
    };
    return mount;
}

// Looks in the keyring first and asks the user only if that gave nothing and the kind wants a
// password. The optional is tested for presence, not content, so a stored empty password counts as
// found and brings up no prompt.
void ConnectionsWindowController::connect(const ConnectionProfile& profile, ConnectionHost& host) {
    const ConnectionKindDescriptor* kindRow = kindRowOrFailure(profile);
    if (kindRow == nullptr) return;
    std::optional<std::string> password;
    if (kindRow->readsKeyring(profile)) password = migratedKeychainPassword(profile.id.uuidString());
    if (!password && kindRow->asksPassword(profile)) {
        password = askPassword(profile);
        // No value means the user cancelled, so the connect ends silently. An empty password that
        // was confirmed is a value and goes on.
        if (!password) return;
    }
    connectOrTest(profile, password, host, false);
}

// Blocks in nested event loops while its dialogs are open, so profile and host must stay alive
// until it returns. The completion runs after a mount request was handed over or a provider was
// given to the host. It does not run after a failed check, an error, a cancel or a provider test.
void ConnectionsWindowController::connectOrTest(const ConnectionProfile& profile,
                                                const std::optional<std::string>& password, ConnectionHost& host,
                                                bool test, const std::function<void()>& completion) {
    const ConnectionKindDescriptor* kindRow = kindRowOrFailure(profile);
    if (kindRow == nullptr) return;
    if (kindRow->isMountedBySystem()) {
        const std::optional<std::string> url = profile.mountURL();
        if (!url) {
            QApplication::beep();
            return;
        }
        // The host learns the URL before the mount starts, so that a mount finishing quickly finds
        // it already waiting.
        host.awaitMount(*url);
        // The mounter can be replaced by an empty function, hence the check before the call. Its
        // result is not looked at here: the completion below means that the request was made, not
        // that the share is mounted.
        if (mountShare()) mountShare()(*url, std::make_shared<ShareMountPrompts>(profile));
        if (completion) completion();
        return;
    }
    if (kindRow->confirmsPlainText && !confirmPlainFTP()) return;
    // All three checks run while the list is built, then the first problem in the order
    // destination, password, key is shown. The user therefore sees one alert at a time, even if
    // several things are wrong.
    for (const std::optional<std::string>& problem :
         {kindRow->destinationProblem(profile), kindRow->passwordProblem(profile, password),
          kindRow->keyProblem(profile)}) {
        if (problem) {
            showAlert(*problem, "", AlertStyle::informational);
            return;
        }
    }
    // A profile without a key file skips this check. It comes before the provider is made, so a
    // refusal leaves nothing to close.
    if (kindRow->checksKeyPermissions && !profile.keyFile.empty() && !confirmKeyPermissions(profile.keyFile, !test))
        return;

    // Shared with the background job, which may still be listing after this function has returned
    // on a cancel.
    auto control = std::make_shared<OperationControl>();
    std::shared_ptr<FileProvider> provider;
    try {
        provider = providerFactory()(profile, password);
    } catch (...) {
        showConnectionFailure(std::current_exception(), profile);
        return;
    }
    // Links this function and the job's callback. It lives on the heap because the callback can
    // arrive after a cancel, when the locals here are gone. The callback sets done and error, this
    // function sets cancelled. No lock protects the fields, so the callback has to run on the
    // thread that runs the dialog.
    struct Outcome {
        bool done = false;
        std::exception_ptr error;
        bool cancelled = false;
    };
    auto outcome = std::make_shared<Outcome>();

    QDialog dialog(alertParent());
    dialog.setObjectName(progressDialogName);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(qt(localized("Connecting")));
    auto* layout = new QVBoxLayout(&dialog);
    auto* row = new QHBoxLayout();
    auto* spinner = new QProgressBar(&dialog);
    spinner->setRange(0, 0);  // busy
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 32);
    row->addWidget(spinner);
    row->addWidget(plainLabel(localizedFormat("Connecting to %@ \u2026", {profile.host}), &dialog), 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(qt(localized("Cancel")), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Becomes null when the dialog on the stack is destroyed, so a late callback does not touch a
    // dead widget.
    QPointer<QDialog> guard(&dialog);
    // Listing the root is the actual connection attempt. The items are discarded, since only
    // success or the thrown error matters here.
    const std::filesystem::path root = remoteRootURL(profile);
    // The call is not dropped on the user's cancel: the provider it opened still has to be closed.
    BackgroundJob::call([provider, control, root] { provider->listItems(root, true, control.get()); }, nullptr,
                        AfterCancel::deliver,
                        [provider, outcome, guard](CallResult<void> result) {
                            // The waiting function has already returned, so nobody else is left to
                            // close the provider.
                            if (outcome->cancelled) {
                                provider->close();
                                return;
                            }
                            outcome->done = true;
                            outcome->error = result.error();
                            // Ends the progress dialog only while it is the topmost modal window.
                            // Otherwise the result just stays in outcome, and the code after
                            // exec() still picks it up once the dialog ends.
                            if (guard && QApplication::activeModalWidget() == guard.data()) guard->done(1);
                        });
    dialog.exec();

    // Decided by done and not by the dialog's return code: a result that arrived before the dialog
    // was dismissed still counts. Without a result, Cancel, Escape and closing the window all land
    // here. The provider is not closed at this point because the job may still be using it; the
    // callback does that.
    if (!outcome->done) {
        outcome->cancelled = true;
        control->cancel();
        return;
    }
    if (outcome->error) {
        // Closed before the failure dialog opens, so the connection is not held while the user
        // reads the message.
        provider->close();
        showConnectionFailure(outcome->error, profile);
        return;
    }
    if (test) {
        provider->close();
        showAlert(localized(kindRow->testSucceeded), "", AlertStyle::informational);
        return;
    }
    // From here on the host has the provider, and it stays open. The other paths that leave after
    // the listing close it.
    host.openProviderInActivePanel(provider);
    if (completion) completion();
}

// Returns no value if the dialog was cancelled and the typed text if it was accepted, which may be
// empty. Connect is the default button, so Enter in the field submits.
std::optional<std::string> ConnectionsWindowController::askPassword(const ConnectionProfile& profile) {
    QDialog dialog(alertParent());
    dialog.setObjectName(passwordDialogName);
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(plainLabel(localizedFormat("Password for %@", {profile.user + "@" + profile.host}), &dialog));
    auto* field = new QLineEdit(&dialog);
    field->setEchoMode(QLineEdit::Password);
    field->setFixedSize(300, 24);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* connectButton = buttons->addButton(qt(localized("Connect")), QDialogButtonBox::AcceptRole);
    buttons->addButton(qt(localized("Cancel")), QDialogButtonBox::RejectRole);
    connectButton->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->text().toStdString();
}

// Pass a profile to name its host in the headline. The key checks pass none, since their errors
// concern a local file and not a connection.
void ConnectionsWindowController::showConnectionFailure(const std::exception_ptr& error,
                                                        const std::optional<ConnectionProfile>& profile) {
    const FailurePresentation shown = presentation(error, profile);
    QMessageBox box(alertParent());
    box.setObjectName(failureDialogName);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(qt(shown.message));
    box.setInformativeText(qt(shown.informative));
    // Finds the informative label by its text and makes it plain as well, so markup in an error
    // message is shown literally. This must follow setInformativeText(), as no label carries the
    // text before that.
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->text() == qt(shown.informative)) label->setTextFormat(Qt::PlainText);
    const QIcon icon = systemSymbolImage(shown.symbol);
    if (icon.isNull())
        box.setIcon(QMessageBox::Warning);
    else
        box.setIconPixmap(icon.pixmap(48, 48));
    QPushButton* ok = box.addButton(qt(localized("OK")), QMessageBox::AcceptRole);
    QPushButton* help = box.addButton(qt(localized("Help")), QMessageBox::HelpRole);
    box.setDefaultButton(ok);
    // With two buttons in the box, naming OK explicitly makes Escape and closing the window behave
    // like OK.
    box.setEscapeButton(ok);
    box.exec();
    // Help opens after the box has closed, because an application-modal box would block input to
    // the help window.
    if (box.clickedButton() == help) showHelp(shown.topic);
}

// Returns true if the key needs no change or was repaired, and false if the caller must stop.
// Nothing is changed on disk unless the user presses the repair button.
bool ConnectionsWindowController::confirmKeyPermissions(const std::string& path, bool connecting) {
    SSHKeyCheck::Snapshot snapshot;
    try {
        snapshot = SSHKeyCheck::inspect(path);
    } catch (const SSHKeyCheck::Failure&) {
        showConnectionFailure(std::current_exception(), std::nullopt);
        return false;
    }
    // Tests only the six bits for group and others. 0600 and 0400 give 0 and pass without a
    // dialog; 0644 gives 044 and goes on to the question.
    if ((snapshot.mode & 077) == 0) return true;

    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    const int style = ThemePalette::shared().chromeStyle();
    const int radius = style == ThemePalette::ncStyle || style == ThemePalette::beaStyle            ? 2
                       : style == ThemePalette::retro95Style || style == ThemePalette::retro31Style ? 0
                                                                                                    : 9;
    QDialog dialog(alertParent());
    dialog.setObjectName(keyDialogName);
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* head = new QHBoxLayout();
    const std::string message = localized("Unsafe SSH key permissions.");
    head->addWidget(symbolLabel("shield.lefthalf.filled", message, &dialog));
    auto* texts = new QVBoxLayout();
    QLabel* title = plainLabel(message, &dialog);
    title->setFont(systemFont(13, QFont::DemiBold));
    texts->addWidget(title);
    texts->addWidget(
        plainLabel(localized("Other users can access this private SSH key. OpenSSH may reject it. Only its "
                             "permissions will be changed; its contents remain unchanged."),
                   &dialog));
    head->addLayout(texts, 1);
    layout->addLayout(head);

    auto* card = new QFrame(&dialog);
    card->setObjectName("KeyCard");
    // As wide as drawn, and as tall as its texts need in the user's language.
    card->setFixedWidth(440);
    card->setMinimumHeight(208);
    // The selectors use the object name because QLabel derives from QFrame: a bare QFrame rule
    // would draw the card's border around the labels too. The arg() calls fill the lowest free
    // marker first, so their order has to match %1 to %4.
    card->setStyleSheet(QStringLiteral("QFrame#KeyCard { background: %1; border: 1px solid %2; border-radius: %3px; } "
                                       "QFrame#KeyCard QLabel { color: %4; background: transparent; border: none; }")
                            .arg(chrome.raised.name(), chrome.border.name())
                            .arg(radius)
                            .arg(chrome.text.name()));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(12);
    QLabel* name = new QLabel(qt(std::filesystem::path(snapshot.path).filename().string()), card);
    name->setTextFormat(Qt::PlainText);
    name->setFont(systemFont(15, QFont::DemiBold));
    stack->addWidget(name);
    // Builds one side of the before and after comparison. The returned layout has no parent yet
    // and gets its owner when it is added to the row.
    auto column = [&](const std::string& heading, const QString& value, const QString& color, const std::string& note) {
        auto* box = new QVBoxLayout();
        box->setSpacing(4);
        QLabel* headingLabel = plainLabel(heading, card);
        headingLabel->setWordWrap(false);
        box->addWidget(headingLabel);
        QLabel* mode = new QLabel(value, card);
        // The value alone tells the two sides apart. The current mode cannot be 0600 here, since
        // such a key already returned above.
        mode->setObjectName(value == QStringLiteral("0600") ? "NewMode" : "CurrentMode");
        mode->setFont(systemFont(24, QFont::DemiBold));
        mode->setStyleSheet(QStringLiteral("color: %1;").arg(color));
        box->addWidget(mode);
        QLabel* small = plainLabel(note, card);
        small->setWordWrap(false);
        small->setFont(systemFont(11));
        box->addWidget(small);
        return box;
    };
    auto* comparison = new QHBoxLayout();
    comparison->setSpacing(20);
    // Prints the mode in octal with at least four digits, so 0644 appears as "0644" in the same
    // form as the new value.
    comparison->addLayout(column(localized("Current permissions"), QString::asprintf("%04o", snapshot.mode),
                                 QStringLiteral("#d70015"), localized("Other users have access")));
    const QIcon arrow = systemSymbolImage("arrow.right");
    QLabel* arrowLabel = new QLabel(card);
    if (arrow.isNull())
        arrowLabel->setText(QStringLiteral("\u2192"));
    else
        arrowLabel->setPixmap(arrow.pixmap(24, 24));
    comparison->addWidget(arrowLabel);
    comparison->addLayout(column(localized("New permissions"), QStringLiteral("0600"), QStringLiteral("#248a3d"),
                                 localized("Owner only")));
    comparison->addStretch(1);
    stack->addLayout(comparison);
    // The shift is the position of the three bits: 6 for the owner, 3 for the group, 0 for others.
    // With 0644 these are the octal digits 6, 4 and 4. The text after the arrow is fixed and has
    // to agree with the 0600 shown above.
    auto triple = [&](std::uint32_t shift, const char* after) {
        QLabel* value = new QLabel(qt(permissionTriplet(shift, snapshot.mode) + after), card);
        value->setTextFormat(Qt::PlainText);
        return value;
    };
    stack->addWidget(makeFormGrid({{localized("Owner"), triple(6, "  \u2192  rw\u2013")},
                                   {localized("Group"), triple(3, "  \u2192  \u2013\u2013\u2013")},
                                   {localized("Others"), triple(0, "  \u2192  \u2013\u2013\u2013")}},
                                  card));
    layout->addWidget(card);

    auto* buttons = new QDialogButtonBox(&dialog);
    // The connecting flag changes only this label; the repair is the same for a test and for a
    // connect.
    QPushButton* repair =
        buttons->addButton(qt(localized(connecting ? "Repair and connect" : translatable("Repair permissions"))),
                           QDialogButtonBox::AcceptRole);
    // Keeps the button from becoming the default when it gets the focus. Cancel is the default, so
    // pressing Enter without thinking leaves the key file alone.
    repair->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton(qt(localized("Cancel")), QDialogButtonBox::RejectRole);
    cancel->setDefault(true);
    QPushButton* help = buttons->addButton(qt(localized("Help")), QDialogButtonBox::HelpRole);
    // Starts as cancel, so Escape or closing the window counts as a refusal without a handler of
    // its own.
    enum class Answer { cancel, repair, help } answer = Answer::cancel;
    // The button box's accepted signal is not connected, so the click handlers both record the
    // answer and close the dialog. Capturing locals by reference works because exec() returns
    // before they go out of scope.
    QObject::connect(repair, &QPushButton::clicked, &dialog, [&] {
        answer = Answer::repair;
        dialog.accept();
    });
    QObject::connect(help, &QPushButton::clicked, &dialog, [&] {
        answer = Answer::help;
        dialog.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();

    // Asking for help also ends the attempt. The user reads the topic and then starts the
    // connection again.
    if (answer == Answer::help) {
        showHelp("ssh-key-check");
        return false;
    }
    if (answer != Answer::repair) return false;
    try {
        SSHKeyCheck::repair(snapshot);
        return true;
    } catch (...) {
        // A failed repair is shown and reported as false, so the caller does not go on to connect
        // with the unrepaired key.
        showConnectionFailure(std::current_exception(), std::nullopt);
        return false;
    }
}

}  // namespace skerro
