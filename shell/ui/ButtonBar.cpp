/*
 * Builds a row of tool buttons from a settings list and restyles them when the theme changes.
 * rebuild creates the widgets and writes each button's command into its objectName; applyTheme and
 * clicked parse it back from there, so no separate table links buttons to commands. rebuild ends
 * in applyTheme, which sets the final sizes and images and passes each button to styleButton for
 * its frame. The event filter calls styleButton again as the pointer enters or leaves a button.
 */
#include "shell/ui/ButtonBar.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

#include "platform/Localizer.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/AppSettings.h"
#include "settings/ChromeStyle.h"
#include "settings/ui/RetroIcons.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"
#include "shell/ButtonBarItems.h"

namespace skerro {

namespace {

// A vertical line between groups of buttons, in the chrome's border colour.
class ButtonBarSeparator : public QWidget {
public:
    explicit ButtonBarSeparator(QWidget* parent) : QWidget(parent) {
        setFixedSize(1, ButtonBarMetrics::separatorHeight);
    }

protected:
    // The colour is read at paint time, so the separator holds no theme state and applyTheme can
    // pass over it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ThemePalette::shared().chrome().border);
    }
};

// The desktop's counterparts of the system colours the tints are named after, for a light or dark palette.
QColor tintColor(ToolbarTint tint) {
    // The appearance is read on each call, but tintedSymbol bakes the result into pixmaps, so a
    // switch between light and dark shows on the buttons only after applyTheme has run again.
    const bool dark = currentAppearance() == Appearance::dark;
    switch (tint) {
        case ToolbarTint::orange: return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xE0, 0x7A, 0x00);
        case ToolbarTint::red: return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xD9, 0x2B, 0x26);
        case ToolbarTint::green: return dark ? QColor(0x30, 0xD1, 0x58) : QColor(0x1E, 0x9A, 0x3C);
        case ToolbarTint::purple: return dark ? QColor(0xBF, 0x5A, 0xF2) : QColor(0x9A, 0x3F, 0xC8);
        case ToolbarTint::yellow: return dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xC9, 0x9A, 0x00);
        case ToolbarTint::blue: return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x6F, 0xE0);
        case ToolbarTint::teal: return dark ? QColor(0x40, 0xC8, 0xE0) : QColor(0x1A, 0x93, 0xA8);
        case ToolbarTint::accent: return platformColor(PlatformColor::controlAccent);
    }
    return platformColor(PlatformColor::controlAccent);
}

constexpr int symbolSize = ButtonBarMetrics::symbolPointSize + 1;

// The symbol of a command at its full size in a tint (an image of the icon theme keeps its own colours).
QIcon tintedSymbol(CommandID command, const QColor& tint, int side) {
    const QIcon symbol = systemSymbolImage(symbolName(command));
    // Only a mask image can be recoloured; a null or full-colour icon is returned as it is. A mask
    // is drawn once for device pixel ratio 1 and once for 2, so the icon has a matching pixmap on
    // ordinary and on double-density screens.
    if (symbol.isNull() || !symbol.isMask()) return symbol;
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) icon.addPixmap(symbolPixmap(symbol, QSize(side, side), ratio, tint));
    return icon;
}

}  // namespace

ButtonBar::ButtonBar(AppSettings& settings, std::function<void(CommandID)> action, std::function<void()> customize,
                     QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      action_(std::move(action)),
      customize_(std::move(customize)),
      stack_(new QHBoxLayout(this)) {
    // The default metrics set here hold only until applyTheme replaces the height and spacing with
    // those of the current style.
    stack_->setContentsMargins(ButtonBarMetrics::edgeInset, 0, ButtonBarMetrics::edgeInset, 0);
    stack_->setSpacing(ButtonBarMetrics{}.spacing);
    setFixedHeight(ButtonBarMetrics{}.barHeight);
    rebuild();
    applyTheme();
}

std::vector<QWidget*> ButtonBar::items() const {
    std::vector<QWidget*> result;
    // The trailing stretch is a layout item without a widget, so the null test keeps it out of the
    // result.
    for (int index = 0; index < stack_->count(); ++index)
        if (QWidget* widget = stack_->itemAt(index)->widget()) result.push_back(widget);
    return result;
}

void ButtonBar::rebuild() {
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The stretch from the last rebuild comes out here too and has no widget.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A button's own click may lead to a rebuild, so the widget is deleted later, from the
            // event loop. Until then it is still a child of the bar, and hiding it keeps it from
            // being drawn beside its replacement.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const ButtonBarItem& entry : ButtonBarItem::fromToolbarItems(settings_.toolbarItems())) {
        if (entry.isSeparator()) {
            stack_->addWidget(new ButtonBarSeparator(this), 0, Qt::AlignVCenter);
            continue;
        }
        const CommandID command = *entry.command;
        auto* button = new RetroToolbarButton(this);
        // fromUtf8 gets a bare pointer here and reads up to a terminating zero, so the text behind
        // rawValue must end with one. The name has to be set before applyTheme runs, which finds
        // the command through it.
        button->setObjectName(QString::fromUtf8(rawValue(command).data()));
        button->setIcon(tintedSymbol(command, tintColor(toolbarTint(command)), symbolSize));
        button->setIconSize(QSize(symbolSize, symbolSize));
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(QString::fromStdString(buttonBarToolTip(command, settings_)));
        button->setAccessibleName(QString::fromStdString(title(command)));
        button->setFixedSize(ButtonBarMetrics{}.buttonSize, ButtonBarMetrics{}.buttonSize);
        button->setAttribute(Qt::WA_Hover);
        button->installEventFilter(this);
        connect(button, &QPushButton::clicked, this, [this, button] { clicked(button); });
        stack_->addWidget(button, 0, Qt::AlignVCenter);
    }
    // The buttons stay at the leading edge; the rest of the bar stays empty.
    stack_->addStretch(1);
    applyTheme();
}

