// The program's resident memory 5 s after it starts with a 100,000-entry folder as its argument, on a
// virtual X server (Xvfb) of the benchmark's own: a first start with an empty home, and the start a user
// makes every day after it, with the session the first one saved on quitting (its panel restored at the
// same folder) and the folder argument again. Reports the resident memory, its anonymous and file-backed
// parts, and prints the largest mappings by resident size, so a regression shows where it lives. Run it
// on a release build: a sanitizer's shadow memory dwarfs the rest.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<std::string> argv = arguments;
    std::vector<char*> argumentPointers;
    for (std::string& argument : argv) argumentPointers.push_back(argument.data());
    argumentPointers.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> environmentPointers;
    for (std::string& entry : env) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0].c_str(), actions, nullptr, argumentPointers.data(), environmentPointers.data()) !=
        0)
        return -1;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A virtual X server on the display number it picks; empty name when Xvfb cannot be started.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;

    VirtualDisplay() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        pid = spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"}, environment,
                    &actions);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (pid > 0 && ::poll(&ready, 1, 60'000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() { stop(pid); }
};

double statusMiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream values(line.substr(field.size() + 1));
        double kibibytes = 0;
        values >> kibibytes;
        return kibibytes / 1024.0;
    }
    return 0;
}

// The mappings' resident sizes summed by file (anonymous ones as "[anon]"), largest first.
std::vector<std::pair<double, std::string>> largestMappings(pid_t pid, std::size_t count) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, double> byName;
    std::string current;
    for (std::string line; std::getline(smaps, line);) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            std::istringstream fields(line);
            std::string range, permissions, offset, device, inode, name;
            fields >> range >> permissions >> offset >> device >> inode;
            std::getline(fields, name);
            name.erase(0, name.find_first_not_of(' '));
            current = name.empty() ? "[anon]" : name;
        } else if (line.rfind("Rss:", 0) == 0) {
            byName[current] += std::stod(line.substr(4)) / 1024.0;
        }
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [name, mebibytes] : byName) sorted.emplace_back(mebibytes, name);
    std::sort(sorted.rbegin(), sorted.rend());
    if (sorted.size() > count) sorted.resize(count);
    return sorted;
}

struct Resident {
    double total = 0, anonymous = 0, fileBacked = 0;
};

// Starts the program with the folder, measures it after 5 s and prints where the memory lives; then asks
// it to quit as the desktop does (SIGTERM), so it saves its session, and waits for it to end.
std::optional<Resident> startAndMeasure(const fs::path& home, const fs::path& folder, const std::string& display,
                                        const char* label) {
    std::vector<std::string> environment = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                            "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
    const pid_t program = spawn({SKERRO_PROGRAM, folder.string()}, environment);
    if (program <= 0) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Resident resident{statusMiB(program, "VmRSS"), statusMiB(program, "RssAnon"), statusMiB(program, "RssFile")};
    std::fprintf(stderr, "%s: resident %.1f MiB (anonymous %.1f, files %.1f); largest mappings:\n", label,
                 resident.total, resident.anonymous, resident.fileBacked);
    for (const auto& [mebibytes, name] : largestMappings(program, 12))
        std::fprintf(stderr, "  %8.1f MiB  %s\n", mebibytes, name.c_str());
    ::kill(program, SIGTERM);
    for (int waited = 0; waited < 300; ++waited) {
        if (::waitpid(program, nullptr, WNOHANG) == program) return resident;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "%s: the program did not quit; its session may be missing\n", label);
    stop(program);
    return resident;
}

void BM_StartupResidentAt5Seconds(benchmark::State& state) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    const fs::path& folder = skerro::bench::listingFolder("skerro-startup-memory", 100'000);
    VirtualDisplay display;
    if (display.name.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    Resident first, second;
    for (auto _ : state) {
        const fs::path home = skerro::bench::makeTemporaryFolder("/tmp", "skerro-startup-home");
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        const auto fresh = startAndMeasure(home, folder, display.name, "first start, empty home");
        const auto again =
            fresh ? startAndMeasure(home, folder, display.name, "second start, saved session") : std::nullopt;
        fs::remove_all(home);
        if (!fresh || !again) {
            state.SkipWithError("the program did not start");
            break;
        }
        first = *fresh;
        second = *again;
    }
    state.counters["residentMiB"] = second.total;
    state.counters["anonymousMiB"] = second.anonymous;
    state.counters["fileMiB"] = second.fileBacked;
    state.counters["firstStartResidentMiB"] = first.total;
    state.counters["firstStartAnonymousMiB"] = first.anonymous;
}

BENCHMARK(BM_StartupResidentAt5Seconds)->Apply(skerro::bench::threeRuns);

}  // namespace
