/*
 * Works out folder paths from the environment, with the password database and fixed names below
 * the home folder as substitutes. The cache, configuration and data folders come from their own
 * variables or are built on home(), and userDirectory() reads a file below configHome(). Paths are
 * worked out anew on each call, and nothing here creates a folder or checks that one exists.
 */
#include "platform/StandardPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

namespace skerro {

namespace {

// An empty path means "not set", and callers then take their default. An empty or relative value
// counts as unset too, since a relative one would change its meaning with the working directory.
std::filesystem::path fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path StandardPaths::home() {
    if (auto path = fromEnvironment("HOME"); !path.empty()) return path;
    // The strings that entry points to live in this buffer, so the folder must be copied out
    // before the function returns.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr)
        return std::filesystem::path(result->pw_dir);
    return std::filesystem::path("/");
}

std::string StandardPaths::expandTilde(std::string_view text) {
    if (text.empty() || text.front() != '~') return std::string(text);
    const std::size_t slash = text.find('/');
    // For "~name/x" the slash is at 5, so user is the 4 characters "name" and rest is "/x"; for
    // "~/x" user is empty.
    const std::string_view user = text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    std::string folder;
    if (user.empty()) {
        folder = home().string();
    } else {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* result = nullptr;
        if (getpwnam_r(std::string(user).c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
            result == nullptr || result->pw_dir == nullptr)
            return std::string(text);
        folder = result->pw_dir;
    }
    // "~/" at "/" must not become "//".
    if (!rest.empty() && !folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + std::string(rest);
}

std::filesystem::path StandardPaths::cacheHome() {
    if (auto path = fromEnvironment("XDG_CACHE_HOME"); !path.empty()) return path;
    return home() / ".cache";
}

std::filesystem::path StandardPaths::configHome() {
    if (auto path = fromEnvironment("XDG_CONFIG_HOME"); !path.empty()) return path;
    return home() / ".config";
}

std::filesystem::path StandardPaths::dataHome() {
    if (auto path = fromEnvironment("XDG_DATA_HOME"); !path.empty()) return path;
    return home() / ".local" / "share";
}

std::filesystem::path StandardPaths::applicationSupport() { return dataHome() / "Skerro Duvane"; }

std::filesystem::path StandardPaths::temporaryDirectory() {
    if (auto path = fromEnvironment("TMPDIR"); !path.empty()) return path;
    return std::filesystem::path("/tmp");
}

std::filesystem::path StandardPaths::userDirectory(const std::string& name) {
    // user-dirs.dirs holds lines like XDG_DESKTOP_DIR="$HOME/Desktop".
    std::ifstream file(configHome() / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_" + name + "_DIR=";
    // The first matching line with a usable value wins. A missing file ends the loop at once and
    // leads to the fallbacks.
    while (std::getline(file, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // Dropping the 5 characters of "$HOME" turns "$HOME/Desktop" into "/Desktop", which is
        // then appended to the home folder.
        if (value.rfind("$HOME", 0) == 0) return home().string() + value.substr(5);
        if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
    }
    static const std::map<std::string, std::string> fallbacks = {
        {"DESKTOP", "Desktop"},   {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},  {"MUSIC", "Music"},
        {"PICTURES", "Pictures"}, {"VIDEOS", "Videos"},       {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"},
    };
    // A name that is not in the table yields the home folder itself.
    auto found = fallbacks.find(name);
    return found == fallbacks.end() ? home() : home() / found->second;
}

}  // namespace skerro
