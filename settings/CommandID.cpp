/*
 * Holds the fixed table of commands and answers lookups from it, by command for names, titles and
 * symbols and by stored name for decoding. A lookup by command uses its ordinal as the row index,
 * which works only because a compile-time check ties the row order to the enumeration; a lookup by
 * stored name walks the rows. JSON carries the stored name, so enumeration and table can be
 * reordered together without touching saved data. Keys, menu, availability and the listing flag
 * are plain data here, and callers read them through the descriptors.
 */
#include "settings/CommandID.h"

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"
#include "platform/Translatable.h"
#include "settings/JsonFields.h"

namespace skerro {

namespace {

using C = CommandID;
using CommandMenu = CommandDescriptor::Category;
using CommandRule = CommandDescriptor::Availability;

// clang-format off
// command, stored name, title, menu, default keys, symbol, retro image, availability, refused while listing
constexpr std::array<CommandDescriptor, commandCount> commandTable{{
    {C::help, "help", translatable("Help"), CommandMenu::help, {"F1"}, "command", "help", CommandRule::always, false},
    {C::renameInPlace, "renameInPlace", translatable("Rename"), CommandMenu::files, {"F2", "⇧F6"}, "pencil.line", "edit", CommandRule::writable, true},
    {C::view, "view", translatable("View"), CommandMenu::files, {"F3"}, "doc.text.magnifyingglass", "view", CommandRule::always, true},
    {C::edit, "edit", translatable("Edit"), CommandMenu::files, {"F4"}, "pencil", "edit", CommandRule::always, true},
    {C::newFile, "newFile", translatable("New File"), CommandMenu::files, {"⇧F4"}, "doc.badge.plus", "newFolder", CommandRule::writable, true},
    {C::copy, "copy", translatable("Copy"), CommandMenu::files, {"F5"}, "doc.on.doc", "copy", CommandRule::always, true},
    {C::duplicate, "duplicate", translatable("Duplicate"), CommandMenu::files, {"⌘d"}, "plus.square.on.square", "duplicate", CommandRule::localSelection, false},
    {C::move, "move", translatable("Move"), CommandMenu::files, {"F6"}, "arrow.right.doc.on.clipboard", "move", CommandRule::writable, true},
    {C::makeDirectory, "makeDirectory", translatable("New Folder"), CommandMenu::files, {"F7", "⇧⌘n"}, "folder.badge.plus", "newFolder", CommandRule::writableFolder, true},
    {C::delete_, "delete", translatable("Move to Trash"), CommandMenu::files, {"F8", "Delete", "⌘Backspace"}, "trash", "trash", CommandRule::writable, true},
    {C::deletePermanently, "deletePermanently", translatable("Delete Permanently"), CommandMenu::files, {"⇧F8", "⇧Delete", "⌥⌘Backspace"}, "trash.slash", "trash", CommandRule::writable, true},
    {C::menuBar, "menuBar", translatable("Commands"), CommandMenu::keysOnly, {"F9"}, "command", "list", CommandRule::always, false},
    {C::quit, "quit", translatable("Quit"), CommandMenu::files, {"⌥F4"}, "command", "quit", CommandRule::always, false},
    {C::switchPanel, "switchPanel", translatable("Switch Panel"), CommandMenu::keysOnly, {"Tab"}, "command", "panels", CommandRule::always, false},
    {C::openItem, "openItem", translatable("Open"), CommandMenu::keysOnly, {"Return", "Enter", "⌘Down"}, "command", "open", CommandRule::always, false},
    {C::parentDirectory, "parentDirectory", translatable("Parent Folder"), CommandMenu::tabs, {"Backspace", "⌃PageUp", "⌘Up"}, "arrow.turn.left.up", "up", CommandRule::always, false},
    {C::rootDirectory, "rootDirectory", translatable("Root Folder"), CommandMenu::tabs, {"⌃\\"}, "externaldrive", "drive", CommandRule::always, false},
    {C::homeDirectory, "homeDirectory", translatable("Home Folder"), CommandMenu::tabs, {"⇧⌘h"}, "house", "home", CommandRule::always, false},
    {C::back, "back", translatable("Back"), CommandMenu::tabs, {"⌥Left", "⌘["}, "chevron.left", "back", CommandRule::back, false},
    {C::forward, "forward", translatable("Forward"), CommandMenu::tabs, {"⌥Right", "⌘]"}, "chevron.right", "forward", CommandRule::forward, false},
    {C::historyList, "historyList", translatable("Folder History"), CommandMenu::commands, {"⌥Down"}, "clock.arrow.circlepath", "refresh", CommandRule::always, false},
    {C::openInOtherPanel, "openInOtherPanel", translatable("Open in Other Panel"), CommandMenu::commands, {"⌥⌘Right"}, "command", "panels", CommandRule::always, false},
    {C::targetEqualsSource, "targetEqualsSource", translatable("Target = Source"), CommandMenu::commands, {"⌘="}, "equal.square", "sync", CommandRule::always, false},
    {C::swapPanels, "swapPanels", translatable("Swap Panels"), CommandMenu::commands, {"⌃u"}, "arrow.left.arrow.right", "sync", CommandRule::always, false},
    {C::goToPath, "goToPath", translatable("Go to Folder…"), CommandMenu::commands, {"⇧⌘g"}, "arrow.right.circle", "forward", CommandRule::always, false},
    {C::refresh, "refresh", translatable("Refresh"), CommandMenu::show, {"⌃r", "⌘r"}, "arrow.clockwise", "refresh", CommandRule::always, false},
    {C::toggleMark, "toggleMark", translatable("Select / Calculate Size"), CommandMenu::keysOnly, {"Space"}, "command", "check", CommandRule::always, false},
    {C::markAndDown, "markAndDown", translatable("Select and Move Down"), CommandMenu::keysOnly, {"Insert", "Help"}, "command", "check", CommandRule::always, false},
    {C::markAll, "markAll", translatable("Select All"), CommandMenu::mark, {"⌘a", "⌃a", "⌃Num+"}, "checkmark.circle", "check", CommandRule::always, false},
    {C::unmarkAll, "unmarkAll", translatable("Deselect All"), CommandMenu::mark, {"⌥⌘a", "⌃Num-"}, "circle", "minus", CommandRule::always, false},
    {C::invertMarks, "invertMarks", translatable("Invert Selection"), CommandMenu::mark, {"Num*"}, "circle.lefthalf.filled", "check", CommandRule::always, false},
    {C::markGroup, "markGroup", translatable("Select Group…"), CommandMenu::mark, {"Num+"}, "plus.circle", "plus", CommandRule::always, false},
    {C::unmarkGroup, "unmarkGroup", translatable("Deselect Group…"), CommandMenu::mark, {"Num-"}, "minus.circle", "minus", CommandRule::always, false},
    {C::markSameExtension, "markSameExtension", translatable("Select Same Extension"), CommandMenu::mark, {"⌥Num+"}, "command", "plus", CommandRule::always, false},
    {C::restoreSelection, "restoreSelection", translatable("Restore Selection"), CommandMenu::mark, {"Num/"}, "command", "check", CommandRule::always, false},
    {C::copyToClipboard, "copyToClipboard", translatable("Copy to Clipboard"), CommandMenu::keysOnly, {"⌘c", "⌃c"}, "command", "copy", CommandRule::always, false},
    {C::cutToClipboard, "cutToClipboard", translatable("Cut to Clipboard"), CommandMenu::keysOnly, {"⌘x", "⌃x"}, "command", "move", CommandRule::writable, false},
    {C::pasteFromClipboard, "pasteFromClipboard", translatable("Paste from Clipboard"), CommandMenu::keysOnly, {"⌘v", "⌃v"}, "command", "move", CommandRule::always, false},
    {C::copyNames, "copyNames", translatable("Copy Names"), CommandMenu::edit, {"⇧⌘c"}, "command", "copy", CommandRule::always, false},
    {C::copyFullPaths, "copyFullPaths", translatable("Copy Full Paths"), CommandMenu::edit, {"⌥⌘c"}, "command", "copy", CommandRule::always, false},
    {C::viewBrief, "viewBrief", translatable("Brief"), CommandMenu::show, {"⌃F1", "⌘1"}, "list.bullet", "list", CommandRule::always, false},
    {C::viewFull, "viewFull", translatable("Full"), CommandMenu::show, {"⌃F2", "⌘2"}, "list.bullet.rectangle.portrait", "list", CommandRule::always, false},
    {C::viewThumbnails, "viewThumbnails", translatable("Thumbnails"), CommandMenu::show, {"⌃⇧F1", "⌘3"}, "square.grid.2x2", "grid", CommandRule::always, false},
    {C::sortByName, "sortByName", translatable("Sort by Name"), CommandMenu::show, {"⌃F3"}, "command", "list", CommandRule::always, false},
    {C::sortByExtension, "sortByExtension", translatable("Sort by Extension"), CommandMenu::show, {"⌃F4"}, "command", "list", CommandRule::always, false},
    {C::sortByDate, "sortByDate", translatable("Sort by Date"), CommandMenu::show, {"⌃F5"}, "command", "list", CommandRule::always, false},
    {C::sortBySize, "sortBySize", translatable("Sort by Size"), CommandMenu::show, {"⌃F6"}, "command", "list", CommandRule::always, false},
    {C::toggleHidden, "toggleHidden", translatable("Show Hidden Files"), CommandMenu::show, {"⇧⌘."}, "eye", "view", CommandRule::always, false},
    {C::quickView, "quickView", translatable("Quick View Panel"), CommandMenu::keysOnly, {"⌃q"}, "sidebar.right", "sidebar", CommandRule::always, false},
    {C::quickLook, "quickLook", translatable("Quick Look"), CommandMenu::show, {"⌘y"}, "eye.square", "view", CommandRule::always, false},
    {C::toggleSidebar, "toggleSidebar", translatable("Show Sidebar"), CommandMenu::show, {"⌃⌘s"}, "sidebar.left", "sidebar", CommandRule::always, false},
    {C::togglePreview, "togglePreview", translatable("Show Preview"), CommandMenu::show, {"⌥⌘p"}, "sidebar.right", "sidebar", CommandRule::always, false},
    {C::toggleQueue, "toggleQueue", translatable("Show Transfer Queue"), CommandMenu::show, {"⌥⌘q"}, "list.bullet.rectangle", "list", CommandRule::always, false},
    {C::toggleCommandLine, "toggleCommandLine", translatable("Show Command Line"), CommandMenu::show, {}, "command", "terminal", CommandRule::always, false},
    {C::quickFilter, "quickFilter", translatable("Quick Filter"), CommandMenu::show, {"⌃s"}, "line.3.horizontal.decrease.circle", "search", CommandRule::always, false},
    {C::newTab, "newTab", translatable("New Tab"), CommandMenu::tabs, {"⌃t", "⌘t"}, "plus.square.on.square", "duplicate", CommandRule::always, false},
    {C::closeTab, "closeTab", translatable("Close Tab"), CommandMenu::tabs, {"⌃w", "⌘w"}, "xmark.square", "close", CommandRule::severalTabs, false},
    {C::nextTab, "nextTab", translatable("Next Tab"), CommandMenu::tabs, {"⌃Tab", "⇧⌘]"}, "command", "forward", CommandRule::always, false},
    {C::previousTab, "previousTab", translatable("Previous Tab"), CommandMenu::tabs, {"⌃⇧Tab", "⇧⌘["}, "command", "back", CommandRule::always, false},
    {C::duplicateTabInOtherPanel, "duplicateTabInOtherPanel", translatable("Open Tab in Other Panel"), CommandMenu::tabs, {"⌃⇧Up"}, "command", "duplicate", CommandRule::always, false},
    {C::hotlist, "hotlist", translatable("Favorites (Hotlist)"), CommandMenu::commands, {"⌃d"}, "star", "star", CommandRule::always, false},
    {C::addToHotlist, "addToHotlist", translatable("Add Current Folder to Favorites"), CommandMenu::commands, {"⌃⌘t"}, "star", "star", CommandRule::always, false},
    {C::driveListLeft, "driveListLeft", translatable("Drive List Left"), CommandMenu::commands, {"⌥F1"}, "command", "drive", CommandRule::always, false},
    {C::driveListRight, "driveListRight", translatable("Drive List Right"), CommandMenu::commands, {"⌥F2"}, "command", "drive", CommandRule::always, false},
    {C::showInFinder, "showInFinder", translatable("Show in File Manager"), CommandMenu::files, {"⌥⌘r"}, "folder", "folder", CommandRule::local, false},
    {C::openTerminal, "openTerminal", translatable("Open Terminal Here"), CommandMenu::commands, {"F12", "⌥⌘t"}, "terminal", "terminal", CommandRule::local, false},
    {C::hexEditor, "hexEditor", translatable("Hex Editor"), CommandMenu::files, {"⌃⇧F4"}, "number.square", "hex", CommandRule::hexEditable, false},
    {C::properties, "properties", translatable("Properties"), CommandMenu::files, {"⌥Return", "⌘i"}, "info.circle", "info", CommandRule::always, false},
    {C::calculateSizes, "calculateSizes", translatable("Calculate Folder Sizes"), CommandMenu::files, {"⌥⇧Return", "⌃l"}, "sum", "hex", CommandRule::local, false},
    {C::changeAttributes, "changeAttributes", translatable("Change Attributes…"), CommandMenu::files, {"⌃⌘a"}, "command", "edit", CommandRule::attributes, true},
    {C::makeSymlink, "makeSymlink", translatable("Create Symbolic Link…"), CommandMenu::files, {"⌃⇧F5"}, "command", "open", CommandRule::local, false},
    {C::compareByContent, "compareByContent", translatable("Compare by Content"), CommandMenu::files, {"⌃⌘c"}, "doc.text.below.ecg", "panels", CommandRule::always, false},
    {C::multiRename, "multiRename", translatable("Multi-Rename Tool"), CommandMenu::files, {"⌃m"}, "character.cursor.ibeam", "edit", CommandRule::writable, true},
    {C::pack, "pack", translatable("Pack…"), CommandMenu::files, {"⌥F5"}, "archivebox", "archive", CommandRule::local, false},
    {C::unpack, "unpack", translatable("Unpack…"), CommandMenu::files, {"⌥F9"}, "shippingbox.and.arrow.backward", "unpack", CommandRule::local, false},
    {C::testArchive, "testArchive", translatable("Test Archive"), CommandMenu::files, {"⌥⇧F9"}, "checkmark.seal", "archive", CommandRule::local, false},
    {C::createChecksums, "createChecksums", translatable("Create Checksums (SHA-256)"), CommandMenu::files, {}, "number.square", "hex", CommandRule::local, false},
    {C::verifyChecksums, "verifyChecksums", translatable("Verify Checksums"), CommandMenu::files, {}, "number.square", "hex", CommandRule::local, false},
    {C::search, "search", translatable("Find Files…"), CommandMenu::commands, {"⌥F7", "⌘f"}, "magnifyingglass", "search", CommandRule::always, false},
    {C::synchronizeDirectories, "synchronizeDirectories", translatable("Synchronize Folders…"), CommandMenu::commands, {"F11", "⌃⌘y"}, "arrow.triangle.2.circlepath", "sync", CommandRule::local, false},
    {C::compareDirectories, "compareDirectories", translatable("Compare Folders"), CommandMenu::mark, {"F10"}, "rectangle.split.2x1", "panels", CommandRule::always, false},
    {C::findDuplicates, "findDuplicates", translatable("Find Duplicates…"), CommandMenu::commands, {"⌃⌘d"}, "doc.on.doc.fill", "duplicate", CommandRule::local, false},
    {C::focusCommandLine, "focusCommandLine", translatable("Command Line"), CommandMenu::commands, {"⌘l"}, "command", "terminal", CommandRule::always, false},
    {C::connect, "connect", translatable("Connect to Server…"), CommandMenu::net, {"⌃f", "⌘k"}, "network", "network", CommandRule::always, false},
    {C::newConnection, "newConnection", translatable("New Connection…"), CommandMenu::net, {"⌃n"}, "network", "network", CommandRule::always, false},
    {C::disconnect, "disconnect", translatable("Disconnect"), CommandMenu::net, {"⌃⇧f"}, "xmark.icloud", "disconnect", CommandRule::remote, false},
    {C::settings, "settings", translatable("Settings…"), CommandMenu::configuration, {"⌘,"}, "gearshape", "settings", CommandRule::always, false},
    {C::customizeToolbar, "customizeToolbar", translatable("Customize Toolbar…"), CommandMenu::configuration, {}, "command", "settings", CommandRule::always, false},
}};
// clang-format on

constexpr bool tableFollowsDeclarationOrder() {
    // Compares each row's position with the ordinal of its command: help must be 0 in row 0,
    // renameInPlace 1 in row 1, view 2 in row 2. Two swapped rows fail at the first of them, and a
    // row left out of the middle fails where the next command has moved up by one.
    for (std::size_t i = 0; i < commandTable.size(); ++i)
        if (ordinal(commandTable[i].command) != i) return false;
    // Says only that the commands are in place. The other columns are not compared, so a row
    // copied for a new command passes even if it still carries the stored name of the row it came
    // from.
    return true;
}
// Stops the build where info() would otherwise describe the wrong command at run time. A new
// command needs its row at the same position as its enumerator, and commandCount, which sizes the
// array, has to include it.
static_assert(tableFollowsDeclarationOrder());

// Goes straight to the row, so title(CommandID::copy) reads row 5 without a search. The index is
// not checked: the argument must be a declared command, as a number cast to CommandID could reach
// past the array. Text goes through commandFromRawValue, which can refuse it.
const CommandDescriptor& info(CommandID command) { return commandTable[ordinal(command)]; }

}  // namespace

// Gives out the table itself and not a copy, for callers that need the columns without an accessor
// of their own, such as menu, keys and availability. Be ready for rows without a key, as
// toggleCommandLine has none, and for rows with several, as openItem has Return, Enter and ⌘Down.
const std::array<CommandDescriptor, commandCount>& commandDescriptors() { return commandTable; }

// The commands alone, in row order: entry i here belongs to row i of commandDescriptors(), and its
// ordinal is i.
const std::array<CommandID, commandCount>& allCommands() {
    // The lambda runs on the first call only, and the language guarantees a single run even when
    // several threads arrive together. Later calls return the same array, so callers may keep the
    // reference.
    static const std::array<CommandID, commandCount> commands = [] {
        // The braces give the entries a defined value for the moment; the loop replaces each of
        // them.
        std::array<CommandID, commandCount> list{};
        // Takes the commands from the rows, so there is no second list to maintain: a command
        // added to the table appears here by itself.
        for (std::size_t i = 0; i < commandCount; ++i) list[i] = commandTable[i].command;
        return list;
    }();
    return commands;
}

// The name that stands for the command in saved data. It can differ from the enumerator: delete_
// gives "delete", which C++ reserves as a keyword. Changing one in the table makes values saved
// under the old name undecodable. The view points to constant data and stays valid for the whole
// run.
std::string_view rawValue(CommandID command) { return info(command).rawValue; }

// The reverse of rawValue(). The comparison is exact and minds upper and lower case: "copy" gives
// CommandID::copy, while the title "Copy" and the enumerator's spelling "delete_" give nothing.
// Empty text finds nothing either, since each row has a name.
std::optional<CommandID> commandFromRawValue(std::string_view text) {
    // The stored names are distinct, so the first hit is the only one. If two rows shared a name,
    // the later command would be saved under it and read back as the earlier one.
    for (const CommandDescriptor& entry : commandTable)
        if (entry.rawValue == text) return entry.command;
    // An unknown name is an ordinary result at this level; from_json is the caller that turns it
    // into a failure.
    return std::nullopt;
}

// Passes the English title to localized() on each call and keeps no result, so no text from an
// earlier call is held here. Rewording a title in the table also changes the text that is handed
// over for translation.
std::string title(CommandID command) { return localized(std::string(info(command).title)); }

// The title before translation, the same in every language. It is no substitute for rawValue() as
// an identifier: delete_ reads "Move to Trash" and menuBar reads "Commands".
std::string_view englishTitle(CommandID command) { return info(command).title; }

// Symbols are not unique: help, menuBar and quit all have "command", so a symbol cannot be traced
// back to its command. The retro image is a separate column of the row and has to be read through
// commandDescriptors().
std::string_view symbolName(CommandID command) { return info(command).symbolName; }

// Without this overload the library would write the enumerator as an integer, and inserting a
// command would change the meaning of numbers already saved. CommandID::copy is written as "copy"
// and not as 5.
void to_json(nlohmann::json& json, CommandID command) { json = std::string(rawValue(command)); }

// Accepts exactly the texts that to_json writes. The target is assigned in the last step, so a
// refused value leaves it as it was.
void from_json(const nlohmann::json& json, CommandID& command) {
    // Tested first so that a number, null or object is reported in these words; get_ref below
    // would otherwise raise the library's own type error.
    if (!json.is_string()) jsonfields::fail("a command is not a string");
    // Borrows the text inside the JSON value without copying it. That is enough because the search
    // keeps nothing of it after returning.
    std::optional<CommandID> decoded = commandFromRawValue(json.get_ref<const std::string&>());
    // There is no fallback command, so a single unknown name makes the decoding of a whole list
    // fail. A caller that wants to skip such entries can read the texts itself and use
    // commandFromRawValue. The dereference below depends on fail() not returning.
    if (!decoded) jsonfields::fail("unknown command");
    command = *decoded;
}

}  // namespace skerro
