#pragma once

#include "viewers/ui/EditorWindowController.h"

namespace skerro {

// The widgets of a EditorWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct EditorWindowControllerTestAccess {
    static QPlainTextEdit* textView(const EditorWindowController& window) { return window.textView_; }
    static QLabel* status(const EditorWindowController& window) { return window.status_; }
};

}  // namespace skerro
