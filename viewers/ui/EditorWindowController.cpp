#include "viewers/ui/EditorWindowController.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "engine/FileActions.h"
#include "engine/Job.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/SafeCopyStore.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"
#include "settings/Formatters.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "viewers/EditorDocument.h"
#include "viewers/EditorTextBuffer.h"
#include "viewers/ui/EditorTextView.h"

namespace skerro {

namespace {

std::string describe(const std::exception& error) {
    if (const auto* duvane = dynamic_cast<const DuvaneError*>(&error)) return duvane->description();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return sanitizedUTF8(system->code().message());
    return sanitizedUTF8(error.what());
}

std::string fileName(const std::filesystem::path& url) { return sanitizedUTF8(url.filename().native()); }

std::u16string unitsOf(const QString& localText) {
    return std::u16string(reinterpret_cast<const char16_t*>(localText.utf16()),
                          static_cast<std::size_t>(localText.size()));
}

// A block of the text document holds the end of its line in its format, where the document keeps it
// through edits, undo and redo: an edit that joins lines leaves the first its end (the last, when it
// took whole lines from a line's start), and a break typed or pasted gives the new line the end of
// the line it splits. EditorTextBuffer follows the same rules.
constexpr int lineEndProperty = QTextFormat::UserProperty + 1;

// The most characters the document takes in one insertion while it is built on a worker.
constexpr std::size_t documentPieceLength = std::size_t(1) << 18;

LineEnd lineEndOf(const QTextBlock& block) {
    return static_cast<LineEnd>(block.blockFormat().intProperty(lineEndProperty));
}

// A text document of `text`, each block holding its line's end. The characters go in first, without
// a layout, at most a quarter of a million units at a time (a long line too), with `step` told the
// units done after each so that a cancel ends the build between two of them; runs of lines with the
// same end go in with one insertion each (a new block takes the format of the one it splits). The
// layout comes last: laid out while it grows, a long line would be laid out again for every piece.
std::unique_ptr<QTextDocument> buildDocument(std::u16string_view text, const QFont& font, qreal margin,
                                             const std::function<void(std::size_t)>& step) {
    auto built = std::make_unique<QTextDocument>();
    built->setUndoRedoEnabled(false);
    built->setDefaultFont(font);
    built->setDocumentMargin(margin);
    QTextCursor cursor(built.get());
    std::size_t inserted = 0;
    const auto insertUpTo = [&](std::size_t end) {
        while (inserted < end) {
            std::size_t cut = std::min(end, inserted + documentPieceLength);
            // Neither a character's two halves nor a CR LF is parted: the document would take the
            // halves of a CR LF for two breaks.
            if (cut < end && cut - inserted > 1 &&
                (QChar::isHighSurrogate(text[cut - 1]) || (text[cut - 1] == u'\r' && text[cut] == u'\n')))
                --cut;
            cursor.insertText(QString(reinterpret_cast<const QChar*>(text.data() + inserted),
                                      static_cast<qsizetype>(cut - inserted)));
            inserted = cut;
            if (step) step(inserted);
        }
    };
    LineEnd current = LineEnd::none;
    for (std::size_t lineStart = 0;;) {
        const std::size_t breakAt = text.find_first_of(u"\r\n", lineStart);
        LineEnd end = LineEnd::none;
        std::size_t next = text.size();
        if (breakAt != std::u16string_view::npos) {
            end = text[breakAt] == u'\n'                                    ? LineEnd::lf
                  : breakAt + 1 < text.size() && text[breakAt + 1] == u'\n' ? LineEnd::crlf
                                                                            : LineEnd::cr;
            next = breakAt + (end == LineEnd::crlf ? 2 : 1);
        }
        if (end != current) {
            insertUpTo(lineStart);
            QTextBlockFormat format;
            if (end != LineEnd::none) format.setProperty(lineEndProperty, static_cast<int>(end));
            cursor.setBlockFormat(format);
            current = end;
        } else if (lineStart - inserted >= documentPieceLength) {
            insertUpTo(lineStart);
        }
        if (breakAt == std::u16string_view::npos) break;
        lineStart = next;
    }
    insertUpTo(text.size());
    built->setDocumentLayout(new QPlainTextDocumentLayout(built.get()));
    return built;
}

}  // namespace

// What the worker hands to the window: the file as read and its text, either laid out in a document
// that belongs to the main thread by then or, for many lines, in the lines view's buffer.
struct EditorLoad {
    SafeFileIdentity identity;
    TextForm form;
    std::string readOnlyReason;
    bool looksBinary = false;
    std::unique_ptr<QTextDocument> document;
    std::unique_ptr<EditorTextBuffer> buffer;
    std::u16string original;  // the text with its breaks as U+2029, to tell edits by
};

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
    readOnlyNotice_ = new QLabel(root);
    readOnlyNotice_->setTextFormat(Qt::PlainText);
    readOnlyNotice_->setFont(systemFont(11));
    readOnlyNotice_->setWordWrap(true);
    readOnlyNotice_->setContentsMargins(12, 0, 0, 0);
    readOnlyNotice_->hide();
    // The notice, when it shows, takes the width the empty space after the status has otherwise.
    bar->addWidget(readOnlyNotice_, 1);
    bar->addStretch(0);
    layout->addLayout(bar);

