#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/FileItem.h"
#include "panels/PanelTab.h"

namespace skerro {

// What the cells of one file-table row say and which colour their text takes: the rules, apart from
// the widgets that draw them. Texts are bytes as the file system gave them; the view shows invalid
// UTF-8 with replacement characters.
namespace FileRowCells {

// The Name column: ".." for the parent entry; the full name while the item is renamed in place;
// otherwise the name without "." and its extension when the Ext column shows it, else the full name.
std::string displayName(const FileItem& item, bool extColumnVisible, bool isRenaming);

// The Ext column: empty for the parent entry and while the item is renamed in place.
std::string extensionText(const FileItem& item, bool isRenaming);

// What the panel knows about a non-link ".app" folder whose size is unknown.
struct ApplicationSize {
    bool providerIsLocal = true;
    bool measurementFailed = false;  // an entry exists for it, without a size
};

// The Size column: empty for the parent entry; the compact size of files; "…" for an ".app" folder
// still to be measured on a local folder ("—" when that failed, or elsewhere); "<DIR>" for a folder
// whose size is not known.
std::string sizeText(const FileItem& item, const ApplicationSize& application = {});

// The Size column's tool tip: the exact byte count with grouping and "bytes"; none for the parent
// entry and unknown sizes.
std::optional<std::string> sizeToolTip(const FileItem& item);

// The Date column: the list date format, empty without a date.
std::string dateText(const FileItem& item);

// The Attr. column: "drwxr-xr-x" and the like ("l" for any link); empty for the parent entry and
// unknown permissions.
std::string permissionText(const FileItem& item);

// What a row's texts depend on besides the item (the cell texts are walked by PanelColumns::rowTexts).
struct RowTextContext {
    bool extColumnVisible = true;
    bool isRenaming = false;  // the item is renamed in place
    ApplicationSize application;
    std::string kindText;  // the Type column: the desktop's description of the item's kind
};

// Which colour a row's text takes, the first that applies: marked, the active panel's cursor row
// (unless the theme frames the cursor), the first file-colour rule whose mask matches (files only,
// never plain folders), hidden, normal text.
struct TextColor {
    enum class Role { marked, cursor, rule, hidden, text };
    Role role = Role::text;
    std::size_t rule = 0;  // the rule's index, for Role::rule
    friend bool operator==(const TextColor&, const TextColor&) = default;
};
struct RowState {
    bool marked = false;
    bool isCursor = false;
    bool panelIsActive = false;
    bool cursorAsFrame = false;
};
// `firstMatchingRule` gives the index of the first rule whose mask matches a name, if any.
TextColor textColor(const FileItem& item, const RowState& row,
                    const std::function<std::optional<std::size_t>(std::string_view name)>& firstMatchingRule);

// A plain folder: not the parent entry, not a link, not a package. Only these take the drawn folder
// icon of the retro and desktop styles, and the rules never colour them.
bool isPlainFolder(const FileItem& item);

// Whether the Name cell shows a thumbnail: in the thumbnails mode, on a local folder, for a file or a
// package other than an ".app" bundle.
bool wantsThumbnail(const FileItem& item, PanelViewMode mode, bool providerIsLocal);

}  // namespace FileRowCells

}  // namespace skerro
