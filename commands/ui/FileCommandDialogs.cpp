#include "commands/ui/FileCommandDialogs.h"

#include <QApplication>

#include "commands/ui/DesktopClipboard.h"
#include "commands/ui/TextFieldAlert.h"
#include "platform/Localizer.h"
#include "settings/ui/Alerts.h"

namespace skerro {

namespace {

std::optional<std::string> run(const TextFieldAlert::Content& content, const char* objectName) {
    TextFieldAlert dialog(content, QApplication::activeWindow());
    dialog.setObjectName(QString::fromLatin1(objectName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.text();
}

}  // namespace

void FileCommandDialogs::beep() { QApplication::beep(); }

void FileCommandDialogs::showAlert(const std::string& message, const std::string& informativeText) {
    skerro::showAlert(message, informativeText, AlertStyle::warning);
}

void FileCommandDialogs::showNotice(const std::string& message, const std::string& informativeText) {
    skerro::showAlert(message, informativeText, AlertStyle::informational);
}

bool FileCommandDialogs::confirm(const std::string& message, const std::string& informativeText,
                                 const std::string& confirmTitle, bool destructive) {
    return confirmAlert(message, informativeText, confirmTitle, destructive);
}

std::optional<std::string> FileCommandDialogs::askTransferDestination(const TransferDestinationQuestion& question) {
    TextFieldAlert::Content content;
    content.message = question.message;
    content.informativeText = question.informativeText;
    content.confirmTitle = question.confirmTitle;
    content.text = question.text;
    content.fieldWidth = 520;
    return run(content, "TransferDestinationDialog");
}

std::optional<std::string> FileCommandDialogs::askName(const NameQuestion& question) {
    TextFieldAlert::Content content;
    content.message = question.message;
    content.informativeText = question.informativeText;
    content.confirmTitle = localized("Create");
    content.text = question.text;
    content.selectStemOnly = question.selectStemOnly;
    content.fieldWidth = 420;
    return run(content, question.kind == NameQuestion::Kind::folder ? "NewFolderDialog" : "NewFileDialog");
}

void FileCommandDialogs::showFailureSummary(const std::vector<TransferFailure>& failures, const std::string& title) {
    skerro::showFailureSummary(failures, title);
}

void FileCommandDialogs::writeClipboard(const ClipboardContents& contents) { DesktopClipboard::write(contents); }

ClipboardContents FileCommandDialogs::readClipboard() { return DesktopClipboard::read(); }

}  // namespace skerro
