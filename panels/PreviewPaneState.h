#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/FileItem.h"

namespace skerro {

// What the preview column shows for the active panel's cursor item, decided without widgets.
struct PreviewPaneState {
    enum class Content {
        nothing,          // no item, "..", or an item of a server or archive panel
        applicationIcon,  // a local application bundle: its icon instead of a preview
        preview,          // a local file or folder handed to the previewer
    };
    Content content = Content::nothing;
    std::string title;  // the item's name
    std::string info;   // size or "Folder", "Modified: …", permissions and owner, "→ target"
    // The file the previewer holds afterwards; none when it holds nothing.
    std::optional<std::filesystem::path> currentURL;
    // Whether the previewer must read `currentURL` anew (not when it already holds that file).
    bool reload = false;

    static PreviewPaneState decide(const std::optional<FileItem>& item, bool isLocal,
                                   const std::optional<std::filesystem::path>& currentURL);
    // The information lines of an item, joined by line breaks.
    static std::string infoLines(const FileItem& item);
};

}  // namespace skerro
