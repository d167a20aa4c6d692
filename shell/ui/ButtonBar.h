#pragma once

#include <functional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "settings/CommandID.h"

class QHBoxLayout;
class QMenu;

namespace skerro {

class AppSettings;
class RetroToolbarButton;

// The strip of command buttons across the top of the main window: the commands of the `toolbarItems`
// setting in order, "-" a separator line. Each button shows the command's symbol (in the retro styles its
// pixel-art icon) and names the command and its first shortcut in its tool tip; a click passes the command
// to `action`, which decides whether it can run (the bar never disables a button). The right-click menu
// offers "Customize Toolbar…", which calls `customize`. The owner calls rebuild() and applyTheme() when
// the settings or the theme change. Main thread only.
class ButtonBar : public QWidget {
    Q_OBJECT

public:
    ButtonBar(AppSettings& settings, std::function<void(CommandID)> action, std::function<void()> customize,
              QWidget* parent = nullptr);

    // Replaces every button and separator from `toolbarItems`, then applyTheme().
    void rebuild();
    // Sizes, images, tints and borders of the buttons for the current chrome style.
    void applyTheme();

    // The buttons and separators in order (a separator is a plain widget, a button a RetroToolbarButton
    // whose objectName is its command's raw value).
    std::vector<QWidget*> items() const;
    // The context menu while it is open.
    QMenu* openContextMenu() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clicked(RetroToolbarButton* button);
    void styleButton(RetroToolbarButton* button, bool mouseInside);

    AppSettings& settings_;
    std::function<void(CommandID)> action_;
    std::function<void()> customize_;
    QHBoxLayout* stack_ = nullptr;
    QPointer<QMenu> openMenu_;
};

}  // namespace skerro
