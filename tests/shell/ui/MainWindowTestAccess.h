#pragma once

#include "shell/ui/MainWindow.h"

namespace skerro {

// The widgets of a MainWindow that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct MainWindowTestAccess {
    static QLabel* note(const MainWindow& window) { return window.note_; }
};

}  // namespace skerro
