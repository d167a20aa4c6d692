/*
 * Shows a row of tab chips followed by a plus button, and turns clicks, context menus and drops on
 * them into callbacks the owner sets. The bar changes no tabs itself: a new selection, title or
 * order appears only when the owner calls setTabs, which replaces the chips. Each chip's callbacks
 * carry its index to the bar's own. During a drag, dropSlot maps the pointer to a chip, the plus
 * button or nothing, and both the hover display and the final drop rely on that mapping.
 */
#include "panels/ui/TabBarView.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include "panels/ui/NavigationDrop.h"
#include "platform/Localizer.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

using Target = DropNavigationPolicy::Target;

namespace {

QString dropHint() { return qt(localized("Drop a folder or file here to open its location")); }

// A button that draws its symbol, or a text in its place when the icon theme has no such symbol.
QToolButton* makeSymbolButton(const char* symbol, const QString& fallback, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Without a focus policy a click on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    const QIcon image = systemSymbolImage(symbol);
    if (image.isNull()) {
        button->setText(fallback);
    } else {
        button->setIcon(image);
    }
    button->setAccessibleName(name);
    button->setAccessibleDescription(name);
    return button;
}

}  // namespace

TabItemView::TabItemView(const std::string& title, bool locked, bool selected, bool closable, QWidget* parent)
    : QWidget(parent), selected_(selected) {
    setMinimumWidth(60);
    setMaximumWidth(180);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, closable ? 6 : 10, 0);
    layout->setSpacing(4);

    // The star marks a locked tab in the label alone; the accessible name and the tool tip below
    // use the plain title.
    label_ = new TailElidingLabel(qt(locked ? "*" + title : title), this);
    label_->setFont(systemFont(13, selected ? QFont::DemiBold : QFont::Normal));
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label's colour and weight are fixed here, while appearance() reads the style at each
    // paint. After a theme change the chips have to be rebuilt for the text to match its
    // background.
    const int style = ThemePalette::shared().chromeStyle();
    const ThemePalette::Chrome chrome = ThemePalette::chrome(style);
    QColor color = selected ? chrome.text : chrome.secondary;
    // appearance() fills the selected chip with #000080 in these two styles, and white keeps the
    // text readable on it.
    if (selected && (style == ThemePalette::retro95Style || style == ThemePalette::retro31Style)) color = Qt::white;
    QPalette colors = label_->palette();
    colors.setColor(QPalette::WindowText, color);
    label_->setPalette(colors);
    layout->addWidget(label_, 1);

    if (closable) {
        const QString closeTitle = qt(localized("Close Tab"));
        closeButton_ = makeSymbolButton("xmark", QStringLiteral("\u00D7"), closeTitle, this);
        closeButton_->setToolTip(closeTitle);
        closeButton_->setIconSize(QSize(9, 9));
        QPointer<TabItemView> self(this);
        connect(closeButton_, &QToolButton::clicked, this, [self] {
            if (self && self->onClose) self->onClose();
        });
        layout->addWidget(closeButton_, 0, Qt::AlignVCenter);
    }
    setAccessibleName(qt(title));
    setToolTip(qt(title) + QLatin1Char('\n') + dropHint());
}

void TabItemView::setNavigationHovered(bool hovered) {
    // showDropHover calls this on each chip for every accepted drag move, so an unchanged state
    // returns without a repaint.
    if (navigationHovered_ == hovered) return;
    navigationHovered_ = hovered;
    update();
}

