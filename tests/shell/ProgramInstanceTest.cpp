#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "panels/PanelTab.h"
#include "platform/UserDefaults.h"
#include "shell/SingleInstance.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestEnvironment.h"

extern char** environ;

using namespace skerro;
namespace fs = std::filesystem;

namespace {

// The program itself, started as a user would start it, in this test's sandbox (home, settings,
// runtime folder) and without a display.
class ProgramProcess {
public:
    explicit ProgramProcess(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {SKERRO_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        if (::posix_spawn(&pid_, SKERRO_PROGRAM, nullptr, nullptr, pointers.data(), environ) != 0) pid_ = -1;
    }
    ~ProgramProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The exit status, or -1 when it did not end in time (or died of a signal).
    int waitForExit(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void terminate() const { ::kill(pid_, SIGTERM); }
    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// A virtual X server for one test, on the display number it picks itself.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, pointers.data(), environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&ready, 1, 60'000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // ":N", or empty when no server runs.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

bool isInstalled(const std::string& program) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (::access((folder + program).c_str(), X_OK) == 0) return true;
    return false;
}

bool waitForFile(const fs::path& path, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

TEST(ProgramInstanceTest, ASecondStartHandsItsFolderToTheFirstWhichOpensItInTheActivePanel) {
    const fs::path runtime = test::sandboxRoot() / "run";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // What the desktop's libraries keep until exit is not the program's leak to report here.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    test::TempTree tree;
    const fs::path forwarded = tree.folder("forwarded \xE9");

    ProgramProcess first({});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForFile(runtime / "skerro-duvane" / SingleInstance::socketName, 60));

    // The desktop hands over a URI; the second start ends as soon as the first has taken it.
    ProgramProcess second({"file://" + tree.root().string() + "/forwarded%20%E9"});
    EXPECT_EQ(second.waitForExit(60), 0);
    ProgramProcess reopen({});
    EXPECT_EQ(reopen.waitForExit(60), 0);

    first.terminate();
    EXPECT_EQ(first.waitForExit(60), 0) << "SIGTERM quits through the program's own path";
    ::unsetenv("XDG_RUNTIME_DIR");

    // What the first instance saved when it quit: the forwarded folder in the active (left) panel.
    UserDefaults saved(UserDefaults::standard().file());
    const auto data = saved.data("panels.tabs");
    ASSERT_TRUE(data);
    const auto tabs = nlohmann::json::parse(data->begin(), data->end());
    ASSERT_EQ(tabs.size(), 2u) << tabs.dump();
    EXPECT_EQ(tabs[0][0].get<PanelTab::Snapshot>().path, forwarded) << tabs.dump();
    EXPECT_FALSE(fs::exists(runtime / "skerro-duvane" / SingleInstance::socketName)) << "the socket went with it";
}

// The web engine links GL in, and the application object would make a GL context at once: on a
// plain X server that maps Mesa's software renderer and LLVM into every start. None of it may load
// before a web preview opens.
TEST(ProgramInstanceTest, AStartOnAnXServerLoadsNoGLDriverBeforeAWebPreviewOpens) {
    if (!isInstalled("Xvfb")) SKERRO_SKIP_WITHOUT_FIXTURE("Xvfb", "Xvfb is not installed");
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const fs::path runtime = test::sandboxRoot() / "run-x";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);

    ProgramProcess program({});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(waitForFile(runtime / "skerro-duvane" / SingleInstance::socketName, 120));
    // The first start answers a second one only once its main window is up.
    ProgramProcess second({});
    ASSERT_EQ(second.waitForExit(120), 0);
    std::ifstream maps("/proc/" + std::to_string(program.pid()) + "/maps");
    ASSERT_TRUE(maps.is_open());
    bool onTheXServer = false;
    std::vector<std::string> glLibraries;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libxcb.so") != std::string::npos) onTheXServer = true;
        for (const char* library : {"libLLVM", "libGLX_mesa", "_dri.so", "libgallium"})
            if (line.find(library) != std::string::npos) glLibraries.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_TRUE(onTheXServer) << "the program runs on the X server, not offscreen";
    EXPECT_TRUE(glLibraries.empty()) << "mapped: " << (glLibraries.empty() ? "" : glLibraries.front());

    program.terminate();
    EXPECT_EQ(program.waitForExit(60), 0);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("DISPLAY");
}
