// The sftp batch runner of SFTPFileProvider: the command line, the password hand-over, the shared
// connection and how a failed run becomes an error.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "connections/SFTPFileProvider.h"
#include "connections/SSHConnection.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/UntrustedText.h"
#include "platform/Dispatch.h"
#include "platform/DurableWrite.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "platform/UserDefaults.h"

namespace skerro {

namespace {

constexpr const char* sftpProgram = "/usr/bin/sftp";
constexpr const char* sshProgram = "/usr/bin/ssh";
// With "-n" sudo fails rather than ask for a password, which nobody could type into an sftp
// session. "-R" makes the server itself refuse changes, in addition to the command check in
// runBatch.
constexpr const char* readOnlyServerCommand = "/usr/bin/sudo -n -- /usr/lib/openssh/sftp-server -R";
constexpr const char* readWriteServerCommand = "/usr/bin/sudo -n -u root -- /usr/lib/openssh/sftp-server";
// sftp prints names as they are only in a UTF-8 locale; in "C" it escapes every non-ASCII byte as
// octal, and such names could then not be touched. Messages stay English in C.UTF-8.
constexpr const char* toolLocale = "C.UTF-8";

// One range for ConnectTimeout, the time limit of a run and the wait for the password: 0 counts as
// 5 and 9999 as 600.
int clampedBatchTimeout(int timeout) { return std::clamp(timeout, 5, 600); }

bool batchLineStartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string trimmedReplyLine(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Asks the shared connection's master to quit through its control socket. ssh works "%C" out from
// host, port and user among others, so `port` and `target` must be those of the connection. Errors
// are dropped, as the master may be gone already.
void stopConnectionMaster(const std::filesystem::path& directory, int port, const std::string& target) {
    try {
        ProcessRunner::run(
            sshProgram,
            {"-o", "ControlPath=" + directory.string() + "/%C", "-p", std::to_string(port), "-O", "exit", "--", target},
            std::nullopt, {{"LC_ALL", toolLocale}}, std::nullopt, 5.0);
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

}  // namespace

// ---- Paths and echo lines ------------------------------------------------------------------------------------

std::string quoteSFTPPath(const std::string& path) {
    // sftp gives quotes, backslashes and pattern characters a meaning of their own, so such paths
    // are refused rather than escaped, and a newline would begin a second command. Blanks may
    // stay, because the result is quoted.
    if (path.empty() || path.front() != '/' || hasNewlineOrControl(path) ||
        path.find_first_of("*?[]\\\"") != std::string::npos)
        throw DuvaneError::invalidName(path);
    return "\"" + path + "\"";
}

// Returns the command without its prompt: "sftp> mkdir /a" gives "mkdir /a". Only the commands in
// the list are known, so "sftp> bye" gives none. The blank after each word keeps "rm " from
// matching "rmdir".
std::optional<std::string> echoedCommand(const std::string& line) {
    std::string text = trimmedReplyLine(line);
    if (batchLineStartsWith(text, "sftp>")) text = trimmedReplyLine(std::string_view(text).substr(5));
    for (const char* word : {"put ", "get ", "ln ", "mkdir ", "chmod ", "rm ", "-rm ", "rmdir ", "-rmdir "})
        if (batchLineStartsWith(text, word)) return text;
    return std::nullopt;
}

// ---- Ask-pass bridge -----------------------------------------------------------------------------------------

struct SFTPAskPassBridge::Shared {
    std::mutex lock;
    bool cancelled = false;
};

// Makes a private folder with a named pipe and a script that prints what comes through the pipe.
// ssh runs the script as its password helper, so the password itself is in neither the script nor
// the command line.
SFTPAskPassBridge::SFTPAskPassBridge() : shared_(std::make_shared<Shared>()) {
    folder_ = StandardPaths::temporaryDirectory() / ("skerro-askpass-" + Uuid::random().uuidString());
    if (mkdir(folder_.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), folder_.string());
    fifo_ = folder_ / "answer";
    script_ = folder_ / "askpass.sh";
    try {
        if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), fifo_.string());
        std::string quoted;
        for (char c : fifo_.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        writeFileDurably(script_, "#!/bin/sh\nexec /bin/cat '" + quoted + "'\n", 0700);
        if (chmod(script_.c_str(), 0700) != 0)
            throw std::system_error(errno, std::generic_category(), script_.string());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

// Removes no files and stops no job; the owner must call finish, as the Finish guard in runBatch
// does.
SFTPAskPassBridge::~SFTPAskPassBridge() = default;

// Returns at once. A background job waits for the script to open the pipe and writes the password
// to it a single time, trying every 50 ms until `seconds` are over or finish is called.
void SFTPAskPassBridge::offerPassword(const std::string& password, double seconds) {
    Dispatch::global(QualityOfService::utility)
        .async([shared = shared_, fifo = fifo_, answer = password + "\n", seconds]() mutable {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < deadline) {
                {
                    std::lock_guard guard(shared->lock);
                    if (shared->cancelled) break;
                }
                // Without a reader, a non-blocking open for writing fails with ENXIO, which means
                // try again. A blocking open would wait past the deadline and miss `cancelled`.
                // Once finish has removed the pipe, the error differs and the loop ends.
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    // A reader that went away must not kill the program with SIGPIPE: the write goes
                    // through send-like semantics by blocking the signal for this thread.
                    sigset_t pipeOnly, previous;
                    sigemptyset(&pipeOnly);
                    sigaddset(&pipeOnly, SIGPIPE);
                    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
                    [[maybe_unused]] const ssize_t written = write(fd, answer.data(), answer.size());
                    struct timespec none {};
                    // Takes a SIGPIPE still pending from the write, without waiting. Otherwise it
                    // would be delivered as soon as the old mask is back.
                    sigtimedwait(&pipeOnly, nullptr, &none);
                    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
                    close(fd);
                    break;
                }
                if (errno != ENXIO && errno != EINTR) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::fill(answer.begin(), answer.end(), '\0');
        });
}

// Doesn't wait for the job, which sees the flag at its next turn and holds its own copies of path
// and password. A second call finds no folder, which is no error.
void SFTPAskPassBridge::finish() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->cancelled = true;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// ---- Command line --------------------------------------------------------------------------------------------

std::vector<std::string> SFTPFileProvider::sshOptions(const ConnectionProfile& profile, bool passwordViaAskPass) {
    using Mode = ConnectionProfile::AuthenticationMode;
    std::vector<std::string> options;
    // ssh keeps the first value it gets for an option, and sftp's "-b" brings BatchMode=yes with
    // it, so this must stand in front. Under BatchMode=yes ssh would not ask for the password.
    if (passwordViaAskPass) options.insert(options.end(), {"-o", "BatchMode=no"});
    // "-b -" reads the commands from standard input. A silent server is given up after 3
    // unanswered checks 15 seconds apart, about 45 seconds. The single password prompt fits the
    // one answer the bridge gives.
    options.insert(options.end(),
                   {"-b", "-", "-P", std::to_string(profile.effectivePort()), "-o",
                    "ConnectTimeout=" + std::to_string(clampedBatchTimeout(profile.timeout)), "-o",
                    "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "-o", "ForwardAgent=no", "-o",
                    "ClearAllForwardings=yes", "-o", "StrictHostKeyChecking=yes", "-o", "NumberOfPasswordPrompts=1"});
    const bool key = !profile.keyFile.empty();
    if (key)
        options.insert(options.end(), {"-i", SSHKeyCheck::expandTilde(profile.keyFile), "-o", "IdentitiesOnly=yes"});
    const std::vector<std::string> publicKeyOnly{"-o", "PreferredAuthentications=publickey",
                                                 "-o", "PasswordAuthentication=no",
                                                 "-o", "KbdInteractiveAuthentication=no"};
    const std::vector<std::string> passwordOnly{"-o", "PreferredAuthentications=password,keyboard-interactive", "-o",
                                                "PubkeyAuthentication=no"};
    const std::vector<std::string> noPrompting{"-o", "BatchMode=yes"};
    auto append = [&](const std::vector<std::string>& group) {
        options.insert(options.end(), group.begin(), group.end());
    };
    const Mode mode = profile.authenticationMode.value_or(Mode::automatic);
    const bool pw = passwordViaAskPass;
    // Secret mode logs in by password only. Automatic mode limits itself to passwords just when
    // there is a password but no key file; with both it adds neither group, so ssh may use the
    // key, ask for its passphrase or try the password. Without a password nothing could answer a
    // prompt, hence BatchMode=yes.
    if (mode == Mode::secret) {
        append(passwordOnly);
        if (!pw) append(noPrompting);
    } else {
        if (mode == Mode::key || mode == Mode::agent) append(publicKeyOnly);
        if (pw && !key) append(passwordOnly);
        if (!pw) append(noPrompting);
    }
    return options;
}

std::string SFTPFileProvider::sftpTarget(const ConnectionProfile& profile) {
    std::string host = profile.host;
    // sftp reads what follows a colon as a path, so an IPv6 address needs brackets: "::1" becomes
    // "[::1]".
    if (host.find(':') != std::string::npos && !batchLineStartsWith(host, "[")) host = "[" + host + "]";
    return profile.user.empty() ? host : profile.user + "@" + host;
}

bool SFTPFileProvider::sftpConnectionReuseEnabled() {
    const std::optional<nlohmann::json> value = UserDefaults::standard().object("skerro.sftpConnectionReuse");
    return !(value && value->is_boolean() && !value->get<bool>());
}

// No options means that the batch opens a connection of its own. That is so for administrator
// sessions, with a command runner set, with reuse switched off, and when no folder can be made.
std::vector<std::string> SFTPFileProvider::connectionReuseOptions() {
    if (accessMode_ != AccessMode::standard || commandRunner_ || !sftpConnectionReuseEnabled()) return {};
    std::filesystem::path directory;
    {
        // Batches on several threads must agree on one folder, as the socket in it is how they
        // find the shared connection.
        std::lock_guard guard(muxLock_);
        if (!muxDirectory_) {
            char folderTemplate[] = "/tmp/skerro-ssh-XXXXXX";
            if (mkdtemp(folderTemplate) == nullptr) return {};
            muxDirectory_ = std::filesystem::path(folderTemplate);
        }
        directory = *muxDirectory_;
    }
    return {"-o", "ControlMaster=auto", "-o", "ControlPath=" + directory.string() + "/%C", "-o", "ControlPersist=60"};
}

// ---- One batch -----------------------------------------------------------------------------------------------

ProcessRunner::Output SFTPFileProvider::runBatch(const std::vector<std::string>& commands, OperationControl* control,
                                                 const LineHandler& onLine, std::int64_t workSeconds,
                                                 std::int64_t outputLimit) {
    // Declared before `unregister` and so destroyed after it: the control must exist until its
    // registration is gone. An administrator batch needs one even when the caller gives none,
    // since endAdministratorSession reaches only registered controls.
    std::optional<OperationControl> ownControl;
    std::optional<Uuid> registration;
    if (accessMode_ != AccessMode::standard) {
        if (control == nullptr) control = &ownControl.emplace();
        registration = registerAdminControl(control);
    }
    struct Unregister {
        SFTPFileProvider* provider;
        std::optional<Uuid>& id;
        ~Unregister() {
            if (id) provider->unregisterAdminControl(*id);
        }
    } unregister{this, registration};

    if (control != nullptr) control->checkpoint();
    if (accessMode_ == AccessMode::administratorReadOnly) {
        // The whole batch is checked before anything starts. The ls forms must match exactly, so
        // "ls -la /x" is refused, while cd and "get -p" may carry paths.
        for (const std::string& command : commands) {
            if (!(batchLineStartsWith(command, "cd ") || command == "ls -la" || command == "ls -lan" ||
                  command == "ls -1a" || batchLineStartsWith(command, "get -p ") ||
                  batchLineStartsWith(command, "-get -p ")))
                throw DuvaneError::unsupported(localized("Protected access is read-only."));
        }
    }
    // A set runner takes the place of the process: it comes after the read-only check but before
    // the credential checks, and its text becomes the standard output.
    if (commandRunner_) {
        ProcessRunner::Output output;
        output.stdout = commandRunner_(commands, control);
        if (control != nullptr) control->checkpoint();
        return output;
    }
    if (!isValidSSHDestination(profile_.host, profile_.user) ||
        (profile_.port && (*profile_.port < 1 || *profile_.port > 65535)))
        throw DuvaneError::general(localized("Invalid SSH server or user name."));
    using Mode = ConnectionProfile::AuthenticationMode;
    if (profile_.authenticationMode == Mode::key && profile_.keyFile.empty())
        throw SSHConnectionFailure(SSHConnectionFailure::Kind::keyMissing);
    const bool pw = password_ && !password_->empty();
    if (profile_.authenticationMode == Mode::secret && !pw)
        throw SSHConnectionFailure(SSHConnectionFailure::Kind::authentication);
    SSHKeyCheck::verify(profile_.keyFile);
    const int t = clampedBatchTimeout(profile_.timeout);
    std::vector<std::string> arguments = sshOptions(profile_, pw);
    std::map<std::string, std::string> environment{{"LC_ALL", toolLocale}};

    std::optional<SFTPAskPassBridge> bridge;
    if (pw) {
        // With its newline the longest password makes 4096 bytes, the most that Linux writes to a
        // pipe in one piece, so the bridge's single write can't be split.
        if (password_->size() > 4095 || hasNewlineOrControl(*password_))
            throw DuvaneError::general(localized("Invalid remote credentials."));
        bridge.emplace();
    }
    // Declared after `bridge`, so it runs before the bridge is destroyed, on every way out,
    // exceptions included.
    struct Finish {
        std::optional<SFTPAskPassBridge>& bridge;
        ~Finish() {
            if (bridge) bridge->finish();
        }
    } finish{bridge};
    if (bridge) {
        environment["SSH_ASKPASS"] = bridge->script().string();
        environment["SSH_ASKPASS_REQUIRE"] = "force";
        environment["DISPLAY"] = ":0";
        // The prompt comes only once the connection stands, so the offer outlasts ConnectTimeout
        // by at least 15 seconds and is never shorter than 30: 5 gives 30 and 60 gives 75.
        bridge->offerPassword(*password_, t < 16 ? 30.0 : t + 15.0);
    }
    if (accessMode_ == AccessMode::standard) {
        const std::vector<std::string> reuse = connectionReuseOptions();
        arguments.insert(arguments.end(), reuse.begin(), reuse.end());
    } else {
        // Keeps an administrator session from joining or becoming a shared connection, whatever
        // the user's ssh configuration says, as the command line is read first. "-s" names the
        // server command to run instead of the usual sftp subsystem.
        arguments.insert(arguments.end(), {"-o", "ControlMaster=no", "-o", "ControlPath=none", "-s",
                                           accessMode_ == AccessMode::administratorReadOnly ? readOnlyServerCommand
                                                                                            : readWriteServerCommand});
    }
    const std::vector<std::string>& extra = testSeams().extraSSHOptions;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"--", sftpTarget(profile_)});

    std::string input;
    bool transfers = false;
    for (const std::string& command : commands) {
        // Each command is one line of input; a newline inside would turn its rest into a second
        // command that was not checked by itself.
        if (hasNewlineOrControl(command)) throw DuvaneError::general(localized("Invalid remote command."));
        transfers = transfers || batchLineStartsWith(command, "get") || batchLineStartsWith(command, "-get") ||
                    batchLineStartsWith(command, "put");
        input += command + "\n";
    }
    if (commands.empty()) input += "\n";
    input += "bye\n";
    // A negative workSeconds adds nothing; 60 on top of a timeout of 30 gives 90. A batch with a
    // get or put runs without a limit, as its length depends on the files; the keep-alive options
    // still end a dead connection.
    const std::int64_t seconds = t + std::clamp<std::int64_t>(workSeconds, 0, maxWorkSeconds);
    const std::optional<double> timeout = transfers ? std::nullopt : std::optional<double>(seconds);
    if (testSeams().onSession) testSeams().onSession(commands);
    try {
        return ProcessRunner::run(sftpProgram, arguments, std::nullopt, environment, input, timeout, control, onLine,
                                  outputLimit);
    } catch (const DuvaneError& error) {
        // A timeout is told by its text, so wording and number must stay equal to what
        // ProcessRunner puts in its error; otherwise it goes on as a plain network error.
        if (error.kind() == DuvaneError::Kind::network &&
            error.payload() == localizedFormat("Timeout after %ld seconds.", {seconds}))
            throw SSHConnectionFailure(SSHConnectionFailure::Kind::timeout);
        throw;
    }
}

void SFTPFileProvider::rethrowConnectionFailure(const ProcessRunner::Output& output) const {
    try {
        // checkBatchOutput returns an error for any output, even that of a good run, so this is
        // only for failed ones. Errors other than connection failures are dropped here.
        std::rethrow_exception(checkBatchOutput(output));
    } catch (const SSHConnectionFailure&) {
        throw;
    } catch (...) {
    }
}

std::exception_ptr SFTPFileProvider::checkBatchOutput(const ProcessRunner::Output& output) const {
    std::string message;
    const std::string text = output.stderrText();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || batchLineStartsWith(line, "sftp>")) continue;
        if (!message.empty()) message += "\n";
        message += line;
    }
    const std::string lower = lowercased(message);
    if (accessMode_ != AccessMode::standard && lower.find("sudo:") != std::string::npos)
        return std::make_exception_ptr(DuvaneError::general(
            localized("Administrative access was denied by sudo. Check the existing server policy.")));
    // Comes before the permission test below because ssh also words a refused login as "Permission
    // denied (publickey)", which would then pass for a file without access.
    if (std::optional<SSHConnectionFailure::Kind> kind = classifySSHFailure(message)) {
        if (*kind == SSHConnectionFailure::Kind::keyRejected &&
            profile_.authenticationMode == ConnectionProfile::AuthenticationMode::secret)
            kind = SSHConnectionFailure::Kind::authentication;
        return std::make_exception_ptr(SSHConnectionFailure(*kind));
    }
    // A full temporary folder is what stopped the copy, never a fault of the server's.
    if (lower.find("no space left on device") != std::string::npos)
        return std::make_exception_ptr(
            DuvaneError::noSpace(message).withCode(std::make_error_code(std::errc::no_space_on_device)));
    if (lower.find("disk quota exceeded") != std::string::npos)
        return std::make_exception_ptr(
            DuvaneError::noSpace(message).withCode(std::error_code(EDQUOT, std::generic_category())));
    if (lower.find("permission denied") != std::string::npos ||
        lower.find("operation not permitted") != std::string::npos)
        // The server turned its EACCES or EPERM into this text; the code says so for callers.
        return std::make_exception_ptr(DuvaneError::permissionDenied(message).withCode(std::make_error_code(
            lower.find("permission denied") != std::string::npos ? std::errc::permission_denied
                                                                 : std::errc::operation_not_permitted)));
    if (message.empty())
        return std::make_exception_ptr(DuvaneError::network(localizedFormat("Exit code %ld", {output.status})));
    return std::make_exception_ptr(DuvaneError::network(message));
}

