#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "platform/NotificationCenter.h"
#include "shell/CommandDispatcher.h"
#include "shell/ui/CommandLineController.h"
#include "shell/ui/MainMenuBuilder.h"

class QLineEdit;
class QMainWindow;
class QWidget;

namespace skerro {

class FileCommands;

// The parts of the main window that its commands work with; the main window controller offers them.
class MainWindowParts {
public:
    virtual ~MainWindowParts() = default;
    virtual QMainWindow& mainWindow() = 0;
    virtual std::vector<PanelController*> panels() const = 0;
    virtual int activeIndex() const = 0;
    virtual void activatePanel(int index, bool focus) = 0;
    virtual void refreshPreview() = 0;
    virtual AppSettings& settings() = 0;
    // The command field below the panels, and the function-key bar the Commands menu pops up over
    // (null while hidden).
    virtual QLineEdit& commandField() = 0;
    virtual QWidget* functionBar() = 0;
    // The command-line history, newest first, loaded on first use; saveCommandHistory stores it when
    // the settings ask for it.
    virtual std::vector<std::string>& commandHistory() = 0;
    virtual void saveCommandHistory() = 0;
    // The application's one way to quit (it asks when transfers are running).
    virtual void requestQuit() = 0;
    // Runs a command that opens a tool on the panels' items (view, edit, hex editor, archives,
    // properties, ...); false for every other command, which it leaves alone.
    virtual bool runFileCommand(CommandID command) = 0;
    // Pops up the volume menu of the panel (0 left, 1 right) under its drive button.
    virtual void showDriveMenu(int index) = 0;
    // The file commands of the window's panels; none before they exist.
    virtual FileCommands* fileCommands() = 0;
};

// Every command of the main window from every place it starts: the dispatcher with the window's own
// handlers (dialogs, menus, terminals, the tools on the panels' items), the menu bar rebuilt after each
// save of the settings, the Start Menu and the command line. Main thread only.
class MainWindowCommands : public QObject, public CommandWindow, public MainMenuHost, public CommandLineHost {
    Q_OBJECT

public:
    explicit MainWindowCommands(MainWindowParts& parts);
    ~MainWindowCommands() override;

    CommandDispatcher& dispatcher() { return dispatcher_; }
    MainMenuBuilder& menuBar() { return *menuBuilder_; }
    CommandLineController& commandLine() { return *commandLine_; }

    // Runs a command; the way every bar, key and field reaches the dispatcher.
    void perform(CommandID command);
    // Typing in a panel while typing goes to the command line; dropped while it is hidden.
    void appendToCommandLine(const std::string& text);
    // Pops the Commands menu up just above the left end of the function-key bar.
    void showCommandsMenu();

    // Tests watch every command on its way to the dispatcher; an observer that answers false keeps
    // the command from running.
    void setPerformObserver(std::function<bool(CommandID)> observer) { performObserver_ = std::move(observer); }

    // CommandWindow
    std::vector<PanelController*> panels() const override;
    int activeIndex() const override;
    AppSettings& settings() override;
    void activatePanel(int index, bool focus) override;
    void refreshPreview() override;
    void focusCommandLine() override;
    void copyLinesToPasteboard(const std::vector<std::string>& lines) override;
    void revealInFileManager(const std::vector<std::filesystem::path>& items) override;
    void showInformation(const std::string& message) override;
    void runWindowCommand(CommandID command) override;
    FileCommands* fileCommands() override { return parts_.fileCommands(); }

    // MainMenuHost
    void menuItemChosen(const MenuItem& item) override;
    bool isCommandEnabled(CommandID command) override;
    std::optional<bool> commandCheckMark(CommandID command) override;
    bool isActionEnabled(MenuAction action) override;
    std::vector<MenuItem> startMenuItems() override;

    // CommandLineHost
    PanelController* activePanel() override;
    void focusActivePanel() override;
    std::vector<std::string>& commandHistory() override;
    void saveCommandHistory() override;
    void runShellCommand(const std::string& line, const std::filesystem::path& folder) override;

private:
    void rebuildMenu();
    void runUserCommand(const std::string& idText);
    void runEditAction(MenuAction action);

    MainWindowParts& parts_;
    CommandDispatcher dispatcher_;
    std::unique_ptr<MainMenuBuilder> menuBuilder_;
    std::unique_ptr<CommandLineController> commandLine_;
    std::optional<NotificationCenter::Observation> settingsObserver_;
    std::function<bool(CommandID)> performObserver_;
};

}  // namespace skerro
