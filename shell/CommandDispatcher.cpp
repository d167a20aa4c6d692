/*
 * Runs a command in two steps: availability is checked against a fresh snapshot of the window,
 * then a table says who does the work. Window commands are passed on, file commands go through a
 * switch to the window's FileCommands, and the others run a small function on a Context built for
 * that one call. The table is indexed by a command's ordinal, so its rows have to stay in the
 * enum's order. The actions count on the check made before them, above all for the active panel's
 * existence, and are meant to be reached through perform.
 */
#include "shell/CommandDispatcher.h"

#include <array>
#include <cassert>

#include "commands/FileCommands.h"
#include "core/FileProvider.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelController.h"
#include "platform/Feedback.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

using C = CommandID;
using Route = CommandDispatcher::Route;

// What an action of the dispatcher works on.
struct Context {
    CommandWindow& window;
    PanelController& active;
    PanelController* other;  // null with a single panel
    CommandID command;
};

using Action = void (*)(Context&);

// `run` must be set in each row routed to the dispatcher, since perform calls it without a null
// test; for the other routes it stays null and is not read.
struct CommandAction {
    CommandID command;
    Route route;
    Action run = nullptr;  // for Route::dispatcher
};

// The cases have to match the table's rows with Route::fileCommands: a command routed here without
// a case falls to the default and silently does nothing.
void runFileCommand(FileCommands& commands, CommandID command, const AppSettings& settings) {
    using Kind = FileTransferJob::Kind;
    switch (command) {
        case C::copy: commands.copyOrMove(Kind::copy); return;
        case C::move: commands.copyOrMove(Kind::move); return;
        case C::duplicate: commands.duplicate(); return;
        case C::makeDirectory: commands.makeDirectory(); return;
        case C::newFile: commands.newFile(); return;
        // F8 moves to the Trash unless the settings make it delete for good; Shift+F8 always does.
        case C::delete_: commands.delete_(!settings.f8MovesToTrash()); return;
        // The argument means deleting for good, so the Trash setting is not consulted here.
        case C::deletePermanently: commands.delete_(true); return;
        case C::copyToClipboard: commands.copyToClipboard(false); return;
        case C::cutToClipboard: commands.copyToClipboard(true); return;
        case C::pasteFromClipboard: commands.pasteFromClipboard(); return;
        default: return;
    }
}

// The commands that act on the active panel alone (navigation, sorting, view modes, tabs, the quick
// filter, the in-place rename) are the panel's own.
void runOnPanel(Context& c) { c.active.performPanelCommand(c.command); }

// Names the shared local provider explicitly, so the step home also works from a tab that shows an
// archive or a server; that tab's own provider would otherwise be handed a local path.
void navigateHome(PanelController& panel) {
    panel.navigate(StandardPaths::home(), LocalFileProvider::shared(), std::nullopt, true);
}

// The other panel shows the active folder, with the active provider.
void showActiveFolderInOther(Context& c) {
    if (!c.other) return;
    const PanelTab& tab = c.active.tabs().current();
    c.other->navigate(tab.directory, tab.provider, std::nullopt, true);
}

// Only a real folder or the parent entry is opened in the other panel. With the cursor on a file
// or a package folder, or on nothing, the other panel shows the active folder instead. The item's
// location belongs to the active provider, so that provider goes along with it.
void openInOtherPanel(Context& c) {
    if (!c.other) return;
    const auto item = c.active.cursorItem();
    if (item && ((item->isDirectory && !item->isPackage) || item->isParentLink)) {
        c.other->navigate(item->url, c.active.tabs().current().provider, std::nullopt, true);
        return;
    }
    showActiveFolderInOther(c);
}

// Exchanges the tab lists, not the panels, so left stays left. Both lists and indexes are copied
// before the first replace; without the copies the second replace would hand the right panel its
// own tabs back. With `src` and `lib` at index 1 on the left and `docs` at index 0 on the right,
// the left ends with `docs` at 0 and the right with `src` and `lib` at 1.
void swapPanels(Context& c) {
    const std::vector<PanelController*> panels = c.window.panels();
    if (panels.size() != 2) return;
    PanelController& left = *panels[0];
    PanelController& right = *panels[1];
    const auto leftTabs = left.tabs().list();
    const auto rightTabs = right.tabs().list();
    const int leftIndex = left.tabs().index();
    const int rightIndex = right.tabs().index();
    left.tabs().replace(rightTabs, rightIndex);
    right.tabs().replace(leftTabs, leftIndex);
    // Showing a tab reports its panel as active, so the right one is now; the focus ends on the left.
    c.window.activatePanel(1 - c.window.activeIndex(), true);
}

