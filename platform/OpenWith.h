#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace skerro {

// The desktop's applications for a file, and opening the file with one of them. GIO finds the
// applications registered for the file's content type (from its name and first bytes) in the desktop
// entries of XDG_DATA_HOME and XDG_DATA_DIRS, default first, and starts one by expanding its Exec line
// into an argument vector with the file as one argument; no shell runs. Any thread.
namespace OpenWith {

struct Application {
    std::string identifier;            // the desktop entry's id ("org.gnome.TextEditor.desktop")
    std::string displayName;           // the entry's name, as the desktop shows it
    std::string iconName;              // a theme icon name or an icon file's path; empty without one
    std::filesystem::path executable;  // the program the entry starts, when GIO can tell
};

// At most `limit` applications that open the file's type, in the desktop's order.
std::vector<Application> applicationsFor(const std::filesystem::path& file, std::size_t limit = 15);

// Starts the application with the file. Throws DuvaneError with the desktop's message when no
// application has the identifier or it cannot be started.
void open(const std::filesystem::path& file, const std::string& identifier);

// The content type GIO finds for a file from its name and contents; empty when none.
std::string contentType(const std::filesystem::path& file);

// Starts the desktop entry at a path (a ".desktop" file) with the file. Throws DuvaneError when the
// entry cannot be loaded or started.
void openWithDesktopEntry(const std::filesystem::path& file, const std::filesystem::path& desktopEntry);

}  // namespace OpenWith

}  // namespace skerro
