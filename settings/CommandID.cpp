#include "settings/CommandID.h"

#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"
#include "settings/JsonFields.h"

namespace skerro {

namespace {

struct CommandInfo {
    CommandID command;
    std::string_view rawValue;
    std::string_view title;
    std::string_view symbolName;
};

constexpr CommandInfo commandTable[] = {
    {CommandID::help, "help", "Help", "command"},
    {CommandID::renameInPlace, "renameInPlace", "Rename", "pencil.line"},
    {CommandID::view, "view", "View", "doc.text.magnifyingglass"},
    {CommandID::edit, "edit", "Edit", "pencil"},
    {CommandID::newFile, "newFile", "New File", "doc.badge.plus"},
    {CommandID::copy, "copy", "Copy", "doc.on.doc"},
    {CommandID::duplicate, "duplicate", "Duplicate", "plus.square.on.square"},
    {CommandID::move, "move", "Move", "arrow.right.doc.on.clipboard"},
    {CommandID::makeDirectory, "makeDirectory", "New Folder", "folder.badge.plus"},
    {CommandID::delete_, "delete", "Move to Trash", "trash"},
    {CommandID::deletePermanently, "deletePermanently", "Delete Permanently", "trash.slash"},
    {CommandID::menuBar, "menuBar", "Commands", "command"},
    {CommandID::quit, "quit", "Quit", "command"},
    {CommandID::switchPanel, "switchPanel", "Switch Panel", "command"},
    {CommandID::openItem, "openItem", "Open", "command"},
    {CommandID::parentDirectory, "parentDirectory", "Parent Folder", "arrow.turn.left.up"},
    {CommandID::rootDirectory, "rootDirectory", "Root Folder", "externaldrive"},
    {CommandID::homeDirectory, "homeDirectory", "Home Folder", "house"},
    {CommandID::back, "back", "Back", "chevron.left"},
    {CommandID::forward, "forward", "Forward", "chevron.right"},
    {CommandID::historyList, "historyList", "Folder History", "clock.arrow.circlepath"},
    {CommandID::openInOtherPanel, "openInOtherPanel", "Open in Other Panel", "command"},
    {CommandID::targetEqualsSource, "targetEqualsSource", "Target = Source", "equal.square"},
    {CommandID::swapPanels, "swapPanels", "Swap Panels", "arrow.left.arrow.right"},
    {CommandID::goToPath, "goToPath", "Go to Folder…", "arrow.right.circle"},
    {CommandID::refresh, "refresh", "Refresh", "arrow.clockwise"},
    {CommandID::toggleMark, "toggleMark", "Select / Calculate Size", "command"},
    {CommandID::markAndDown, "markAndDown", "Select and Move Down", "command"},
    {CommandID::markAll, "markAll", "Select All", "checkmark.circle"},
    {CommandID::unmarkAll, "unmarkAll", "Deselect All", "circle"},
    {CommandID::invertMarks, "invertMarks", "Invert Selection", "circle.lefthalf.filled"},
    {CommandID::markGroup, "markGroup", "Select Group…", "plus.circle"},
    {CommandID::unmarkGroup, "unmarkGroup", "Deselect Group…", "minus.circle"},
    {CommandID::markSameExtension, "markSameExtension", "Select Same Extension", "command"},
    {CommandID::restoreSelection, "restoreSelection", "Restore Selection", "command"},
    {CommandID::copyToClipboard, "copyToClipboard", "Copy to Clipboard", "command"},
    {CommandID::cutToClipboard, "cutToClipboard", "Cut to Clipboard", "command"},
    {CommandID::pasteFromClipboard, "pasteFromClipboard", "Paste from Clipboard", "command"},
    {CommandID::copyNames, "copyNames", "Copy Names", "command"},
    {CommandID::copyFullPaths, "copyFullPaths", "Copy Full Paths", "command"},
    {CommandID::viewBrief, "viewBrief", "Brief", "list.bullet"},
    {CommandID::viewFull, "viewFull", "Full", "list.bullet.rectangle.portrait"},
    {CommandID::viewThumbnails, "viewThumbnails", "Thumbnails", "square.grid.2x2"},
    {CommandID::sortByName, "sortByName", "Sort by Name", "command"},
    {CommandID::sortByExtension, "sortByExtension", "Sort by Extension", "command"},
    {CommandID::sortByDate, "sortByDate", "Sort by Date", "command"},
    {CommandID::sortBySize, "sortBySize", "Sort by Size", "command"},
    {CommandID::toggleHidden, "toggleHidden", "Show Hidden Files", "eye"},
    {CommandID::quickView, "quickView", "Quick View Panel", "sidebar.right"},
    {CommandID::quickLook, "quickLook", "Quick Look", "eye.square"},
    {CommandID::toggleSidebar, "toggleSidebar", "Show Sidebar", "sidebar.left"},
    {CommandID::togglePreview, "togglePreview", "Show Preview", "sidebar.right"},
    {CommandID::toggleQueue, "toggleQueue", "Show Transfer Queue", "list.bullet.rectangle"},
    {CommandID::toggleCommandLine, "toggleCommandLine", "Show Command Line", "command"},
    {CommandID::quickFilter, "quickFilter", "Quick Filter", "line.3.horizontal.decrease.circle"},
    {CommandID::newTab, "newTab", "New Tab", "plus.square.on.square"},
    {CommandID::closeTab, "closeTab", "Close Tab", "xmark.square"},
    {CommandID::nextTab, "nextTab", "Next Tab", "command"},
    {CommandID::previousTab, "previousTab", "Previous Tab", "command"},
    {CommandID::duplicateTabInOtherPanel, "duplicateTabInOtherPanel", "Open Tab in Other Panel", "command"},
    {CommandID::hotlist, "hotlist", "Favorites (Hotlist)", "star"},
    {CommandID::addToHotlist, "addToHotlist", "Add Current Folder to Favorites", "star"},
    {CommandID::driveListLeft, "driveListLeft", "Drive List Left", "command"},
    {CommandID::driveListRight, "driveListRight", "Drive List Right", "command"},
    {CommandID::showInFinder, "showInFinder", "Show in File Manager", "folder"},
    {CommandID::openTerminal, "openTerminal", "Open Terminal Here", "terminal"},
    {CommandID::hexEditor, "hexEditor", "Hex Editor", "number.square"},
    {CommandID::properties, "properties", "Properties", "info.circle"},
    {CommandID::calculateSizes, "calculateSizes", "Calculate Folder Sizes", "sum"},
    {CommandID::changeAttributes, "changeAttributes", "Change Attributes…", "command"},
    {CommandID::makeSymlink, "makeSymlink", "Create Symbolic Link…", "command"},
    {CommandID::compareByContent, "compareByContent", "Compare by Content", "doc.text.below.ecg"},
    {CommandID::multiRename, "multiRename", "Multi-Rename Tool", "character.cursor.ibeam"},
    {CommandID::pack, "pack", "Pack…", "archivebox"},
    {CommandID::unpack, "unpack", "Unpack…", "shippingbox.and.arrow.backward"},
    {CommandID::testArchive, "testArchive", "Test Archive", "checkmark.seal"},
    {CommandID::createChecksums, "createChecksums", "Create Checksums (SHA-256)", "number.square"},
    {CommandID::verifyChecksums, "verifyChecksums", "Verify Checksums", "number.square"},
    {CommandID::search, "search", "Find Files…", "magnifyingglass"},
    {CommandID::synchronizeDirectories, "synchronizeDirectories", "Synchronize Folders…",
     "arrow.triangle.2.circlepath"},
    {CommandID::compareDirectories, "compareDirectories", "Compare Folders", "rectangle.split.2x1"},
    {CommandID::findDuplicates, "findDuplicates", "Find Duplicates…", "doc.on.doc.fill"},
    {CommandID::focusCommandLine, "focusCommandLine", "Command Line", "command"},
    {CommandID::connect, "connect", "Connect to Server…", "network"},
    {CommandID::newConnection, "newConnection", "New Connection…", "network"},
    {CommandID::disconnect, "disconnect", "Disconnect", "xmark.icloud"},
    {CommandID::settings, "settings", "Settings…", "gearshape"},
    {CommandID::customizeToolbar, "customizeToolbar", "Customize Toolbar…", "command"},
};

static_assert(std::size(commandTable) == commandCount);

constexpr bool tableFollowsDeclarationOrder() {
    for (std::size_t i = 0; i < std::size(commandTable); ++i)
        if (ordinal(commandTable[i].command) != i) return false;
    return true;
}
static_assert(tableFollowsDeclarationOrder());

const CommandInfo& info(CommandID command) { return commandTable[ordinal(command)]; }

}  // namespace

const std::array<CommandID, commandCount>& allCommands() {
    static const std::array<CommandID, commandCount> commands = [] {
        std::array<CommandID, commandCount> list{};
        for (std::size_t i = 0; i < commandCount; ++i) list[i] = commandTable[i].command;
        return list;
    }();
    return commands;
}

std::string_view rawValue(CommandID command) { return info(command).rawValue; }

std::optional<CommandID> commandFromRawValue(std::string_view text) {
    for (const CommandInfo& entry : commandTable)
        if (entry.rawValue == text) return entry.command;
    return std::nullopt;
}

std::string title(CommandID command) { return localized(std::string(info(command).title)); }

std::string_view englishTitle(CommandID command) { return info(command).title; }

std::string_view symbolName(CommandID command) { return info(command).symbolName; }

void to_json(nlohmann::json& json, CommandID command) { json = std::string(rawValue(command)); }

void from_json(const nlohmann::json& json, CommandID& command) {
    if (!json.is_string()) jsonfields::fail("a command is not a string");
    std::optional<CommandID> decoded = commandFromRawValue(json.get_ref<const std::string&>());
    if (!decoded) jsonfields::fail("unknown command");
    command = *decoded;
}

}  // namespace skerro
