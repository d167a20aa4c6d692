#pragma once

#include <filesystem>
#include <vector>

#include <Qt>

class QDropEvent;
class QKeyEvent;
class QMenu;

namespace skerro {

// What a file table hands to its panel: every key press, every click once cursor and marks are
// updated, context-menu requests, the gain of keyboard focus, and drags out of and into the table.
class FileTableViewDelegate {
public:
    virtual ~FileTableViewDelegate() = default;

    // True when the panel handled the key; otherwise the table's standard handling runs.
    virtual bool fileTableKeyDown(QKeyEvent& event) = 0;
    // Whether the panel takes the key itself, before a window shortcut bound to it could.
    virtual bool fileTableClaimsKey(const QKeyEvent& event) { return false; }
    virtual void fileTableDidClick() = 0;
    // The item menu, or none.
    virtual QMenu* fileTableMenu() = 0;
    virtual void fileTableDidBecomeFirstResponder() = 0;

    // The files a drag that starts on `row` carries; none starts no drag.
    virtual std::vector<std::filesystem::path> fileTableDraggedFiles(int row) { return {}; }
    // Where a drag over the table may drop: `row` is the row under the pointer (the row count below
    // the last one) and `onRow` whether it points onto the row rather than between rows. Gives the
    // action to offer, and sets `targetRow` to the row to highlight (-1: the whole table).
    virtual Qt::DropAction fileTableValidateDrop(const QDropEvent& event, int row, bool onRow, int& targetRow) {
        return Qt::IgnoreAction;
    }
    // The drop itself; false springs the items back.
    virtual bool fileTableAcceptDrop(const QDropEvent& event, int row, bool onRow) { return false; }
};

}  // namespace skerro
