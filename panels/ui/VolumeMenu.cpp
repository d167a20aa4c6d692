/*
 * Appends the places a panel can jump to: two fixed folders, then the volumes mounted at the time
 * of the call. Existing entries of the menu are left alone, so a caller that refills a menu clears
 * it first.
 */
#include "panels/ui/VolumeMenu.h"

#include <algorithm>

#include <QMenu>

#include "core/VolumeInfo.h"
#include "panels/PanelHeaderTexts.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/Workspace.h"
#include "settings/Formatters.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// Icons of the menu are drawn 16 pixels square.
QIcon menuImage(const QIcon& icon) {
    if (icon.isNull()) return icon;
    QIcon sized;
    sized.addPixmap(icon.pixmap(16, 16));
    return sized;
}

}  // namespace

void addVolumeMenuItems(QMenu& menu, const std::function<void(const fs::path&)>& chosen) {
    menu.setToolTipsVisible(true);
    auto add = [&](const std::string& title, const fs::path& url, const QIcon& image) {
        QAction* action = menu.addAction(menuImage(image), qt(title));
        // The callback and path are captured by value because the item is triggered after this
        // function has returned. With the menu as context, the connection ends when the menu is
        // destroyed.
        QObject::connect(action, &QAction::triggered, &menu, [chosen, url] {
            if (chosen) chosen(url);
        });
        return action;
    };
    const fs::path home = StandardPaths::home();
    add(localized("Home"), home, Workspace::icon(home));
    add("/", "/", systemSymbolImage("externaldrive"));
    menu.addSeparator();
    for (const VolumeInfo& volume : VolumeInfo::mountedVolumes()) {
        // A negative amount of free space is shown as zero in the title; the tool tip gets the
        // number unchanged.
        const std::string title =
            volume.name + "  \u2013  " + byteCountFormatter().string(std::max<std::int64_t>(volume.available, 0));
        QAction* action =
            add(title, volume.url, Workspace::volumeIcon(volume.url, volume.isRemovable, !volume.isLocal));
        action->setToolTip(qt(PanelHeaderTexts::freeOfTotalText(volume.available, volume.total)));
    }
}

}  // namespace skerro
