#pragma once

// What the main window controller's source files share and nobody else uses: a panel's place in the
// window, what the window's commands see of it, the application-wide monitor of double clicks on the
// divider, and the views that hold the places of the columns other parts of the program fill.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "panels/PanelController.h"
#include "panels/ui/PanelView.h"
#include "shell/ui/MainWindowCommands.h"
#include "shell/ui/MainWindowController.h"

namespace skerro {

// One panel's widgets in the window.
struct MainWindowController::PanelSlot {
    QPointer<PanelView> view;  // in the split view
};

// The window's parts as its commands see them.
class MainWindowController::CommandParts : public MainWindowParts {
public:
    explicit CommandParts(MainWindowController& controller) : controller_(controller) {}

    QMainWindow& mainWindow() override;
    std::vector<PanelController*> panels() const override;
    int activeIndex() const override;
    void activatePanel(int index, bool focus) override;
    void refreshPreview() override;
    AppSettings& settings() override;
    QLineEdit& commandField() override;
    QWidget* functionBar() override;
    std::vector<std::string>& commandHistory() override;
    void saveCommandHistory() override;
    void requestQuit() override;
    bool runFileCommand(CommandID command) override;
    void showDriveMenu(int index) override;
    FileCommands* fileCommands() override;

private:
    MainWindowController& controller_;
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

}  // namespace skerro
