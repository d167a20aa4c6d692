#pragma once

#include <filesystem>
#include <string>

namespace skerro {

// Where the program keeps and finds things on a Linux desktop (XDG base directories).
struct StandardPaths {
    static std::filesystem::path home();                    // $HOME, else the password database
    static std::filesystem::path configHome();              // $XDG_CONFIG_HOME, else ~/.config
    static std::filesystem::path dataHome();                // $XDG_DATA_HOME, else ~/.local/share
    static std::filesystem::path applicationSupport();      // dataHome()/"Skerro Duvane"
    static std::filesystem::path temporaryDirectory();      // $TMPDIR, else /tmp
    // An XDG user directory ("DESKTOP", "DOCUMENTS", "DOWNLOAD", ...) from user-dirs.dirs,
    // else the usual English folder name under the home folder.
    static std::filesystem::path userDirectory(const std::string& name);
};

}  // namespace skerro
