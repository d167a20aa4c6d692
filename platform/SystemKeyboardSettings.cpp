#include "platform/SystemKeyboardSettings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

namespace skerro {

namespace fs = std::filesystem;

namespace {

struct Candidate {
    const char* program;
    std::vector<std::string> arguments;
};

const std::vector<Candidate>& candidates() {
    static const std::vector<Candidate> list = {
        {"gnome-control-center", {"keyboard"}},
        {"systemsettings", {"kcm_keyboard"}},
        {"xfce4-keyboard-settings", {}},
    };
    return list;
}

std::optional<fs::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const fs::path candidate = fs::path(folders.substr(0, colon)) / name;
        std::error_code error;
        if (!candidate.parent_path().empty() && fs::is_regular_file(candidate, error) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> SystemKeyboardSettings::command(
    const std::function<std::optional<fs::path>(const std::string&)>& find) {
    for (const Candidate& candidate : candidates()) {
        const auto program = find ? find(candidate.program) : findOnPath(candidate.program);
        if (!program) continue;
        std::vector<std::string> arguments = {program->string()};
        arguments.insert(arguments.end(), candidate.arguments.begin(), candidate.arguments.end());
        return arguments;
    }
    return std::nullopt;
}

void SystemKeyboardSettings::open() {
    const auto arguments = command();
    if (!arguments) return;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> argv;
    for (const std::string& argument : *arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return;
    // The settings program may stay open for long; a small thread collects its end.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace skerro
