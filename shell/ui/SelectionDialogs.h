#pragma once

#include <string>
#include <vector>

#include "core/FileProvider.h"

namespace skerro {

class AppSettings;
class PanelController;
class UserDefaults;

// The small dialogs the main window runs for its own commands: selecting or deselecting a group by
// mask, going to a typed folder, adding the current folder to the favourites, and copying text lines.
// Each runs modally before it returns. Main thread only.
class SelectionDialogs {
public:
    // "Select files" / "Deselect files": marks or unmarks the names the confirmed mask matches (the
    // parent entry never); the mask is remembered for next time.
    static void markGroup(PanelController& panel, bool select, UserDefaults& defaults);

    // "Go to Folder…": the panel opens the typed folder, or a file's folder with the cursor on it; in
    // a server tab the path is opened on that server. Nothing there: "The folder cannot be opened."
    static void goToFolder(PanelController& panel);

    // "Add to Favorites": appends the panel's folder under the confirmed name and saves the settings,
    // or says why the folder cannot be added.
    static void addCurrentFolderToFavorites(PanelController& panel, AppSettings& settings,
                                            const std::vector<ServerConnectionProfile>& savedConnections);

    // The lines as one plain text on the desktop clipboard, joined by line feeds; no lines leave the
    // clipboard as it is.
    static void copyLinesToPasteboard(const std::vector<std::string>& lines);
};

}  // namespace skerro
