/*
 * Computes a row's cell texts, text colour and thumbnail choice from a FileItem and a few flags,
 * keeping no state between calls. displayName and extensionText use the same extension rule, so
 * both columns split a name at the same dot. A negative size stands for an unknown one, and the
 * parent entry gets empty extension, size and permission texts.
 */
#include "panels/FileRowCells.h"

#include "core/PathRoutines.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/Formatters.h"

namespace skerro::FileRowCells {

namespace {

// The extension the Ext column shows and the name cell leaves out: the same compound suffix
// (".tar.gz") the rename editor keeps together.
std::string shownExtension(const FileItem& item) {
    // This decides whether there is an extension at all; the compound form then replaces it, less
    // its first character, the dot.
    const std::string last = item.fileExtension();
    if (last.empty()) return {};
    const std::string full = fullExtension(item.name);
    return full.size() > 1 ? full.substr(1) : last;
}

}  // namespace

std::string displayName(const FileItem& item, bool extColumnVisible, bool isRenaming) {
    if (item.isParentLink) return "..";
    if (isRenaming || !extColumnVisible) return item.name;
    const std::string extension = shownExtension(item);
    // Something must remain before the dot. "a.tar.gz" has 8 bytes and its extension 6, so 8 - 6 -
    // 1 leaves "a"; a 3-byte name with a 2-byte extension is kept whole.
    if (extension.empty() || item.name.size() <= extension.size() + 1) return item.name;
    return item.name.substr(0, item.name.size() - extension.size() - 1);
}

std::string extensionText(const FileItem& item, bool isRenaming) {
    if (item.isParentLink || isRenaming) return {};
    return shownExtension(item);
}

std::string sizeText(const FileItem& item, const ApplicationSize& application) {
    if (item.isParentLink) return {};
    if (!item.isDirectory) return formatSizeCompact(item.size);
    // Must come before the package case below, which would format the negative size of an
    // unmeasured bundle as a number.
    if (isApplicationBundleName(item.name) && !item.isSymlink && item.size < 0) {
        if (!application.providerIsLocal) return "\u2014";
        return application.measurementFailed ? "\u2014" : "\u2026";
    }
    if (item.isPackage || (isApplicationBundleName(item.name) && !item.isSymlink)) return formatSizeCompact(item.size);
    return item.size >= 0 ? formatSizeCompact(item.size) : localized("<DIR>");
}

std::optional<std::string> sizeToolTip(const FileItem& item) {
    if (item.isParentLink || item.size < 0) return std::nullopt;
    std::optional<std::string> grouped = decimalFormatter().string(item.size);
    // Falls back to plain digits when the formatter gives no text.
    return grouped.value_or(std::to_string(item.size)) + " " + localized("bytes");
}

std::string dateText(const FileItem& item) {
    if (!item.modified) return {};
    return listDateFormatter().string(*item.modified);
}

std::string permissionText(const FileItem& item) {
    if (item.isParentLink || !item.posixPermissions) return {};
    // The link test comes first, so a link to a folder shows "l" even when isDirectory is set.
    const char type = item.isSymlink ? 'l' : (item.isDirectory ? 'd' : '-');
    return permissionString(static_cast<mode_t>(*item.posixPermissions), type);
}

TextColor textColor(const FileItem& item, const RowState& row,
                    const std::function<std::optional<std::size_t>(std::string_view name)>& firstMatchingRule) {
    if (row.marked) return {TextColor::Role::marked};
    if (row.isCursor && row.panelIsActive && !row.cursorAsFrame) return {TextColor::Role::cursor};
    // Calling an empty std::function throws, so a missing callback is treated as having no rules.
    if ((!item.isDirectory || item.isPackage) && !item.isParentLink && firstMatchingRule) {
        if (std::optional<std::size_t> rule = firstMatchingRule(item.name)) return {TextColor::Role::rule, *rule};
    }
    if (item.isHidden) return {TextColor::Role::hidden};
    return {TextColor::Role::text};
}

bool isPlainFolder(const FileItem& item) {
    return item.isDirectory && !item.isPackage && !item.isParentLink && !item.isSymlink;
}

bool wantsThumbnail(const FileItem& item, PanelViewMode mode, bool providerIsLocal) {
    if (mode != PanelViewMode::thumbnails || !providerIsLocal || item.isParentLink) return false;
    // The name test applies to packages alone: a regular file called "x.app" still gets a
    // thumbnail.
    return !item.isDirectory || (item.isPackage && !isApplicationBundleName(item.name));
}

}  // namespace skerro::FileRowCells
