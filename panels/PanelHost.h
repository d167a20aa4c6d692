#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "panels/FolderErrorAlert.h"
#include "settings/CommandID.h"
#include "settings/Favorite.h"

namespace skerro {

class AppSettings;
class PanelController;

enum class DropTransferKind { copy, move };

// What a panel asks of the main window, which implements it. A panel holds its host weakly (the
// window owns both panels) and skips every call while it has none. Main thread only.
class PanelHost {
public:
    virtual ~PanelHost() = default;

    // Makes the panel the active one, or, when it is already, refreshes the prompt and subtitle.
    virtual void panelDidBecomeActive(PanelController& panel) = 0;
    // The cursor, the marks or the listing changed; the host ignores an inactive panel.
    virtual void panelSelectionDidChange(PanelController& panel) = 0;
    // Writes the tab snapshots of both panels.
    virtual void saveSession() = 0;
    // Runs a command as if chosen from the menu, availability check included.
    virtual void perform(CommandID command) = 0;
    virtual void appendToCommandLine(const std::string& text) = 0;
    virtual void openFavorite(const Favorite& favorite) = 0;
    // Shows the menu of file commands for the items (the window builds and pops it up).
    virtual void showContextMenu(const std::vector<FileItem>& items, PanelController& panel) = 0;
    // Copies or moves dropped files into a folder of the panel that received them.
    virtual void transferDroppedItems(const std::vector<std::filesystem::path>& files, PanelController& panel,
                                      const std::filesystem::path& destination, DropTransferKind kind) = 0;
    // Shows the alert modally and hands the pressed button back (on the main thread).
    virtual void showFolderError(const FolderErrorAlert& alert,
                                 std::function<void(FolderErrorAlert::Button)> answer) = 0;
    // A folders-only open dialog; hands back the chosen folder, or none when cancelled.
    virtual void chooseFolder(const std::string& title, const std::filesystem::path& directory,
                              std::function<void(std::optional<std::filesystem::path>)> chosen) = 0;
    // The one settings object; read at each use, never kept.
    virtual AppSettings& settings() = 0;
};

}  // namespace skerro