void ButtonBar::applyTheme() {
    const ThemePalette& palette = ThemePalette::shared();
    // The style is read once and used for the whole pass. With a buttonSize of 20 the symbol below
    // gets at most 20 - 8 = 12 pixels a side, which leaves 4 free on each edge.
    const int style = palette.chromeStyle();
    const ButtonBarMetrics metrics = ButtonBarMetrics::forStyle(style);
    setFixedHeight(metrics.barHeight);
    stack_->setSpacing(metrics.spacing);
    const QColor accent = palette.chrome().accent;
    // The symbol keeps its size unless the button is too small for it.
    const int side = std::min(symbolSize, metrics.buttonSize - 8);

    for (QWidget* widget : items()) {
        auto* button = qobject_cast<RetroToolbarButton*>(widget);
        // items() also returns the separators; the cast gives null for them.
        if (button == nullptr) continue;
        if (std::optional<CommandID> command = commandFromRawValue(button->objectName().toStdString())) {
            const QIcon retro = retroCommandIcon(*command, style);
            // A null icon means there is no pixel art for this command in this style, and the
            // tinted symbol is used instead.
            if (!retro.isNull()) {
                // Pixel art at its own size and in its own colours.
                const QList<QSize> sizes = retro.availableSizes();
                button->setIcon(retro);
                button->setIconSize(sizes.isEmpty() ? QSize(side, side) : sizes.front());
            } else {
                // Only the kaleido style gives commands their own tints; in the others the symbols
                // share the theme's accent.
                const QColor tint = style == ChromeStyle::kaleido ? tintColor(toolbarTint(*command)) : accent;
                button->setIcon(tintedSymbol(*command, tint, side));
                button->setIconSize(QSize(side, side));
            }
        }
        button->setFixedSize(metrics.buttonSize, metrics.buttonSize);
        // A pointer already resting on the button sends no new Enter event, so its hover state is
        // asked for here; otherwise a theme change would drop the hover frame.
        styleButton(button, button->underMouse());
    }
    update();
}

// The branches run in order of priority: a retro face wins over a small square bezel, and that
// over the frame shown on hover. The last branch clears the tile, which also removes a hover frame
// once the pointer has left.
void ButtonBar::styleButton(RetroToolbarButton* button, bool mouseInside) {
    const int style = ThemePalette::shared().chromeStyle();
    const ButtonBarMetrics metrics = ButtonBarMetrics::forStyle(style);
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    // Qt buttons have no bezel styles: the rounded bezel is the desktop's own push button, the small
    // square one a square tile with a frame, and a border is a frame drawn around the flat button.
    button->setFlat(!(metrics.bordered && metrics.bezel == ButtonBarBezel::rounded));
    if (metrics.retroFace) {
        button->setTile(RetroToolbarButton::Tile{chrome.tile, 0, 0, chrome.border});
    } else if (metrics.bordered && metrics.bezel == ButtonBarBezel::smallSquare) {
        button->setTile(RetroToolbarButton::Tile{chrome.tile, 0, 1, chrome.border});
    } else if (metrics.borderOnlyWhileMouseInside && mouseInside) {
        button->setTile(RetroToolbarButton::Tile{Qt::transparent, 6, 1, chrome.border});
    } else {
        button->setTile(std::nullopt);
    }
    button->update();
}

bool ButtonBar::eventFilter(QObject* watched, QEvent* event) {
    // The events are only observed: the base class result is returned, so the button still gets
    // its own Enter and Leave.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto* button = qobject_cast<RetroToolbarButton*>(watched))
            styleButton(button, event->type() == QEvent::Enter);
    }
    return QWidget::eventFilter(watched, event);
}

void ButtonBar::clicked(RetroToolbarButton* button) {
    // A name that is no known command is ignored.
    if (std::optional<CommandID> command = commandFromRawValue(button->objectName().toStdString())) action_(*command);
}

void ButtonBar::contextMenuEvent(QContextMenuEvent* event) {
    // popup returns at once, so the menu must outlive this call; it lives on the heap and deletes
    // itself on closing. openMenu_ is a QPointer and turns null by itself at that moment.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* item = menu->addAction(QString::fromStdString(localized("Customize Toolbar…")));
    connect(item, &QAction::triggered, this, [this] {
        if (customize_) customize_();
    });
    openMenu_ = menu;
    menu->popup(event->globalPos());
    event->accept();
}

void ButtonBar::paintEvent(QPaintEvent*) {
    // The border line is painted after the background, which would otherwise cover it.
    QPainter painter(this);
    const ThemePalette& palette = ThemePalette::shared();
    palette.drawBarBackground(painter, QRectF(rect()), false);
    // The line along the bottom edge, where the bar meets the panels.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), palette.chrome().border);
}

QMenu* ButtonBar::openContextMenu() const { return openMenu_.data(); }

}  // namespace skerro