    textView_ = new QPlainTextEdit(root);
    textView_->setUndoRedoEnabled(true);
    textView_->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(13);
    textView_->setFont(mono);
    textView_->document()->setDocumentMargin(6);
    textView_->setAccessibleName(localText("Text"));
    layout->addWidget(textView_, 1);

    auto* saveKey = new QShortcut(QKeySequence::Save, window());
    QObject::connect(saveKey, &QShortcut::activated, this, [this] { save(); });
    // An editor is a plain window: Escape does not close it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window());
    QObject::connect(escape, &QShortcut::activated, this, [] {});
    installRootView(root);
    // Typing right after F4 goes into the text, and Space never presses Save: the text is the
    // window's focus once it is in the window.
    textView_->setFocus(Qt::OtherFocusReason);
}

std::u16string EditorWindowController::editorText() const {
    if (linesView_) return linesView_->buffer().wholeText();
    // The raw text keeps no-break spaces and line separators as they are; only the paragraph breaks
    // stand for the file's line ends.
    return unitsOf(textView_->document()->toRawText());
}

bool EditorWindowController::isEdited() const {
    if (linesView_) return !linesView_->buffer().equals(original_);
    return editorText() != original_;
}

void EditorWindowController::markUnedited() {
    if (textView_) textView_->document()->setModified(false);
}

void EditorWindowController::useLinesView(std::unique_ptr<EditorTextBuffer> buffer) {
    auto* view = new EditorTextView(textView_->parentWidget());
    view->setFont(textView_->font());
    view->setFrameShape(textView_->frameShape());  // the same look as the editor it replaces
    view->setAccessibleName(textView_->accessibleName());
    view->setBuffer(std::move(buffer));
    const bool focused = textView_->hasFocus() || (window() && window()->focusWidget() == textView_);
    delete textView_->parentWidget()->layout()->replaceWidget(textView_, view);
    view->show();  // a hidden widget takes no focus
    if (focused) view->setFocus(Qt::OtherFocusReason);
    delete textView_;
    textView_ = nullptr;
    linesView_ = view;
}

bool EditorWindowController::load() {
    EditorDocument document;
    try {
        document = EditorDocument::read(url_);
    } catch (const std::exception& error) {
        showAlert(localized("The file cannot be opened."), describe(error), AlertStyle::warning);
        return false;
    }
    loadedIdentity_ = document.identity;
    EditorDocument::Text decoded = EditorDocument::decode(document.bytes);
    form_ = decoded.form;
    if (decoded.looksBinary &&
        !confirmAlert(localized("This looks like a binary file."), localized("Editing may damage it. Open anyway?"),
                      localized("Open"), false))
        return false;
    if (EditorTextBuffer::lineCountOf(decoded.text) > manyLines) {
        useLinesView(std::make_unique<EditorTextBuffer>(std::move(decoded.text)));
    } else {
        useDocument(buildDocument(decoded.text, textView_->font(), textView_->document()->documentMargin(), {}));
    }
    original_ = editorText();
    markUnedited();
    showEncoding();
    setReadOnlyReason(decoded.readOnlyReason());
    return true;
}