TabItemView::Appearance TabItemView::appearance() const {
    const int style = ThemePalette::shared().chromeStyle();
    const ThemePalette::Chrome chrome = ThemePalette::chrome(style);
    const QColor label = platformColor(PlatformColor::label);
    Appearance look{2, selected_ ? chrome.raised : chrome.background, 1, chrome.border};
    switch (style) {
        case ThemePalette::kaleidoStyle: look.cornerRadius = 6; break;
        case ThemePalette::retro95Style:
        case ThemePalette::retro31Style:
            look.cornerRadius = 0;
            if (selected_) look.background = resolveThemeColor("#000080", label);
            look.borderWidth = 2;
            break;
        case ThemePalette::beaStyle:
            look.cornerRadius = 0;
            if (selected_) look.background = resolveThemeColor("#EDCB4A", label);
            look.borderColor = resolveThemeColor("#4B4B45", label);
            break;
        case ThemePalette::linuxDesktopStyle:
            look.cornerRadius = 4;
            if (selected_) look.background = resolveThemeColor("#DEF0FA", label);
            break;
        default: break;
    }
    // Comes after the switch so that the hover border wins over the style's own. A hovered chip in
    // kaleidoStyle keeps its radius of 6, but its border grows from 1 to 2 and takes the hover
    // colour.
    if (navigationHovered_) {
        look.borderWidth = 2;
        look.borderColor = NavigationDrop::hoverColor();
    }
    return look;
}

void TabItemView::paintEvent(QPaintEvent*) {
    const Appearance look = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, look.cornerRadius > 0);
    // A pen is centred on its path, so half the border would fall outside the widget and be
    // clipped. With a width of 2 the inset is 1, and the stroke covers the outermost 2 pixels.
    const double inset = look.borderWidth / 2;
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), look.cornerRadius, look.cornerRadius);
    painter.fillPath(face, look.background);
    if (look.borderWidth > 0) painter.strokePath(face, QPen(look.borderColor, look.borderWidth));
}

// Selection happens on the press, not the release. The right button is left to contextMenuEvent,
// and any other button, such as the middle one, closes the tab; this also reaches onClose for a
// lone tab, which has no close button. Accepting the event keeps the press from going on to the
// bar.
void TabItemView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (onClick) onClick();
    } else if (event->button() != Qt::RightButton) {
        if (onClose) onClose();
    }
    event->accept();
}

// The second press of a double click does nothing: the first already selected the tab.
void TabItemView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void TabItemView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = menuProvider ? menuProvider() : nullptr;
    if (menu == nullptr) return;
    // popup() returns while the menu is still open, so it can't be deleted here. A menu without a
    // parent deletes itself on closing; one with a parent stays for its owner to reuse.
    menu->setAttribute(Qt::WA_DeleteOnClose, menu->parent() == nullptr);
    menu->popup(event->globalPos());
}

TabBarView::TabBarView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(28);
    setAcceptDrops(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    // The chips get a layout of their own, so rebuilding them with addWidget keeps them in front
    // of the plus button.
    stack_ = new QHBoxLayout();
    stack_->setSpacing(2);
    layout->addLayout(stack_);

    const QString newTab = qt(localized("New Tab"));
    addButton_ = makeSymbolButton("plus", QStringLiteral("+"), newTab, this);
    addButton_->setToolTip(newTab + QLatin1Char('\n') + dropHint());
    addButtonOpacity_ = new QGraphicsOpacityEffect(addButton_);
    addButtonOpacity_->setOpacity(1.0);
    addButton_->setGraphicsEffect(addButtonOpacity_);
    connect(addButton_, &QToolButton::clicked, this, [this] {
        if (onNew) onNew();
    });
    layout->addWidget(addButton_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

double TabBarView::addButtonOpacity() const { return addButtonOpacity_->opacity(); }

// Given ("src", false) and ("doc", true) with selectedIndex 1, this makes the chips "src" and
// "*doc", the second selected and both closable. A single tab gets no close button, an empty list
// leaves just the plus button, and an index outside the list selects nothing.
void TabBarView::setTabs(const std::vector<std::pair<std::string, bool>>& tabs, int selectedIndex) {
    clearDropHover();
    for (TabItemView* chip : chips_) {
        stack_->removeWidget(chip);
        chip->hide();
        // A chip's click can lead the owner back into setTabs while that chip's handler is still
        // running, so deletion waits for the event loop. Hiding it takes it off the screen at
        // once.
        chip->deleteLater();
    }
    chips_.clear();
    QPointer<TabBarView> bar(this);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const int index = static_cast<int>(i);
        auto* chip = new TabItemView(tabs[i].first, tabs[i].second, index == selectedIndex, tabs.size() > 1, this);
        // The bar's callback is looked up at the click, so the owner may set it after setTabs. The
        // index is the chip's position at this build.
        chip->onClick = [bar, index] {
            if (bar && bar->onSelect) bar->onSelect(index);
        };
        chip->onClose = [bar, index] {
            if (bar && bar->onClose) bar->onClose(index);
        };
        chip->menuProvider = [bar, index]() -> QMenu* {
            return bar && bar->menuProvider ? bar->menuProvider(index) : nullptr;
        };
        stack_->addWidget(chip);
        chips_.push_back(chip);
    }
}

void TabBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ThemePalette::shared().drawBarBackground(painter, QRectF(rect()), false);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), ThemePalette::shared().chrome().border);
}

