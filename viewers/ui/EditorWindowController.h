#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "engine/FileActions.h"
#include "engine/SafeFileIdentity.h"
#include "engine/TransferResult.h"
#include "settings/ui/ToolWindowController.h"
#include "viewers/TextEncoding.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextDocument;

namespace skerro {

class EditorTextBuffer;
class EditorTextView;
class OperationControl;
struct EditorLoad;

// The internal text editor (F4) of one local file of at most 32 MiB. It writes the file back through
// the protected save, only while the file on disk is still the one it read or last saved, and in the
// file's own form: its encoding, byte order mark, byte order and the end of every line. A file whose
// text it cannot keep as it is opens read-only with the reason. Main thread only.
class EditorWindowController : public ToolWindowController {
    Q_OBJECT

public:
    using SaveCallback = std::function<void(const std::filesystem::path&)>;

    EditorWindowController(std::filesystem::path url, SaveCallback onSave);

    // Files larger than this are read, decoded and laid out on a worker while the window already
    // shows; smaller ones are read before the window opens, faster than a progress line could show.
    static constexpr std::int64_t backgroundLoadSize = 1 << 20;
    // A text of more lines than this is edited in a view that lays out only the lines on screen: a
    // text document spends hundreds of bytes and microseconds on every line before it shows one.
    static constexpr std::size_t manyLines = 100000;

    // Reads the file into the editor (asking first when it looks binary); false when the window must
    // not be shown, after saying why.
    bool load();
    // Starts reading the file on a worker, with the text read-only and a progress line until it is
    // in; then asks about a binary file, or says why the file cannot be opened, and closes the window
    // when it must not stay. Call after present().
    void loadInBackground();
    // Until the text is in after loadInBackground.
    bool isLoading() const { return loading_ != nullptr; }
    // Writes the text back; says itself why it could not. True when saved.
    bool save();
    // Whether the text differs from what was last read or saved.
    bool isEdited() const;

    const std::filesystem::path& url() const { return url_; }
    const TextForm& form() const { return form_; }
    const std::optional<SafeFileIdentity>& loadedIdentity() const { return loadedIdentity_; }

    void releaseWindow() override;

protected:
    bool windowShouldClose(EscapeClosingWindow& window) override;

private:
    bool confirmClose();
    void finishLoading(const TransferResult& result, EditorLoad& loaded);
    void showEncoding();
    // Puts the lines view in place of the text document's editor, with the focus if that had it.
    void useLinesView(std::unique_ptr<EditorTextBuffer> buffer);
    void useDocument(std::unique_ptr<QTextDocument> document);
    // Makes the text read-only and says why, unless `reason` is empty.
    void setReadOnlyReason(std::string reason);
    // The text in the file's form, piece by piece.
    void writeText(const FileActions::ContentsSink& sink) const;
    // The text with its line breaks as U+2029.
    std::u16string editorText() const;
    void markUnedited();

    // Told, on the worker, the characters put into the editor's text after each piece of a load in the
    // background, once its progress is reported and before the cancel is checked. Tests only.
    static std::function<void(std::size_t)>& loadStepHook();

    std::filesystem::path url_;
    SaveCallback onSave_;
    TextForm form_;
    std::u16string original_;
    std::optional<SafeFileIdentity> loadedIdentity_;
    std::string readOnlyReason_;  // why the text cannot be saved as it is; empty when it can
    std::shared_ptr<OperationControl> loading_;
    QPlainTextEdit* textView_ = nullptr;   // until a text of many lines takes its place
    EditorTextView* linesView_ = nullptr;  // for a text of many lines
    QLabel* status_ = nullptr;
    QLabel* readOnlyNotice_ = nullptr;
    QPushButton* saveButton_ = nullptr;

    // Tests reach the widgets through tests/viewers/ui/EditorWindowTestAccess.h.
    friend struct EditorWindowTestAccess;
};

// Opens the internal editor on a local file, or says why it cannot (a file above 32 MiB is refused
// before anything is read). `onSave` runs after every successful save.
void openInEditor(const std::filesystem::path& url, EditorWindowController::SaveCallback onSave = nullptr);

}  // namespace skerro
