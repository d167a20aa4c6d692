#include "settings/CommandID.h"

#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"
#include "platform/Translatable.h"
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
    {CommandID::help, "help", translatable("Help"), "command"},
    {CommandID::renameInPlace, "renameInPlace", translatable("Rename"), "pencil.line"},
    {CommandID::view, "view", translatable("View"), "doc.text.magnifyingglass"},
    {CommandID::edit, "edit", translatable("Edit"), "pencil"},
    {CommandID::newFile, "newFile", translatable("New File"), "doc.badge.plus"},
    {CommandID::copy, "copy", translatable("Copy"), "doc.on.doc"},
    {CommandID::duplicate, "duplicate", translatable("Duplicate"), "plus.square.on.square"},
    {CommandID::move, "move", translatable("Move"), "arrow.right.doc.on.clipboard"},
    {CommandID::makeDirectory, "makeDirectory", translatable("New Folder"), "folder.badge.plus"},
    {CommandID::delete_, "delete", translatable("Move to Trash"), "trash"},
    {CommandID::deletePermanently, "deletePermanently", translatable("Delete Permanently"), "trash.slash"},
    {CommandID::menuBar, "menuBar", translatable("Commands"), "command"},
    {CommandID::quit, "quit", translatable("Quit"), "command"},
    {CommandID::switchPanel, "switchPanel", translatable("Switch Panel"), "command"},
    {CommandID::openItem, "openItem", translatable("Open"), "command"},
    {CommandID::parentDirectory, "parentDirectory", translatable("Parent Folder"), "arrow.turn.left.up"},
    {CommandID::rootDirectory, "rootDirectory", translatable("Root Folder"), "externaldrive"},
    {CommandID::homeDirectory, "homeDirectory", translatable("Home Folder"), "house"},
    {CommandID::back, "back", translatable("Back"), "chevron.left"},
    {CommandID::forward, "forward", translatable("Forward"), "chevron.right"},
    {CommandID::historyList, "historyList", translatable("Folder History"), "clock.arrow.circlepath"},
    {CommandID::openInOtherPanel, "openInOtherPanel", translatable("Open in Other Panel"), "command"},
    {CommandID::targetEqualsSource, "targetEqualsSource", translatable("Target = Source"), "equal.square"},
    {CommandID::swapPanels, "swapPanels", translatable("Swap Panels"), "arrow.left.arrow.right"},
    {CommandID::goToPath, "goToPath", translatable("Go to Folder…"), "arrow.right.circle"},
    {CommandID::refresh, "refresh", translatable("Refresh"), "arrow.clockwise"},
    {CommandID::toggleMark, "toggleMark", translatable("Select / Calculate Size"), "command"},
    {CommandID::markAndDown, "markAndDown", translatable("Select and Move Down"), "command"},
    {CommandID::markAll, "markAll", translatable("Select All"), "checkmark.circle"},
    {CommandID::unmarkAll, "unmarkAll", translatable("Deselect All"), "circle"},
    {CommandID::invertMarks, "invertMarks", translatable("Invert Selection"), "circle.lefthalf.filled"},
    {CommandID::markGroup, "markGroup", translatable("Select Group…"), "plus.circle"},
    {CommandID::unmarkGroup, "unmarkGroup", translatable("Deselect Group…"), "minus.circle"},
    {CommandID::markSameExtension, "markSameExtension", translatable("Select Same Extension"), "command"},
    {CommandID::restoreSelection, "restoreSelection", translatable("Restore Selection"), "command"},
    {CommandID::copyToClipboard, "copyToClipboard", translatable("Copy to Clipboard"), "command"},
    {CommandID::cutToClipboard, "cutToClipboard", translatable("Cut to Clipboard"), "command"},
    {CommandID::pasteFromClipboard, "pasteFromClipboard", translatable("Paste from Clipboard"), "command"},
    {CommandID::copyNames, "copyNames", translatable("Copy Names"), "command"},
    {CommandID::copyFullPaths, "copyFullPaths", translatable("Copy Full Paths"), "command"},
    {CommandID::viewBrief, "viewBrief", translatable("Brief"), "list.bullet"},
    {CommandID::viewFull, "viewFull", translatable("Full"), "list.bullet.rectangle.portrait"},
    {CommandID::viewThumbnails, "viewThumbnails", translatable("Thumbnails"), "square.grid.2x2"},
    {CommandID::sortByName, "sortByName", translatable("Sort by Name"), "command"},
    {CommandID::sortByExtension, "sortByExtension", translatable("Sort by Extension"), "command"},
    {CommandID::sortByDate, "sortByDate", translatable("Sort by Date"), "command"},
    {CommandID::sortBySize, "sortBySize", translatable("Sort by Size"), "command"},
    {CommandID::toggleHidden, "toggleHidden", translatable("Show Hidden Files"), "eye"},
    {CommandID::quickView, "quickView", translatable("Quick View Panel"), "sidebar.right"},
    {CommandID::quickLook, "quickLook", translatable("Quick Look"), "eye.square"},
    {CommandID::toggleSidebar, "toggleSidebar", translatable("Show Sidebar"), "sidebar.left"},
    {CommandID::togglePreview, "togglePreview", translatable("Show Preview"), "sidebar.right"},
    {CommandID::toggleQueue, "toggleQueue", translatable("Show Transfer Queue"), "list.bullet.rectangle"},
    {CommandID::toggleCommandLine, "toggleCommandLine", translatable("Show Command Line"), "command"},
    {CommandID::quickFilter, "quickFilter", translatable("Quick Filter"), "line.3.horizontal.decrease.circle"},
    {CommandID::newTab, "newTab", translatable("New Tab"), "plus.square.on.square"},
    {CommandID::closeTab, "closeTab", translatable("Close Tab"), "xmark.square"},
    {CommandID::nextTab, "nextTab", translatable("Next Tab"), "command"},
    {CommandID::previousTab, "previousTab", translatable("Previous Tab"), "command"},
    {CommandID::duplicateTabInOtherPanel, "duplicateTabInOtherPanel", translatable("Open Tab in Other Panel"),
     "command"},
    {CommandID::hotlist, "hotlist", translatable("Favorites (Hotlist)"), "star"},
    {CommandID::addToHotlist, "addToHotlist", translatable("Add Current Folder to Favorites"), "star"},
    {CommandID::driveListLeft, "driveListLeft", translatable("Drive List Left"), "command"},
    {CommandID::driveListRight, "driveListRight", translatable("Drive List Right"), "command"},
    {CommandID::showInFinder, "showInFinder", translatable("Show in File Manager"), "folder"},
    {CommandID::openTerminal, "openTerminal", translatable("Open Terminal Here"), "terminal"},
    {CommandID::hexEditor, "hexEditor", translatable("Hex Editor"), "number.square"},
    {CommandID::properties, "properties", translatable("Properties"), "info.circle"},
    {CommandID::calculateSizes, "calculateSizes", translatable("Calculate Folder Sizes"), "sum"},
    {CommandID::changeAttributes, "changeAttributes", translatable("Change Attributes…"), "command"},
    {CommandID::makeSymlink, "makeSymlink", translatable("Create Symbolic Link…"), "command"},
    {CommandID::compareByContent, "compareByContent", translatable("Compare by Content"), "doc.text.below.ecg"},
    {CommandID::multiRename, "multiRename", translatable("Multi-Rename Tool"), "character.cursor.ibeam"},
    {CommandID::pack, "pack", translatable("Pack…"), "archivebox"},
    {CommandID::unpack, "unpack", translatable("Unpack…"), "shippingbox.and.arrow.backward"},
    {CommandID::testArchive, "testArchive", translatable("Test Archive"), "checkmark.seal"},
    {CommandID::createChecksums, "createChecksums", translatable("Create Checksums (SHA-256)"), "number.square"},
    {CommandID::verifyChecksums, "verifyChecksums", translatable("Verify Checksums"), "number.square"},
    {CommandID::search, "search", translatable("Find Files…"), "magnifyingglass"},
    {CommandID::synchronizeDirectories, "synchronizeDirectories", translatable("Synchronize Folders…"),
     "arrow.triangle.2.circlepath"},
    {CommandID::compareDirectories, "compareDirectories", translatable("Compare Folders"), "rectangle.split.2x1"},
    {CommandID::findDuplicates, "findDuplicates", translatable("Find Duplicates…"), "doc.on.doc.fill"},
    {CommandID::focusCommandLine, "focusCommandLine", translatable("Command Line"), "command"},
    {CommandID::connect, "connect", translatable("Connect to Server…"), "network"},
    {CommandID::newConnection, "newConnection", translatable("New Connection…"), "network"},
    {CommandID::disconnect, "disconnect", translatable("Disconnect"), "xmark.icloud"},
    {CommandID::settings, "settings", translatable("Settings…"), "gearshape"},
    {CommandID::customizeToolbar, "customizeToolbar", translatable("Customize Toolbar…"), "command"},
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
