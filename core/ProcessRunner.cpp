#include "core/ProcessRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"

extern char** environ;

namespace skerro {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
constexpr int readsPerPass = 4;
constexpr double closeGraceSeconds = 2.0;
constexpr double cancelCheckSeconds = 0.05;

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool addNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Linux has no per-descriptor "no SIGPIPE" switch for pipes: the signal is blocked in this thread
// for the write, and one the write raised is taken back before the mask is restored.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t length) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t written = ::write(fd, data, length);
    int code = errno;
    if (written < 0 && code == EPIPE && !wasPending) {
        timespec zero{};
        while (sigtimedwait(&pipeSignal, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = code;
    return written;
}

std::vector<std::string> cleanedEnvironment(const std::map<std::string, std::string>& additions) {
    const auto& filtered = ProcessRunner::filteredEnvironmentNames();
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view pair(*entry);
        std::string_view name = pair.substr(0, pair.find('='));
        bool drop = additions.count(std::string(name)) != 0;
        for (const std::string& filteredName : filtered) drop = drop || name == filteredName;
        if (!drop) result.emplace_back(pair);
    }
    for (const auto& [name, value] : additions) result.push_back(name + "=" + value);
    return result;
}

// Whether any process other than `leader` is in the process group (its fifth /proc stat field).
bool groupHasOtherMembers(pid_t group, pid_t leader) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == leader) continue;
        // Read directly: a process that ends meanwhile fails the read (ESRCH), which a stream
        // would throw from.
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[1024];
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (length <= 0) continue;
        const std::string text(buffer, static_cast<std::size_t>(length));
        // "pid (comm) state ppid pgrp ...": comm may hold anything, so parse after its last ')'.
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        long processGroup = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &parent, &processGroup) == 3 &&
            processGroup == group && state != 'Z') {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// A descriptor of the process that becomes readable when it ends (Linux 5.3 and later), or -1 where
// the kernel has none; then the exit is checked at growing intervals instead.
int openProcessDescriptor(pid_t pid) {
    if (ProcessRunner::testSeams().withoutProcessDescriptor) return -1;
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

// The started tool. Its exit is observed without reaping it, so its process id, which is also the
// id of its process group, cannot be given to another process while we may still signal the group.
struct Child {
    pid_t pid = -1;
    int descriptor = -1;  // pidfd, or -1
    bool exited = false;
    bool reaped = false;
    std::int32_t status = 0;

    ~Child() { closeQuietly(descriptor); }

    bool isRunning() {
        if (exited) return false;
        if (const auto& hook = ProcessRunner::testSeams().onExitCheck) hook();
        siginfo_t info{};
        int result;
        do {
            result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (result < 0 && errno == EINTR);
        if (result < 0) {
            exited = true;  // not our child any more: nothing left to wait for
            return false;
        }
        if (info.si_pid == 0) return true;
        exited = true;
        status = info.si_status;  // the exit code, or the signal that ended it
        return false;
    }

    // Waits up to `seconds` for the tool to end: on its descriptor where there is one, else by
    // checks at growing intervals. True when it has ended.
    bool waitForExit(double seconds) {
        const double deadline = monotonicSeconds() + seconds;
        int interval = 1;
        while (isRunning()) {
            const double left = deadline - monotonicSeconds();
            if (left <= 0) return false;
            const int leftMilliseconds = static_cast<int>(left * 1000) + 1;
            if (descriptor >= 0) {
                pollfd watched{descriptor, POLLIN, 0};
                ::poll(&watched, 1, leftMilliseconds);
            } else {
                ::poll(nullptr, 0, std::min(interval, leftMilliseconds));
                interval = std::min(interval * 2, 64);
            }
        }
        return true;
    }

    void reap() {
        if (reaped || pid <= 0) return;
        int raw = 0;
        pid_t result;
        do {
            result = ::waitpid(pid, &raw, 0);
        } while (result < 0 && errno == EINTR);
        reaped = true;
        if (result == pid) {
            exited = true;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : (WIFSIGNALED(raw) ? WTERMSIG(raw) : status);
        }
    }

    // Stops the tool and whatever it started in its group: a termination signal, up to one second to
    // end, then SIGKILL for what is left. Then the tool is reaped.
    void terminate() {
        if (pid <= 0 || reaped) return;
        if (isRunning() || groupHasOtherMembers(pid, pid)) {
            ::kill(-pid, SIGTERM);
            const double start = monotonicSeconds();
            waitForExit(1.0);
            // Helpers of the tool have no descriptor here: they are looked for at short intervals.
            while (groupHasOtherMembers(pid, pid) && monotonicSeconds() - start < 1.0) ::poll(nullptr, 0, 20);
            if (isRunning() || groupHasOtherMembers(pid, pid)) ::kill(-pid, SIGKILL);
        }
        reap();
    }
};

// Everything a run holds open, released on every way out.
struct Run {
    std::string executable;
    Child child;
    int stdoutRead = -1;
    int stderrRead = -1;
    int stdinWrite = -1;
    int spareEnds[3] = {-1, -1, -1};  // the child's ends, closed in the parent after the launch

    ~Run() {
        child.terminate();
        closeAll();
    }
    void closeAll() {
        closeQuietly(stdoutRead);
        closeQuietly(stderrRead);
        closeQuietly(stdinWrite);
        for (int& fd : spareEnds) closeQuietly(fd);
    }
    [[noreturn]] void fail(const std::string& detail) {
        throw DuvaneError::processFailed(executable, localized(detail));
    }
};

struct Collected {
    std::string bytes;
    bool atEnd = false;
};

// The three pipes, non-blocking on our side; the child's ends wait in spareEnds (stdout, stderr, stdin).
void openPipes(Run& run) {
    int outPipe[2];
    int errPipe[2];
    int inPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) run.fail(translatable("Could not configure process I/O."));
    run.stdoutRead = outPipe[0];
    run.spareEnds[0] = outPipe[1];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) run.fail(translatable("Could not configure process I/O."));
    run.stderrRead = errPipe[0];
    run.spareEnds[1] = errPipe[1];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) run.fail(translatable("Could not configure process I/O."));
    run.stdinWrite = inPipe[1];
    run.spareEnds[2] = inPipe[0];
    if (!addNonBlocking(run.stdoutRead) || !addNonBlocking(run.stderrRead) || !addNonBlocking(run.stdinWrite))
        run.fail(translatable("Could not configure process I/O."));
}