void toggleMarkAndMoveDown(PanelController& panel) {
    // The row is read once, before the mark changes, so both steps start from the same line. Even
    // from the last row, row + 1 is passed on, which leaves the bound to moveCursor.
    const int row = panel.selection().cursor();
    panel.toggleMark(row);
    panel.moveCursor(row + 1);
}

void markSameExtension(Context& c) {
    const auto item = c.active.cursorItem();
    if (!item) return;
    const std::string extension = item->fileExtension();
    // An extension `txt` gives the pattern `*.txt`; an empty one gives `*`, not `*.`.
    c.active.markGroup(extension.empty() ? "*" : "*." + extension, true);
}

void copyLines(Context& c, const std::vector<std::string>& lines) {
    // copyLinesToPasteboard expects a non-empty list; skipping the call also leaves the clipboard
    // as it was.
    if (!lines.empty()) c.window.copyLinesToPasteboard(lines);
}

void togglePreview(Context& c) {
    AppSettings& settings = c.window.settings();
    // The setting is flipped first, so the window finds the new value when it is asked to refresh.
    settings.setShowPreview(!settings.showPreview());
    c.window.refreshPreview();
}

void showInFileManager(Context& c) {
    std::vector<std::filesystem::path> items;
    for (const FileItem& item : c.active.selectedItems()) items.push_back(item.url);
    // With nothing selected the folder itself is revealed, so the list handed over is not empty.
    if (items.empty()) items.push_back(c.active.tabs().current().directory);
    c.window.revealInFileManager(items);
}

void showDriveMenu(Context& c, int index) {
    // The panel becomes active first, so the window command that follows finds it as the active
    // one. `c.command` still tells the window which of the two drive commands was given.
    c.window.activatePanel(index, true);
    c.window.runWindowCommand(c.command);
}

void synchronizeDirectories(Context& c) {
    for (PanelController* panel : c.window.panels()) {
        // One provider that is not local ends the command with a message before it reaches
        // runWindowCommand. canPerform looks at the active panel only, so the other one has to be
        // checked here.
        if (!panel->tabs().current().provider->isLocal()) {
            c.window.showInformation(localized("Devu Zazazi requires two local or mounted folders."));
            return;
        }
    }
    c.window.runWindowCommand(c.command);
}

// The selected folders, or every listed one when nothing is selected.
void calculateSizes(Context& c) {
    std::vector<FileItem> items = c.active.selectedItems();
    if (items.empty()) items = c.active.listing().rowItems();
    c.active.calculateFolderSizes(items);
}

void focusCommandLine(Context& c) {
    AppSettings& settings = c.window.settings();
    // The window's focusCommandLine expects the setting to be on, so it is switched on first.
    if (!settings.showCommandLine()) settings.setShowCommandLine(true);
    c.window.focusCommandLine();
}

void disconnect(Context& c) {
    // Closing comes first, while the current tab still leads to the connected provider;
    // navigateHome then asks for the shared local one.
    c.active.tabs().current().provider->close();
    navigateHome(c.active);
}

