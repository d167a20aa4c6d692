#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace skerro {

// Where the program keeps and finds things on a Linux desktop (XDG base directories).
struct StandardPaths {
    static std::filesystem::path home();                // $HOME, else the password database
    static std::filesystem::path configHome();          // $XDG_CONFIG_HOME, else ~/.config
    static std::filesystem::path dataHome();            // $XDG_DATA_HOME, else ~/.local/share
    static std::filesystem::path cacheHome();           // $XDG_CACHE_HOME, else ~/.cache
    static std::filesystem::path applicationSupport();  // dataHome()/"Skerro Duvane"
    static std::filesystem::path temporaryDirectory();  // $TMPDIR, else /tmp
    // An XDG user directory ("DESKTOP", "DOCUMENTS", "DOWNLOAD", ...) from user-dirs.dirs,
    // else the usual English folder name under the home folder.
    static std::filesystem::path userDirectory(const std::string& name);
    // A typed path with a leading tilde expanded: "~" and "~/..." start at home(), "~name" and
    // "~name/..." at that user's home folder from the password database. Any other text, and a user
    // the system does not know, come back unchanged.
    static std::string expandTilde(std::string_view text);
};

}  // namespace skerro
