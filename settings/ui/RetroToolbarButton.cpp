#include "settings/ui/RetroToolbarButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "settings/ui/ThemePalette.h"

namespace skerro {

RetroToolbarButton::RetroToolbarButton(QWidget* parent) : QPushButton(parent) {}

RetroToolbarButton::RetroToolbarButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

void RetroToolbarButton::setTile(std::optional<Tile> tile) {
    tile_ = std::move(tile);
    update();
}

void RetroToolbarButton::setTitleColor(std::optional<QColor> color) {
    titleColor_ = std::move(color);
    update();
}

void RetroToolbarButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    // The tile stands for a backing layer: its fill lies under everything, and its border, like a
    // layer's, is drawn over the face and the bevel so a retro tab keeps its outline.
    QPainterPath tilePath;
    if (tile_) {
        const double inset = tile_->borderWidth / 2;
        QRectF bounds = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        tilePath.addRoundedRect(bounds, tile_->cornerRadius, tile_->cornerRadius);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, tile_->cornerRadius > 0);
        painter.fillPath(tilePath, tile_->background);
        painter.restore();
    }

    const int style = ThemePalette::shared().chromeStyle();
    const bool retro = style == ThemePalette::retro95Style || style == ThemePalette::retro31Style;
    if (retro) {
        const ThemePalette::Chrome chrome = ThemePalette::chrome(style);
        const bool pressed = looksPressed();
        const QColor face = isChecked() ? chrome.selection : (pressed ? chrome.tilePressed : chrome.tile);
        painter.fillRect(rect(), face);
        const int bevel = style == ThemePalette::retro95Style ? 2 : 1;
        QColor light = platformColor(PlatformColor::white);
        QColor dark = platformColor(PlatformColor::darkGray);
        if (pressed) std::swap(light, dark);
        const int w = width(), h = height();
        painter.fillRect(0, 0, w, bevel, light);         // top
        painter.fillRect(0, 0, bevel, h, light);         // left
        painter.fillRect(w - bevel, 0, bevel, h, dark);  // right
        painter.fillRect(0, h - bevel, w, bevel, dark);  // bottom
    }

    if (tile_ && tile_->borderWidth > 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, tile_->cornerRadius > 0);
        painter.strokePath(tilePath, QPen(tile_->borderColor, tile_->borderWidth));
        painter.restore();
    }

    if (titleColor_) {
        option.palette.setColor(QPalette::ButtonText, *titleColor_);
    } else if (retro && isChecked()) {
        option.palette.setColor(QPalette::ButtonText, contrastingSelectionTextColor());
    }
    // The retro face and a flat button show only their title and icon; any other button is drawn whole.
    if (retro || isFlat())
        painter.drawControl(QStyle::CE_PushButtonLabel, option);
    else
        painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace skerro