// Every command in declaration order. Rows routed to the window are its dialogs, menus and tool
// windows.
const std::array<CommandAction, commandCount>& commandTable() {
    // Built once, on the first call. A surplus row does not compile, because the array's size is
    // commandCount, but a lacking one does: the end is then filled with value-initialised rows,
    // and the assert in actionOf is what notices the shift.
    static const std::array<CommandAction, commandCount> table = {{
        {C::help, Route::window},
        {C::renameInPlace, Route::dispatcher, runOnPanel},
        {C::view, Route::window},
        {C::edit, Route::window},
        {C::newFile, Route::fileCommands},
        {C::copy, Route::fileCommands},
        {C::duplicate, Route::fileCommands},
        {C::move, Route::fileCommands},
        {C::makeDirectory, Route::fileCommands},
        {C::delete_, Route::fileCommands},
        {C::deletePermanently, Route::fileCommands},
        {C::menuBar, Route::window},
        {C::quit, Route::window},
        {C::switchPanel, Route::dispatcher,
         [](Context& c) { c.window.activatePanel(1 - c.window.activeIndex(), true); }},
        {C::openItem, Route::dispatcher, runOnPanel},
        {C::parentDirectory, Route::dispatcher, runOnPanel},
        {C::rootDirectory, Route::dispatcher, runOnPanel},
        {C::homeDirectory, Route::dispatcher, [](Context& c) { navigateHome(c.active); }},
        {C::back, Route::dispatcher, runOnPanel},
        {C::forward, Route::dispatcher, runOnPanel},
        {C::historyList, Route::dispatcher, runOnPanel},
        {C::openInOtherPanel, Route::dispatcher, openInOtherPanel},
        {C::targetEqualsSource, Route::dispatcher, showActiveFolderInOther},
        {C::swapPanels, Route::dispatcher, swapPanels},
        {C::goToPath, Route::window},
        {C::refresh, Route::dispatcher, [](Context& c) { c.active.reloadListing(std::nullopt, true, false, {}); }},
        // Marking a folder measures it, so the marked sum includes its contents.
        {C::toggleMark, Route::dispatcher,
         [](Context& c) {
             // Without a cursor item there is nothing to measure or mark, and the cursor stays
             // where it is.
             if (!c.active.cursorItem()) return;
             c.active.measureCursorFolderBeforeMarking();
             toggleMarkAndMoveDown(c.active);
         }},
        {C::markAndDown, Route::dispatcher, [](Context& c) { toggleMarkAndMoveDown(c.active); }},
        {C::markAll, Route::dispatcher, [](Context& c) { c.active.performPanelCommand(c.command); }},
        {C::unmarkAll, Route::dispatcher, [](Context& c) { c.active.unmarkAll(); }},
        {C::invertMarks, Route::dispatcher, [](Context& c) { c.active.performPanelCommand(c.command); }},
        {C::markGroup, Route::window},
        {C::unmarkGroup, Route::window},
        {C::markSameExtension, Route::dispatcher, markSameExtension},
        {C::restoreSelection, Route::dispatcher, [](Context& c) { c.active.performPanelCommand(c.command); }},
        {C::copyToClipboard, Route::fileCommands},
        {C::cutToClipboard, Route::fileCommands},
        {C::pasteFromClipboard, Route::fileCommands},
        {C::copyNames, Route::dispatcher, [](Context& c) { copyLines(c, selectionNames(c.active)); }},
        {C::copyFullPaths, Route::dispatcher, [](Context& c) { copyLines(c, selectionPaths(c.active)); }},
        {C::viewBrief, Route::dispatcher, runOnPanel},
        {C::viewFull, Route::dispatcher, runOnPanel},
        {C::viewThumbnails, Route::dispatcher, runOnPanel},
        {C::sortByName, Route::dispatcher, runOnPanel},
        {C::sortByExtension, Route::dispatcher, runOnPanel},
        {C::sortByDate, Route::dispatcher, runOnPanel},
        {C::sortBySize, Route::dispatcher, runOnPanel},
        {C::toggleHidden, Route::dispatcher,
         [](Context& c) {
             // Only the setting: each panel observes it and lists its folder again once.
             AppSettings& settings = c.window.settings();
             settings.setShowHidden(!settings.showHidden());
         }},
        {C::quickView, Route::dispatcher, togglePreview},
        {C::quickLook, Route::window},
        {C::toggleSidebar, Route::dispatcher,
         [](Context& c) { c.window.settings().setShowSidebar(!c.window.settings().showSidebar()); }},
        {C::togglePreview, Route::dispatcher, togglePreview},
        {C::toggleQueue, Route::dispatcher,
         [](Context& c) { c.window.settings().setShowQueue(!c.window.settings().showQueue()); }},
        {C::toggleCommandLine, Route::dispatcher,
         [](Context& c) { c.window.settings().setShowCommandLine(!c.window.settings().showCommandLine()); }},
        {C::quickFilter, Route::dispatcher, runOnPanel},
        {C::newTab, Route::dispatcher, [](Context& c) { c.active.tabs().openNew(true); }},
        {C::closeTab, Route::dispatcher, runOnPanel},
        {C::nextTab, Route::dispatcher, runOnPanel},
        {C::previousTab, Route::dispatcher, runOnPanel},
        {C::duplicateTabInOtherPanel, Route::dispatcher,
         [](Context& c) {
             if (c.other) c.other->tabs().append(c.active.tabs().current().duplicate());
         }},
        {C::hotlist, Route::dispatcher, runOnPanel},
        {C::addToHotlist, Route::window},
        {C::driveListLeft, Route::dispatcher, [](Context& c) { showDriveMenu(c, 0); }},
        {C::driveListRight, Route::dispatcher, [](Context& c) { showDriveMenu(c, 1); }},
        {C::showInFinder, Route::dispatcher, showInFileManager},
        {C::openTerminal, Route::window},
        {C::hexEditor, Route::window},
        {C::properties, Route::window},
        {C::calculateSizes, Route::dispatcher, calculateSizes},
        {C::changeAttributes, Route::window},
        {C::makeSymlink, Route::window},
        {C::compareByContent, Route::window},
        {C::multiRename, Route::window},
        {C::pack, Route::window},
        {C::unpack, Route::window},
        {C::testArchive, Route::window},
        {C::createChecksums, Route::window},
        {C::verifyChecksums, Route::window},
        {C::search, Route::window},
        {C::synchronizeDirectories, Route::dispatcher, synchronizeDirectories},
        {C::compareDirectories, Route::window},
        {C::findDuplicates, Route::window},
        {C::focusCommandLine, Route::dispatcher, focusCommandLine},
        {C::connect, Route::window},
        {C::newConnection, Route::window},
        {C::disconnect, Route::dispatcher, disconnect},
        {C::settings, Route::window},
        {C::customizeToolbar, Route::window},
    }};
    return table;
}

