/*
 * Answers a share mount's requests for a login or a choice with modal dialogs, then settles the
 * stored password once the outcome is known. A first login request that needs a password is
 * answered silently from the keychain if an entry exists; later ones open the dialog. The dialog
 * leaves the typed password and the state of its tick box in the object, because only the final
 * outcome shows whether that password worked. The outcome handler then saves it, deletes the old
 * entry or leaves the keychain alone. Replies are given before the asking method returns, since
 * the dialogs run their own event loop.
 */
#include "connections/ui/ShareMountPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "connections/ConnectionKeychain.h"
#include "core/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/Log.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"

namespace skerro {

namespace {

// Plain text is forced because the share's name and the server's message pass through here; Qt
// would otherwise detect markup in them and render it.
QLabel* shareLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(qt(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLineEdit* shareField(const std::string& text, const char* name, QWidget* parent) {
    auto* field = new QLineEdit(qt(text), parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setMinimumWidth(280);
    return field;
}

}  // namespace

ShareMountPrompts::ShareMountPrompts(ConnectionProfile profile) : profile_(std::move(profile)) {}

void ShareMountPrompts::askLogin(const std::string& share, const ShareLoginRequest& request,
                                 std::function<void(std::optional<ShareLogin>)> reply) {
    // A user name suggested by the request wins over the one in the profile, which serves only
    // when the request has none.
    const std::string user = request.defaultUser.empty() ? profile_.user : request.defaultUser;
    // The password the connection keeps goes first, once; a share that refuses it asks the user.
    if (!offeredSaved_ && request.needsPassword) {
        // Set before the lookup, so the keychain is consulted once per object even when it holds
        // nothing. Without the flag a refused password would be offered again on each request and
        // the dialog would never appear.
        offeredSaved_ = true;
        // This path leaves remember_ unset, so a mount that succeeds with the stored password
        // changes nothing in the keychain.
        if (std::optional<std::string> saved = migratedKeychainPassword(profile_.id.uuidString())) {
            hadSaved_ = true;
            reply(ShareLogin{user, request.defaultDomain, *saved, false});
            return;
        }
    }

    QDialog dialog(alertParent());
    dialog.setObjectName(loginDialogName);
    dialog.setWindowTitle(qt(localized("Log In")));
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* head = new QHBoxLayout();
    auto* symbol = new QLabel(&dialog);
    const QIcon icon = systemSymbolImage("lock.fill");
    symbol->setPixmap(icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48)
                                    : icon.pixmap(48, 48));
    symbol->setAlignment(Qt::AlignTop);
    head->addWidget(symbol);
    auto* texts = new QVBoxLayout();
    const std::string title = localizedFormat("Log in to the share \u201C%@\u201D.", {share});
    symbol->setAccessibleDescription(qt(title));
    QLabel* titleLabel = shareLabel(title, &dialog);
    titleLabel->setFont(systemFont(13, QFont::DemiBold));
    texts->addWidget(titleLabel);
    // The saved password is offered without a dialog, so this sentence can already appear in the
    // first dialog the user sees.
    if (request.attempt > 1)
        texts->addWidget(shareLabel(localized("The server did not accept the login. Try again."), &dialog));
    if (!request.message.empty()) texts->addWidget(shareLabel(request.message, &dialog));
    head->addLayout(texts, 1);
    layout->addLayout(head);

    // Stays null when the share does not allow guests; the code after the dialog tests the pointer
    // before reading the box.
    QCheckBox* guest = nullptr;
    if (request.anonymousAllowed) {
        guest = new QCheckBox(qt(localized("Connect as guest")), &dialog);
        guest->setObjectName(guestBoxName);
        layout->addWidget(guest);
    }
    std::vector<std::pair<std::string, QWidget*>> rows;
    QLineEdit* userField = shareField(user, userFieldName, &dialog);
    rows.emplace_back(localized("User name:"), userField);
    // Null unless the request wants a domain, in which case the row is added between user name and
    // password. When null, the reply keeps the default domain of ShareLogin.
    QLineEdit* domainField = nullptr;
    if (request.needsDomain) {
        domainField = shareField(request.defaultDomain, domainFieldName, &dialog);
        rows.emplace_back(localized("Domain:"), domainField);
    }
    QLineEdit* passwordField = shareField("", passwordFieldName, &dialog);
    passwordField->setEchoMode(QLineEdit::Password);
    rows.emplace_back(localized("Password:"), passwordField);
    QWidget* form = makeFormGrid(rows, &dialog);
    layout->addWidget(form);
    auto* remember = new QCheckBox(qt(localized("Remember password")), &dialog);
    remember->setObjectName(rememberBoxName);
    // Starts ticked when a stored password was found, so leaving it alone replaces the refused
    // password with the new one, while clearing it asks for the stored one to be removed.
    remember->setChecked(hadSaved_);
    layout->addWidget(remember);
    // Guest mode only disables the fields. Their text survives, so unticking the box brings back
    // what was typed.
    if (guest != nullptr)
        QObject::connect(guest, &QCheckBox::toggled, &dialog, [form, remember](bool asGuest) {
            form->setEnabled(!asGuest);
            remember->setEnabled(!asGuest);
        });

    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* connectButton = buttons->addButton(qt(localized("Connect")), QDialogButtonBox::AcceptRole);
    buttons->addButton(qt(localized("Cancel")), QDialogButtonBox::RejectRole);
    connectButton->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    (user.empty() ? userField : passwordField)->setFocus();

    if (dialog.exec() != QDialog::Accepted) {
        // Drops a choice left from an earlier attempt: if the first login was ticked and refused
        // and the second is cancelled, nothing may be saved for it.
        remember_.reset();
        reply(std::nullopt);
        return;
    }
    ShareLogin login;
    login.anonymous = guest != nullptr && guest->isChecked();
    // A guest login carries no user, domain or password, even if the disabled fields still hold
    // text.
    if (!login.anonymous) {
        login.user = userField->text().toStdString();
        if (domainField != nullptr) login.domain = domainField->text().toStdString();
        login.password = passwordField->text().toStdString();
        // Both values are only parked here for finished(). A further login dialog overwrites them,
        // so the last submitted password is the one that counts.
        remember_ = remember->isChecked();
        password_ = login.password;
    } else {
        remember_.reset();
    }
    reply(std::move(login));
}

void ShareMountPrompts::askQuestion(const std::string& share, const ShareQuestion& question,
                                    std::function<void(std::optional<int>)> reply) {
    QMessageBox box(alertParent());
    box.setObjectName(questionDialogName);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Question);
    box.setText(qt(localizedFormat("The share \u201C%@\u201D asks:", {share})));
    box.setInformativeText(qt(question.message));
    // Must run after both texts are set, since it reaches only labels that already exist, and the
    // informative text has a label of its own.
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    // Kept in the order of question.choices, because the position is the answer: with the choices
    // "Yes" and "No", clicking "No" replies 1. If there are no choices, Qt supplies its own OK
    // button, which matches none of these, so the reply is empty.
    std::vector<QPushButton*> choices;
    for (const std::string& choice : question.choices)
        choices.push_back(box.addButton(qt(choice), QMessageBox::ActionRole));
    box.exec();
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (box.clickedButton() == choices[i]) {
            reply(static_cast<int>(i));
            return;
        }
    reply(std::nullopt);
}

void ShareMountPrompts::finished(const std::string& share, const ShareMountOutcome& outcome) {
    using Kind = ShareMountOutcome::Kind;
    // The typed password is kept no longer than the mount that needed it.
    const std::string password = std::exchange(password_, {});
    if (outcome.kind == Kind::mounted || outcome.kind == Kind::alreadyMounted) {
        // Tests whether a choice exists, not whether the box was ticked. It is empty after a guest
        // login or when no login dialog was answered.
        if (!remember_) return;
        try {
            // Ticked saves the password that just mounted the share. Unticked deletes an entry
            // only if one was found earlier; otherwise there is nothing to undo.
            if (*remember_)
                saveKeychainPassword(password, profile_.id.uuidString());
            else if (hadSaved_)
                deleteKeychainPassword(profile_.id.uuidString());
        } catch (const DuvaneError& error) {
            // A keychain error is only reported; the share stays mounted.
            showAlert(localized("The password could not be saved."), error.description());
        }
        return;
    }
    // An outcome that is neither a mount nor a failure ends without an alert.
    if (outcome.kind != Kind::failed) return;
    Log("connections").notice("The share could not be mounted: %@", {LogArg::publicValue(outcome.reason)});
    showAlert(localizedFormat("The share \u201C%@\u201D could not be mounted.", {share}), outcome.reason);
}

}  // namespace skerro
