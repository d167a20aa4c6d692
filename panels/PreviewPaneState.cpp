/*
 * Turns a panel's cursor item into a title, fact lines and a choice of content for the preview
 * column. The caller passes in the file the previewer holds now and gets back the one it should
 * hold next, so nothing is remembered between calls. An early return leaves the remaining fields
 * at their defaults, which is how an empty pane or an icon without a file is expressed.
 */
#include "panels/PreviewPaneState.h"

#include "core/PathRoutines.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/Formatters.h"

namespace skerro {

std::string PreviewPaneState::infoLines(const FileItem& item) {
    std::string lines = item.isDirectory && !item.isPackage ? localized("Folder") : formatSize(item.size);
    if (item.modified) lines += "\n" + localizedFormat("Modified: %@", {listDateFormatter().string(*item.modified)});
    if (item.posixPermissions) {
        // The link test comes first, so a link to a folder gets 'l', not 'd'.
        const char type = item.isSymlink ? 'l' : item.isDirectory ? 'd' : '-';
        lines += "\n" + permissionString(static_cast<mode_t>(*item.posixPermissions), type);
        if (item.owner) lines += "  " + sanitizedUTF8(*item.owner);
    }
    if (item.linkTarget) lines += "\n→ " + sanitizedUTF8(*item.linkTarget);
    return lines;
}

PreviewPaneState PreviewPaneState::decide(const std::optional<FileItem>& item, bool isLocal,
                                          const std::optional<std::filesystem::path>& currentURL) {
    PreviewPaneState state;
    if (!item || item->isParentLink) return state;
    state.title = sanitizedUTF8(item->name);
    state.info = infoLines(*item);
    if (isLocal && item->isDirectory && isApplicationBundleName(item->name)) {
        state.content = Content::applicationIcon;
        return state;
    }
    // Items of servers and archives show their name and facts only.
    if (!isLocal) return state;
    state.content = Content::preview;
    state.currentURL = item->url;
    // An empty `currentURL` differs from any path, so a previewer holding nothing is told to read.
    state.reload = currentURL != item->url;
    return state;
}

}  // namespace skerro
