#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QTimer>

#include "settings/CommandID.h"
#include "shell/FunctionKeyMetrics.h"
#include "shell/FunctionKeyPress.h"

class QPainter;

namespace skerro {

// One tile of the function-key bar: the key's symbol over a one-line caption, a small arrow in the
// bottom-right corner when the key has alternate commands, drawn in the chrome of the current theme
// (square with a 3D bevel in the flat styles). A click emits clicked(). On a tile with alternates,
// holding the button down for FunctionKeyPress::holdDuration without leaving the tile, or pressing
// the corner square under the arrow, calls onAlternatesRequested instead. Hover counts only while the
// window is active. Main thread only.
class FunctionKeyTileButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit FunctionKeyTileButton(QWidget* parent = nullptr);

    // The key number (1 to 12, 100 for the quit tile); chooses the tile's colour in Kaleido.
    int tag() const { return tag_; }
    void setTag(int tag);

    // Whether the key has alternate commands: shows the corner arrow and enables the hold.
    bool hasAlternates() const { return hasAlternates_; }
    void setHasAlternates(bool hasAlternates);

    // Asked to show the alternates (after a hold or a press on the corner arrow).
    std::function<void(FunctionKeyTileButton*)> onAlternatesRequested;

    // Sets the key's label ("F5", "Alt+F4"), its command (or none) and its short caption (none: the
    // command's title); fills in the symbol, caption, tool tip and accessible name.
    void configure(const std::string& shortcut, std::optional<CommandID> command, std::optional<std::string> caption);
    // Takes the symbol and caption metrics of the current chrome style and configures the tile again,
    // so the symbol or retro icon of the style shows.
    void applyChromeStyle();
    // Recomputes the colours and shape from hover, press and enabled state and the chrome style.
    void applyStyle();

    const std::string& primaryShortcut() const { return primaryShortcut_; }
    std::optional<CommandID> primaryCommand() const { return primaryCommand_; }
    const std::string& primaryTitle() const { return primaryTitle_; }
    const std::string& narrowTitle() const { return narrowTitle_; }

    // What the tile shows now.
    struct Look {
        QColor fill;
        QColor border;
        QColor accent;
        QColor symbolTint;
        QColor captionColor;
        QColor arrowColor;
        FunctionKeyTileShape shape;
        std::vector<QColor> gradient;  // top to bottom at 0, 0.47 and 1; empty: none
    };
    const Look& look() const { return look_; }
    const FunctionKeyCaption& caption() const { return caption_; }
    const FunctionKeyTileMetrics& metrics() const { return metrics_; }
    // The image in the symbol's place: a retro icon, a theme image, or a drawn symbol (a mask, tinted).
    const QIcon& symbolImage() const { return symbolImage_; }
    bool isHovered() const { return hovered_; }
    // Held down inside the tile: during a press that may become a hold, or the plain button press.
    bool isPressed() const { return press_.pressed() || isDown(); }

    // Paints the tile's glow (a shadow of its accent around `geometry`, the tile's place in the painter's
    // coordinates); the owner paints it under the tile, since it reaches past the tile's edges.
    void paintGlow(QPainter& painter, const QRect& geometry) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateCaption(double width);
    void setHovered(bool hovered);
    void holdElapsed();
    void requestAlternates();
    bool holdApplies() const;
    void restyled();

    int tag_ = 0;
    bool hasAlternates_ = false;
    std::string primaryShortcut_;
    std::optional<CommandID> primaryCommand_;
    std::string primaryTitle_;
    std::string narrowTitle_;
    FunctionKeyTileMetrics metrics_;
    FunctionKeyCaption caption_;
    QIcon symbolImage_;
    QIcon arrowImage_;
    Look look_;
    bool hovered_ = false;
    bool holdPress_ = false;  // the current press runs the hold logic, not the plain button's
    FunctionKeyPress press_;
    QTimer holdTimer_;
};

}  // namespace skerro
