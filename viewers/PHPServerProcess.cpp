#include "viewers/PHPServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/DuvaneError.h"
#include "platform/StandardPaths.h"

extern char** environ;

namespace fs = std::filesystem;

namespace skerro {

// Lives until the object and both threads have let go of it. pid, routerFolder and secret are set
// before the reader thread starts and do not change afterwards, which is why pid() and secret()
// take no lock.
struct PHPServerProcess::Shared {
    std::mutex mutex;
    pid_t pid = -1;
    bool ended = false;    // the child has exited (not yet necessarily reaped): no more signals to it
    bool stopped = false;  // stop() ran: the handlers stay silent
    OutputHandler onOutput;
    ExitHandler onExit;
    fs::path routerFolder;
    std::string secret;
};

namespace {

// 32 random bytes as 64 hexadecimal digits.
std::string randomSecret() {
    unsigned char bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on until
        // the array is full.
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DuvaneError::fromErrno("getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        // The high half comes first: byte 0x3F gives "3f". The router refuses a secret shorter
        // than these 64 digits.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Writes `text` to a new file readable only by the user.
void writePrivateFile(const fs::path& file, const std::string& text) {
    // O_EXCL makes the open fail if the name already exists, even as a link, so nothing is
    // overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw DuvaneError::fromErrno(file);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    ::close(fd);
    if (!written) throw DuvaneError::fromErrno(file, error ? error : EIO);
}

void removeFolder(const fs::path& folder) {
    std::error_code ignored;
    // Errors are ignored because this is only cleanup, often while another error is being
    // reported.
    if (!folder.empty()) fs::remove_all(folder, ignored);
}

// Reads until the server closes its output, then waits for it and reports its end.
void readAndReap(std::shared_ptr<PHPServerProcess::Shared> shared, int readEnd) {
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero arrives only when no process holds the write end any more. The parent closed its
        // copy after fork, so that depends on the server and whatever inherited its output.
        if (got <= 0) break;
        PHPServerProcess::OutputHandler handler;
        {
            // The handler is copied under the lock and called without it, so it may call stop()
            // itself without deadlocking.
            std::lock_guard lock(shared->mutex);
            if (!shared->stopped) handler = shared->onOutput;
        }
        // Chunks are cut at up to 4096 bytes, not at line ends.
        if (handler) handler(std::string(buffer, static_cast<std::size_t>(got)));
    }
    ::close(readEnd);
    siginfo_t info{};
    // Wait without reaping first, so the pid cannot be reused while stop()'s later SIGKILL may
    // still aim at it.
    while (::waitid(P_PID, static_cast<id_t>(shared->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    PHPServerProcess::ExitHandler handler;
    fs::path folder;
    {
        std::lock_guard lock(shared->mutex);
        // Set while the child is still unreaped. Signals are sent under the same lock and only
        // while this is false, so none can reach a process that was given the pid later.
        shared->ended = true;
        if (!shared->stopped) handler = shared->onExit;
        folder = shared->routerFolder;
    }
    int status = 0;
    while (::waitpid(shared->pid, &status, 0) < 0 && errno == EINTR) {
    }
    removeFolder(folder);
    // The handler gets the exit code or the signal's number with nothing to tell them apart:
    // exit(3) gives 3, an end by SIGTERM gives 15. The folder is already removed by then.
    if (handler) handler(WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : status);
}

}  // namespace

// PHP runs this script for each request. Returning false lets the server handle the request
// itself; $refuse answers 403 and returns true. The checks go from secret to host, raw path,
// resolved path and finally the file PHP chose. For /css/missing.css the probe climbs to the css
// folder: if that is a link leading outside the root, the request is refused.
std::string PHPServerProcess::routerScript() {
    return R"PHP(<?php
// Serves only our own preview (the request carries this start's secret, which other local users
// cannot read), only what lies inside the document root and only to requests for 127.0.0.1:PORT, so
// another account, a link pointing out of the project and a page that rebinds a name to 127.0.0.1
// all get 403.
$refuse = function () {
    http_response_code(403);
    header('Content-Type: text/plain');
    echo "Forbidden\n";
    return true;
};
$secret = @file_get_contents(__DIR__ . '/secret');
$given = $_SERVER['HTTP_X_DUVANE_PREVIEW'] ?? '';
if (!is_string($secret) || strlen($secret) < 64 || !is_string($given) || !hash_equals($secret, $given))
    return $refuse();
unset($_SERVER['HTTP_X_DUVANE_PREVIEW']);
$root = realpath($_SERVER['DOCUMENT_ROOT']);
$expected = '127.0.0.1:' . $_SERVER['SERVER_PORT'];
if (($_SERVER['HTTP_HOST'] ?? '') !== $expected) return $refuse();
// php serves the request path itself, not what parse_url makes of it ("//link/x.php" reads "link" as
// a host, "/:/../x" fails to parse), so only a plain absolute path goes on: no doubled "/", no "." or
// ".." segment, no backslash or NUL, plain or encoded, and no encoded "/" or ".".
$raw = $_SERVER['REQUEST_URI'];
$end = strcspn($raw, '?#');
$raw = substr($raw, 0, $end);
if ($raw === '' || $raw[0] !== '/' || strpos($raw, '//') !== false || strpbrk($raw, "\\\0") !== false
    || preg_match('/%(2f|2e|5c|00)/i', $raw))
    return $refuse();
$path = rawurldecode($raw);
if (strpbrk($path, "\\\0") !== false) return $refuse();
foreach (explode('/', $path) as $segment)
    if ($segment === '.' || $segment === '..') return $refuse();
$inside = function ($real) use ($root) {
    return $real !== false && ($real === $root || strpos($real, $root . '/') === 0);
};
// The deepest part of the path that exists decides: "/link.php/extra" is judged by "link.php".
$probe = $root . '/' . ltrim($path, '/');
$real = realpath($probe);
while ($real === false && $probe !== $root && $probe !== dirname($probe)) {
    $probe = dirname($probe);
    $real = realpath($probe);
}
if (!$inside($real)) return $refuse();
// And the very file php is about to run or send (itself when nothing matched, which ends in 404).
$served = $_SERVER['SCRIPT_FILENAME'] ?? '';
if ($served !== __FILE__ && !$inside(realpath($served))) return $refuse();
return false;
)PHP";
}

PHPServerProcess::PHPServerProcess(const fs::path& php, const fs::path& root, OutputHandler onOutput,
                                   ExitHandler onExit)
    : shared_(std::make_shared<Shared>()) {
    shared_->onOutput = std::move(onOutput);
    shared_->onExit = std::move(onExit);

    // The router lives in a private folder of ours, outside the served one.
    std::string pattern = (StandardPaths::temporaryDirectory() / "skerro-php-XXXXXX").string();
    // mkdtemp creates the folder for this user only and writes its real name over the X's, so
    // pattern is the path from here on.
    if (!::mkdtemp(pattern.data())) throw DuvaneError::fromErrno(pattern);
    shared_->routerFolder = pattern;
    const fs::path router = shared_->routerFolder / "router.php";
    // The destructor does not run when a constructor throws, so each failure from here on removes
    // the folder itself.
    try {
        shared_->secret = randomSecret();
        writePrivateFile(router, routerScript());
        writePrivateFile(shared_->routerFolder / "secret", shared_->secret);
    } catch (...) {
        removeFolder(shared_->routerFolder);
        throw;
    }

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls run.
    std::vector<std::string> arguments = {php.string(), "-S", "127.0.0.1:0", "-t", root.string(), router.string()};
    // These pointers refer to the strings in `arguments`, which must not change before the fork.
    // Port 0 in them lets the system choose a free port.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Leaves out the variable that makes PHP's server fork worker processes; the 23 characters
    // compared include the "=".
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "PHP_CLI_SERVER_WORKERS=", 23) != 0) envp.push_back(*entry);
    envp.push_back(nullptr);
    const std::string rootText = root.string();

    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of other programs started meanwhile. The copies dup2 makes in
    // the child lack the flag, so its output survives exec.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        const int error = errno;
        removeFolder(shared_->routerFolder);
        throw DuvaneError::fromErrno(php, error);
    }
    // A pipe the child reports an exec failure on (closed by exec on success).
    int execEnds[2];
    if (::pipe2(execEnds, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        removeFolder(shared_->routerFolder);
        throw DuvaneError::fromErrno(php, error);
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // The child puts itself into its own process group and the parent repeats the call, so the
    // group exists whichever runs first and stop() can signal -pid.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl; one that died earlier shows
        // here as a different parent pid.
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        int error = 0;
        // A failed chdir is reported through the same pipe as a failed exec.
        if (::chdir(rootText.c_str()) != 0) {
            error = errno;
        } else {
            ::execve(argv[0], argv.data(), envp.data());
            error = errno;
        }
        (void)!::write(execEnds[1], &error, sizeof error);
        ::_exit(127);
    }
    // Kept before the closes can change errno. The parent has to close its write ends, or the read
    // below and the reader thread would never see end of file.
    const int forkError = errno;
    ::close(pipeEnds[1]);
    ::close(execEnds[1]);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        ::close(execEnds[0]);
        removeFolder(shared_->routerFolder);
        throw DuvaneError::fromErrno(php, forkError);
    }
    ::setpgid(pid, pid);
    int childError = 0;
    ssize_t got = 0;
    // Blocks until exec closes the pipe, which reads as 0 bytes, or the child sends its errno.
    while ((got = ::read(execEnds[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(execEnds[0]);
    shared_->pid = pid;
    if (got == sizeof childError) {
        ::close(pipeEnds[0]);
        // No reader thread exists yet, so the failed child is reaped here.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        removeFolder(shared_->routerFolder);
        throw DuvaneError::fromErrno(childError == ENOENT ? php : fs::path(rootText), childError);
    }
    // The thread takes over the read end of the pipe and its own reference to Shared.
    std::thread(readAndReap, shared_, pipeEnds[0]).detach();
}

PHPServerProcess::~PHPServerProcess() { stop(); }

void PHPServerProcess::stop() {
    pid_t pid = -1;
    {
        std::lock_guard lock(shared_->mutex);
        // Makes a second call harmless, such as the destructor's after an explicit stop().
        if (shared_->stopped) return;
        shared_->stopped = true;
        shared_->onOutput = nullptr;
        shared_->onExit = nullptr;
        // The child may already be reaped, so its pid must not be signalled. The lock stays held
        // through the SIGTERM below, so the reader cannot reap in between.
        if (shared_->ended) return;
        pid = shared_->pid;
        ::kill(-pid, SIGTERM);
    }
    // A server that ignores SIGTERM is ended by force; the reader thread reaps it either way.
    std::thread([shared = shared_, pid] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->ended) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The test and the SIGKILL share one lock, for the same reason as the SIGTERM.
        std::lock_guard lock(shared->mutex);
        if (!shared->ended) ::kill(-pid, SIGKILL);
    }).detach();
}

pid_t PHPServerProcess::pid() const { return shared_->pid; }

const std::string& PHPServerProcess::secret() const { return shared_->secret; }

bool PHPServerProcess::running() const {
    std::lock_guard lock(shared_->mutex);
    // The reader sets this only after the output has closed and the child has exited, so it can
    // stay true for a moment after the exit.
    return !shared_->ended;
}

}  // namespace skerro
