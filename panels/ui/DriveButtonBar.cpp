/*
 * Builds a row of checkable buttons for the mounted volumes and the home folder. reload() fills
 * `buttons_` and `volumes_` together, so one index names both a button and its folder, and click
 * handling and setCurrent() rely on that. `current_` outlives a rebuild and is turned back into
 * pressed states afterwards. A click reports its folder through onSelect, but the pressed button
 * follows `current_`, which setCurrent() alone changes.
 */
#include "panels/ui/DriveButtonBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include "core/PathRoutines.h"
#include "core/VolumeInfo.h"
#include "panels/PanelHeaderTexts.h"
#include "platform/MountWatcher.h"
#include "platform/StandardPaths.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/Workspace.h"
#include "settings/ui/Controls.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// What one button needs, collected first so that the volumes and the home folder go through the
// same loop.
struct Entry {
    std::string label;
    fs::path url;
    QIcon image;
    std::string detail;
};

}  // namespace

DriveButtonBar::DriveButtonBar(QWidget* parent) : QWidget(parent) {
    stack_ = new QHBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(2);
    // The stretch stays last: buttons are inserted before it, which packs them to the left.
    stack_->addStretch(1);

    VolumeNotifications::startWatching();
    // The guarded pointer turns null when the widget is destroyed, so a notification arriving
    // after that does nothing.
    QPointer<DriveButtonBar> self(this);
    for (const char* name :
         {VolumeNotifications::didMount, VolumeNotifications::didUnmount, VolumeNotifications::didRename}) {
        observers_.push_back(NotificationCenter::shared().addObserver(name, [self](const Notification&) {
            if (self) self->reload();
        }));
    }
    reload();
}

void DriveButtonBar::reload() {
    for (RetroToolbarButton* button : buttons_) {
        stack_->removeWidget(button);
        // Destruction waits for the event loop, because a rebuild can be started from within the
        // click of one of these buttons.
        button->deleteLater();
    }
    buttons_.clear();

    std::vector<Entry> entries;
    for (const VolumeInfo& volume : VolumeInfo::mountedVolumes()) {
        entries.push_back({PanelHeaderTexts::shortVolumeLabel(volume.name), volume.url,
                           Workspace::volumeIcon(volume.url, volume.isRemovable, !volume.isLocal),
                           PanelHeaderTexts::freeOfTotalText(volume.available, volume.total)});
    }
    const fs::path home = StandardPaths::home();
    entries.push_back({"~", home, systemSymbolImage("house"), home.string()});

    volumes_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        volumes_.push_back(entry.url);
        auto* button = new RetroToolbarButton(qt(entry.label), this);
        button->setIcon(entry.image);
        button->setIconSize(QSize(14, 14));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(systemFont(11));
        button->setToolTip(qt(entry.label + " \u2013 " + entry.detail));
        button->setAccessibleName(qt(entry.label));
        // The handler keeps the index, not the path; it stays right because a rebuild replaces
        // buttons and `volumes_` together.
        connect(button, &QPushButton::clicked, this, [this, i] { clicked(i); });
        stack_->insertWidget(static_cast<int>(i), button);
        buttons_.push_back(button);
    }
    setCurrent(current_);
    applyColors();
}

void DriveButtonBar::setCurrent(const std::optional<fs::path>& url) {
    // `url` may be `current_` itself, as reload() and clicked() pass it; the assignment then
    // changes nothing.
    current_ = url;
    for (std::size_t tag = 0; tag < buttons_.size(); ++tag) {
        // Equality, not containment: with a volume at /mnt/a, the path /mnt/a/docs presses
        // nothing, so the caller has to pass the volume's root.
        const bool pressed =
            url && tag < volumes_.size() && lexicallyStandardized(volumes_[tag]) == lexicallyStandardized(*url);
        buttons_[tag]->setChecked(pressed);
    }
    applyColors();
}

void DriveButtonBar::applyColors() {
    const int style = ThemePalette::shared().chromeStyle();
    const ThemePalette::Chrome chrome = ThemePalette::chrome(style);
    // The retro faces fill a pressed button with the selection colour; its title then takes the
    // colour that reads on it.
    const bool retro = style == ThemePalette::retro95Style || style == ThemePalette::retro31Style;
    for (RetroToolbarButton* button : buttons_) {
        // The title colour depends on the checked state, so this has to run after the buttons are
        // pressed or released.
        button->setTitleColor(retro && button->isChecked() ? contrastingSelectionTextColor() : chrome.text);
        // The faces drawn by the style take the theme's tile, not the application's grey; the retro
        // faces and the System style's take the inherited colours, so a previous theme's tile goes.
        if (!retro && style != ThemePalette::systemStyle)
            applyTileColors(*button, chrome);
        else
            button->setPalette(QPalette());
    }
    update();
}

void DriveButtonBar::clicked(std::size_t tag) {
    if (tag >= volumes_.size()) return;
    // Copied, since onSelect may lead to a reload() that clears `volumes_` while the path is still
    // in use.
    const fs::path url = volumes_[tag];
    if (onSelect) onSelect(url);
    // The click toggled the button; put every button back in line with the volume the panel reports.
    setCurrent(current_);
    applyColors();
}

void DriveButtonBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ThemePalette::shared().chrome().background);
}

}  // namespace skerro
