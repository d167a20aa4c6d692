// Shares mounted through GVfs, run by a session bus of the test's own, against servers on 127.0.0.1:
// a closed port that refuses, and a WebDAV folder (PHP's built-in server) that asks for a login.
#include "platform/ShareMount.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/MissingFixture.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

// Starts a server for the test that dies with the test process, however that ends; its output goes
// nowhere, so no reader of the test's output waits on it or on what it starts. `writeEnd`, when given,
// becomes its descriptor 3 and `readEnd` is closed in it.
pid_t startTiedServer(const std::vector<const char*>& argv, int readEnd = -1, int writeEnd = -1) {
    // Made before the fork: the child of a threaded process only makes system calls.
    std::vector<char*> args;
    for (const char* arg : argv) args.push_back(const_cast<char*>(arg));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int nowhere = ::open("/dev/null", O_RDWR);
    ::dup2(nowhere, 0);
    ::dup2(nowhere, 1);
    ::dup2(nowhere, 2);
    if (writeEnd >= 0) {
        ::close(readEnd);  // first: it may be descriptor 3 itself
        ::dup2(writeEnd, 3);
    }
    ::execvp(args.front(), args.data());
    ::_exit(127);
}

// A session bus of the test's own, started once for the process: GIO keeps its first session bus for
// the life of the process, and GVfs's daemons, started by the bus, go with it at exit.
class ShareMountBus {
public:
    static ShareMountBus& shared() {
        static ShareMountBus bus;
        return bus;
    }
    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }

    ~ShareMountBus() {
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
    }

private:
    ShareMountBus() {
        if (!fs::exists("/usr/libexec/gvfsd") || !fs::exists("/usr/libexec/gvfsd-dav") ||
            !fs::exists("/usr/libexec/gvfsd-smb")) {
            problem_ = "GVfs with its dav and smb backends is not installed";
            return;
        }
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) return;
        daemon_ = startTiedServer({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
                                  pipeEnds[0], pipeEnds[1]);
        ::close(pipeEnds[1]);
        if (daemon_ < 0) {
            ::close(pipeEnds[0]);
            problem_ = "dbus-daemon could not be started";
            return;
        }
        // The daemon prints its address once it listens.
        std::string address;
        char c = 0;
        while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n') address += c;
        ::close(pipeEnds[0]);
        if (address.empty()) {
            problem_ = "dbus-daemon gave no address";
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // GVfs answers for its schemes only when the process reaches its daemon on this bus.
        const gchar* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
        for (; schemes != nullptr && *schemes != nullptr; ++schemes)
            if (std::strcmp(*schemes, "dav") == 0) ready_ = true;
        if (!ready_) problem_ = "GVfs does not answer on the private session bus";
    }

    pid_t daemon_ = -1;
    bool ready_ = false;
    std::string problem_ = "no private session bus";
};

// A port on 127.0.0.1 that is bound but never listens, so a connection to it is refused; held for
// the test's life so nothing else takes it.
class ClosedPort {
public:
    ClosedPort() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(socket_); }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// A WebDAV folder that wants the login alice / secret (HTTP Basic), served by PHP's built-in server.
class LoginDavServer {
public:
    LoginDavServer() {
        if (!fs::exists("/usr/bin/php")) return;
        const fs::path router = tree_.file("router.php", R"PHP(<?php
if (($_SERVER['PHP_AUTH_USER'] ?? '') !== 'alice' || ($_SERVER['PHP_AUTH_PW'] ?? '') !== 'secret') {
    header('WWW-Authenticate: Basic realm="team files"');
    http_response_code(401);
    return true;
}
$method = $_SERVER['REQUEST_METHOD'];
if ($method === 'OPTIONS') {
    header('DAV: 1');
    header('Allow: OPTIONS, GET, HEAD, PROPFIND');
    return true;
}
if ($method === 'PROPFIND') {
    http_response_code(207);
    header('Content-Type: application/xml; charset=utf-8');
    echo '<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:"><D:response><D:href>',
        htmlspecialchars($_SERVER['REQUEST_URI']), '</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>',
        '</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>';
    return true;
}
http_response_code(405);
return true;
)PHP");
        // The port of a socket the kernel picked, given back for PHP to take.
        {
            ClosedPort free;
            port_ = free.port();
        }
        const std::string listen = "127.0.0.1:" + std::to_string(port_);
        server_ = startTiedServer({"/usr/bin/php", "-S", listen.c_str(), router.c_str()});
        if (server_ <= 0) return;
        // Ready once it accepts a connection (generous deadline; it is normally at once).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready_ && std::chrono::steady_clock::now() < deadline) {
            const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(port_));
            ready_ = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~LoginDavServer() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }

private:
    test::TempTree tree_;
    pid_t server_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

// Answers the share's questions from a script and notes what reached it.
struct ScriptedMountUI : ShareMountUI {
    std::vector<std::optional<ShareLogin>> logins;  // the answers, in order; none left cancels
    std::vector<std::pair<std::string, ShareLoginRequest>> loginRequests;
    std::vector<ShareQuestion> questions;
    std::optional<int> questionAnswer;
    std::optional<ShareMountOutcome> outcome;
    std::string finishedShare;
    int finishedCount = 0;