// Starts the tool with the child's ends of the pipes (stdin from /dev/null without input) and the
// cleaned environment; returns its pid.
pid_t spawnTool(Run& run, const std::vector<std::string>& arguments, const std::optional<fs::path>& workingDirectory,
                const std::map<std::string, std::string>& environment, bool hasInput) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (hasInput) {
        posix_spawn_file_actions_adddup2(&actions, run.spareEnds[2], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, run.spareEnds[0], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, run.spareEnds[1], STDERR_FILENO);
    // No descriptor of ours (a lock file, a journal) outlives us in a tool or its helpers.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own makes the tool the leader of a new process group, which terminate()
    // signals as a whole, and keeps it away from the terminal the program may have been started
    // from: a background tool that read from it would be stopped (SIGTTIN) and hang the run.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(arguments.size() + 1);
    argumentTexts.push_back(run.executable);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts = cleanedEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int launchError = ::posix_spawn(&pid, run.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (launchError != 0) {
        throw DuvaneError::processFailed(fs::path(run.executable).filename().string(), std::strerror(launchError))
            .withCode(std::error_code(launchError, std::generic_category()));
    }
    return pid;
}

// One piece of the input written without blocking; true when some of it went. The input ends when
// all of it is written or the tool closed its end.
bool feedInput(Run& run, const std::string& input, std::size_t& written, bool& inputFinished) {
    std::size_t piece = std::min(chunkSize, input.size() - written);
    ssize_t sent = writeWithoutSigpipe(run.stdinWrite, input.data() + written, piece);
    if (sent >= 0) {
        written += static_cast<std::size_t>(sent);
        if (written == input.size()) {
            inputFinished = true;
            closeQuietly(run.stdinWrite);
        }
        return sent > 0;
    }
    if (errno == EPIPE) {
        // The tool closed its input; whether that matters is decided by its exit status.
        closeQuietly(run.stdinWrite);
    } else if (errno != EAGAIN && errno != EINTR) {
        run.fail(translatable("Could not write process input."));
    }
    return false;
}

// Sleeps in poll until an open pipe or the process descriptor has news, at most `waitMilliseconds`
// (-1: without limit). True when the process descriptor says the tool exited.
bool waitForNews(Run& run, const Collected& out, const Collected& err, bool watchInput, bool running,
                 int waitMilliseconds) {
    pollfd watched[4];
    nfds_t count = 0;
    if (!out.atEnd) watched[count++] = {run.stdoutRead, POLLIN, 0};
    if (!err.atEnd) watched[count++] = {run.stderrRead, POLLIN, 0};
    if (watchInput) watched[count++] = {run.stdinWrite, POLLOUT, 0};
    const bool watchExit = running && run.child.descriptor >= 0;
    if (watchExit) watched[count++] = {run.child.descriptor, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(watched, count, waitMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) run.fail(translatable("Could not read process output."));
    return watchExit && (watched[count - 1].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace

std::string ProcessRunner::Output::stdoutText() const { return sanitizedUTF8(stdout); }

std::string ProcessRunner::Output::stderrText() const {
    std::string text = sanitizedUTF8(stderr);
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    while (begin < text.size() && isSpace(text[begin])) ++begin;
    std::size_t end = text.size();
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

ProcessRunner::TestSeams& ProcessRunner::testSeams() {
    static TestSeams seams;
    return seams;
}

const std::vector<std::string>& ProcessRunner::filteredEnvironmentNames() {
    // Never destroyed: a tool may still be started by a background queue while the process exits.
    static const auto& names =
        *new const std::vector<std::string>{"ZIPOPT", "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT", "TAR_OPTIONS",
                                            "GZIP",   "BZIP",  "BZIP2",    "XZ_OPT",  "XZ_DEFAULTS"};
    return names;
}

ProcessRunner::Output ProcessRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                         const std::optional<fs::path>& workingDirectory,
                                         const std::map<std::string, std::string>& environment,
                                         const std::optional<std::string>& input, std::optional<double> timeout,
                                         OperationControl* control,
                                         const std::function<void(const std::string&)>& onLine,
                                         std::int64_t outputLimit) {
    if (control) control->checkpoint();
    if (executable.empty() || executable[0] != '/' || outputLimit <= 0) throw DuvaneError::unsupported(executable);

    Run run;
    run.executable = executable;

    openPipes(run);
    const pid_t pid = spawnTool(run, arguments, workingDirectory, environment, input.has_value());
    run.child.pid = pid;
    run.child.descriptor = openProcessDescriptor(pid);

    for (int& fd : run.spareEnds) closeQuietly(fd);
    if (!input) closeQuietly(run.stdinWrite);

    const double start = monotonicSeconds();
    std::vector<char> buffer(chunkSize);
    Collected out;
    Collected err;
    std::string lineBuffer;
    std::size_t written = 0;
    bool inputFinished = !input || input->empty();
    if (input && input->empty()) closeQuietly(run.stdinWrite);
    std::optional<double> exitSeenAt;

    auto deliverLines = [&] {
        std::size_t from = 0;
        for (std::size_t at = lineBuffer.find('\n'); at != std::string::npos; at = lineBuffer.find('\n', from)) {
            onLine(sanitizedUTF8(std::string_view(lineBuffer).substr(from, at - from)));
            from = at + 1;
        }
        lineBuffer.erase(0, from);
    };
    auto drain = [&](int fd, Collected& collected, bool deliver) {
        for (int i = 0; i < readsPerPass && !collected.atEnd; ++i) {
            ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR) return;
                run.fail(translatable("Could not read process output."));
            }
            if (got == 0) {
                collected.atEnd = true;
                return;
            }
            if (static_cast<std::int64_t>(collected.bytes.size()) + got > outputLimit)
                run.fail(translatable("Process output limit exceeded."));
            collected.bytes.append(buffer.data(), static_cast<std::size_t>(got));
            if (deliver) {
                lineBuffer.append(buffer.data(), static_cast<std::size_t>(got));
                deliverLines();
            }
        }
    };

    // The loop sleeps in poll until a pipe or the process descriptor has news. A cancel is noticed
    // within a poll interval; without a process descriptor the exit is checked at growing intervals
    // while nothing else happens.
    bool exitNoticed = true;  // check once before the first wait
    int fallbackInterval = 1;
    for (;;) {
        if (control && control->isCancelled()) throw DuvaneError::cancelled();
        if (timeout && monotonicSeconds() - start > *timeout)
            throw DuvaneError::network(
                localizedFormat("Timeout after %ld seconds.", {static_cast<std::int64_t>(*timeout)}));

        const std::size_t before = out.bytes.size() + err.bytes.size();
        if (!out.atEnd) drain(run.stdoutRead, out, static_cast<bool>(onLine));
        if (!err.atEnd) drain(run.stderrRead, err, false);
        bool progressed = out.bytes.size() + err.bytes.size() != before;

        if (run.child.descriptor < 0 || exitNoticed) run.child.isRunning();
        const bool running = !run.child.exited;
        if (!inputFinished && run.stdinWrite >= 0 && running && feedInput(run, *input, written, inputFinished))
            progressed = true;

        int waitMilliseconds = -1;
        auto waitAtMost = [&](double seconds) {
            const int milliseconds = static_cast<int>(std::max(seconds, 0.0) * 1000) + 1;
            waitMilliseconds = waitMilliseconds < 0 ? milliseconds : std::min(waitMilliseconds, milliseconds);
        };
        if (!running) {
            if (out.atEnd && err.atEnd) break;
            if (!exitSeenAt) exitSeenAt = monotonicSeconds();
            if (monotonicSeconds() - *exitSeenAt > closeGraceSeconds)
                run.fail(translatable("Process output did not close."));
            waitAtMost(closeGraceSeconds - (monotonicSeconds() - *exitSeenAt));
        } else if (run.child.descriptor < 0) {
            fallbackInterval = progressed ? 1 : std::min(fallbackInterval * 2, 64);
            waitAtMost(fallbackInterval / 1000.0);
        }
        if (control) waitAtMost(cancelCheckSeconds);
        if (timeout) waitAtMost(*timeout - (monotonicSeconds() - start));

        exitNoticed =
            waitForNews(run, out, err, !inputFinished && run.stdinWrite >= 0 && running, running, waitMilliseconds);
    }

    if (onLine && !lineBuffer.empty()) {
        onLine(sanitizedUTF8(lineBuffer));
        lineBuffer.clear();
    }
    if (control && control->isCancelled()) throw DuvaneError::cancelled();
    if (input && !inputFinished && run.child.status == 0) run.fail(translatable("Process input was incomplete."));
    run.child.reap();

    Output output;
    output.status = run.child.status;
    output.stdout = std::move(out.bytes);
    output.stderr = std::move(err.bytes);
    return output;
}

}  // namespace skerro
