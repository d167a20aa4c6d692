/*
 * Runs a real vsftpd as a child process and gives tests a hold on it from outside: its files, its
 * log and its session processes. plain() and secure() each try start() once and keep handing out
 * that result, which a static list owns until the test process exits. start() checks what it
 * needs, fills a temporary folder with the login root, certificates and configuration, and returns
 * a server only when its port accepts connections. The other methods then work on the live server,
 * reading the log in that folder or finding session processes through /proc.
 */
#include "FTPTestServer.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "ConnectionTestServers.h"
#include "platform/Uuid.h"
#include "support/TempTree.h"

namespace skerro::test {

namespace fs = std::filesystem;

namespace {

// A process's /proc/<pid>/stat, or nothing once it is gone: a process that exits between the open
// and the read makes the read fail with ESRCH, which a stream would throw for.
std::string procStat(const std::string& pid) {
    const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    // One read of 1024 bytes is enough, since the callers need only the two fields right after the
    // command name.
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

// A wide passive range: back-to-back transfers seldom come back to a port closed a moment ago.
constexpr int passiveRange = 4000;

// Two servers and parallel test processes mostly get ranges of their own.
int passiveBase() {
    std::random_device device;
    // The base lies in 20000 to 27999, so the highest passive port is 27999 + 4000 = 31999, below
    // the 32768 where Linux's ephemeral ports start by default.
    return 20000 + static_cast<int>(device() % 8000);
}

// Three openssl runs whose order matters: the CA's key and certificate, then the server's key and
// request, then the signing, which reads the files of both earlier runs. The && chain stops at the
// first run that fails.
bool makeCertificates(const fs::path& folder) {
    const std::string ca = (folder / "ca.pem").string();
    const std::string caKey = (folder / "ca.key").string();
    const std::string key = (folder / "server.key").string();
    const std::string request = (folder / "server.csr").string();
    const std::string extensions = (folder / "server.ext").string();
    // Host verification looks for an address among the subject alternative names of type IP.
    writeFile(extensions, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    return runTool({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", ca,
                    "-days", "2", "-subj", "/CN=Skerro throw-away test CA", "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) == 0 &&
           runTool({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
                    "-subj", "/CN=127.0.0.1"}) == 0 &&
           runTool({"/usr/bin/openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial",
                    "-out", (folder / "server.pem").string(), "-days", "2", "-extfile", extensions}) == 0;
}

}  // namespace

std::string FTPTestServer::user() { return SSHServer::passwordUser; }
std::string FTPTestServer::password() { return SSHServer::testPassword; }

// A failed start is remembered like a successful one: later calls return null at once and repeat
// the stored reason. `whyNot` may be null here, but start() writes through its pointer unchecked
// and therefore gets the static string.
FTPTestServer* FTPTestServer::plain(std::string* whyNot) {
    static FTPTestServer* server = nullptr;
    static std::string reason;
    static bool tried = false;
    if (!tried) {
        tried = true;
        server = start(false, &reason);
    }
    if (server == nullptr && whyNot != nullptr) *whyNot = reason;
    return server;
}

// Has statics of its own, so both kinds can run side by side and a failure of one leaves the other
// usable.
FTPTestServer* FTPTestServer::secure(std::string* whyNot) {
    static FTPTestServer* server = nullptr;
    static std::string reason;
    static bool tried = false;
    if (!tried) {
        tried = true;
        server = start(true, &reason);
    }
    if (server == nullptr && whyNot != nullptr) *whyNot = reason;
    return server;
}

FTPTestServer* FTPTestServer::start(bool secure, std::string* whyNot) {
    if (::geteuid() != 0) {
        *whyNot = "vsftpd and its login user need root";
        return nullptr;
    }
    if (!fs::exists("/usr/sbin/vsftpd") || !fs::exists("/usr/bin/curl")) {
        *whyNot = "vsftpd or curl is not installed";
        return nullptr;
    }
    if (!ensureTestUser(SSHServer::passwordUser, SSHServer::testPassword)) {
        *whyNot = "the test user could not be created";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. From here on an early
    // return destroys the object, which ends a started daemon and removes the folder.
    std::unique_ptr<FTPTestServer> made(new FTPTestServer());
    made->secure_ = secure;
    char folderTemplate[] = "/tmp/skerro-vsftpd-XXXXXX";
    // mkdtemp makes the folder with mode 0700; the wider mode set next lets the login user pass
    // through it to the root below.
    made->folder_ = ::mkdtemp(folderTemplate);
    ::chmod(made->folder_.c_str(), 0755);
    made->root_ = made->folder_ / "root";
    fs::create_directories(made->root_);
    fs::create_directories(made->folder_ / "empty");
    giveToUser(made->root_);
    if (secure && !makeCertificates(made->folder_)) {
        *whyNot = "openssl could not make the test certificates";
        return nullptr;
    }
    // For the plain server this names a file that is not created.
    made->caCertificate_ = made->folder_ / "ca.pem";
    made->port_ = freePort();
    const int base = passiveBase();
    // background=NO keeps the listener in the child process started below, whose pid
    // dropSessions() uses as the parent to search for. allow_writeable_chroot=YES is needed
    // because the login root belongs to the login user, and vsftpd otherwise refuses such a jail.
    // xferlog_std_format=NO selects vsftpd's own log format, which has the "OK LOGIN" lines that
    // logins() counts.
    std::string config =
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(made->port_) +
        "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
        "local_umask=022\nchroot_local_user=YES\nallow_writeable_chroot=YES\nlocal_root=" +
        made->root_.string() + "\nsecure_chroot_dir=" + (made->folder_ / "empty").string() +
        "\npasv_enable=YES\npasv_min_port=" + std::to_string(base) +
        "\npasv_max_port=" + std::to_string(base + passiveRange) +
        "\nport_enable=NO\nconnect_from_port_20=NO\npam_service_name=vsftpd\nuserlist_enable=NO\n"
        "force_dot_files=YES\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
        "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=NO\nvsftpd_log_file=" +
        (made->folder_ / "sessions.log").string() +
        "\nsyslog_enable=NO\nuse_localtime=NO\nmax_clients=0\nmax_per_ip=0\n"
        "delay_failed_login=0\ndelay_successful_login=0\n";
    if (secure)
        config += "ssl_enable=YES\nrsa_cert_file=" + (made->folder_ / "server.pem").string() +
                  "\nrsa_private_key_file=" + (made->folder_ / "server.key").string() +
                  "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\nallow_anon_ssl=NO\nssl_ciphers=HIGH\n"
                  "require_ssl_reuse=NO\n";
    const fs::path configFile = made->folder_ / "vsftpd.conf";
    // vsftpd reads its configuration at launch, so the file has to be complete before the child
    // starts.
    writeFile(configFile, config, 0600);
    made->daemon_ =
        new ChildProcess({"/usr/sbin/vsftpd", configFile.string()}, {}, {}, false, made->folder_ / "vsftpd.log");
    if (!startsAccepting(*made->daemon_, made->port_)) {
        *whyNot = "vsftpd did not start";
        return nullptr;
    }
    FTPTestServer* server = made.release();
    // Stopped by PID (the child object) when the test process ends.
    static std::vector<std::unique_ptr<FTPTestServer>> running;
    // Ownership moves into the static list, so the raw pointer handed out stays valid until the
    // exit handler clears it.
    running.emplace_back(server);
    // The size is 1 only after the first server, so one handler is registered for both kinds. It
    // is registered after the vector was constructed and thus runs before the vector's own
    // destructor.
    if (running.size() == 1) std::atexit([] { running.clear(); });
    return server;
}

FTPTestServer::~FTPTestServer() {
    // The daemon goes first, so that it no longer writes into the folder while that is removed.
    delete daemon_;
    std::error_code ignored;
    // The error_code overload does not throw for a file that cannot be removed; an exception
    // leaving a destructor would end the process.
    fs::remove_all(folder_, ignored);
}

ConnectionProfile FTPTestServer::profile(const std::string& remotePath) const {
    ConnectionProfile profile;
    profile.name = secure_ ? "vsftpd TLS" : "vsftpd";
    profile.kind = secure_ ? ConnectionProfile::Kind::ftps : ConnectionProfile::Kind::ftp;
    profile.host = "127.0.0.1";
    profile.port = port_;
    profile.user = user();
    profile.remotePath = remotePath;
    profile.timeout = 10;
    return profile;
}

int FTPTestServer::logins() const {
    // Each call reads the log from its start, so the count covers the server's whole life; a log
    // that does not exist yet gives 0.
    std::ifstream log(folder_ / "sessions.log");
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find("] OK LOGIN: ") != std::string::npos) ++count;
    return count;
}

void FTPTestServer::dropSessions(bool midway) const {
    // Every process below the listener serves one session; the listener's children are the
    // privileged halves.
    std::set<pid_t> sessions;
    // Repeats until a pass adds nothing, because a child may be read before its parent is known.
    // With listener 100, its child 205 and that one's child 180, the first pass skips 180 and adds
    // 205, and the second adds 180. With `midway` only 205 is taken.
    for (bool grew = true; grew;) {
        grew = false;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            // Processes have purely numeric names in /proc; skipping the rest also keeps std::stoi
            // from throwing on them.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string text = procStat(name);
            // The command name stands in parentheses and may itself hold blanks or ')', so the
            // fields are counted from the last one. In "180 (vsftpd) S 205 ..." two characters
            // further is the state S, followed by the parent 205.
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(text.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            fields >> state >> parent;
            const pid_t pid = std::stoi(name);
            if ((parent == daemon_->pid() || (!midway && sessions.count(parent) != 0)) && sessions.insert(pid).second)
                grew = true;
        }
    }
    // Signals go out only after the search, since the children of a killed process get a new
    // parent and could no longer be traced to the listener.
    for (pid_t pid : sessions) ::kill(pid, SIGKILL);
    // Gone, or a zombie the listener has not reaped yet: its sockets are closed either way.
    const auto alive = [](pid_t pid) {
        const std::string text = procStat(std::to_string(pid));
        const std::size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    };
    // Waits at most 1000 times 10 ms, about ten seconds, and returns then even if a process is
    // left.
    for (int i = 0; i < 1000 && std::any_of(sessions.begin(), sessions.end(), alive); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string FTPTestServer::makeFolder() const {
    const std::string name = "t-" + Uuid::random().uuidString();
    fs::create_directory(root_ / name);
    // The folder was made as root, so the login user could not write into it before this.
    giveToUser(root_ / name);
    return "/" + name;
}

void FTPTestServer::giveToUser(const fs::path& path) {
    const passwd* entry = ::getpwnam(SSHServer::passwordUser);
    // Without such an account nothing changes. lchown below acts on a link itself, so a link in
    // the tree does not hand over its target.
    if (entry == nullptr) return;
    ::lchown(path.c_str(), entry->pw_uid, entry->pw_gid);
    // symlink_status does not follow links either: a link to a folder counts as a link and is not
    // walked.
    if (fs::is_directory(fs::symlink_status(path)))
        for (const fs::directory_entry& child : fs::recursive_directory_iterator(path))
            ::lchown(child.path().c_str(), entry->pw_uid, entry->pw_gid);
}

}  // namespace skerro::test
