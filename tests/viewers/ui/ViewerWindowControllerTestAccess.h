/*
 * Gives tests the window's private widgets through static functions that return its own pointers.
 * Nothing is copied or handed over, so a result must not be deleted or used once the window is
 * gone. Taking the window by const reference does not make the widgets read-only: tests click,
 * type and change settings through them.
 */
#pragma once

#include "viewers/ui/ViewerWindowController.h"

namespace skerro {

// The widgets of a ViewerWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct ViewerWindowControllerTestAccess {
    static QTabBar* modeControl(const ViewerWindowController& window) { return window.mode_; }
    static QComboBox* encodingPopup(const ViewerWindowController& window) { return window.encodingPopup_; }
    static QCheckBox* wrapBox(const ViewerWindowController& window) { return window.wrapBox_; }
    static QLabel* infoLabel(const ViewerWindowController& window) { return window.info_; }
    // Tests wait for this view's isLoading to turn false before they read its text.
    static ViewerTextView* textView(const ViewerWindowController& window) { return window.textView_; }
    static HexRowsView* hexView(const ViewerWindowController& window) { return window.hexView_; }
    static ViewerPreviewCard* preview(const ViewerWindowController& window) { return window.preview_; }
    // Check for null before use, as the SQLite test does.
    static SQLiteListerView* databaseView(const ViewerWindowController& window) { return window.databaseView_; }
    static WebListerView* webView(const ViewerWindowController& window) { return window.webView_; }
    static QWidget* findBar(const ViewerWindowController& window) { return window.findBar_; }
    static QLineEdit* findField(const ViewerWindowController& window) { return window.findField_; }
    static QLabel* findStatus(const ViewerWindowController& window) { return window.findStatus_; }
};

}  // namespace skerro
