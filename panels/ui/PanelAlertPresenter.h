#pragma once

#include "panels/ClosureMenuItem.h"
#include "panels/PanelAlert.h"

class QMenu;
class QWidget;

namespace skerro {

// Shows the panels' alerts as application-modal message boxes in the application's palette. The
// box does not run an event loop of its own: the answer arrives when a button is pressed or the box
// is closed, so a test finds the open box and presses its button. Beeps with the desktop's bell.
class PanelAlertPresenter final : public PanelPresenter {
public:
    void showAlert(const PanelAlert& alert, Answer answer) override;
    void beep() override;

    // Makes it the presenter of every panel (main thread).
    static void install();
};

// A menu of the panel's items: titles as plain text, tool tips, system symbols, separators, and a
// disabled item for one without an action. Owned by `parent`.
QMenu* makePanelMenu(const PanelMenu& items, QWidget* parent);

}  // namespace skerro
