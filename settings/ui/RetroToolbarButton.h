#pragma once

#include <optional>

#include <QColor>
#include <QPushButton>

namespace skerro {

// A push button that takes the chrome of the retro styles: in Retro 95 and Retro 3.1 it paints a
// tile face with a three-dimensional bevel (2 and 1 pixels; light top and left, dark bottom and right,
// swapped while pressed or on) and then its title and icon; in every other style it draws as the
// platform draws a push button (a flat one: title and icon only).
//
// Qt widgets have no backing layer, so what a tab strip puts behind a button (a tile with a colour,
// rounded corners and a border) and the colour of its title are kept here.
class RetroToolbarButton : public QPushButton {
    Q_OBJECT

public:
    // The tile painted behind the button.
    struct Tile {
        QColor background;
        double cornerRadius = 0;
        double borderWidth = 0;
        QColor borderColor;
    };

    explicit RetroToolbarButton(QWidget* parent = nullptr);
    explicit RetroToolbarButton(const QString& title, QWidget* parent = nullptr);

    void setTile(std::optional<Tile> tile);
    const std::optional<Tile>& tile() const { return tile_; }

    // The title's colour; nothing: the palette's button text (in the retro styles a button that is on
    // then writes in the colour that reads best on the selection).
    void setTitleColor(std::optional<QColor> color);
    const std::optional<QColor>& titleColor() const { return titleColor_; }

    // Pressed as the retro face shows it: held down, or on.
    bool looksPressed() const { return isDown() || isChecked(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Tile> tile_;
    std::optional<QColor> titleColor_;
};

}  // namespace skerro
