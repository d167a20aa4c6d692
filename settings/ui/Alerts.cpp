/*
 * Shows modal alerts and a folder chooser and hands the user's answer back to the caller.
 * showAlert and confirmAlert fill a QMessageBox through prepare and run it with exec(), which
 * returns only when the box is closed but goes on processing events meanwhile. showFailureSummary
 * turns its list into text with failureSummaryText and passes that to showAlert. The dialogs need
 * a QApplication and must be used on its thread.
 */
#include "settings/ui/Alerts.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "core/PathRoutines.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"

namespace skerro {

namespace {

constexpr std::size_t summaryLimit = 20;

// Button titles are shown as typed: an "&" makes no keyboard accelerator.
QString buttonTitle(const std::string& title) { return qt(title).replace(QLatin1Char('&'), QStringLiteral("&&")); }

void prepare(QMessageBox& box, const std::string& message, const std::string& informativeText) {
    // A file name such as "<img src=…>" must read as written, not be taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(qt(message));
    const QString informative = qt(informativeText);
    // Has to come before the search below: QMessageBox creates the informative label when it is
    // given a text, and the loop recognises the label by that text.
    box.setInformativeText(informative);
    // QMessageBox applies its text format to the message only; its informative label guesses.
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->text() == informative) label->setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
}

}  // namespace

// An open modal dialog comes first, so that a further alert belongs to it and not to a window it
// blocks. The result is null when no window of the program is active, and the dialog then has no
// parent.
QWidget* alertParent() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

// The button is added by title, so exec() returns an opaque value that must not be compared with
// QMessageBox::Ok.
int showAlert(const std::string& message, const std::string& informativeText, AlertStyle style) {
    QMessageBox box(alertParent());
    prepare(box, message, informativeText);
    box.setIcon(style == AlertStyle::informational ? QMessageBox::Information : QMessageBox::Warning);
    QPushButton* ok = box.addButton(buttonTitle(localized("OK")), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // With OK as default and escape button, Return, Escape and closing the window all end the
    // alert the same way.
    box.setEscapeButton(ok);
    return box.exec();
}

bool confirmAlert(const std::string& message, const std::string& informativeText, const std::string& confirmTitle,
                  bool destructive) {
    QMessageBox box(alertParent());
    prepare(box, message, informativeText);
    box.setIcon(destructive ? QMessageBox::Critical : QMessageBox::Warning);
    QPushButton* confirm =
        box.addButton(buttonTitle(confirmTitle), destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(buttonTitle(localized("Cancel")), QMessageBox::RejectRole);
    // Escape and closing the window count as Cancel, so confirmAlert then returns false.
    box.setEscapeButton(cancel);
    if (destructive) {
        // Return goes to Cancel: the confirming button never becomes the default, not even when it
        // has the keyboard focus.
        confirm->setAutoDefault(false);
        confirm->setDefault(false);
        box.setDefaultButton(cancel);
    } else {
        box.setDefaultButton(confirm);
    }
    box.exec();
    // Compares the button itself because exec() has no standard result for buttons added by title.
    // The box owns both buttons, so the pointers are valid only until this function returns.
    return box.clickedButton() == confirm;
}

// Makes one line per failure up to the limit, with a line break between lines but none at the end.
// An empty list gives an empty text.
std::string failureSummaryText(const std::vector<FailedItem>& failures) {
    std::string text;
    const std::size_t shown = std::min(failures.size(), summaryLimit);
    for (std::size_t index = 0; index < shown; ++index) {
        if (index > 0) text += '\n';
        // Linux file names are bytes and need not be valid UTF-8, so the name is sanitized before
        // it joins the text.
        text += "• " + sanitizedUTF8(displayedLastPathComponent(failures[index].path)) + ": " + failures[index].message;
    }
    // With 23 failures, 20 are listed and the last line counts the other 3. Exactly 20 get no such
    // line.
    if (failures.size() > summaryLimit)
        text += '\n' + localizedFormat("… and %ld more", {failures.size() - summaryLimit});
    return text;
}

void showFailureSummary(const std::vector<FailedItem>& failures, const std::string& title) {
    // Nothing is shown for an empty list, so callers need not test for one first.
    if (failures.empty()) return;
    showAlert(title, failureSummaryText(failures), AlertStyle::warning);
}

std::optional<std::filesystem::path> chooseFolder(const std::string& title,
                                                  const std::optional<std::filesystem::path>& directory) {
    QFileDialog dialog(alertParent(), qt(title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    // decodeName turns the path's raw bytes into Qt's text, and encodeName below is its
    // counterpart for the way back.
    if (directory) dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(directory->native())));
    // Cancelling gives nothing, which callers must tell apart from a chosen folder.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    const QByteArray bytes = QFile::encodeName(chosen.first());
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace skerro
