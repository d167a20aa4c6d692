/*
 * Builds one checkable button per tab of a tab bar and keeps the buttons in step with the bar's
 * current index. A click goes through choose to the bar, and the bar's change signal comes back to
 * applyTheme, which derives the whole look afresh. The bar holds the only record of the current
 * tab.
 */
#include "settings/ui/ToolTabs.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QTabBar>

#include "settings/ui/Controls.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

QFont tabFont(double points) { return systemFont(points, QFont::Medium); }

}  // namespace

// Buttons are made only here, so the tab bar must already hold its tabs.
ToolTabs::ToolTabs(QTabBar* control, std::function<void()> action, QWidget* parent)
    : QWidget(parent), control_(control), action_(std::move(action)), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(5);
    const int count = control_ ? control_->count() : 0;
    for (int index = 0; index < count; ++index) {
        auto* button = new RetroToolbarButton(control_->tabText(index), this);
        button->setFlat(true);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setFont(tabFont(13));
        button->setFixedHeight(34);
        const int natural = QFontMetrics(button->font()).horizontalAdvance(button->text());
        // The title is measured at size 13, the larger of the two sizes applyTheme uses. A 40
        // pixel title gives 58, while a 20 pixel one would give 38 and is raised to 46.
        button->setMinimumWidth(std::max(46, natural + 18));
        connect(button, &QPushButton::clicked, this, [this, button] { choose(button); });
        layout_->addWidget(button);
        buttons_.push_back(button);
    }
    layout_->addStretch(1);
    // The strip follows the tab bar when the owner changes the current tab itself.
    if (control_) connect(control_, &QTabBar::currentChanged, this, [this] { applyTheme(); });
    applyTheme();
}

// The index is set before the action runs, so the action sees the new tab. Clicking the current
// tab changes no index and sends no signal, yet the click has unchecked its button; the last
// applyTheme checks it again.
void ToolTabs::choose(RetroToolbarButton* button) {
    const auto position = std::find(buttons_.begin(), buttons_.end(), button) - buttons_.begin();
    if (control_) control_->setCurrentIndex(static_cast<int>(position));
    if (action_) action_();
    applyTheme();
}

void ToolTabs::applyTheme() {
    const ThemePalette& palette = ThemePalette::shared();
    const int style = palette.chromeStyle();
    const ThemePalette::Chrome chrome = palette.chrome();
    const bool retro31 = style == ThemePalette::retro31Style;
    const bool retro95 = style == ThemePalette::retro95Style;

    layout_->setSpacing(retro31 ? 2 : retro95 ? 3 : 5);
    const int height = retro31 ? 24 : retro95 ? 28 : 34;
    const QFont font = tabFont(retro31 ? 12 : 13);
    // With no tab bar, or once it has been destroyed, -1 matches no button and none is drawn
    // selected.
    const int current = control_ ? control_->currentIndex() : -1;
    const QColor selectedText = contrastingSelectionTextColor();

    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        RetroToolbarButton* button = buttons_[index];
        const bool selected = static_cast<int>(index) == current;
        button->setChecked(selected);
        button->setFixedHeight(height);
        button->setTile(RetroToolbarButton::Tile{selected ? chrome.selection : chrome.tile,
                                                 ThemePalette::cornerRadius(style), (retro31 || retro95) ? 1.0 : 0.0,
                                                 chrome.border});
        button->setFont(font);
        button->setTitleColor(selected ? selectedText : chrome.tileText);
    }
}

}  // namespace skerro