    void askLogin(const std::string& share, const ShareLoginRequest& request,
                  std::function<void(std::optional<ShareLogin>)> reply) override {
        const std::size_t index = loginRequests.size();
        loginRequests.emplace_back(share, request);
        reply(index < logins.size() ? logins[index] : std::nullopt);
    }
    void askQuestion(const std::string&, const ShareQuestion& question,
                     std::function<void(std::optional<int>)> reply) override {
        questions.push_back(question);
        reply(questionAnswer);
    }
    void finished(const std::string& share, const ShareMountOutcome& ended) override {
        finishedShare = share;
        outcome = ended;
        ++finishedCount;
    }
};

// Mounts on a context of the test's own and iterates it until the mount ends (at most two minutes).
bool mountAndWait(const std::string& url, const std::shared_ptr<ScriptedMountUI>& ui) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    mountShare(url, ui);
    bool late = false;
    GSource* deadline = g_timeout_source_new_seconds(120);
    g_source_set_callback(
        deadline,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(deadline, context);
    while (ui->finishedCount == 0 && !late) g_main_context_iteration(context, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return ui->finishedCount == 1;
}

#define SKIP_WITHOUT_GVFS()                                                                   \
    do {                                                                                      \
        if (!ShareMountBus::shared().ready())                                                 \
            SKERRO_SKIP_WITHOUT_FIXTURE("D-Bus and GVfs", ShareMountBus::shared().problem()); \
    } while (false)

// A share whose server refuses the connection ends in a failure that names the share and keeps the
// system's reason, for each kind of share the desktop mounts.
TEST(ShareMountTest, ARefusedShareReachesTheUINamedWithTheSystemsReason) {
    SKIP_WITHOUT_GVFS();
    ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const std::string port = std::to_string(closed.port());
    for (const std::string& url : {"smb://127.0.0.1:" + port + "/media", "afp://127.0.0.1:" + port + "/media",
                                   "dav://127.0.0.1:" + port + "/docs", "https://127.0.0.1:" + port + "/docs"}) {
        SCOPED_TRACE(url);
        auto ui = std::make_shared<ScriptedMountUI>();
        ASSERT_TRUE(mountAndWait(url, ui)) << "the mount never ended";
        ASSERT_TRUE(ui->outcome);
        EXPECT_EQ(ui->outcome->kind, ShareMountOutcome::Kind::failed);
        EXPECT_EQ(ui->finishedShare, url);
        EXPECT_NE(ui->outcome->reason.find(std::strerror(ECONNREFUSED)), std::string::npos) << ui->outcome->reason;
        EXPECT_NE(ui->outcome->gioCode, G_IO_ERROR_FAILED_HANDLED);
        EXPECT_TRUE(ui->loginRequests.empty());
    }
}

// A WebDAV share that wants a login asks our UI; a refused answer asks again, the right one mounts.
// The share is named by http, as the connection form gives a WebDAV address, and still reaches GVfs's
// WebDAV backend; declining the question ends as cancelled, not as a failure to report.
TEST(ShareMountTest, TheLoginQuestionReachesTheUIAndItsAnswerMounts) {
    SKIP_WITHOUT_GVFS();
    LoginDavServer server;
    if (!server.ready()) SKERRO_SKIP_WITHOUT_FIXTURE("php", "PHP's built-in server did not start");
    const std::string port = std::to_string(server.port());

    auto declining = std::make_shared<ScriptedMountUI>();
    ASSERT_TRUE(mountAndWait("http://127.0.0.1:" + port + "/team", declining));
    ASSERT_EQ(declining->loginRequests.size(), 1u);
    EXPECT_EQ(declining->outcome->kind, ShareMountOutcome::Kind::cancelled) << declining->outcome->reason;

    auto answering = std::make_shared<ScriptedMountUI>();
    answering->logins = {ShareLogin{"alice", "", "wrong"}, ShareLogin{"alice", "", "secret"}};
    const std::string url = "http://alice@127.0.0.1:" + port + "/team";
    ASSERT_TRUE(mountAndWait(url, answering));
    ASSERT_EQ(answering->loginRequests.size(), 2u);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto& [share, request] = answering->loginRequests[static_cast<std::size_t>(attempt - 1)];
        EXPECT_EQ(share, url);
        EXPECT_EQ(request.attempt, attempt);
        EXPECT_TRUE(request.needsPassword);
        EXPECT_NE(request.message.find("team files"), std::string::npos) << request.message;
    }
    EXPECT_EQ(answering->outcome->kind, ShareMountOutcome::Kind::mounted) << answering->outcome->reason;
    EXPECT_EQ(answering->finishedShare, url);

    auto again = std::make_shared<ScriptedMountUI>();
    ASSERT_TRUE(mountAndWait(url, again));
    EXPECT_EQ(again->outcome->kind, ShareMountOutcome::Kind::alreadyMounted) << again->outcome->reason;
}

