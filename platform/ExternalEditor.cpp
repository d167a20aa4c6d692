#include "platform/ExternalEditor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/OpenWith.h"

extern char** environ;

namespace skerro::ExternalEditor {

namespace fs = std::filesystem;

namespace {

void spawnDetached(const fs::path& program, const fs::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string programText = program.string();
    std::string fileText = (file.is_absolute() ? file : fs::absolute(file)).string();
    char* argv[] = {programText.data(), fileText.data(), nullptr};
    pid_t pid = -1;
    const int result = posix_spawn(&pid, programText.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) throw DuvaneError::fromErrno(program, result);
    // The editor may stay open for hours; one small thread waits for it so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

void open(const fs::path& file, const fs::path& editor) {
    struct stat status {};
    if (editor.empty() || ::stat(editor.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw DuvaneError::general(localizedFormat("The editor “%@” could not be found.", {editor.string()}));
    if (editor.extension() == ".desktop") return OpenWith::openWithDesktopEntry(file, editor);
    if (::access(editor.c_str(), X_OK) != 0)
        throw DuvaneError::general(localizedFormat("The editor “%@” is not an application.", {editor.string()}));
    spawnDetached(editor, file);
}

}  // namespace skerro::ExternalEditor
