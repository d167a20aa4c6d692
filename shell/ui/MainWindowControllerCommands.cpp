// The main window's commands: the dispatcher behind every menu item, key, bar and the command line.
#include <QLineEdit>

#include "panels/ui/PanelView.h"
#include "platform/Feedback.h"
#include "settings/AppSettings.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/FunctionKeyBar.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowCommands.h"
#include "shell/ui/MainWindowControllerSupport.h"

namespace skerro {

// ---- What the commands see of the window ---------------------------------------------------------------------

QMainWindow& MainWindowController::CommandParts::mainWindow() { return *controller_.window_; }

std::vector<PanelController*> MainWindowController::CommandParts::panels() const {
    std::vector<PanelController*> panels;
    // Borrowed pointers in the order of panels_, so a position here is the same index that
    // activatePanel and showDriveMenu take.
    for (const auto& panel : controller_.panels_) panels.push_back(panel.get());
    return panels;
}

int MainWindowController::CommandParts::activeIndex() const { return controller_.activeIndex_; }

void MainWindowController::CommandParts::activatePanel(int index, bool focus) {
    controller_.activatePanel(index, focus);
}

void MainWindowController::CommandParts::refreshPreview() { controller_.refreshPreview(); }

AppSettings& MainWindowController::CommandParts::settings() { return controller_.settings_; }

QLineEdit& MainWindowController::CommandParts::commandField() { return *controller_.commandField_; }

QWidget* MainWindowController::CommandParts::functionBar() {
    FunctionKeyBar* bar = controller_.functionBar_;
    // A hidden bar is reported as no bar at all. isHidden() is asked rather than isVisible(), so a
    // bar that is merely inside a window not yet on screen still counts.
    return bar != nullptr && !bar->isHidden() ? bar : nullptr;
}

// Hands out the list itself, so a change made through it needs no setter; storing it is the
// separate saveCommandHistory call.
std::vector<std::string>& MainWindowController::CommandParts::commandHistory() { return controller_.commandHistory(); }

void MainWindowController::CommandParts::saveCommandHistory() { controller_.saveCommandHistory(); }

void MainWindowController::CommandParts::requestQuit() { requestApplicationTermination(); }

void MainWindowController::CommandParts::showDriveMenu(int index) {
    // An index without a panel view is ignored.
    if (PanelView* view = controller_.panelView(index)) view->showDriveMenu();
}

bool MainWindowController::CommandParts::runFileCommand(CommandID command) {
    // The way back into the controller: false means that there was no pair of panels or that the
    // search tools, asked last, did not take the command.
    return controller_.performFileCommand(command);
}
// Null until makeFileCommands has run, so callers have to test it.
FileCommands* MainWindowController::CommandParts::fileCommands() { return controller_.fileCommands_.get(); }

// ---- The controller's side ---------------------------------------------------------------------------------------

// After the layout: the menu bar goes on the window, and the command field gets its keys.
void MainWindowController::wireCommands() {
    // The parts come first because the commands are built on a reference to them; they must stay
    // in place as long as commands_ is used.
    commandParts_ = std::make_unique<CommandParts>(*this);
    commands_ = std::make_unique<MainWindowCommands>(*commandParts_);
}

void MainWindowController::perform(CommandID command) {
    // Nothing runs before the panels exist.
    if (!commands_) return Feedback::beep();
    commands_->perform(command);
}

int MainWindowController::commandHistoryIndex() const {
    // Before wireCommands there is no command line to ask, and -1 is returned instead of an index.
    return commands_ ? commands_->commandLine().historyIndex() : -1;
}

void MainWindowController::stepCommandHistory(int step) {
    if (commands_) commands_->commandLine().stepHistory(step);
}

void MainWindowController::appendToCommandLine(const std::string& text) {
    if (commands_) commands_->appendToCommandLine(text);
}

}  // namespace skerro
