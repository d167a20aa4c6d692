/*
 * Gives the test process a private folder tree and environment, and runs code in forked children
 * whose result comes back as an exit status. The sandbox path and the pid of its maker are
 * process-wide state: setUpTestProcess fills them, and an exit handler uses them to clean up. It
 * has to run before sandboxRoot is of use.
 */
#include "support/TestProcess.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Startup.h"
#include "support/TestEnvironment.h"

namespace skerro::test {

namespace fs = std::filesystem;

namespace {

fs::path sandbox;
pid_t ownerPid = 0;

void removeSandbox() {
    // A forked child inherits this handler and the path; the pid check keeps its exit from
    // deleting the parent's sandbox.
    if (getpid() != ownerPid || sandbox.empty()) return;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(sandbox, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Runs before the iterator descends, so a folder left at mode 0000 can still be emptied.
        // Links are passed over because chmod would follow them.
        if (!it->is_symlink(ignored) && it->is_directory(ignored)) ::chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(sandbox, ignored);
}

}  // namespace

const fs::path& sandboxRoot() { return sandbox; }

void setUpTestProcess() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/skerro-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot make the test sandbox");
    sandbox = fs::path(buffer.data());
    // Other users may pass through, for the tests that drop privileges.
    ::chmod(sandbox.c_str(), 0755);
    ownerPid = getpid();
    std::atexit(removeSandbox);
    struct Variable {
        const char* name;
        const char* folder;
    };
    for (auto [name, folder] : {Variable{"HOME", "home"}, Variable{"XDG_CONFIG_HOME", "home/.config"},
                                Variable{"XDG_DATA_HOME", "home/.local/share"}, Variable{"TMPDIR", "tmp"}}) {
        fs::path path = sandbox / folder;
        fs::create_directories(path);
        ::chmod(path.c_str(), 0755);
        ::setenv(name, path.c_str(), 1);
    }
    ::chmod((sandbox / "home" / ".local").c_str(), 0755);
    ::unsetenv("XDG_RUNTIME_DIR");
    prepareProcess();
}

int runInChild(const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 100;
        }
        ::_exit(status);
    }
    int status = 0;
    // Tries again when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

bool canDropPrivileges() { return ::geteuid() == 0; }

int runUnprivileged(const std::function<int()>& body) {
    return runInChild([&] {
        // The user id goes last: without root the process could no longer change its groups. A
        // failed drop gives 101 and an exception 100, so a body should return other values, within
        // 0 to 255.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            return 101;
        return body();
    });
}

}  // namespace skerro::test
