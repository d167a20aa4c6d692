#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FileItem.h"

namespace skerro {

// What the commands on the panels' items decide before a tool opens: the symbolic link's source and
// path, the pair of files to compare, and what view, edit and the hex editor do with the items.
// Plain decisions over the panels' facts, without a widget.
namespace ItemCommandRules {

// What a rule reads of one panel.
struct PanelFacts {
    bool providerIsLocal = true;
    bool providerIsWritable = true;
    std::filesystem::path directory;
    std::optional<FileItem> cursorItem;  // the item in the cursor row, also the parent entry
    std::vector<FileItem> markedItems;
    std::vector<FileItem> items;          // the listed rows
    std::vector<FileItem> selectedItems;  // the marked items, else the cursor item unless it is ".."
};

// ---- Symbolic link ----

struct LinkSource {
    FileItem item;
    std::filesystem::path defaultLinkPath;  // the other panel's folder and the item's name
};
// None (the command beeps) without a cursor item, on the parent entry, or when either panel is not
// local: a server or archive item has no local path a link could point to.
std::optional<LinkSource> linkSource(const PanelFacts& active, const PanelFacts& other);
// The typed link path: a leading "~" expanded, a relative path taken inside the other panel's folder.
std::filesystem::path typedLinkPath(std::string_view text, const std::filesystem::path& otherFolder);

// ---- Compare two files ----

// Two marked files of the active panel; else the active cursor file with a partner in the other panel
// (its first marked file, else its file of the same name, else its cursor file). Both panels must be
// local, except for two marked files of the active panel. None: "Select two files to compare.".
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> comparePair(const PanelFacts& active,
                                                                                   const PanelFacts& other);

// ---- View (F3) ----

enum class ViewAction {
    nothing,        // no usable cursor item
    enterVolume,    // `target` is the volume's root, entered in the panel
    showLocal,      // `target` is the file, shown by the viewer or the archive inspector
    fetchAndShow,   // a file on a server or in an archive: copied first, shown under its name
    measureFolder,  // a plain folder: its size is computed
};
struct ViewDecision {
    ViewAction action = ViewAction::nothing;
    std::filesystem::path target;
};
// `volumeRoot` gives the volume root of an entry of the volume folders (VolumeInfo::rootURL).
ViewDecision viewDecision(
    const PanelFacts& active,
    const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>& volumeRoot);

// ---- Edit (F4) ----

enum class EditAction {
    beep,           // no item, "..", a folder or a package
    openLocal,      // the configured editor on the item itself
    readOnly,       // "Archives are read-only."
    backupRefused,  // "VavoZorev cannot protect remote uploads."
    fetchAndEdit,   // copied, then edited in the internal editor with upload after each save
};
EditAction editDecision(const PanelFacts& active, bool backupPolicyOn);

// ---- Hex editor ----

enum class HexAction {
    beep,                 // not local, not exactly one item, "..", a plain folder, a package file
    openFile,             // the one selected file
    openApplicationMain,  // the ".app" folder's main executable
};
HexAction hexDecision(const PanelFacts& active);

}  // namespace ItemCommandRules

}  // namespace skerro
