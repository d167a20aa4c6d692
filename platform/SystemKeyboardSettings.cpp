/*
 * Finds a settings program that is installed and starts it detached. command() walks a fixed list
 * in order and stops at the first program the lookup finds, then open() hands the resulting
 * argument vector to spawnDetached. Finding nothing and failing to start both end quietly.
 */
#include "platform/SystemKeyboardSettings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/DetachedProcess.h"
#include "platform/DuvaneError.h"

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

// Walks PATH from left to right, so an earlier folder wins. An empty entry, as in
// "/bin::/usr/bin", gives a candidate without a parent folder and is skipped rather than read as
// the working directory. The error_code overload makes an unreadable folder a miss instead of an
// exception.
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
        // An empty `find` tests false, which selects the PATH lookup.
        const auto program = find ? find(candidate.program) : findOnPath(candidate.program);
        if (!program) continue;
        // The program comes first, as argv[0], then its own arguments.
        std::vector<std::string> arguments = {program->string()};
        arguments.insert(arguments.end(), candidate.arguments.begin(), candidate.arguments.end());
        return arguments;
    }
    return std::nullopt;
}

void SystemKeyboardSettings::open() {
    const auto arguments = command();
    if (!arguments) return;
    try {
        spawnDetached(*arguments);
    } catch (const DuvaneError&) {
        // Nothing to tell: the settings simply do not open, as when no program is found.
    }
}

}  // namespace skerro
