#include "platform/ui/SystemSymbols.h"

#include <QString>

namespace skerro {

namespace {

struct SymbolIcon {
    std::string_view symbol;
    const char* iconName;  // freedesktop.org icon naming
};

constexpr SymbolIcon symbolIcons[] = {
    {"archivebox", "package-x-generic"},
    {"arrow.clockwise", "view-refresh"},
    {"arrow.down", "go-down"},
    {"arrow.left.arrow.right", "object-flip-horizontal"},
    {"arrow.right.circle", "go-jump"},
    {"arrow.right.doc.on.clipboard", "edit-cut"},
    {"arrow.turn.left.up", "go-up"},
    {"arrow.up", "go-up"},
    {"character.cursor.ibeam", "insert-text"},
    {"checkmark.circle", "edit-select-all"},
    {"checkmark.seal", "security-high"},
    {"chevron.left", "go-previous"},
    {"chevron.right", "go-next"},
    {"circle", "edit-clear"},
    {"circle.lefthalf.filled", "edit-select-invert"},
    {"clock.arrow.circlepath", "document-open-recent"},
    {"doc", "text-x-generic"},
    {"doc.badge.plus", "document-new"},
    {"doc.on.doc", "edit-copy"},
    {"doc.on.doc.fill", "edit-copy"},
    {"doc.text.below.ecg", "utilities-system-monitor"},
    {"doc.text.magnifyingglass", "document-print-preview"},
    {"equal.square", "view-split-left-right"},
    {"externaldrive", "drive-harddisk"},
    {"eye", "view-visible"},
    {"eye.square", "view-visible"},
    {"folder", "folder"},
    {"folder.badge.plus", "folder-new"},
    {"gearshape", "preferences-system"},
    {"house", "go-home"},
    {"info.circle", "dialog-information"},
    {"list.bullet", "view-list-text"},
    {"list.bullet.rectangle", "view-list-details"},
    {"list.bullet.rectangle.portrait", "view-list-details"},
    {"magnifyingglass", "edit-find"},
    {"minus", "list-remove"},
    {"minus.circle", "list-remove"},
    {"network", "network-workgroup"},
    {"number.square", "accessories-calculator"},
    {"pause.fill", "media-playback-pause"},
    {"pencil", "document-edit"},
    {"pencil.line", "edit-rename"},
    {"play.fill", "media-playback-start"},
    {"plus", "list-add"},
    {"plus.circle", "list-add"},
    {"plus.square.on.square", "edit-copy"},
    {"questionmark.circle", "help-contents"},
    {"shippingbox.and.arrow.backward", "archive-extract"},
    {"sidebar.left", "view-left-pane"},
    {"sidebar.right", "view-right-pane"},
    {"square.and.arrow.down", "document-save"},
    {"star", "starred"},
    {"stop.fill", "media-playback-stop"},
    {"sum", "accessories-calculator"},
    {"terminal", "utilities-terminal"},
    {"trash", "user-trash"},
    {"trash.slash", "edit-delete"},
    {"xmark", "window-close"},
    {"xmark.icloud", "network-offline"},
    {"xmark.square", "window-close"},
};

}  // namespace

QIcon systemSymbolImage(std::string_view symbolName) {
    QString iconName = QString::fromUtf8(symbolName.data(), static_cast<qsizetype>(symbolName.size()));
    for (const SymbolIcon& entry : symbolIcons) {
        if (entry.symbol == symbolName) {
            iconName = QString::fromLatin1(entry.iconName);
            break;
        }
    }
    if (iconName.isEmpty() || !QIcon::hasThemeIcon(iconName)) return {};
    return QIcon::fromTheme(iconName);
}

}  // namespace skerro
