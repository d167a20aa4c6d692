/*
 * Routes the main window's commands from their sources to the code that carries them out. A menu
 * choice arrives in menuItemChosen, which either acts at once or calls perform; perform lets an
 * optional observer veto the command and then hands it to the dispatcher. Commands that need
 * dialogs, menus or tools come back through runWindowCommand, whose default case passes them on to
 * the window parts. Panels, settings and history are reached through parts_ and not kept here, so
 * each call sees their present state. The window and the command field must exist before
 * construction, because the menu builder and the command line take them there.
 */
#include "shell/ui/MainWindowCommands.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWindow>

#include "commands/ui/RecoveryCenterWindowController.h"
#include "commands/ui/UserCommandLauncher.h"
#include "connections/ConnectionStore.h"
#include "core/FileProvider.h"
#include "panels/PanelController.h"
#include "platform/Dispatch.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Workspace.h"
#include "preferences/UpdateCoordinator.h"
#include "preferences/ui/SettingsWindowController.h"
#include "settings/AppSettings.h"
#include "settings/InterfaceLanguage.h"
#include "settings/UserCommand.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/ContextHelpWindowController.h"
#include "shell/CommandAvailability.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/SelectionDialogs.h"

namespace skerro {

namespace {

using C = CommandID;

// The widget that edits text and has the keyboard focus, or null.
QWidget* focusedTextField() {
    // With no focused widget each cast yields null and so does the result. A read-only field
    // counts as no field, so an edit action there falls through to the panel's command.
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus); line && !line->isReadOnly()) return line;
    if (auto* text = qobject_cast<QTextEdit*>(focus); text && !text->isReadOnly()) return text;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus); plain && !plain->isReadOnly()) return plain;
    return nullptr;
}

}  // namespace

// The members are initialised in the order the header declares them and destroyed in reverse. The
// settings observer, whose callback uses menuBuilder_, is declared after it and therefore goes
// first; keep that order when adding members.
MainWindowCommands::MainWindowCommands(MainWindowParts& parts)
    : parts_(parts),
      dispatcher_(*this),
      menuBuilder_(std::make_unique<MainMenuBuilder>(parts.mainWindow(), *this)),
      commandLine_(std::make_unique<CommandLineController>(parts.commandField(), *this)) {
    Feedback::setBeepHandler([] { QApplication::beep(); });
    // The first build. It needs menuBuilder_, which the initialiser list has already made; later
    // builds come from the observer below.
    rebuildMenu();
    // The menus show the shortcuts of the settings: every save builds them anew.
    settingsObserver_ = NotificationCenter::shared().addObserver(AppSettings::didChangeNotification,
                                                                 [this](const Notification&) { rebuildMenu(); });
}

MainWindowCommands::~MainWindowCommands() = default;

void MainWindowCommands::rebuildMenu() {
    // The model is computed from the settings and the system's languages on each call, so nothing
    // of the previous menu has to be updated in place.
    menuBuilder_->build(MainMenuModel::build(settings(), systemPreferredLanguages()));
}

void MainWindowCommands::perform(CommandID command) {
    // Without an observer the command goes straight on. Menu commands and the panel versions of
    // Cut, Copy, Paste and Select All also come through here, while a caller that uses
    // dispatcher() directly skips this check.
    if (performObserver_ && !performObserver_(command)) return;
    dispatcher_.perform(command);
}

void MainWindowCommands::appendToCommandLine(const std::string& text) {
    // Asks the setting, not the widget: just after the setting is turned on, the field can still
    // be hidden although text is already accepted.
    if (!settings().showCommandLine()) return;
    commandLine_->append(text);
}

void MainWindowCommands::showCommandsMenu() {
    QMenu* menu = menuBuilder_->menuWithTag(MainMenuModel::commandsMenuTag);
    QWidget* bar = parts_.functionBar();
    if (!menu) return;
    // Just above the bar's left end; without a visible bar, above the bottom left of the window.
    QWidget* anchor = bar && bar->isVisible() ? bar : parts_.mainWindow().centralWidget();
    // A window without a central widget serves as its own anchor, so the position below can be
    // computed in each case.
    if (!anchor) anchor = &parts_.mainWindow();
    // The menu's lower edge ends 4 pixels above this line. With a menu 300 high, the bar gives y =
    // 0 - 4 - 300 = -304, which lies above the bar; a central widget 800 high gives 800 - 4 - 300
    // = 496, so the menu ends at 796, inside the window.
    const int top = anchor == bar ? 0 : anchor->height();
    menu->popup(anchor->mapToGlobal(QPoint(20, top - 4 - menu->sizeHint().height())));
}

// ---- CommandWindow ----------------------------------------------------------------------------------

std::vector<PanelController*> MainWindowCommands::panels() const { return parts_.panels(); }
int MainWindowCommands::activeIndex() const { return parts_.activeIndex(); }
AppSettings& MainWindowCommands::settings() { return parts_.settings(); }
void MainWindowCommands::activatePanel(int index, bool focus) { parts_.activatePanel(index, focus); }
void MainWindowCommands::refreshPreview() { parts_.refreshPreview(); }

