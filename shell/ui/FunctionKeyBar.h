#pragma once

#include <functional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "settings/CommandID.h"

class QAction;
class QHBoxLayout;
class QMenu;

namespace skerro {

class AppSettings;
class FunctionKeyTileButton;

// The row of thirteen tiles at the bottom of the main window: F1 to F12 and the quit tile "Alt+F4",
// each running its command on a click and offering its alternates in a "More actions" menu after a hold
// or a click on its corner arrow. Every chosen command goes to `action`; whether it can run is the
// owner's business (the dispatcher beeps), so the bar never greys a command out. The bar reacts to the
// mouse only. The owner calls applyChromeStyle() and refresh() when the theme or settings change.
// Main thread only.
class FunctionKeyBar : public QWidget {
    Q_OBJECT

public:
    FunctionKeyBar(AppSettings& settings, std::function<void(CommandID)> action, QWidget* parent = nullptr);

    // Applies the function-key table to every tile again: labels, captions, symbols, tool tips,
    // identifiers (the command's raw value, as objectName) and the enabled state.
    void refresh();
    // Height, tile spacing and tile metrics of the current chrome style.
    void applyChromeStyle();
    // Opens the "More actions" menu of a tile; nothing for a disabled tile or a key without alternates.
    void showAlternates(FunctionKeyTileButton* tile);

    // The tiles in display order.
    const std::vector<FunctionKeyTileButton*>& buttons() const { return buttons_; }
    // The "More actions" menu while it is open.
    QMenu* openAlternatesMenu() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clicked(FunctionKeyTileButton* tile);
    void alternateClicked(QAction* item);

    AppSettings& settings_;
    std::function<void(CommandID)> action_;
    QHBoxLayout* row_ = nullptr;
    std::vector<FunctionKeyTileButton*> buttons_;
    QPointer<QMenu> openMenu_;
};

}  // namespace skerro
