/*
 * Launches a program with posix_spawn and leaves a detached thread to collect its exit status, so
 * the caller returns as soon as the spawn has succeeded or failed.
 */
#include "platform/DetachedProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/DuvaneError.h"

namespace skerro {

void spawnDetached(const std::vector<std::string>& arguments, const std::optional<std::filesystem::path>& folder,
                   bool searchPath) {
    // The code below reads the first argument both as the program and as the name in the error.
    if (arguments.empty()) throw DuvaneError::fromErrno({}, EINVAL);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // These pointers borrow from `arguments`, which stays alive through the spawn call. The list
    // must end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = searchPath ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                                  : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (result != 0) throw DuvaneError::fromErrno(arguments.front(), result);
    // The pid is captured by value because this function returns long before the thread ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace skerro
