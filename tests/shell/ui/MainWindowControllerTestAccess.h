/*
 * Gives tests direct pointers to the widgets inside a MainWindowController, so that they can press
 * keys in them and read their state. The functions are static and hold nothing: the caller passes
 * a controller, and every pointer is read from that controller at the time of the call. The
 * controller comes in as const, yet the widgets come back non-const, so a test can change what it
 * gets. Nothing is created here and no ownership passes to the caller.
 */
#pragma once

#include "shell/ui/MainWindowController.h"

namespace skerro {

// The widgets of a MainWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct MainWindowControllerTestAccess {
    static QLabel* commandPrompt(const MainWindowController& window) { return window.commandPrompt_; }
    static QLineEdit* commandField(const MainWindowController& window) { return window.commandField_; }
    static QWidget* commandBar(const MainWindowController& window) { return window.commandBar_; }
    static SkerroBasketView* basketView(const MainWindowController& window) { return window.basketView_; }
    static MainAreaView* mainArea(const MainWindowController& window) { return window.mainArea_; }
    static PanelWorkspaceView* workspace(const MainWindowController& window) { return window.workspace_; }
    static SkerroPanelSplitView* panelSplit(const MainWindowController& window) { return window.panelSplit_; }
    static QWidget* rootView(const MainWindowController& window) { return window.rootView_; }
    static QWidget* sidebarContainer(const MainWindowController& window) { return window.sidebarContainer_; }
    static QWidget* preview(const MainWindowController& window) { return window.preview_; }
    static QWidget* queueView(const MainWindowController& window) { return window.queueView(); }
    // The return type is plain QWidget, so a test that needs the inspector's own methods has to
    // cast the result.
    static QWidget* archiveInspector(const MainWindowController& window) { return window.archiveInspector_; }
    static ButtonBar* buttonBar(const MainWindowController& window) { return window.buttonBar_; }
    static FunctionKeyBar* functionBar(const MainWindowController& window) { return window.functionBar_; }
};

}  // namespace skerro