// Finds the row by position, not by search. A row in the wrong place would run another command's
// action; the assert catches that only in builds without NDEBUG, so a new command goes into the
// table exactly where the enum declares it.
const CommandAction& actionOf(CommandID command) {
    const CommandAction& action = commandTable()[ordinal(command)];
    assert(action.command == command && "the command table follows the declaration order");
    return action;
}

}  // namespace

CommandDispatcher::Route CommandDispatcher::route(CommandID command) { return actionOf(command).route; }

// Takes a new snapshot on each call. To ask about many commands at once, take one state and pass
// it to the free canPerform.
CommandState CommandDispatcher::state() const {
    return CommandState::of(window_.panels(), window_.activeIndex(), window_.settings());
}

// The qualified name is needed: inside the class a plain `canPerform` finds this member and not
// the free function.
bool CommandDispatcher::canPerform(CommandID command) const { return skerro::canPerform(command, state()); }

void CommandDispatcher::perform(CommandID command) {
    // Passing this test means that CommandState::of found a panel at the active index; the
    // subscript and dereference further down rely on it.
    if (!canPerform(command)) {
        Feedback::beep();
        return;
    }
    const CommandAction& action = actionOf(command);
    switch (action.route) {
        case Route::window: window_.runWindowCommand(command); return;
        case Route::fileCommands:
            // A window that has not built its file commands returns null, and the command ends
            // without a beep.
            if (FileCommands* commands = window_.fileCommands()) runFileCommand(*commands, command, window_.settings());
            return;
        case Route::dispatcher: break;
    }
    const std::vector<PanelController*> panels = window_.panels();
    const int index = window_.activeIndex();
    // 1 - index turns 0 into 1 and 1 into 0, which fits only exactly two panels; with another
    // count the actions get no second one.
    PanelController* other = panels.size() == 2 ? panels[static_cast<std::size_t>(1 - index)] : nullptr;
    Context context{window_, *panels[static_cast<std::size_t>(index)], other, command};
    action.run(context);
}

void CommandDispatcher::perform(std::string_view rawValue) {
    if (auto command = commandFromRawValue(rawValue)) perform(*command);
}

std::vector<std::string> selectionNames(const PanelController& panel) {
    std::vector<std::string> names;
    for (const FileItem& item : panel.selectedItems()) names.push_back(item.name);
    return names;
}

std::vector<std::string> selectionPaths(const PanelController& panel) {
    // One provider answers for the whole selection, so file-system and display paths do not mix in
    // one result.
    const FileProvider& provider = *panel.tabs().current().provider;
    std::vector<std::string> paths;
    for (const FileItem& item : panel.selectedItems())
        paths.push_back(provider.isLocal() ? item.url.string() : provider.displayPath(item.url));
    return paths;
}

}  // namespace skerro
