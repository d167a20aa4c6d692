#include "settings/ui/RetroIcons.h"

#include <unordered_map>

#include <QImageReader>
#include <QPixmap>

#include "platform/ui/ApplicationResources.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

std::string_view retroIconBaseName(CommandID command) {
    using C = CommandID;
    switch (command) {
        case C::help: return "help";
        case C::renameInPlace:
        case C::edit:
        case C::changeAttributes:
        case C::multiRename: return "edit";
        case C::view:
        case C::toggleHidden:
        case C::quickLook: return "view";
        case C::newFile:
        case C::makeDirectory: return "newFolder";
        case C::copy:
        case C::copyToClipboard:
        case C::copyNames:
        case C::copyFullPaths: return "copy";
        case C::duplicate:
        case C::newTab:
        case C::duplicateTabInOtherPanel:
        case C::findDuplicates: return "duplicate";
        case C::move:
        case C::cutToClipboard:
        case C::pasteFromClipboard: return "move";
        case C::delete_:
        case C::deletePermanently: return "trash";
        case C::quit: return "quit";
        case C::switchPanel:
        case C::openInOtherPanel:
        case C::compareByContent:
        case C::compareDirectories: return "panels";
        case C::openItem:
        case C::makeSymlink: return "open";
        case C::parentDirectory: return "up";
        case C::rootDirectory:
        case C::driveListLeft:
        case C::driveListRight: return "drive";
        case C::homeDirectory: return "home";
        case C::back:
        case C::previousTab: return "back";
        case C::forward:
        case C::goToPath:
        case C::nextTab: return "forward";
        case C::historyList:
        case C::refresh: return "refresh";
        case C::targetEqualsSource:
        case C::swapPanels:
        case C::synchronizeDirectories: return "sync";
        case C::toggleMark:
        case C::markAndDown:
        case C::markAll:
        case C::invertMarks:
        case C::restoreSelection: return "check";
        case C::unmarkAll:
        case C::unmarkGroup: return "minus";
        case C::markGroup:
        case C::markSameExtension: return "plus";
        case C::viewThumbnails: return "grid";
        case C::quickView:
        case C::toggleSidebar:
        case C::togglePreview: return "sidebar";
        case C::toggleCommandLine:
        case C::openTerminal:
        case C::focusCommandLine: return "terminal";
        case C::quickFilter:
        case C::search: return "search";
        case C::closeTab: return "close";
        case C::hotlist:
        case C::addToHotlist: return "star";
        case C::showInFinder: return "folder";
        case C::hexEditor:
        case C::calculateSizes:
        case C::createChecksums:
        case C::verifyChecksums: return "hex";
        case C::properties: return "info";
        case C::pack:
        case C::testArchive: return "archive";
        case C::unpack: return "unpack";
        case C::connect:
        case C::newConnection: return "network";
        case C::disconnect: return "disconnect";
        case C::settings:
        case C::customizeToolbar: return "settings";
        default: return "list";
    }
}

QIcon retroIcon(std::string_view baseName, int chromeStyle) {
    std::string_view prefix;
    if (chromeStyle == ThemePalette::retro95Style)
        prefix = "Retro95-";
    else if (chromeStyle == ThemePalette::retro31Style)
        prefix = "Retro31-";
    else
        return {};

    static auto* cache = new std::unordered_map<std::string, QIcon>();
    std::string name = std::string(prefix) + std::string(baseName);
    if (auto found = cache->find(name); found != cache->end()) return found->second;

    ensureApplicationResources();
    QImageReader reader(QStringLiteral(":/retro/") + QString::fromStdString(name) + QStringLiteral(".png"));
    QImage image = reader.read();
    if (image.isNull()) return {};
    QIcon icon(QPixmap::fromImage(image));
    cache->emplace(std::move(name), icon);
    return icon;
}

QIcon retroCommandIcon(CommandID command, int chromeStyle) {
    return retroIcon(retroIconBaseName(command), chromeStyle);
}

}  // namespace skerro
