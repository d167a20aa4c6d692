/*
 * Starts real daemons and command line tools as child processes for the connection tests and waits
 * until they can be used. Short-lived tools go through runTool, which waits for their end, while
 * ChildProcess holds a daemon for as long as the object lives. SSHServer::shared builds one sshd
 * for the whole process from users, keys and a configuration file, and SFTPTestLogin puts one
 * test's folder and provider on top of it. The known_hosts choice travels through the provider's
 * shared test seams, so it is set before the provider is made and cleared afterwards.
 * PrivateSessionBus starts the bus first, because the keyring needs its address.
 */
#include "ConnectionTestServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <shadow.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "connections/SFTPFileProvider.h"
#include "platform/Uuid.h"
#include "support/TempTree.h"
#include "support/TestEnvironment.h"

namespace skerro::test {

namespace fs = std::filesystem;

namespace {

// Builds the argument array for execv: pointers into the strings' own buffers, ended by a null
// pointer. The strings must outlive the result and keep their size.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// A file that cannot be opened gives an empty text instead of an error. The final line feed is
// kept, so a public key can go straight into another file.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel to pick a free one at bind; getsockname then reads which it
    // was. The socket is closed so the daemon can bind that port itself.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order: 8080 (0x1F90) would read as 36895 (0x901F) on a
    // little-endian machine without ntohs.
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool startsAccepting(const ChildProcess& daemon, int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!accepts(port)) {
        // The port may have opened after the probe in the loop condition, so a last probe decides,
        // not the end of the daemon or the deadline.
        if (!daemon.running() || std::chrono::steady_clock::now() >= deadline) return accepts(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool userExists(const std::string& name) { return ::getpwnam(name.c_str()) != nullptr; }

// Makes the user once; several test processes may try at the same time.
bool ensureTestUser(const std::string& name, const std::string& password) {
    // useradd fails while another process holds the user database or has just added the name.
    // Asking for the user again in each round covers both. A user that exists at the start is left
    // as it is.
    for (int attempt = 0; attempt < 20 && !userExists(name); ++attempt) {
        if (runTool({"/usr/sbin/useradd", "-m", "-s", "/bin/sh", name}) == 0) {
            for (int tries = 0; tries < 20; ++tries) {
                // chpasswd reads "name:password" from standard input, which keeps the password out
                // of the process list. Up to 20 tries, 100 ms apart, outlast a lock held by
                // another process.
                if (runTool({"/usr/sbin/chpasswd"}, name + ":" + password + "\n") == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return userExists(name);
}

// Feeds `input` to the program's standard input and discards what it prints. A program that cannot
// be executed gives 127 from the child; -1 stands for a failed pipe, fork or wait and for an end
// by signal.
int runTool(const std::vector<std::string>& arguments, const std::string& input) {
    int in[2];
    // Close-on-exec keeps the write end out of other children. One that inherited it would hold
    // the pipe open, and the reader would not see the end of its input.
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<std::string> copy = arguments;
        ::execv(copy[0].c_str(), pointers(copy).data());
        ::_exit(127);
    }
    ::close(in[0]);
    if (!input.empty()) [[maybe_unused]]
        auto written = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    int status = 0;
    // A failed fork is noticed only here, after both pipe ends are closed, so it leaves no
    // descriptors behind.
    if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns once the input is written and, if asked, the first output line has been read. A program
// that cannot be executed does not throw: the child exits with 127 and running() turns false. The
// child gets its own process group, so Ctrl-C in the terminal does not reach it directly.
ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
                           const std::string& input, bool captureFirstLine, const fs::path& errorLog) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test process ended before prctl took effect, no death signal would come. The
        // child then has another parent than the one noted before the fork, and gives up.
        if (::getppid() != parent) ::_exit(1);
        ::setpgid(0, 0);
        ::dup2(in[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(captureFirstLine ? out[1] : null, 1);
        const int errors = errorLog.empty() ? null : ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(errors, 2);
        // putenv keeps the pointer instead of copying; the strings stay in the child's memory
        // until execv passes the environment on.
        for (const std::string& assignment : extraEnvironment) ::putenv(const_cast<char*>(assignment.c_str()));
        std::vector<std::string> copy = arguments;
        ::execv(copy[0].c_str(), pointers(copy).data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (!input.empty()) [[maybe_unused]]
        auto written = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    // Blocks until a line feed or the end of output, so a child that dies early leaves the line
    // empty or partial. The pipe is closed afterwards, so this suits programs that print nothing
    // more there.
    if (captureFirstLine) {
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
    }
    ::close(out[0]);
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Gives the child about one second (100 times 10 ms) to end after SIGTERM. After SIGKILL the
    // wait blocks, so no zombie remains.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// waitpid gives 0 only while the child runs. The call that first finds it ended also reaps it;
// later calls get -1, which counts as not running too.
bool ChildProcess::running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

// ---- sshd ----------------------------------------------------------------------------------------------------

SSHServer* SSHServer::shared(std::string* whyNot) {
    // Kept for the whole process. `tried` makes a failure final: later callers get the same reason
    // at once instead of a second attempt.
    static std::unique_ptr<SSHServer> server;
    static std::string reason;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (::geteuid() != 0) {
            reason = "sshd and its users need root";
        } else if (!fs::exists("/usr/sbin/sshd") || !fs::exists("/usr/bin/sftp") ||
                   !fs::exists("/usr/bin/ssh-keygen")) {
            reason = "openssh-server or openssh-client is not installed";
        } else if (!ensureTestUser(keyUser, "*") || !ensureTestUser(passwordUser, testPassword)) {
            reason = "the test users could not be created";
        } else {
            // The key user has no password but must not count as locked ("!"), which sshd refuses.
            if (const spwd* shadow = ::getspnam(keyUser); shadow != nullptr && shadow->sp_pwdp[0] == '!')
                runTool({"/usr/sbin/usermod", "-p", "*", keyUser});
            // Held locally until sshd accepts connections. On a failed start this pointer goes out
            // of scope, which stops the daemon and removes the folder, and `server` stays empty.
            std::unique_ptr<SSHServer> made(new SSHServer());
            // Outside the sandbox: sshd reads the keys as the login user, who must pass every folder above.
            char folderTemplate[] = "/tmp/skerro-sshd-XXXXXX";
            // mkdtemp creates the folder with mode 0700, hence the chmod to 0755 that lets the
            // login user pass through.
            made->folder_ = ::mkdtemp(folderTemplate);
            fs::create_directories(made->folder_ / "authorized");
            ::chmod(made->folder_.c_str(), 0755);
            ::chmod((made->folder_ / "authorized").c_str(), 0755);
            fs::create_directories("/run/sshd");
            const fs::path hostKey = made->folder_ / "host_ed25519";
            made->clientKey_ = made->folder_ / "client_ed25519";
            runTool({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", hostKey.string()});
            runTool({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", made->clientKey_.string()});
            // The file is named after the user because AuthorizedKeysFile ends in %u, which sshd
            // replaces with the login name. ssh-keygen wrote the public half beside the private
            // key.
            writeFile(made->folder_ / "authorized" / keyUser, readText(made->clientKey_.string() + ".pub"));
            if (!fs::exists("/etc/sudoers.d/skerro-test")) {
                // Written aside and renamed, so a sudo of another test process never reads half a rule
                // (sudo skips names with a dot).
                const fs::path aside = "/etc/sudoers.d/.skerro-test-" + std::to_string(::getpid());
                writeFile(aside, std::string(keyUser) + " ALL=(ALL) NOPASSWD: /usr/lib/openssh/sftp-server\n", 0440);
                fs::rename(aside, "/etc/sudoers.d/skerro-test");
            }
            made->port_ = freePort();
            const fs::path config = made->folder_ / "sshd_config";
            // The configuration stays on the loopback address and admits just the two test users.
            // StrictModes is off because the keys lie outside the users' homes, and the raised
            // limits let many connections start at once.
            writeFile(config, "Port " + std::to_string(made->port_) + "\nListenAddress 127.0.0.1\nHostKey " +
                                  hostKey.string() +
                                  "\nPidFile none\nUsePAM no\nStrictModes no\nPasswordAuthentication yes\n"
                                  "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nAuthorizedKeysFile " +
                                  (made->folder_ / "authorized" / "%u").string() + "\nAllowUsers " + keyUser + " " +
                                  passwordUser +
                                  "\nMaxStartups 100\nMaxSessions 100\nLogLevel ERROR\n"
                                  "Subsystem sftp /usr/lib/openssh/sftp-server\n");
            // -D keeps sshd in the foreground, so the pid held here is the daemon's own; -e sends
            // its log to standard error and so to sshd.log.
            made->daemon_ = new ChildProcess({"/usr/sbin/sshd", "-D", "-e", "-f", config.string()}, {}, {}, false,
                                             made->folder_ / "sshd.log");
            if (!startsAccepting(*made->daemon_, made->port_)) {
                reason = "sshd did not start";
            } else {
                made->knownHosts_ = made->folder_ / "known_hosts";
                // known_hosts names a host on a port other than 22 as "[host]:port", so the entry
                // can be written only once the port is known.
                writeFile(made->knownHosts_,
                          "[127.0.0.1]:" + std::to_string(made->port_) + " " + made->hostPublicKey());
                server = std::move(made);
                std::atexit([] { server.reset(); });
            }
        }
    }
    if (!server && whyNot != nullptr) *whyNot = reason;
    return server.get();
}

SSHServer::~SSHServer() {
    // The daemon goes first, since it still has its log open in the folder.
    delete daemon_;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string SSHServer::hostPublicKey() const { return readText(folder_ / "host_ed25519.pub"); }

ConnectionProfile SSHServer::profile(const std::string& user, const std::string& remotePath) const {
    ConnectionProfile profile;
    profile.name = user;
    profile.host = "127.0.0.1";
    profile.port = port_;
    profile.user = user;
    profile.remotePath = remotePath;
    profile.timeout = 10;
    if (user == keyUser) {
        profile.authenticationMode = ConnectionProfile::AuthenticationMode::key;
        profile.keyFile = clientKey_.string();
    } else {
        profile.authenticationMode = ConnectionProfile::AuthenticationMode::secret;
    }
    return profile;
}

fs::path SSHServer::makeUserFolder(const std::string& user) const {
    const passwd* entry = ::getpwnam(user.c_str());
    // The random name keeps parallel tests apart. The folder is made by the test process, so it
    // must then be handed to the user, who has to exist.
    const fs::path folder = fs::path(entry->pw_dir) / ("test-" + Uuid::random().uuidString());
    fs::create_directories(folder);
    chownToUser(folder, user);
    return folder;
}

void SSHServer::chownToUser(const fs::path& path, const std::string& user) {
    const passwd* entry = ::getpwnam(user.c_str());
    if (entry != nullptr) [[maybe_unused]]
        int ignored = ::lchown(path.c_str(), entry->pw_uid, entry->pw_gid);
}

void SSHServer::removeUserFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void SSHServer::useKnownHosts(const std::optional<fs::path>& file) const {
    // Replaces the extra options as a whole. The system-wide file is switched off so that host
    // keys known to the machine cannot change a result.
    SFTPFileProvider::testSeams().extraSSHOptions = {"-o", "UserKnownHostsFile=" + file.value_or(knownHosts_).string(),
                                                     "-o", "GlobalKnownHostsFile=/dev/null"};
}

std::unique_ptr<SFTPTestLogin> SFTPTestLogin::open(std::string* whyNot) {
    SSHServer* server = SSHServer::shared(whyNot);
    if (server == nullptr) return nullptr;
    server->useKnownHosts();
    return std::unique_ptr<SFTPTestLogin>(new SFTPTestLogin(*server, server->makeUserFolder(SSHServer::keyUser)));
}

SFTPTestLogin::SFTPTestLogin(SSHServer& server, fs::path home)
    : server(server),
      home(std::move(home)),
      provider(SFTPFileProvider::make(server.profile(SSHServer::keyUser, this->home.string()), std::nullopt)) {}

SFTPTestLogin::~SFTPTestLogin() {
    // The provider is closed before its folder disappears. The seams are shared by the process, so
    // they are emptied for the next test.
    provider->close();
    SSHServer::removeUserFolder(home);
    SFTPFileProvider::testSeams() = {};
}

// ---- Session bus ---------------------------------------------------------------------------------------------

PrivateSessionBus::PrivateSessionBus(bool withKeyring) {
    folder_ = sandboxRoot() / ("bus-" + Uuid::random().uuidString());
    fs::create_directories(folder_);
    ::chmod(folder_.c_str(), 0700);
    const fs::path config = folder_ / "bus.conf";
    // The configuration names no service folder, so the bus starts no service on demand: a Secret
    // Service appears only when the keyring below is started.
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
              "<listen>unix:dir=" +
                  folder_.string() +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // --print-address=1 writes the address to standard output, and the constructor waits for that
    // line. It stays empty if the daemon ends first.
    bus_ = new ChildProcess(
        {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, {}, {}, true);
    address_ = bus_->firstLine();
    if (!withKeyring) return;
    const fs::path runtime = folder_ / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // --unlock reads the keyring password from standard input. The own runtime folder keeps its
    // sockets apart from those of a keyring in the user's session.
    keyring_ = new ChildProcess({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                                {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_RUNTIME_DIR=" + runtime.string()},
                                "keyring test\n");
    // Ready once the service name has an owner on the bus.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!keyringReady_ && keyring_->running() && std::chrono::steady_clock::now() < deadline) {
        // dbus-send exits with 0 only when the bus answers with an owner; the error for an unowned
        // name gives another status and the loop asks again.
        keyringReady_ = runTool({"/usr/bin/dbus-send", "--bus=" + address_, "--print-reply",
                                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"}) == 0;
        if (!keyringReady_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PrivateSessionBus::~PrivateSessionBus() {
    // The keyring is a client of the bus and is stopped before it. Without a keyring the pointer
    // is null and the delete does nothing.
    delete keyring_;
    delete bus_;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

}  // namespace skerro::test