// The operation's glue on its own: the login and question signals as GVfs raises them, the parts of
// the answer set on the operation, and the reply it gives.
TEST(ShareMountTest, TheOperationAnswersWithTheUsersReply) {
    struct Case {
        const char* what;
        GAskPasswordFlags flags;
        std::optional<ShareLogin> answer;
        GMountOperationResult result;
    };
    const auto all = static_cast<GAskPasswordFlags>(G_ASK_PASSWORD_NEED_USERNAME | G_ASK_PASSWORD_NEED_DOMAIN |
                                                    G_ASK_PASSWORD_NEED_PASSWORD | G_ASK_PASSWORD_ANONYMOUS_SUPPORTED);
    const Case cases[] = {
        {"user, domain and password", all, ShareLogin{"bob", "OFFICE", "pa ss", false}, G_MOUNT_OPERATION_HANDLED},
        {"anonymous", all, ShareLogin{"", "", "", true}, G_MOUNT_OPERATION_HANDLED},
        {"cancelled", G_ASK_PASSWORD_NEED_PASSWORD, std::nullopt, G_MOUNT_OPERATION_ABORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ui = std::make_shared<ScriptedMountUI>();
        ui->logins = {c.answer};
        GMountOperation* operation = newShareMountOperation("smb://nas/media", ui);
        std::optional<GMountOperationResult> replied;
        g_signal_connect(operation, "reply",
                         G_CALLBACK(+[](GMountOperation*, GMountOperationResult result, gpointer data) {
                             *static_cast<std::optional<GMountOperationResult>*>(data) = result;
                         }),
                         &replied);
        g_signal_emit_by_name(operation, "ask-password", "Password for media", "guest", "WORKGROUP", c.flags);
        ASSERT_EQ(ui->loginRequests.size(), 1u);
        const ShareLoginRequest& request = ui->loginRequests.front().second;
        EXPECT_EQ(ui->loginRequests.front().first, "smb://nas/media");
        EXPECT_EQ(request.message, "Password for media");
        EXPECT_EQ(request.defaultUser, "guest");
        EXPECT_EQ(request.defaultDomain, "WORKGROUP");
        EXPECT_EQ(request.needsDomain, (c.flags & G_ASK_PASSWORD_NEED_DOMAIN) != 0);
        EXPECT_EQ(request.anonymousAllowed, (c.flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) != 0);
        ASSERT_EQ(replied, c.result);
        if (c.answer) {
            EXPECT_EQ(g_mount_operation_get_anonymous(operation), c.answer->anonymous);
            if (!c.answer->anonymous) {
                EXPECT_STREQ(g_mount_operation_get_username(operation), c.answer->user.c_str());
                EXPECT_STREQ(g_mount_operation_get_domain(operation), c.answer->domain.c_str());
                EXPECT_STREQ(g_mount_operation_get_password(operation), c.answer->password.c_str());
            }
            EXPECT_EQ(g_mount_operation_get_password_save(operation), G_PASSWORD_SAVE_NEVER);
        }
        g_object_unref(operation);
    }

    for (const std::optional<int>& answer : {std::optional<int>(1), std::optional<int>()}) {
        SCOPED_TRACE(answer ? "answered" : "declined");
        auto ui = std::make_shared<ScriptedMountUI>();
        ui->questionAnswer = answer;
        GMountOperation* operation = newShareMountOperation("davs://nas/docs", ui);
        std::optional<GMountOperationResult> replied;
        g_signal_connect(operation, "reply",
                         G_CALLBACK(+[](GMountOperation*, GMountOperationResult result, gpointer data) {
                             *static_cast<std::optional<GMountOperationResult>*>(data) = result;
                         }),
                         &replied);
        const char* choices[] = {"Cancel", "Trust this certificate", nullptr};
        g_signal_emit_by_name(operation, "ask-question", "The certificate is not trusted.", choices);
        ASSERT_EQ(ui->questions.size(), 1u);
        EXPECT_EQ(ui->questions.front().message, "The certificate is not trusted.");
        EXPECT_EQ(ui->questions.front().choices, (std::vector<std::string>{"Cancel", "Trust this certificate"}));
        ASSERT_EQ(replied, answer ? G_MOUNT_OPERATION_HANDLED : G_MOUNT_OPERATION_ABORTED);
        if (answer) {
            EXPECT_EQ(g_mount_operation_get_choice(operation), *answer);
        }
        g_object_unref(operation);
    }
}

// WebDAV shares named by http or https go to GVfs's WebDAV backend; other addresses stay as given.
TEST(ShareMountTest, WebAddressesMountThroughTheWebDAVBackend) {
    const struct {
        const char* given;
        const char* mounted;
    } cases[] = {
        {"https://nas.local/docs", "davs://nas.local/docs"},
        {"http://ann@nas.local:8080/", "dav://ann@nas.local:8080/"},
        {"HTTPS://nas.local", "davs://nas.local"},
        {"smb://nas/media", "smb://nas/media"},
        {"afp://nas/media", "afp://nas/media"},
        {"davs://nas/docs", "davs://nas/docs"},
        {"httpsx://nas", "httpsx://nas"},
    };
    for (const auto& c : cases) EXPECT_EQ(gvfsShareAddress(c.given), c.mounted) << c.given;
}

}  // namespace
}  // namespace skerro
