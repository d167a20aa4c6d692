#pragma once

// What the main window controller's source files share and nobody else uses: a panel's place in the
// window, the application-wide monitor of double clicks on the divider, and the views that hold the
// places of the columns other parts of the program fill.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

// The panel names a member "emit", which Qt's headers define as a keyword.
#pragma push_macro("emit")
#undef emit
#include "panels/PanelController.h"
#pragma pop_macro("emit")
#include "shell/ui/MainWindowController.h"

class QListWidget;

namespace skerro {

// One panel's views in the window and its subscription to the panel's changes.
struct MainWindowController::PanelSlot {
    QPointer<QWidget> view;         // in the split view
    QPointer<QWidget> focusTarget;  // the file table, which takes the keyboard
    PanelController::Subscription subscription;
};

// A double click within 13 points of the divider's centre resets the split, wherever it lands (also on
// a panel row), and goes no further. Installed on the application, so it sees the click first.
class MainWindowController::DividerDoubleClickMonitor : public QObject {
public:
    DividerDoubleClickMonitor(MainWindowController& controller);
    ~DividerDoubleClickMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindowController& controller_;
};

// The place of a column or pane another part of the program fills (the sidebar, the quick view, the
// archive inspector): empty, in the chrome's colours.
class ReservedPaneView : public QWidget {
public:
    enum class Kind { sidebar, preview, inspector };
    explicit ReservedPaneView(Kind kind, QWidget* parent = nullptr);
    void applyTheme();

private:
    Kind kind_;
};

// A panel's place in the split view until its own widgets take it: the rows of the panel's listing.
class InterimPanelView : public QWidget {
public:
    InterimPanelView(PanelController& panel, QWidget* parent = nullptr);
    QWidget* table() const;
    void reload();

private:
    PanelController& panel_;
    QListWidget* list_;
};

}  // namespace skerro