// The two levels of optional mean different things: an empty result is no target, a DropSlot with
// an empty tab is the plus button, and one holding 1 is the second chip. Chips and button are
// direct children of the bar, so their geometry is in the same coordinates as position. The gaps
// between chips give no target.
std::optional<TabBarView::DropSlot> TabBarView::dropSlot(const QPoint& position) const {
    if (addButton_->geometry().contains(position)) return DropSlot{std::nullopt};
    for (std::size_t i = 0; i < chips_.size(); ++i)
        if (chips_[i]->geometry().contains(position)) return DropSlot{static_cast<int>(i)};
    return std::nullopt;
}

void TabBarView::clearDropHover() {
    for (TabItemView* chip : chips_) chip->setNavigationHovered(false);
    addButtonOpacity_->setOpacity(1.0);
}

// Sets every chip on each call, so moving from chip 0 to chip 2 also switches chip 0 off. The plus
// button shows its hover by dimming to 0.65.
void TabBarView::showDropHover(const std::optional<DropSlot>& slot) {
    for (std::size_t i = 0; i < chips_.size(); ++i)
        chips_[i]->setNavigationHovered(slot && slot->tab == static_cast<int>(i));
    addButtonOpacity_->setOpacity(slot && !slot->tab ? 0.65 : 1.0);
}

void TabBarView::dragEnterEvent(QDragEnterEvent* event) {
    // The enter is taken for any navigable drag so that the moves over the chips follow.
    if (NavigationDrop::destination(*event, Target::tab) &&
        NavigationDrop::action(event->possibleActions()) != Qt::IgnoreAction) {
        event->accept();
        dragMoveEvent(event);
        // dragMoveEvent ignores the event when the drag enters over a gap, and Qt sends no moves
        // after an ignored enter, so the acceptance is restored here.
        event->accept();
    } else {
        clearDropHover();
        event->ignore();
    }
}

void TabBarView::dragMoveEvent(QDragMoveEvent* event) {
    const std::optional<DropSlot> slot = dropSlot(event->position().toPoint());
    const Qt::DropAction action = slot && NavigationDrop::destination(*event, Target::tab)
                                      ? NavigationDrop::action(event->possibleActions())
                                      : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        clearDropHover();
        event->ignore();
        return;
    }
    showDropHover(slot);
    event->setDropAction(action);
    event->accept();
}

void TabBarView::dragLeaveEvent(QDragLeaveEvent* event) {
    clearDropHover();
    event->accept();
}

void TabBarView::dropEvent(QDropEvent* event) {
    const std::optional<DropSlot> slot = dropSlot(event->position().toPoint());
    // Qt sends no leave event after a drop, so the hover is cleared here, before any of the early
    // returns.
    clearDropHover();
    const Qt::DropAction action = NavigationDrop::action(event->possibleActions());
    if (!slot || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    const auto destination = NavigationDrop::destination(*event, slot->tab ? Target::tab : Target::newTab);
    // The owner may rebuild the tabs inside this call; slot holds an index and not a chip, so it
    // stays usable. A false result refuses the drop.
    if (!destination || !onNavigationDrop || !onNavigationDrop(*destination, slot->tab)) {
        event->ignore();
        return;
    }
    // Reports the action chosen above to the drag's source; acceptProposedAction would put the
    // proposed one back.
    event->setDropAction(action);
    event->accept();
}

}  // namespace skerro