void EditorWindowController::showEncoding() {
    const std::string_view title = textEncodingTitle(form_.encoding);
    status_->setText(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

void EditorWindowController::loadInBackground() {
    if (loading_) return;
    loading_ = std::make_shared<OperationControl>();
    textView_->setReadOnly(true);
    saveButton_->setEnabled(false);
    status_->setText(localText("Loading…"));

    auto loaded = std::make_shared<EditorLoad>();
    const QFont font = textView_->font();
    const qreal margin = textView_->document()->documentMargin();
    QThread* mainThread = QCoreApplication::instance()->thread();
    // A document with many short lines costs the main thread seconds to build, so it is built here
    // without a parent, in pieces with progress and cancel between them, and handed to the main thread.
    auto job = std::make_shared<FunctionJob>([url = url_, loaded, font, margin, mainThread](JobContext& context) {
        // Progress in thousandths of the load: reading and decoding take about half of it, putting the
        // characters into the editor's text most of the rest, piece by piece, whatever the lines' length.
        TransferProgress progress;
        progress.totalBytes = 1000;
        const auto reach = [&](std::int64_t thousandths) {
            progress.doneBytes = thousandths;
            context.report(progress);
        };
        EditorDocument document = EditorDocument::read(url);
        reach(100);
        context.control().checkpoint();
        loaded->identity = document.identity;
        EditorDocument::Text decoded = EditorDocument::decode(document.bytes);
        document.bytes = std::string();
        loaded->form = decoded.form;
        loaded->readOnlyReason = decoded.readOnlyReason();
        loaded->looksBinary = decoded.looksBinary;
        reach(500);
        context.control().checkpoint();
        TransferResult result;
        result.processedFiles = 1;

        const std::size_t units = std::max<std::size_t>(decoded.text.size(), 1);
        const auto step = [&](std::size_t done) {
            reach(500 + static_cast<std::int64_t>(std::min(done, units) * 400 / units));
            if (const auto& hook = loadStepHook()) hook(done);
            context.control().checkpoint();
        };
        if (EditorTextBuffer::lineCountOf(decoded.text) > manyLines) {
            loaded->buffer = std::make_unique<EditorTextBuffer>(std::move(decoded.text), step);
            loaded->original = loaded->buffer->wholeText();
            return result;
        }
        std::unique_ptr<QTextDocument> built = buildDocument(decoded.text, font, margin, step);
        context.control().checkpoint();
        loaded->original = unitsOf(built->toRawText());
        built->setUndoRedoEnabled(true);
        built->moveToThread(mainThread);
        loaded->document = std::move(built);
        return result;
    });
    std::weak_ptr<ToolWindowController> weak = weak_from_this();
    std::weak_ptr<OperationControl> control = loading_;
    BackgroundJob::run(
        job, loading_, QualityOfService::userInitiated,
        [weak, control](const TransferProgress& progress) {
            const int percent = static_cast<int>(progress.doneBytes * 100 / progress.totalBytes);
            Dispatch::main().async([weak, control, percent] {
                auto editor = std::static_pointer_cast<EditorWindowController>(weak.lock());
                if (!editor || editor->loading_ != control.lock()) return;
                editor->status_->setText(
                    QString::fromStdString(localizedFormat("Loading… %@", {std::to_string(percent) + " %"})));
            });
        },
        [weak, loaded](const TransferResult& result) {
            if (auto editor = std::static_pointer_cast<EditorWindowController>(weak.lock()))
                editor->finishLoading(result, *loaded);
        });
}

void EditorWindowController::finishLoading(const TransferResult& result, EditorLoad& loaded) {
    if (!loading_ || result.cancelled) return;
    loading_.reset();
    if (!result.failures.empty() || (!loaded.document && !loaded.buffer)) {
        const std::string reason = result.failures.empty() ? std::string() : result.failures.front().message;
        showAlert(localized("The file cannot be opened."), reason, AlertStyle::warning);
        if (window()) window()->close();
        return;
    }
    if (loaded.looksBinary &&
        !confirmAlert(localized("This looks like a binary file."), localized("Editing may damage it. Open anyway?"),
                      localized("Open"), false)) {
        if (window()) window()->close();
        return;
    }
    loadedIdentity_ = loaded.identity;
    form_ = loaded.form;
    if (loaded.buffer) {
        useLinesView(std::move(loaded.buffer));
    } else {
        useDocument(std::move(loaded.document));
        textView_->setReadOnly(false);
    }
    original_ = std::move(loaded.original);
    markUnedited();
    saveButton_->setEnabled(true);
    showEncoding();
    setReadOnlyReason(loaded.readOnlyReason);
}

void EditorWindowController::useDocument(std::unique_ptr<QTextDocument> document) {
    QTextDocument* taken = document.release();
    taken->setParent(textView_);
    textView_->setDocument(taken);
    textView_->setUndoRedoEnabled(true);
}

void EditorWindowController::setReadOnlyReason(std::string reason) {
    readOnlyReason_ = std::move(reason);
    if (readOnlyReason_.empty()) return;
    if (linesView_)
        linesView_->setReadOnly(true);
    else
        textView_->setReadOnly(true);
    saveButton_->setEnabled(false);
    readOnlyNotice_->setText(QString::fromStdString(localizedFormat("Read-only: %@", {readOnlyReason_})));
    readOnlyNotice_->show();
}

void EditorWindowController::writeText(const FileActions::ContentsSink& sink) const {
    if (linesView_) return EditorDocument::encodeLines(linesView_->buffer(), form_, sink);
    EditorDocument::Encoder encoder(form_, sink);
    const QTextDocument* document = textView_->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) encoder.lineBreak(lineEndOf(block.previous()));
        const QString line = block.text();
        encoder.characters(std::u16string_view(reinterpret_cast<const char16_t*>(line.utf16()),
                                               static_cast<std::size_t>(line.size())));
    }
    encoder.finish();
}

