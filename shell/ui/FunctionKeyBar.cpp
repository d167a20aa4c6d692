/*
 * Lays out one tile per function key and routes clicks and menu choices to a single callback. The
 * constructor creates the tiles once; refresh then assigns labels and commands to the same tiles,
 * and applyChromeStyle resizes the row and has the tiles restyle themselves. A tile's tag is its
 * key number, used to look up its table entry and alternates, while its objectName holds the
 * command that a click runs.
 */
#include "shell/ui/FunctionKeyBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "platform/Localizer.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/ThemePalette.h"
#include "shell/FunctionKeyMetrics.h"
#include "shell/FunctionKeyTable.h"
#include "shell/ui/FunctionKeyTileButton.h"

namespace skerro {

FunctionKeyBar::FunctionKeyBar(AppSettings& settings, std::function<void(CommandID)> action, QWidget* parent)
    : QWidget(parent), settings_(settings), action_(std::move(action)), row_(new QHBoxLayout(this)) {
    setFocusPolicy(Qt::NoFocus);
    const int inset = FunctionKeyBarMetrics::inset;
    row_->setContentsMargins(inset, inset, inset, inset);
    row_->setSpacing(FunctionKeyBarMetrics{}.tileSpacing);
    setFixedHeight(FunctionKeyBarMetrics{}.barHeight);

    for (int key : functionKeyNumbers()) {
        auto* tile = new FunctionKeyTileButton(this);
        tile->setTag(key);
        connect(tile, &QAbstractButton::clicked, this, [this, tile] { clicked(tile); });
        // This callback is a plain function object, not a Qt connection, so nothing disconnects it
        // when the bar goes; the QPointer turns null instead.
        QPointer<FunctionKeyBar> bar(this);
        tile->onAlternatesRequested = [bar](FunctionKeyTileButton* requester) {
            if (bar) bar->showAlternates(requester);
        };
        // This must come before refresh, because configure adds the hint about more actions to the
        // tool tip only if the tile already knows it has alternates.
        tile->setHasAlternates(!functionKeyAlternates(key).empty());
        // All tiles share the width equally, whatever their captions need.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        row_->addWidget(tile, 1);
        buttons_.push_back(tile);
    }
    refresh();
}

void FunctionKeyBar::refresh() {
    for (FunctionKeyTileButton* tile : buttons_) {
        const FunctionKeyInfo info = functionKeyInfo(tile->tag());
        tile->configure(std::string(info.label), info.command, functionKeyCaption(tile->tag()));
        // The command is looked up at click time, so a new assignment needs no new connection. A
        // key without a command gets an empty name and a disabled tile, which emits no clicks.
        tile->setObjectName(info.command ? QString::fromUtf8(rawValue(*info.command).data()) : QString());
        tile->setEnabled(info.command.has_value());
    }
}

void FunctionKeyBar::applyChromeStyle() {
    const FunctionKeyBarMetrics metrics = FunctionKeyBarMetrics::forStyle(ThemePalette::shared().chromeStyle());
    setFixedHeight(metrics.barHeight);
    row_->setSpacing(metrics.tileSpacing);
    update();
    for (FunctionKeyTileButton* tile : buttons_) tile->applyChromeStyle();
}

void FunctionKeyBar::clicked(FunctionKeyTileButton* tile) {
    if (std::optional<CommandID> command = commandFromRawValue(tile->objectName().toStdString())) action_(*command);
}

void FunctionKeyBar::alternateClicked(QAction* item) {
    const QVariant value = item->data();
    // Only an item that carries a raw value as a string can run something.
    if (value.typeId() != QMetaType::QString) return;
    if (std::optional<CommandID> command = commandFromRawValue(value.toString().toStdString())) action_(*command);
}

void FunctionKeyBar::showAlternates(FunctionKeyTileButton* tile) {
    const std::vector<CommandID> alternates = functionKeyAlternates(tile->tag());
    if (alternates.empty() || !tile->isEnabled()) return;

    // Built anew each time and gone when it closes. Its items stay enabled whatever the state: the
    // dispatcher decides whether a command can run.
    auto* menu = new QMenu(QString::fromStdString(localized("More actions")), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (CommandID command : alternates) {
        // The local variable hides the function of the same name even in its own initialiser,
        // hence the namespace qualifier.
        const QString title = QString::fromStdString(skerro::title(command));
        QAction* item = menu->addAction(systemSymbolImage(symbolName(command)), title);
        item->setData(QString::fromUtf8(rawValue(command).data()));
        item->setToolTip(title);
        connect(item, &QAction::triggered, this, [this, item] { alternateClicked(item); });
    }
    openMenu_ = menu;
    // The origin is a point inside the tile; mapToGlobal turns it into the screen position popup
    // expects.
    const FunctionKeyMenuOrigin origin = FunctionKeyMenuOrigin::forTileWidth(tile->width());
    menu->popup(tile->mapToGlobal(QPoint(static_cast<int>(origin.x), static_cast<int>(origin.y))));
}

void FunctionKeyBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemePalette& palette = ThemePalette::shared();
    // The order matters: the glows lie over the background and the border line over both. The bar
    // paints the glows because a tile cannot draw outside its own rectangle, and tile->geometry()
    // is already in the bar's coordinates.
    palette.drawBarBackground(painter, QRectF(rect()), false);
    for (FunctionKeyTileButton* tile : buttons_) tile->paintGlow(painter, tile->geometry());
    // The line along the top edge, where the bar meets the command line above it.
    painter.fillRect(QRectF(0, 0, width(), 1), palette.chrome().border);
}

QMenu* FunctionKeyBar::openAlternatesMenu() const { return openMenu_.data(); }

}  // namespace skerro
