/*
 * Hands tests the raw widget pointers held by a window, so that they can click, type and read as a
 * user would. The pointers carry no ownership and must not be used once the window's widgets are
 * gone. The controller has to grant this struct access to its members, and renaming one of them
 * means changing it here too.
 */
#pragma once

#include "sync/ui/SyncWindowController.h"

namespace skerro {

// The widgets of a SyncWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct SyncWindowControllerTestAccess {
    // A const window is enough: the constness covers the stored pointer, not the widget it points
    // to, so callers may still change the field.
    static QLineEdit* leftField(const SyncWindowController& window) { return window.leftField_; }
    static QLineEdit* rightField(const SyncWindowController& window) { return window.rightField_; }
    static QLineEdit* maskField(const SyncWindowController& window) { return window.mask_; }
    static QLineEdit* exclusionsField(const SyncWindowController& window) { return window.exclusions_; }
    static QLineEdit* searchField(const SyncWindowController& window) { return window.search_; }
    static QLineEdit* profileNameField(const SyncWindowController& window) { return window.profileName_; }
    // Tests go by button ids here, with checkedId() to read the direction and button(id) to click
    // one.
    static QButtonGroup* directionGroup(const SyncWindowController& window) { return window.direction_; }
    static QCheckBox* recursiveBox(const SyncWindowController& window) { return window.recursive_; }
    static QCheckBox* contentBox(const SyncWindowController& window) { return window.content_; }
    static QCheckBox* ignoreDateBox(const SyncWindowController& window) { return window.ignoreDate_; }
    static QCheckBox* hiddenBox(const SyncWindowController& window) { return window.hidden_; }
    static QCheckBox* deleteOrphansBox(const SyncWindowController& window) { return window.deleteOrphans_; }
    static QCheckBox* showEqualBox(const SyncWindowController& window) { return window.showEqual_; }
    static QCheckBox* verifyBox(const SyncWindowController& window) { return window.verify_; }
    static QCheckBox* backupBox(const SyncWindowController& window) { return window.backup_; }
    static QCheckBox* historyBox(const SyncWindowController& window) { return window.history_; }
    static QLabel* statusLabel(const SyncWindowController& window) { return window.status_; }
    static QPushButton* compareButton(const SyncWindowController& window) { return window.compareButton_; }
    static QPushButton* syncButton(const SyncWindowController& window) { return window.syncButton_; }
    // Its rows follow the session's visible list, not the full list of entries.
    static QTableView* table(const SyncWindowController& window) { return window.table_; }
    // Row 0 shows the first profile, and selecting a row loads it.
    static QTableWidget* profileTable(const SyncWindowController& window) { return window.profileTable_; }
    static QMenu* actionMenu(const SyncWindowController& window) { return window.actionMenu_; }
};

}  // namespace skerro