// ---- Administrator sessions ----------------------------------------------------------------------------------

double SFTPFileProvider::systemUptime() {
    if (testSeams().uptime) return testSeams().uptime();
    struct timespec now {};
    // This clock runs on during sleep and ignores changes of the wall clock, so neither suspending
    // the machine nor setting the time moves an administrator deadline.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool SFTPFileProvider::adminSessionIsValid() const {
    std::lock_guard guard(adminLock_);
    return !adminRevoked_ && systemUptime() < adminDeadline_;
}

bool SFTPFileProvider::adminRevoked() const {
    std::lock_guard guard(adminLock_);
    return adminRevoked_;
}

Uuid SFTPFileProvider::registerAdminControl(OperationControl* control) {
    std::lock_guard guard(adminLock_);
    // Check and entry happen under the lock that endAdministratorSession takes too: a batch is
    // either registered in time to be cancelled or refused. The map only borrows the control,
    // which must live until unregisterAdminControl returns.
    if (adminRevoked_ || systemUptime() >= adminDeadline_)
        throw DuvaneError::general(localized("Administrative session expired or ended."));
    const Uuid id = Uuid::random();
    adminControls_[id] = control;
    return id;
}

void SFTPFileProvider::unregisterAdminControl(const Uuid& id) {
    std::lock_guard guard(adminLock_);
    adminControls_.erase(id);
}

