#include "viewers/ui/EditorWindowController.h"

#include <sys/stat.h>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "engine/FileActions.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyStore.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/Formatters.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "viewers/EditorDocument.h"

namespace skerro {

namespace {

QString text(const std::string& english) { return QString::fromStdString(localized(english)); }

std::string describe(const std::exception& error) {
    if (const auto* duvane = dynamic_cast<const DuvaneError*>(&error)) return duvane->description();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return sanitizedUTF8(system->code().message());
    return sanitizedUTF8(error.what());
}

std::string fileName(const std::filesystem::path& url) { return sanitizedUTF8(url.filename().native()); }

}  // namespace

EditorWindowController::EditorWindowController(std::filesystem::path url, SaveCallback onSave)
    : ToolWindowController(QString::fromStdString(localizedFormat("Edit – %@", {fileName(url)})), QSize(860, 640)),
      url_(std::move(url)),
      onSave_(std::move(onSave)) {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(10, 6, 10, 6);
    saveButton_ = makeButton(
        localized("Save"), "square.and.arrow.down", [this] { save(); }, root);
    bar->addWidget(saveButton_);
    status_ = new QLabel(root);
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(systemFont(11));
    status_->setForegroundRole(QPalette::PlaceholderText);
    bar->addWidget(status_);
    bar->addStretch(1);
    layout->addLayout(bar);

    textView_ = new QPlainTextEdit(root);
    textView_->setUndoRedoEnabled(true);
    textView_->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(13);
    textView_->setFont(mono);
    textView_->document()->setDocumentMargin(6);
    layout->addWidget(textView_, 1);
    // Typing right after F4 goes into the text, and Space never presses Save.
    textView_->setFocus(Qt::OtherFocusReason);

    auto* saveKey = new QShortcut(QKeySequence::Save, window());
    QObject::connect(saveKey, &QShortcut::activated, this, [this] { save(); });
    // An editor is a plain window: Escape does not close it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window());
    QObject::connect(escape, &QShortcut::activated, this, [] {});
    installRootView(root);
}

QString EditorWindowController::editorText() const {
    // The raw text keeps no-break spaces and line separators as they are; only the paragraph breaks
    // stand for the file's line ends.
    return textView_->document()->toRawText();
}

bool EditorWindowController::isEdited() const { return editorText() != original_; }

bool EditorWindowController::load() {
    EditorDocument document;
    try {
        document = EditorDocument::read(url_);
    } catch (const std::exception& error) {
        showAlert(localized("The file cannot be opened."), describe(error), AlertStyle::warning);
        return false;
    }
    loadedIdentity_ = document.identity;
    form_ = detectTextForm(document.bytes);
    if (looksBinary(document.bytes) &&
        !confirmAlert(localized("This looks like a binary file."), localized("Editing may damage it. Open anyway?"),
                      localized("Open"), false))
        return false;
    std::optional<std::u16string> strict = decodeText(document.bytes, form_.encoding);
    // Bytes the encoding cannot read are shown with replacement characters, and then saving would
    // write those instead of the bytes that were there: such a file is for reading only.
    damagedBytes_ = !strict;
    const std::u16string decoded = strict ? std::move(*strict) : decodeUTF8Lenient(document.bytes);
    form_.lineEnd = firstLineEnd(decoded);
    textView_->setPlainText(
        QString(reinterpret_cast<const QChar*>(decoded.data()), static_cast<qsizetype>(decoded.size())));
    original_ = editorText();
    textView_->document()->setModified(false);
    status_->setText(QString::fromUtf8(textEncodingTitle(form_.encoding).data(),
                                       static_cast<qsizetype>(textEncodingTitle(form_.encoding).size())));
    return true;
}

bool EditorWindowController::save() {
    const QString current = editorText();
    try {
        if (damagedBytes_)
            throw DuvaneError::general(
                localized("The file holds bytes that are not valid in its encoding; saving would change them."));
        const std::string bytes =
            EditorDocument::encodeForSaving(std::u16string_view(reinterpret_cast<const char16_t*>(current.utf16()),
                                                                static_cast<std::size_t>(current.size())),
                                            form_);
        if (!loadedIdentity_)
            throw DuvaneError::general(localized("The file changed externally. Reopen it before editing."));
        loadedIdentity_ = FileActions::saveEditedFile(bytes, url_, *loadedIdentity_, SafeCopyPolicy::current(),
                                                      SafeCopyStore::shared());
    } catch (const std::exception& error) {
        showAlert(localized("The file could not be saved."), describe(error), AlertStyle::warning);
        return false;
    }
    original_ = current;
    textView_->document()->setModified(false);
    status_->setText(QString::fromStdString(
        localizedFormat("Saved %@", {listDateFormatter().string(std::chrono::system_clock::now())})));
    if (onSave_) onSave_(url_);
    return true;
}

bool EditorWindowController::windowShouldClose(EscapeClosingWindow&) { return confirmClose(); }

bool EditorWindowController::confirmClose() {
    if (!isEdited()) return true;
    QMessageBox box(window());
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(localizedFormat("Save changes to “%@”?", {fileName(url_)})));
    box.setIcon(QMessageBox::Warning);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* saveChoice = box.addButton(text("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(text("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(text("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(saveChoice);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == saveChoice) return save() && !isEdited();
    return box.clickedButton() == discard;
}

void openInEditor(const std::filesystem::path& url, EditorWindowController::SaveCallback onSave) {
    struct stat status {};
    if (::lstat(url.c_str(), &status) == 0 && status.st_size > EditorDocument::sizeLimit) {
        showAlert(localized("The file is too large for the internal editor."),
                  localized("Use an external editor (Settings ▸ Editor)."), AlertStyle::warning);
        return;
    }
    auto editor = std::make_shared<EditorWindowController>(url, std::move(onSave));
    if (editor->load()) editor->present();
}

}  // namespace skerro
