#include "platform/Launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Localizer.h"

extern char** environ;

namespace skerro {

namespace {

namespace fs = std::filesystem;

// Starts the opener detached from us: its own session (so it never reads our terminal and our
// process group's signals do not reach it), standard streams on /dev/null, none of our other
// descriptors, our environment (the desktop session's display and bus). Returns the spawn error.
int spawnOpener(const Launcher::Opener& opener, const fs::path& file, pid_t& pid) {
    std::vector<std::string> texts;
    texts.push_back(opener.executable.native());
    texts.insert(texts.end(), opener.leadingArguments.begin(), opener.leadingArguments.end());
    texts.push_back(file.native());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    const int error = ::posix_spawn(&pid, opener.executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

class SystemLauncher final : public Launcher {
public:
    explicit SystemLauncher(std::vector<Opener> openers) : openers_(std::move(openers)) {}

    void open(const fs::path& file) override {
        // An absolute path never reads as an option of the opener.
        const fs::path absolute = file.is_absolute() ? file : fs::absolute(file);
        for (const Opener& opener : openers_) {
            if (!opener.executable.is_absolute() || ::access(opener.executable.c_str(), X_OK) != 0) continue;
            pid_t pid = -1;
            if (spawnOpener(opener, absolute, pid) != 0) continue;
            // Some openers stay until the application they started quits: reap it whenever it ends.
            Dispatch::global(QualityOfService::background).async([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            });
            return;
        }
        throw Failure(localized("No application could be started to open the file."));
    }

private:
    std::vector<Opener> openers_;
};

// Kinds the desktop runs, or hands to an interpreter, when they are opened: scripts of the shells
// and of the usual interpreters, Java and Windows programs, desktop entries, self-running bundles.
constexpr std::array<std::string_view, 40> runnableExtensions = {
    "desktop", "sh",  "bash", "zsh", "ksh", "csh", "tcsh",     "fish", "command", "run", "bin", "py",     "pyw", "pyc",
    "pl",      "pm",  "rb",   "php", "lua", "tcl", "js",       "mjs",  "cjs",     "jar", "exe", "msi",    "com", "bat",
    "cmd",     "ps1", "vbs",  "wsf", "scr", "lnk", "appimage", "elf",  "so",      "ko",  "out", "x86_64",
};

std::string lowercaseASCII(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Whether the first bytes make the file a program or a desktop entry, whatever its name.
bool startsLikeRunnable(std::string_view head) {
    if (head.starts_with("\x7f"
                         "ELF") ||
        head.starts_with("#!"))
        return true;
    // A Windows program: "MZ", and at the offset stored at 0x3C the "PE" signature.
    if (head.starts_with("MZ") && head.size() >= 0x40) {
        std::uint32_t offset = 0;
        for (int byte = 3; byte >= 0; --byte) offset = (offset << 8) | static_cast<unsigned char>(head[0x3C + byte]);
        if (offset <= head.size() - 4 && head.substr(offset, 4) == std::string_view("PE\0\0", 4)) return true;
    }
    // A desktop entry may begin with comments and blank lines before its group header.
    std::size_t position = 0;
    while (position < head.size()) {
        const std::size_t end = std::min(head.find('\n', position), head.size());
        std::string_view line = head.substr(position, end - position);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty() && line.front() != '#') return line == "[Desktop Entry]";
        position = end + 1;
    }
    return false;
}

std::mutex currentMutex;

std::shared_ptr<Launcher>& currentSlot() {
    static auto* slot = new std::shared_ptr<Launcher>(Launcher::makeSystem(Launcher::desktopOpeners()));
    return *slot;
}

}  // namespace

void Launcher::prepareUntrustedCopy(const fs::path& copy) {
    const std::string name = copy.filename().string();
    auto refuse = [&] {
        throw Failure(
            localizedFormat("\u201C%@\u201D could run a program when it is opened, so it is not opened from a "
                            "server or an archive. Copy it to a local folder first if you trust it.",
                            {name}));
    };
    const int fd = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) refuse();
        throw Failure(localizedFormat("The local copy of \u201C%@\u201D cannot be read.", {name}));
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const bool secured = regular && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    std::array<char, 4096> buffer{};
    ssize_t length = regular ? ::pread(fd, buffer.data(), buffer.size(), 0) : -1;
    ::close(fd);
    if (!regular) refuse();
    if (!secured || length < 0)
        throw Failure(localizedFormat("The local copy of \u201C%@\u201D cannot be read.", {name}));
    if (startsLikeRunnable(std::string_view(buffer.data(), static_cast<std::size_t>(length)))) refuse();
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot + 1 < name.size()) {
        const std::string extension = lowercaseASCII(std::string_view(name).substr(dot + 1));
        if (std::find(runnableExtensions.begin(), runnableExtensions.end(), extension) != runnableExtensions.end())
            refuse();
    }
}

const std::vector<Launcher::Opener>& Launcher::desktopOpeners() {
    static const std::vector<Opener> list = {
        {"/usr/bin/xdg-open", {}},  {"/usr/local/bin/xdg-open", {}}, {"/bin/xdg-open", {}},
        {"/usr/bin/gio", {"open"}}, {"/bin/gio", {"open"}},
    };
    return list;
}

std::shared_ptr<Launcher> Launcher::makeSystem(std::vector<Opener> openers) {
    return std::make_shared<SystemLauncher>(std::move(openers));
}

std::shared_ptr<Launcher> Launcher::current() {
    std::lock_guard lock(currentMutex);
    return currentSlot();
}

void Launcher::setCurrent(std::shared_ptr<Launcher> launcher) {
    std::lock_guard lock(currentMutex);
    currentSlot() = launcher ? std::move(launcher) : Launcher::makeSystem(Launcher::desktopOpeners());
}

}  // namespace skerro
