#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

// Opens the desktop's keyboard settings: the first of GNOME's, KDE's and Xfce's settings programs
// found on PATH, started as an argument vector in a session of its own. Main thread.
class SystemKeyboardSettings {
public:
    // The program and its arguments, or nothing when no desktop's keyboard settings are installed.
    // `find` looks a program name up (PATH by default).
    static std::optional<std::vector<std::string>> command(
        const std::function<std::optional<std::filesystem::path>(const std::string&)>& find = {});

    // Starts that command; does nothing when there is none or it cannot be started.
    static void open();
};

}  // namespace skerro