void MainWindowCommands::focusCommandLine() {
    // The setting is on already. A command bar that was hidden is shown when the window applies the
    // saved settings, on the main queue's next turn: the field takes the focus after that.
    QLineEdit& field = parts_.commandField();
    // While the window itself is hidden, its field reports not visible whatever the setting says,
    // so waiting a turn would gain nothing and the focus is set at once.
    if (field.isVisible() || !parts_.mainWindow().isVisible()) {
        field.setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // The QPointer turns null if the field is deleted before the queued call runs, and the call
    // then does nothing.
    Dispatch::main().async([field = QPointer<QLineEdit>(&field)] {
        if (field) field->setFocus(Qt::ShortcutFocusReason);
    });
}

void MainWindowCommands::copyLinesToPasteboard(const std::vector<std::string>& lines) {
    SelectionDialogs::copyLinesToPasteboard(lines);
}

void MainWindowCommands::revealInFileManager(const std::vector<std::filesystem::path>& items) {
    Workspace::reveal(items);
}

void MainWindowCommands::showInformation(const std::string& message) {
    showAlert(message, "", AlertStyle::informational);
}

void MainWindowCommands::runWindowCommand(CommandID command) {
    // Null when no panel is active; the cases that need a panel then return without doing
    // anything.
    PanelController* panel = activePanel();
    switch (command) {
        case C::menuBar: showCommandsMenu(); return;
        case C::help: ContextHelpWindowController::showHelpForActiveWindow(); return;
        case C::quit: parts_.requestQuit(); return;
        case C::goToPath:
            if (panel) SelectionDialogs::goToFolder(*panel);
            return;
        case C::markGroup:
        case C::unmarkGroup:
            // One dialog serves both commands: the flag is true for marking and false for
            // unmarking.
            if (panel) SelectionDialogs::markGroup(*panel, command == C::markGroup, UserDefaults::standard());
            return;
        case C::addToHotlist:
            if (panel) {
                // The saved connections are read from the store on each call and reduced to the
                // five values the dialog code takes, with the kind as its raw value.
                std::vector<ServerConnectionProfile> saved;
                for (const ConnectionProfile& profile : ConnectionStore::shared().load())
                    saved.push_back({profile.id, rawValue(profile.kind), profile.host, profile.user, profile.port});
                SelectionDialogs::addCurrentFolderToFavorites(*panel, settings(), saved);
            }
            return;
        case C::openTerminal:
            if (panel) UserCommandLauncher::openInTerminal(panel->tabs().current().directory);
            return;
        case C::settings: showSettings(); return;
        case C::customizeToolbar: showSettings(SettingsTab::layout); return;
        case C::driveListLeft:
        // The index follows the panels' order, 0 for left and 1 for right, and does not depend on
        // which panel is active.
        case C::driveListRight: parts_.showDriveMenu(command == C::driveListLeft ? 0 : 1); return;
        // The answer is ignored, so a command that runFileCommand does not know ends here without
        // a message.
        default: parts_.runFileCommand(command); return;
    }
}

// ---- MainMenuHost -----------------------------------------------------------------------------------

void MainWindowCommands::menuItemChosen(const MenuItem& item) {
    // Only performCommand and the panel side of the edit actions go through perform. The other
    // cases act directly, so neither the observer nor the dispatcher sees them.
    switch (item.action) {
        case MenuAction::performCommand:
            if (item.command) perform(*item.command);
            return;
        case MenuAction::cut:
        case MenuAction::copy:
        case MenuAction::paste:
        case MenuAction::selectAll:
        case MenuAction::undo:
        case MenuAction::redo: runEditAction(item.action); return;
        case MenuAction::runUserCommand: runUserCommand(item.representedObject); return;
        case MenuAction::editStartMenu: showSettings(); return;
        case MenuAction::showRecoveryCenter: RecoveryCenterWindowController::presentRecoveryCenter(); return;
        case MenuAction::terminate: parts_.requestQuit(); return;
        case MenuAction::hideApplication:
        // Hiding the application and minimizing share one effect here: the main window is
        // minimized.
        case MenuAction::minimize: parts_.mainWindow().showMinimized(); return;
        case MenuAction::zoom: {
            QMainWindow& window = parts_.mainWindow();
            if (window.isMaximized())
                window.showNormal();
            else
                window.showMaximized();
            return;
        }
        case MenuAction::toggleFullScreen: {
            QMainWindow& window = parts_.mainWindow();
            if (window.isFullScreen())
                window.showNormal();
            else
                window.showFullScreen();
            return;
        }
        case MenuAction::showHelpTopic: ContextHelpWindowController::showHelp(item.helpTopic); return;
        case MenuAction::showAbout:
            // No About window is shown when there is no current delegate.
            if (AppDelegate* delegate = AppDelegate::current()) delegate->presentAbout();
            return;
        case MenuAction::checkForUpdates: UpdateCoordinator::shared().checkForUpdates(); return;
        case MenuAction::showLegalPrivacy: showSettings(SettingsTab::legalPrivacy); return;
        // Both do nothing; isActionEnabled also reports find as disabled.
        case MenuAction::find:
        case MenuAction::none: return;
    }
}

// Cut, Copy, Paste and Select All edit the focused text field; elsewhere they are the panel's
// clipboard and marking commands. Undo and Redo only ever concern a text field.
void MainWindowCommands::runEditAction(MenuAction action) {
    // The focus is looked up when the action runs, so the same menu item can edit text at one
    // moment and act on files at the next.
    QWidget* field = focusedTextField();
    if (field) {
        // The three text widgets share no base class with these operations, but each has slots of
        // these names, so the slot is called by name. The last branch catches whatever is left: a
        // new edit action needs its own branch, or it would run as redo.
        const char* slot = action == MenuAction::cut         ? "cut"
                           : action == MenuAction::copy      ? "copy"
                           : action == MenuAction::paste     ? "paste"
                           : action == MenuAction::selectAll ? "selectAll"
                           : action == MenuAction::undo      ? "undo"
                                                             : "redo";
        QMetaObject::invokeMethod(field, slot);
        return;
    }
    // No text field has the focus. Going through perform keeps the observer and the dispatcher in
    // charge of these commands; Undo and Redo reach the default case and do nothing.
    switch (action) {
        case MenuAction::cut: perform(C::cutToClipboard); return;
        case MenuAction::copy: perform(C::copyToClipboard); return;
        case MenuAction::paste: perform(C::pasteFromClipboard); return;
        case MenuAction::selectAll: perform(C::markAll); return;
        default: return;
    }
}

bool MainWindowCommands::isCommandEnabled(CommandID command) { return dispatcher_.canPerform(command); }

std::optional<bool> MainWindowCommands::commandCheckMark(CommandID command) {
    return checkMark(command, dispatcher_.state());
}

// Cut, Copy, Paste and Select All fall under the default and stay enabled, because runEditAction
// has a panel command for them when no field has the focus. Undo and Redo have none and need a
// field.
bool MainWindowCommands::isActionEnabled(MenuAction action) {
    switch (action) {
        case MenuAction::undo:
        case MenuAction::redo: return focusedTextField() != nullptr;
        case MenuAction::find: return false;  // no window here has a find panel
        case MenuAction::checkForUpdates:
            return UpdateCoordinator::shared().validateMenuItem(UpdateCoordinator::checkForUpdatesAction);
        default: return true;
    }
}

std::vector<MenuItem> MainWindowCommands::startMenuItems() { return MainMenuModel::startMenuItems(settings()); }

void MainWindowCommands::runUserCommand(const std::string& idText) {
    const UserCommand* found = MainMenuModel::userCommand(settings(), idText);
    // An id that matches no command, such as one whose command has since been removed from the
    // settings, is ignored.
    if (!found) return;
    // Copied so that the launch does not depend on the storage behind the pointer.
    const UserCommand command = *found;
    const std::vector<PanelController*> all = panels();
    PanelController* panel = activePanel();
    // Exactly two panels are required because the other one is found below as 1 - activeIndex():
    // index 0 gives 1, and 1 gives 0. A non-null panel already proves that the index is in range.
    if (!panel || all.size() != 2) return;
    const PanelTab& tab = panel->tabs().current();
    // Placeholders name local files; a server, an archive or a result list has none to give.
    if (!tab.provider->isLocal()) {
        Feedback::beep();
        return;
    }
    const PanelController* other = all[static_cast<std::size_t>(1 - activeIndex())];
    UserCommandLauncher::executeUserCommand(command, tab.directory, panel->cursorItem(), panel->selectedItems(),
                                            other->tabs().current().directory);
}

// ---- CommandLineHost --------------------------------------------------------------------------------

PanelController* MainWindowCommands::activePanel() {
    const std::vector<PanelController*> all = panels();
    const int index = activeIndex();
    // Before the panels exist the size is 0, so even index 0 gives null. Callers must check the
    // result.
    if (index < 0 || index >= static_cast<int>(all.size())) return nullptr;
    return all[static_cast<std::size_t>(index)];
}

// Activating the panel that is already active, with focus set to true, brings the keyboard back to
// it.
void MainWindowCommands::focusActivePanel() { parts_.activatePanel(activeIndex(), true); }

std::vector<std::string>& MainWindowCommands::commandHistory() { return parts_.commandHistory(); }

void MainWindowCommands::saveCommandHistory() { parts_.saveCommandHistory(); }

void MainWindowCommands::runShellCommand(const std::string& line, const std::filesystem::path& folder) {
    UserCommandLauncher::runShellCommand(line, folder);
}

}  // namespace skerro
