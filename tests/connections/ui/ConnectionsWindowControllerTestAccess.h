/*
 * Static functions that hand a test the widgets held in members of a controls window. Each one
 * takes the window by const reference and returns the member's pointer, so a test can type, click
 * and read without the window having to publish these members. The window class must grant this
 * struct access to them, and renaming a member there means changing its line here.
 */
#pragma once

#include "connections/ui/ConnectionsWindowController.h"

namespace skerro {

// The widgets of a ConnectionsWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct ConnectionsWindowControllerTestAccess {
    // A const window still yields a widget that can be changed: the const covers the window's
    // pointer member, not the widget it points to.
    static QTableWidget* table(const ConnectionsWindowController& window) { return window.table_; }
    static QLineEdit* nameField(const ConnectionsWindowController& window) { return window.nameField_; }
    static QComboBox* kindPopup(const ConnectionsWindowController& window) { return window.kindPopup_; }
    static QLineEdit* hostField(const ConnectionsWindowController& window) { return window.hostField_; }
    static QLineEdit* portField(const ConnectionsWindowController& window) { return window.portField_; }
    static QLineEdit* userField(const ConnectionsWindowController& window) { return window.userField_; }
    static QLineEdit* passwordField(const ConnectionsWindowController& window) { return window.passwordField_; }
    // The accessor adds the widget type that the member name leaves out, as do the buttons and
    // labels below.
    static QCheckBox* savePasswordBox(const ConnectionsWindowController& window) { return window.savePassword_; }
    static QLineEdit* keyField(const ConnectionsWindowController& window) { return window.keyField_; }
    static QLineEdit* timeoutField(const ConnectionsWindowController& window) { return window.timeoutField_; }
    static QComboBox* authPopup(const ConnectionsWindowController& window) { return window.authPopup_; }
    static QPushButton* browseKeyButton(const ConnectionsWindowController& window) { return window.browseKey_; }
    static QPushButton* sshTerminalButton(const ConnectionsWindowController& window) { return window.sshTerminal_; }
    static QLabel* keyStatusLabel(const ConnectionsWindowController& window) { return window.keyStatus_; }
    static QLabel* hintLabel(const ConnectionsWindowController& window) { return window.hint_; }
};

}  // namespace skerro
