#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/FileItem.h"
#include "panels/PanelTab.h"
#include "settings/CommandID.h"

namespace skerro {

class AppSettings;
class PanelController;

// What decides whether a command is possible now: the active panel, its tab and provider, and the
// settings that menus show as check marks. The window fills it at the moment of the question.
struct CommandState {
    bool hasPanels = false;  // before the window's setup there are none and nothing is possible
    bool isLoadingListing = false;
    bool providerIsLocal = false;
    bool providerIsWritable = false;
    bool providerIsSharedLocal = false;  // the one local provider itself, compared by identity
    bool providerIsSearchResults = false;
    bool providerIsArchive = false;
    // The provider changes permissions on its server, whether writable or not (SFTP).
    bool providerHasRemotePermissions = false;
    std::size_t tabCount = 0;
    bool hasBack = false;
    bool hasForward = false;
    PanelViewMode viewMode = PanelViewMode::full;
    std::size_t selectionCount = 0;
    std::optional<FileItem> selectedItem;  // the selection's only item, when it holds exactly one

    bool showHidden = false;
    bool showPreview = false;
    bool showSidebar = false;
    bool showQueue = false;
    bool showCommandLine = false;

    // The state of the panel at `activeIndex` (no panels: nothing is possible).
    static CommandState of(const std::vector<PanelController*>& panels, int activeIndex, const AppSettings& settings);
};

// Whether the command may run now. The busy rule comes first: while the active panel lists, the
// commands that change or open its files are refused; the rest follows the provider and the tab.
bool canPerform(CommandID command, const CommandState& state);

// The check mark of a command's menu item: on or off for the view modes and the show and hide
// settings, none for every other command.
std::optional<bool> checkMark(CommandID command, const CommandState& state);

}  // namespace skerro
