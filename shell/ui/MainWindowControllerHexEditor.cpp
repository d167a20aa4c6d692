// The main window's hex editor command.
#include <QPointer>

#include "core/DuvaneError.h"
#include "core/FileItem.h"
#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "hexeditor/HexFileStamp.h"
#include "hexeditor/ui/HexEditorWindowController.h"
#include "panels/PanelController.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "settings/ui/Alerts.h"
#include "shell/ui/MainWindowController.h"

namespace skerro {

// Opens the hex editor on the one item selected in the active panel and reloads each panel when
// the editor calls back. A file is opened as it is, and a directory only when its name is that of
// an application bundle, with resolveHexEditorTarget naming the file to open. A remote panel,
// several items, the parent link or a package that is not a directory only beep.
void MainWindowController::openHexEditor() {
    if (panels_.empty()) return Feedback::beep();
    PanelController& panel = activePanel();
    const std::vector<FileItem> items = panel.selectedItems();
    if (!panel.currentTab().provider->isLocal() || items.size() != 1 || items.front().isParentLink)
        return Feedback::beep();
    const FileItem& item = items.front();
    std::filesystem::path file;
    if (item.isDirectory) {
        if (!isApplicationBundleName(item.name)) return Feedback::beep();
        try {
            file = resolveHexEditorTarget(item.url);
        } catch (const std::exception& error) {
            showAlert(localized("The operation could not be completed."), errorDescription(error), AlertStyle::warning);
            return;
        }
    } else {
        if (item.isPackage) return Feedback::beep();
        file = item.url;
    }
    // The editor may call back after the window is gone; the QPointer is null by then.
    QPointer<MainWindowController> weak(this);
    skerro::openHexEditor(file, [weak] {
        if (!weak) return;
        for (const auto& each : weak->panels_) each->reloadListing(std::nullopt, true, false);
    });
}

}  // namespace skerro
