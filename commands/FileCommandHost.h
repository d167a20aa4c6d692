#pragma once

#include <filesystem>

namespace skerro {

class AppSettings;
class PanelController;

// What the file commands ask of the main window, which implements it and owns them. Main thread only.
class FileCommandHost {
public:
    virtual ~FileCommandHost() = default;

    // The panel at an index (0 left, 1 right); none while the window has none there.
    virtual PanelController* panel(int index) = 0;
    // The index of the active panel.
    virtual int activeIndex() const = 0;
    // The one settings object; read at each use, never kept.
    virtual AppSettings& settings() = 0;
    // Opens a file for editing: the internal editor, or the external one the settings name.
    virtual void openInConfiguredEditor(const std::filesystem::path& file) = 0;
};

}  // namespace skerro
