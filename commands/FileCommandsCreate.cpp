// New Folder (F7) and New File: a name asked for, the item created at once, the cursor put on it.
#include "commands/FileCommandHost.h"
#include "commands/FileCommandUI.h"
#include "commands/FileCommands.h"
#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "engine/FileActions.h"
#include "panels/PanelController.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

// The starting name is a folder's name whole, a file's without its extension and dot, and empty
// for no item or the parent link. "report.txt" has 10 bytes and "txt" has 3, so substr keeps 10 -
// 3 - 1 = 6, "report".
std::string FileCommands::defaultFolderName(const std::optional<FileItem>& cursorItem) {
    if (!cursorItem || cursorItem->isParentLink) return {};
    if (cursorItem->isDirectory) return cursorItem->name;
    const std::string extension = cursorItem->fileExtension();
    // Sizes are unsigned, so a name too short for the extension and its dot must not reach the
    // subtraction, which would wrap around.
    if (extension.empty() || extension.size() + 1 > cursorItem->name.size()) return cursorItem->name;
    return cursorItem->name.substr(0, cursorItem->name.size() - extension.size() - 1);
}

std::string FileCommands::firstPathComponent(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        // An empty stretch before a slash is skipped: in "/a/b" the first slash is at 0, so start
        // becomes 1 and the slash at 2 ends "a". Text made of slashes alone is returned unchanged.
        if (end > start) return text.substr(start, end - start);
        start = end + 1;
    }
    return text;
}

void FileCommands::makeDirectory() {
    PanelController* panel = activePanel();
    if (panel == nullptr) {
        ui_->beep();
        return;
    }
    NameQuestion question;
    question.kind = NameQuestion::Kind::folder;
    question.message = localized("New folder (directory):");
    question.informativeText = localized("Use / to create nested folders.");
    question.text = defaultFolderName(panel->cursorItem());
    std::optional<std::string> answer = ui_->askName(question);
    if (!answer) return;

    // The panel may have moved on while the dialog was open: the folder shown now is the one meant.
    const std::shared_ptr<FileProvider> provider = panel->tabs().current().provider;
    const fs::path folder = panel->tabs().current().directory;
    try {
        if (provider->isLocal()) {
            FileActions::createDirectory(*answer, folder);
        } else {
            provider->createFolder(*answer, folder);
        }
    } catch (...) {
        ui_->showAlert(localized("The folder could not be created."), errorDescription(std::current_exception()));
        return;
    }
    // Of a nested answer such as "a/b/c", just "a" lies directly in the folder shown, so the
    // cursor is sent there.
    panel->reloadListing(firstPathComponent(*answer), false, false, {});
}

void FileCommands::newFile() {
    PanelController* panel = activePanel();
    // The new file is opened through a file system path, so a panel that is not local is refused
    // before anything is asked.
    if (panel == nullptr || !panel->tabs().current().provider->isLocal()) {
        ui_->beep();
        return;
    }
    NameQuestion question;
    question.kind = NameQuestion::Kind::file;
    question.message = localized("New file:");
    question.text = localized("New File.txt");
    question.selectStemOnly = true;
    std::optional<std::string> answer = ui_->askName(question);
    if (!answer) return;

    fs::path created;
    try {
        // The path returned, not the typed text, names the file for both the cursor and the
        // editor. A throw skips both.
        created = FileActions::createFile(*answer, panel->tabs().current().directory);
    } catch (...) {
        ui_->showAlert(localized("The file could not be created."), errorDescription(std::current_exception()));
        return;
    }
    panel->reloadListing(created.filename().native(), false, false, {});
    host_.openInConfiguredEditor(created);
}

}  // namespace skerro
