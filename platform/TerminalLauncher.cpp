/*
 * Chooses a terminal program and starts it detached in a given folder, with or without a script to
 * run. Both openers go through requireTerminal(), which turns "none found" into an exception
 * before anything is started. The choice is made anew on each call, so a changed $TERMINAL or PATH
 * takes effect at once.
 */
#include "platform/TerminalLauncher.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/DetachedProcess.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// A folder can carry the execute permission as well, hence the test for a regular file besides
// access().
bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// A program name found on PATH, or a path as it is.
std::optional<fs::path> findProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // A name with a slash is never looked up on PATH, as in a shell.
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return fs::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && isExecutableFile(fs::path(folder) / name)) return fs::path(folder) / name;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

fs::path requireTerminal() {
    if (auto terminal = TerminalLauncher::terminalProgram()) return *terminal;
    throw std::runtime_error(localized("Terminal could not be opened."));
}

}  // namespace

std::optional<fs::path> TerminalLauncher::terminalProgram() {
    // The whole value is taken as one name or path, without splitting off arguments. If it leads
    // to no executable, the list below is tried.
    if (const char* chosen = std::getenv("TERMINAL"); chosen != nullptr && chosen[0] != '\0')
        if (auto found = findProgram(chosen)) return found;
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal",
                             "lxterminal", "tilix", "alacritty", "kitty", "foot", "xterm"})
        if (auto found = findProgram(name)) return found;
    return std::nullopt;
}

// Compares just the last path component, so "/usr/bin/kitty" and "kitty" are treated alike. Links
// are not resolved: "x-terminal-emulator" takes "-e" whatever it points to.
std::vector<std::string> TerminalLauncher::scriptArguments(const fs::path& terminal, const fs::path& script) {
    const std::string name = terminal.filename().string();
    if (name == "gnome-terminal" || name == "mate-terminal") return {"--", script.string()};
    if (name == "xfce4-terminal") return {"-x", script.string()};
    if (name == "kitty") return {script.string()};
    return {"-e", script.string()};
}

void TerminalLauncher::openFolder(const fs::path& folder) {
    const fs::path terminal = requireTerminal();
    spawnDetached({terminal.string()}, folder);
}

void TerminalLauncher::runScript(const fs::path& script, const fs::path& folder) {
    const fs::path terminal = requireTerminal();
    std::vector<std::string> arguments = {terminal.string()};
    // With xterm the vector becomes the terminal's path, "-e" and the script's path, each a
    // separate argument.
    for (std::string& argument : scriptArguments(terminal, script)) arguments.push_back(std::move(argument));
    spawnDetached(arguments, folder);
}

}  // namespace skerro
