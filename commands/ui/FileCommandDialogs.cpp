/*
 * Shows the file commands' questions in modal Qt dialogs and passes alerts, failure summaries and
 * clipboard access on to shared helpers. The two text questions fill a TextFieldAlert::Content and
 * go through run(), while choose() builds its own message box. A cancelled text question comes
 * back as nullopt.
 */
#include "commands/ui/FileCommandDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "commands/ui/DesktopClipboard.h"
#include "commands/ui/TextFieldAlert.h"
#include "platform/Localizer.h"
#include "settings/ui/Alerts.h"

namespace skerro {

namespace {

// Cancelling gives nullopt and accepting gives the text, even an empty one, so callers must treat
// the two separately. The object name tells the otherwise similar dialogs apart.
std::optional<std::string> run(const TextFieldAlert::Content& content, const char* objectName) {
    TextFieldAlert dialog(content, QApplication::activeWindow());
    dialog.setObjectName(QString::fromLatin1(objectName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.text();
}

}  // namespace

void FileCommandDialogs::beep() { QApplication::beep(); }

void FileCommandDialogs::showAlert(const std::string& message, const std::string& informativeText) {
    // The qualification is needed: inside this class a plain showAlert finds the two-argument
    // member, which hides the free function.
    skerro::showAlert(message, informativeText, AlertStyle::warning);
}

void FileCommandDialogs::showNotice(const std::string& message, const std::string& informativeText) {
    skerro::showAlert(message, informativeText, AlertStyle::informational);
}

bool FileCommandDialogs::confirm(const std::string& message, const std::string& informativeText,
                                 const std::string& confirmTitle, bool destructive) {
    return confirmAlert(message, informativeText, confirmTitle, destructive);
}

// Returns the index of the clicked button. The first button is the default and the last one
// answers Escape, so callers put the cancelling choice last: with "Replace", "Skip", "Cancel",
// Escape returns 2.
std::optional<std::size_t> FileCommandDialogs::choose(const std::string& message, const std::string& informativeText,
                                                      const std::vector<std::string>& buttons) {
    // A dialog that is already open becomes the parent, so a question asked from within it appears
    // above it and not behind.
    QMessageBox box(QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget()
                                                                 : QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);  // names read as written, never as markup
    box.setText(QString::fromStdString(message));
    box.setInformativeText(QString::fromStdString(informativeText));
    // The box's own text format doesn't reach the informative text, which has a separate label.
    // That label is created by setInformativeText, so this loop has to come after it.
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Warning);
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<QPushButton*> added;
    // A single "&" in a button title marks a shortcut letter: "R&D" would read "RD". Doubled, it
    // shows as written.
    for (const std::string& title : buttons)
        added.push_back(box.addButton(QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                      added.empty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
    // Leaves before exec(), since QMessageBox adds an OK button of its own when it has none, and
    // that button has no index to return.
    if (added.empty()) return std::nullopt;
    box.setDefaultButton(added.front());
    box.setEscapeButton(added.back());
    box.exec();
    for (std::size_t index = 0; index < added.size(); ++index)
        if (box.clickedButton() == added[index]) return index;
    return std::nullopt;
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
