/*
 * Answers the basket's questions with the program's shared alerts and a text field dialog. The
 * questions return only after the user has answered, so a command can go on with the result in its
 * next statement.
 */
#include "basket/ui/BasketDialogs.h"

#include <QApplication>

#include "commands/ui/TextFieldAlert.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "settings/ui/Alerts.h"

namespace skerro {

void BasketDialogs::beep() { Feedback::beep(); }

void BasketDialogs::showAlert(const std::string& message, const std::string& informativeText, bool informational) {
    // The qualifier is needed: inside this member the bare name would find the member itself, not
    // the free function.
    skerro::showAlert(message, informativeText, informational ? AlertStyle::informational : AlertStyle::warning);
}

bool BasketDialogs::confirm(const std::string& message, const std::string& informativeText,
                            const std::string& confirmTitle, bool) {
    // The confirming button stays the default for a move too: the sources go only after a verified
    // transfer.
    return confirmAlert(message, informativeText, confirmTitle, false);
}

std::optional<std::string> BasketDialogs::askZIPName(const std::string& message, const std::string& informativeText,
                                                     const std::string& initialName) {
    TextFieldAlert::Content content;
    content.message = message;
    content.informativeText = informativeText;
    content.confirmTitle = localized("Create ZIP");
    content.text = initialName;
    content.selectStemOnly = true;
    content.fieldWidth = 420;
    // With no active window the parent is null, and the dialog has no owner window.
    TextFieldAlert dialog(content, QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("BasketZIPNameDialog"));
    // Closing the dialog without accepting counts as Cancel too.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.text();
}

void BasketDialogs::showFailureSummary(const std::vector<TransferFailure>& failures, const std::string& title) {
    skerro::showFailureSummary(failures, title);
}

}  // namespace skerro
