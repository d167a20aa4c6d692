/*
 * Gives the tests static accessors to the window and widgets of a ProgressWindowController, so
 * they can click its buttons and read its labels as a user would. Each accessor hands back the
 * controller's own pointer: nothing is created, and ownership does not pass to the caller. A
 * renamed or retyped field has to be changed here too, while the tests can keep their calls.
 */
#pragma once

#include "engine/ui/ProgressWindowController.h"

namespace skerro {

// The widgets of a ProgressWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct ProgressWindowControllerTestAccess {
    // Goes through a controller method, where the other accessors read a field. Tests allow for a
    // null result once the job has ended, so check it before use at that point.
    static QWidget* window(const ProgressWindowController& controller) { return controller.window(); }
    static QLabel* fileLabel(const ProgressWindowController& controller) { return controller.fileLabel_; }
    static QLabel* statusLabel(const ProgressWindowController& controller) { return controller.statusLabel_; }
    static QProgressBar* bytesBar(const ProgressWindowController& controller) { return controller.bytesBar_; }
    static QProgressBar* filesBar(const ProgressWindowController& controller) { return controller.filesBar_; }
    static QLabel* filesValue(const ProgressWindowController& controller) { return controller.filesValue_; }
    static QLabel* filesPercent(const ProgressWindowController& controller) { return controller.filesPercent_; }
    static QLabel* leftLabel(const ProgressWindowController& controller) { return controller.leftLabel_; }
    static QLabel* remainingLabel(const ProgressWindowController& controller) { return controller.remainingLabel_; }
    static QLabel* fromLabel(const ProgressWindowController& controller) { return controller.fromLabel_; }
    static QLabel* toLabel(const ProgressWindowController& controller) { return controller.toLabel_; }
    static QToolButton* listToggle(const ProgressWindowController& controller) { return controller.listToggle_; }
    static QLabel* listSummary(const ProgressWindowController& controller) { return controller.listSummary_; }
    static QWidget* listScroll(const ProgressWindowController& controller) { return controller.listScroll_; }
    static QTableView* table(const ProgressWindowController& controller) { return controller.table_; }
    static QPushButton* pauseButton(const ProgressWindowController& controller) { return controller.pauseButton_; }
};

}  // namespace skerro
