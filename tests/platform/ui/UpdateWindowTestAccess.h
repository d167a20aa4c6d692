#pragma once

#include "platform/ui/UpdateWindow.h"

namespace skerro {

// The widgets of a UpdateWindow that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct UpdateWindowTestAccess {
    static QLabel* title(const UpdateWindow& window) { return window.title_; }
    static QPlainTextEdit* notes(const UpdateWindow& window) { return window.notes_; }
    static QProgressBar* progress(const UpdateWindow& window) { return window.progress_; }
    static QPushButton* installButton(const UpdateWindow& window) { return window.install_; }
    static QPushButton* laterButton(const UpdateWindow& window) { return window.later_; }
    static QPushButton* cancelButton(const UpdateWindow& window) { return window.cancel_; }
    static QPushButton* okButton(const UpdateWindow& window) { return window.ok_; }
};

}  // namespace skerro
