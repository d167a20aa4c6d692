// In-place rename: starting the editor on the cursor item, checking the typed name, asking before an
// extension change, renaming through the tab's provider in the background, and the name cell's text.
#include "panels/PanelController.h"

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/QueueJob.h"
#include "engine/RenameJob.h"
#include "engine/TransferQueue.h"
#include "panels/FileRowCells.h"
#include "panels/PanelAlert.h"
#include "panels/PanelHost.h"
#include "platform/BytePreservingEdit.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

// Length in UTF-16 code units, as text fields count their selections.
int utf16Length(std::string_view text) {
    int length = 0;
    for (char32_t scalar : decodeUTF8(text)) length += scalar > 0xFFFF ? 2 : 1;
    return length;
}

}  // namespace

void PanelController::beginInlineRename(bool selectWholeName) {
    const std::optional<FileItem> item = cursorItem();
    if (!item || item->isParentLink || !tabs_.current().provider->isWritable()) {
        beep();
        return;
    }
    renamingItem_ = item;
    const int whole = utf16Length(item->name);
    const int extension = utf16Length(fullExtension(item->name));
    renameSelection_ = {0, selectWholeName ? whole : std::max(0, whole - extension)};
    announce(PanelChange{PanelChange::Kind::renameBegan, selection_.cursor(), selection_.cursor()});
}

int PanelController::renameEditRow() const {
    if (!renamingItem_) return -1;
    for (std::size_t row = 0; row < listing_.rowCount(); ++row) {
        const FileItem& item = listing_.item(row);
        if (item.url == renamingItem_->url && !item.isParentLink) return static_cast<int>(row);
    }
    return -1;
}

void PanelController::endInlineRename(const std::string& editedText, bool cancelled) {
    if (!renamingItem_) return;
    const int row = renameEditRow();
    const FileItem item = std::move(*renamingItem_);
    renamingItem_.reset();
    announce(PanelChange{PanelChange::Kind::renameEnded, row, row});
    if (row >= 0) announce(PanelChange{PanelChange::Kind::rows, row, row});
    announce(PanelChange::Kind::focusTable);

    // The editor saw the name as text: the bytes the user did not touch come back as they were.
    const std::string typedText = BytePreservingEdit::restored(item.name, editedText);
    if (cancelled || typedText == item.name) return;
    if (!isValidFileName(typedText)) {
        alert(localized("Rename failed"), DuvaneError::invalidName(typedText).what());
        return;
    }
    const bool confirm = !host_ || host_->settings().confirmExtensionChange();
    const std::string oldExtension = fullExtension(item.name);
    const std::string newExtension = fullExtension(typedText);
    if (!confirm || lowercased(oldExtension) == lowercased(newExtension)) {
        commitRename(item, typedText);
        return;
    }
    PanelAlert question;
    question.message = localized("Change file extension?");
    question.informativeText = localizedFormat(
        "You are changing the extension of '%@' to '%@'. This can change which app opens the file. Renaming "
        "does "
        "not convert its contents.",
        {item.name, typedText});
    question.buttons = {
        {oldExtension.empty() ? localized("Keep without extension") : localizedFormat("Keep %@", {oldExtension}), true,
         false},
        {newExtension.empty() ? localized("Use without extension") : localizedFormat("Use %@", {newExtension}), false,
         false},
        {localized("Cancel"), false, true},
    };
    std::weak_ptr<PanelController*> weak = anchor_;
    PanelPresenter::current()->showAlert(question, [weak, item, typedText](int button) {
        auto anchor = weak.lock();
        if (!anchor) return;
        if (button == 0) {
            (*anchor)->commitRename(item, nameKeepingFullExtension(typedText, item.name));
        } else if (button == 1) {
            (*anchor)->commitRename(item, typedText);
        }
    });
}

// The rename runs as a queued job (a server answers slowly; the protected local rename writes its
// journal durably): a failure asks Retry / Skip like a copy, and the result comes back on the main thread.
void PanelController::commitRename(const FileItem& item, const std::string& newName) {
    if (!isValidFileName(newName) || newName == item.name) return;
    const std::shared_ptr<FileProvider> provider = tabs_.current().provider;
    ++renamesRunning_;
    std::weak_ptr<PanelController*> weak = anchor_;
    const std::string title = localized("Rename");
    auto job = std::make_shared<QueueJob>(
        title, std::make_shared<OperationControl>(), std::nullopt,
        std::make_unique<RenameJob>(title, provider, std::vector<RenameJob::Item>{{item, newName}}));
    job->completion = [weak, provider, newName](const TransferResult& result) {
        auto anchor = weak.lock();
        if (!anchor) return;
        PanelController* panel = *anchor;
        --panel->renamesRunning_;
        if (!result.failures.empty()) {
            alert(localized("Rename failed"), result.failures.front().message);
            return;
        }
        if (result.cancelled) return;
        if (panel->tabs_.current().provider == provider) panel->reloadListing(newName, false, false, {});
    };
    TransferQueue::shared().enqueue(job);
}

std::string PanelController::displayName(const FileItem& item) const {
    const bool editing = renamingItem_ && renamingItem_->url == item.url && !item.isParentLink;
    return FileRowCells::displayName(item, extensionColumnShown_, editing);
}

bool PanelController::showsExtensionColumn(const FileItem& item) const {
    return extensionColumnShown_ && !item.fileExtension().empty();
}

}  // namespace skerro
