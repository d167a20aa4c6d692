/*
 * Each chooser sets up its own file dialog and passes it to one shared function, which shows it,
 * waits for the answer and turns the choice into a path.
 */
#include "sync/ui/SyncFileDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

namespace skerro::SyncFileDialogs {

namespace {

std::optional<std::filesystem::path> run(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Cancelling and accepting without a selection both give an empty result, so callers need a
    // single test.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // `encodeName` gives the name in the file system's own encoding, which a plain conversion to
    // UTF-8 text would not promise.
    const QByteArray bytes = QFile::encodeName(dialog.selectedFiles().front());
    if (bytes.isEmpty()) return std::nullopt;
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

std::optional<std::filesystem::path> chooseFolder() {
    // With no active window the parent is null and the dialog stands on its own.
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return run(dialog);
}

std::optional<std::filesystem::path> openFile() {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return run(dialog);
}

std::optional<std::filesystem::path> saveFile(const std::string& proposedName) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(QString::fromStdString(proposedName));
    return run(dialog);
}

}  // namespace skerro::SyncFileDialogs
