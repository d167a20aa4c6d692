/*
 * Hands out the pointers a properties window keeps to its own widgets, through static functions
 * that each return one member as it is. No ownership passes to the caller, so a test must not
 * delete a widget and should keep the controller alive while it uses one.
 */
#pragma once

#include "tools/ui/PropertiesWindowController.h"

namespace skerro {

// The widgets of a PropertiesWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct PropertiesWindowControllerTestAccess {
    // Tests that set this text call octalChanged() themselves to have it read.
    static QLineEdit* octalField(const PropertiesWindowController& window) { return window.octal_; }
    // Present even when the selection has no folder; whether it is offered shows in isVisibleTo().
    static QCheckBox* recursiveBox(const PropertiesWindowController& window) { return window.recursive_; }
    static QCheckBox* changeDateBox(const PropertiesWindowController& window) { return window.changeDate_; }
    static QDateTimeEdit* datePicker(const PropertiesWindowController& window) { return window.datePicker_; }
    static QLabel* sizeLabel(const PropertiesWindowController& window) { return window.sizeLabel_; }
    static QPushButton* applyButton(const PropertiesWindowController& window) { return window.apply_; }
    static QPushButton* revealButton(const PropertiesWindowController& window) { return window.reveal_; }
    static QPushButton* remoteApplyButton(const PropertiesWindowController& window) { return window.remoteApply_; }
    static QPushButton* authorizeButton(const PropertiesWindowController& window) { return window.authorize_; }
    static QPushButton* downloadButton(const PropertiesWindowController& window) { return window.download_; }
    static QLabel* statusField(const PropertiesWindowController& window) { return window.statusField_; }
    static QLabel* readOnlyNote(const PropertiesWindowController& window) { return window.readOnlyNote_; }
};

}  // namespace skerro
