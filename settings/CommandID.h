#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace skerro {

// Every action a user can start from a menu, the toolbar, the function-key bar or a shortcut.
// The order is fixed (key handling tries commands in it) and the raw values are stored on disk
// (key bindings, toolbar items), so neither may change.
enum class CommandID {
    help,
    renameInPlace,
    view,
    edit,
    newFile,
    copy,
    duplicate,
    move,
    makeDirectory,
    delete_,  // raw value "delete"; the trailing underscore only dodges the C++ keyword
    deletePermanently,
    menuBar,
    quit,
    switchPanel,
    openItem,
    parentDirectory,
    rootDirectory,
    homeDirectory,
    back,
    forward,
    historyList,
    openInOtherPanel,
    targetEqualsSource,
    swapPanels,
    goToPath,
    refresh,
    toggleMark,
    markAndDown,
    markAll,
    unmarkAll,
    invertMarks,
    markGroup,
    unmarkGroup,
    markSameExtension,
    restoreSelection,
    copyToClipboard,
    cutToClipboard,
    pasteFromClipboard,
    copyNames,
    copyFullPaths,
    viewBrief,
    viewFull,
    viewThumbnails,
    sortByName,
    sortByExtension,
    sortByDate,
    sortBySize,
    toggleHidden,
    quickView,
    quickLook,
    toggleSidebar,
    togglePreview,
    toggleQueue,
    toggleCommandLine,
    quickFilter,
    newTab,
    closeTab,
    nextTab,
    previousTab,
    duplicateTabInOtherPanel,
    hotlist,
    addToHotlist,
    driveListLeft,
    driveListRight,
    showInFinder,
    openTerminal,
    hexEditor,
    properties,
    calculateSizes,
    changeAttributes,
    makeSymlink,
    compareByContent,
    multiRename,
    pack,
    unpack,
    testArchive,
    createChecksums,
    verifyChecksums,
    search,
    synchronizeDirectories,
    compareDirectories,
    findDuplicates,
    focusCommandLine,
    connect,
    newConnection,
    disconnect,
    settings,
    customizeToolbar,
};

inline constexpr std::size_t commandCount = 88;

// All commands in declaration order.
const std::array<CommandID, commandCount>& allCommands();

// The position in declaration order (0 for help, 87 for customizeToolbar).
constexpr std::size_t ordinal(CommandID command) { return static_cast<std::size_t>(command); }

// The stable identifier: the case name ("delete" for delete_).
std::string_view rawValue(CommandID command);
// The command whose raw value is exactly `text` (case-sensitive, no trimming).
std::optional<CommandID> commandFromRawValue(std::string_view text);

// A command written once: everything below the shell reads it from this row (the shell keeps only
// the route from a command to the code that runs it).
struct CommandDescriptor {
    // The main menu a command sits in; keysOnly for those reached only by keys, the bars and the
    // Edit menu's own items.
    enum class Category { files, edit, mark, commands, net, show, tabs, configuration, help, keysOnly };
    // What the active panel must offer for the command to run.
    enum class Availability {
        always,
        writable,        // a provider that takes changes
        writableFolder,  // ... and not a list of search results
        localSelection,  // the local provider itself, with something selected
        back,            // the tab has a folder to go back to
        forward,
        severalTabs,
        local,        // a local provider
        hexEditable,  // one local file, or a folder named like an application bundle
        attributes,   // a provider that takes changes, or a server that changes permissions
        remote,       // a server's folder: neither local nor inside an archive
    };

    CommandID command;
    std::string_view rawValue;  // stored on disk; never changes
    std::string_view title;     // English, the key of the string table
    Category category;
    std::array<std::string_view, 3> defaultKeys;  // glyph notation; the first is the one menus show
    std::string_view symbolName;                  // the symbol image; "command" when it has none of its own
    std::string_view retroIcon;                   // the retro styles' image; "list" when it has none of its own
    Availability availability;
    bool refusedWhileListing;  // changes or opens the panel's files, so waits for its listing
};

// The rows of every command, in declaration order.
const std::array<CommandDescriptor, commandCount>& commandDescriptors();
inline const CommandDescriptor& descriptor(CommandID command) { return commandDescriptors()[ordinal(command)]; }

// The menu title, looked up in the string table with the English title as key.
std::string title(CommandID command);
// The English title, the key of that lookup.
std::string_view englishTitle(CommandID command);
// The name of the symbol image shown for the command; "command" when it has none of its own.
std::string_view symbolName(CommandID command);

// In JSON a command is the string of its raw value; any other value fails to decode.
void to_json(nlohmann::json& json, CommandID command);
void from_json(const nlohmann::json& json, CommandID& command);

}  // namespace skerro
