#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "panels/PanelTab.h"
#include "platform/UserDefaults.h"
#include "shell/SingleInstance.h"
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
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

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