void SFTPFileProvider::endAdministratorSession() {
    // The controls are cancelled while the registry is held: a batch removes its registration (and
    // may destroy its own control) only under this lock, so no control is cancelled after it is gone.
    // Cancelling takes only the control's own lock, never this one.
    std::lock_guard guard(adminLock_);
    adminRevoked_ = true;
    for (const auto& [id, control] : adminControls_) control->cancel();
}

void SFTPFileProvider::requireWritable() const {
    if (accessMode_ == AccessMode::standard) return;
    if (accessMode_ == AccessMode::administratorReadWrite && adminSessionIsValid()) return;
    throw DuvaneError::unsupported(localized("Protected access is read-only."));
}

void SFTPFileProvider::close() {
    if (accessMode_ != AccessMode::standard) endAdministratorSession();
    std::optional<std::filesystem::path> directory;
    {
        std::lock_guard guard(muxLock_);
        // The swap empties the member under the lock, so a second close finds nothing to stop and
        // a later batch would make a new folder.
        directory.swap(muxDirectory_);
    }
    if (!directory) return;
    const int port = profile_.effectivePort();
    const std::string target = profile_.user.empty() ? profile_.host : profile_.user + "@" + profile_.host;
    // The job copies what it needs and not `this`, so the provider may go away while it runs;
    // stopping the master can take up to 5 seconds.
    Dispatch::global(QualityOfService::utility).async([directory = *directory, port, target] {
        stopConnectionMaster(directory, port, target);
    });
}

// One instance serves the whole program, so a hook set here acts on every provider until it is
// cleared.
SFTPFileProvider::TestSeams& SFTPFileProvider::testSeams() {
    static TestSeams seams;
    return seams;
}

}  // namespace skerro
