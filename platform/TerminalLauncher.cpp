#include "platform/TerminalLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/Localizer.h"

extern char** environ;

namespace skerro {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// A program name found on PATH, or a path as it is.
std::optional<fs::path> findProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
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

void spawnDetached(const std::vector<std::string>& arguments, const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) throw std::system_error(result, std::generic_category(), arguments[0]);
    // A terminal may stay open for hours; one small thread waits for it so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

fs::path requireTerminal() {
    if (auto terminal = TerminalLauncher::terminalProgram()) return *terminal;
    throw std::runtime_error(localized("Terminal could not be opened."));
}

}  // namespace

std::optional<fs::path> TerminalLauncher::terminalProgram() {
    if (const char* chosen = std::getenv("TERMINAL"); chosen != nullptr && chosen[0] != '\0')
        if (auto found = findProgram(chosen)) return found;
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal",
                             "lxterminal", "tilix", "alacritty", "kitty", "foot", "xterm"})
        if (auto found = findProgram(name)) return found;
    return std::nullopt;
}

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
    for (std::string& argument : scriptArguments(terminal, script)) arguments.push_back(std::move(argument));
    spawnDetached(arguments, folder);
}

}  // namespace skerro
