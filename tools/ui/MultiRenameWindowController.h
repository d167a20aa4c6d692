#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "engine/RenameEngine.h"
#include "engine/RenameJob.h"
#include "engine/RenamePreview.h"
#include "engine/RenameRule.h"
#include "platform/Uuid.h"
#include "settings/ui/ToolWindowController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace skerro {

class FileProvider;
class RenamePreviewModel;

// The "Multi-Rename Tool": masks, search and replace, a case change and a counter turned into a
// RenameRule, a preview table of old name, new name and status, and one protected rename transaction
// with undo of the last one. The window computes no names itself: the rename engine makes the
// previews and carries them out.
//
// Previews are made on a worker, one at a time; when fields change meanwhile only the newest fields
// are previewed next and only their result is shown, so a slow pattern over many names never holds
// up typing. "Start Renaming" is enabled only while the table shows the preview of the fields as they
// stand. Rename and undo run as jobs of the transfer queue (shown in its progress window; a failure
// asks Retry / Skip / Cancel), with the window's controls disabled until they end.
class MultiRenameWindowController : public ToolWindowController {
    Q_OBJECT

public:
    // Warning alerts (message, informative text); tests replace it to answer without a modal box.
    using AlertPresenter = std::function<void(const std::string& message, const std::string& informative)>;

    MultiRenameWindowController(std::vector<FileItem> items, std::shared_ptr<FileProvider> provider,
                                std::function<void()> onDone);
    ~MultiRenameWindowController() override;

    // Also colours the status line again: in red for conflicts, in the chrome's secondary colour else.
    void applyTheme() override;

    // The rule the fields describe now.
    RenameRule currentRule() const;
    // Asks for a preview of the current fields (coalesced with a running one).
    void refreshPreview();
    void resetFields();
    void rename();
    void undo();

    const std::vector<FileItem>& items() const { return items_; }
    const std::vector<RenamePreview>& previews() const { return previews_; }
    bool canUndo() const { return undoOperationID_.has_value(); }
    // A preview, rename or undo is still running.
    bool isBusy() const { return previewRunning_ || transactionRunning_; }
    void setAlertPresenter(AlertPresenter presenter) { alert_ = std::move(presenter); }

    // A counter field's number: a whole decimal number with an optional sign, else 1.
    static std::int64_t counterValue(const std::string& text);

private:
    // Tests reach the widgets through tests/tools/ui/MultiRenameWindowControllerTestAccess.h.
    friend struct MultiRenameWindowControllerTestAccess;
    void colourStatus();
    void buildLayout();
    void startPreview();
    void showPreview(std::vector<RenamePreview> previews);
    void updateRenameButton();
    void setBusy(bool busy);
    void finishRename(const TransferResult& result, RenameJob::Outcome outcome);
    void finishUndo(const TransferResult& result);
    void insertPlaceholder(const QString& token);
    std::vector<FileItem> itemsAt(const std::vector<RenamePair>& pairs, bool newLocations) const;

    std::vector<FileItem> items_;
    std::shared_ptr<FileProvider> provider_;
    std::function<void()> onDone_;
    std::vector<RenamePreview> previews_;
    std::vector<RenamePair> undoPairs_;
    std::optional<Uuid> undoOperationID_;
    AlertPresenter alert_;
    std::optional<std::string> renamedNote_;  // "3 files renamed." until the next preview shows

    // Each request for a preview gets the next number; the table shows `shownRequest_`.
    std::uint64_t latestRequest_ = 0;
    std::uint64_t shownRequest_ = 0;
    bool previewRunning_ = false;
    bool transactionRunning_ = false;

    RenamePreviewModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLineEdit* nameMask_ = nullptr;
    QLineEdit* extMask_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QCheckBox* regex_ = nullptr;
    QCheckBox* caseSensitive_ = nullptr;
    QCheckBox* inExtension_ = nullptr;
    QComboBox* casePopup_ = nullptr;
    QLineEdit* counterStart_ = nullptr;
    QLineEdit* counterStep_ = nullptr;
    QLineEdit* counterDigits_ = nullptr;
    QLabel* status_ = nullptr;
    bool statusShowsConflicts_ = false;  // what colourStatus shows the status line in
    QWidget* form_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
};

// Opens the window over local items; otherwise says "Select the files to rename.".
void openMultiRename(std::vector<FileItem> items, std::shared_ptr<FileProvider> provider, std::function<void()> onDone);

}  // namespace skerro
