#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/CommandID.h"
#include "shell/CommandAvailability.h"

namespace skerro {

class AppSettings;
class FileCommands;
class PanelController;

// What the dispatcher asks of the main window. Main thread only.
class CommandWindow {
public:
    virtual ~CommandWindow() = default;

    // The two panels, left first; empty before the window's setup has made them.
    virtual std::vector<PanelController*> panels() const = 0;
    virtual int activeIndex() const = 0;
    virtual AppSettings& settings() = 0;
    // Makes a panel the active one; its file table takes the keyboard focus when asked.
    virtual void activatePanel(int index, bool focus) = 0;
    // The quick-view pane shows the active panel's cursor item again.
    virtual void refreshPreview() = 0;
    // Shows the command bar (the setting is on already) and puts the keyboard focus in its field.
    virtual void focusCommandLine() = 0;
    // Puts a non-empty list on the desktop clipboard as one plain text, joined by line feeds.
    virtual void copyLinesToPasteboard(const std::vector<std::string>& lines) = 0;
    // Shows the items selected in the desktop's file manager.
    virtual void revealInFileManager(const std::vector<std::filesystem::path>& items) = 0;
    // An informational alert with one message.
    virtual void showInformation(const std::string& message) = 0;
    // The commands whose work is a dialog, a menu, a tool window or the application's own (see
    // CommandDispatcher::route); the window runs them once the dispatcher has let them through.
    virtual void runWindowCommand(CommandID command) = 0;
    // The file commands the window built for its panels; none before its setup has made them.
    virtual FileCommands* fileCommands() { return nullptr; }
};

// The one way every command runs, from whatever menu, bar, key or field it comes: refused commands
// beep (Feedback::beep) and do nothing else; the others go to the active panel, the window or the
// dispatcher's own small actions. Holds no state; main thread only.
class CommandDispatcher {
public:
    // Where a command's work is done once it is allowed.
    enum class Route {
        dispatcher,    // here, on the panels and the settings (possibly asking the window for one step)
        window,        // CommandWindow::runWindowCommand
        fileCommands,  // the window's FileCommands (copy, move, delete, new folder, clipboard)
    };
    static Route route(CommandID command);

    explicit CommandDispatcher(CommandWindow& window) : window_(window) {}

    // The active panel's state as availability sees it now.
    CommandState state() const;
    bool canPerform(CommandID command) const;
    void perform(CommandID command);
    // A command named by its raw value, as menu items and buttons carry it; a text that names no
    // command is ignored.
    void perform(std::string_view rawValue);

private:
    CommandWindow& window_;
};

// The lines of the selection's names (copyNames) or full paths (copyFullPaths): file-system paths in
// a local panel, the provider's display paths elsewhere.
std::vector<std::string> selectionNames(const PanelController& panel);
std::vector<std::string> selectionPaths(const PanelController& panel);

}  // namespace skerro
