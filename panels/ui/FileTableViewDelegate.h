#pragma once

class QKeyEvent;
class QMenu;

namespace skerro {

// What a file table hands to its panel: every key press, every click once cursor and marks are
// updated, context-menu requests, and the gain of keyboard focus.
class FileTableViewDelegate {
public:
    virtual ~FileTableViewDelegate() = default;

    // True when the panel handled the key; otherwise the table's standard handling runs.
    virtual bool fileTableKeyDown(QKeyEvent& event) = 0;
    virtual void fileTableDidClick() = 0;
    // The item menu, or none.
    virtual QMenu* fileTableMenu() = 0;
    virtual void fileTableDidBecomeFirstResponder() = 0;
};

}  // namespace skerro
