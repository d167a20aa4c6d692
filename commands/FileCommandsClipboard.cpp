// Cut, copy and paste of files through the desktop's clipboard.
#include "commands/FileCommandHost.h"
#include "commands/FileCommandUI.h"
#include "commands/FileCommands.h"
#include "core/FileProvider.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelController.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"
#include "platform/UserDefaults.h"

namespace skerro {

namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;

void FileCommands::copyToClipboard(bool cut) {
    PanelController* panel = activePanel();
    if (panel == nullptr || !panel->tabs().current().provider->isLocal()) {
        ui_->beep();
        return;
    }
    ClipboardContents contents;
    for (const FileItem& item : panel->selectedItems()) contents.files.push_back(item.url);
    if (contents.files.empty()) return;
    contents.cut = cut;
    // The token stands for the clipboard's change count: it is ours only while nobody wrote after us.
    contents.token = ClipboardContents::newToken();
    ui_->writeClipboard(contents);
    clipboardIsCut_ = cut;
    defaults_.setString(cutMarkerKey, *contents.token);
}

void FileCommands::pasteFromClipboard() {
    const ClipboardContents contents = ui_->readClipboard();
    PanelController* panel = activePanel();
    if (contents.files.empty() || panel == nullptr) {
        ui_->beep();
        return;
    }
    // Another program's cut is never trusted to move: only our own, while the clipboard still holds it.
    const std::optional<std::string> marker = defaults_.string(cutMarkerKey);
    const bool move = clipboardIsCut_ && contents.token && marker && *contents.token == *marker;
    const Kind kind = move ? Kind::move : Kind::copy;

    if (panel->tabs().current().provider->isLocal()) {
        LocalTransferRequest request;
        request.kind = kind;
        request.sources = contents.files;
        request.destinationDirectory = panel->tabs().current().directory;
        request.title = localized(move ? "Move" : translatable("Copy"));
        enqueueLocalTransfer(std::move(request), move ? FileActionSound::move : FileActionSound::copy);
    } else {
        queueRemoteUpload(localItems(contents.files), LocalFileProvider::shared(), panel->tabs().current().directory,
                          panel->tabs().current().provider, kind);
    }
    if (move) clipboardIsCut_ = false;
}

}  // namespace skerro