std::function<void(std::size_t)>& EditorWindowController::loadStepHook() {
    static std::function<void(std::size_t)> hook;
    return hook;
}

void EditorWindowController::releaseWindow() {
    if (loading_) {
        loading_->cancel();
        loading_.reset();
    }
    ToolWindowController::releaseWindow();
}

bool EditorWindowController::save() {
    if (loading_) return false;
    try {
        if (!readOnlyReason_.empty()) throw DuvaneError::general(readOnlyReason_);
        if (!loadedIdentity_)
            throw DuvaneError::general(localized("The file changed externally. Reopen it before editing."));
        loadedIdentity_ =
            FileActions::saveEditedFile([this](const FileActions::ContentsSink& sink) { writeText(sink); }, url_,
                                        *loadedIdentity_, SafeCopyPolicy::current(), SafeCopyStore::shared());
    } catch (const std::exception& error) {
        showAlert(localized("The file could not be saved."), describe(error), AlertStyle::warning);
        return false;
    }
    // The copy of the text as last saved goes before its successor is made, so the two never take
    // room together; then the pages the save took go back to the system.
    std::u16string().swap(original_);
    original_ = editorText();
    ::malloc_trim(0);
    markUnedited();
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
    QPushButton* saveChoice = box.addButton(localText("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(localText("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(localText("Cancel"), QMessageBox::RejectRole);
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
    if (::lstat(url.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size > EditorWindowController::backgroundLoadSize) {
        editor->present();
        editor->loadInBackground();
        return;
    }
    if (editor->load()) editor->present();
}

}  // namespace skerro
