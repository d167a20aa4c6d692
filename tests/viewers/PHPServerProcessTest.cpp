/*
 * Starts a server through PHPServerProcess and checks, with raw HTTP requests over loopback, what
 * it serves, what it refuses and how it ends. A test builds a directory tree, hands its site
 * folder to a RunningServer and waits until the output collected so far names a port, shows some
 * text or is followed by an exit status. Output and exit status come in through callbacks that
 * share one mutex and condition variable with the waiting test. The tests on exit and termination
 * put a shell script in php's place, so that its behaviour is fixed.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/DuvaneError.h"
#include "platform/WebPreviewPolicy.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"
#include "viewers/PHPServerProcess.h"

using namespace skerro;
using skerro::test::TempTree;
namespace fs = std::filesystem;

namespace {

// Status code and body of one HTTP/1.0 GET with the given Host header and, when given, the preview's
// secret header.
std::pair<int, std::string> get(int port, const std::string& path, const std::string& host,
                                const std::optional<std::string>& secret = std::nullopt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection gives status 0, which none of the cases expects, so a server that is
    // down shows as a wrong status and not as a crash.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {0, ""};
    }
    // The path goes out exactly as given. An HTTP client library might tidy up "..", "//" or
    // "%2e", and the server would then never see the forms under test.
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n";
    // An empty secret still sends the header with no value, while nullopt sends no header at all.
    // The callers test both.
    if (secret) request += std::string(PHPServerProcess::secretHeader) + ": " + *secret + "\r\n";
    request += "Connection: close\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    std::string response;
    char buffer[4096];
    // "Connection: close" makes the server end the connection after its answer, so reading until 0
    // collects the whole response without looking at a length.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        response.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    // In "HTTP/1.0 200 OK" the first space is at index 8, so the three characters from index 9 are
    // the status. The body starts four bytes after the start of the blank line's "\r\n\r\n".
    const std::size_t space = response.find(' ');
    const std::size_t body = response.find("\r\n\r\n");
    if (space == std::string::npos || body == std::string::npos) return {0, response};
    return {std::stoi(response.substr(space + 1, 3)), response.substr(body + 4)};
}

// A started server and the port it reported.
struct RunningServer {
    // Guards output and exitStatus, which the callbacks write and the tests read. Take it before
    // touching either while the server may still report.
    std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    std::optional<int> exitStatus;
    // Declared last so that it is destroyed first: its callbacks use the members above, which must
    // outlive it.
    std::unique_ptr<PHPServerProcess> process;

    // Both callbacks hold a pointer to this object. If the constructor throws, the exception
    // passes through and process stays null.
    void start(const fs::path& php, const fs::path& root) {
        process = std::make_unique<PHPServerProcess>(
            php, root,
            [this](std::string bytes) {
                std::lock_guard lock(mutex);
                output += bytes;
                changed.notify_all();
            },
            [this](int status) {
                std::lock_guard lock(mutex);
                exitStatus = status;
                changed.notify_all();
            });
    }
    // Gives the port, or nothing when the server ends first or ten seconds pass. The condition
    // parses all output collected so far each time it is woken, so a message that arrives in
    // several pieces is still seen whole.
    std::optional<int> waitForPort() {
        std::unique_lock lock(mutex);
        std::optional<int> port;
        changed.wait_for(lock, std::chrono::seconds(10),
                         [&] { return (port = parsePHPServerPort(output)) || exitStatus; });
        return port;
    }
};

// A file that cannot be opened reads as "". Reading to the end of the stream also works for /proc
// files, which report a size of 0.
std::string fileText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Signal 0 delivers nothing and only asks whether the process is there. A child that has ended but
// was not waited for still counts as existing.
bool processExists(pid_t pid) { return ::kill(pid, 0) == 0; }

// Succeeds only when the child has both ended and been reaped. The last check after the loop
// decides, so a process that goes right at the deadline still counts.
bool waitUntilGone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (processExists(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !processExists(pid);
}

}  // namespace

class PHPServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lookup gets a PATH of its own, so the PATH of whoever runs the tests is not what is
        // passed in.
        php_ = findPHPExecutable("", {{"PATH", "/usr/bin"}});
        if (!php_) SKERRO_SKIP_WITHOUT_FIXTURE("php", "php-cli is not installed");
    }
    std::optional<fs::path> php_;
};

TEST_F(PHPServerProcessTest, ServesTheProjectButRefusesLinksOutAndForeignHosts) {
    // site/x leads to a file outside the site, site/run.php to a script outside it, and site/dir
    // and site/link to folders outside it. With site/dir pointing at the tree's root, /dir/secret
    // names the same file as ../secret.
    TempTree tree({{"site/index.php", "<?php echo 'hello ' . (1 + 2);"},
                   {"site/page.html", "plain"},
                   {"site/sub/inner.php", "<?php echo 'inner';"},
                   {"secret", "the secret"},
                   {"secret.php", "<?php echo 'outside ran';"},
                   {"site/x -> ../secret"},
                   {"site/run.php -> ../secret.php"},
                   {"site/dir -> .."},
                   {"outside/x.php", "<?php echo 'outside ran';"},
                   {"outside/data.txt", "outside data"},
                   {"site/link -> ../outside"}});
    RunningServer server;
    server.start(*php_, tree.path("site"));
    const std::optional<int> port = server.waitForPort();
    ASSERT_TRUE(port) << server.output;
    const std::string host = "127.0.0.1:" + std::to_string(*port);
    struct Case {
        std::string path;
        std::string host;
        int status;
        std::string body;
    };
    // "hello 3" shows that the script ran, since its source would hold "1 + 2".
    // "/sub/..%2flink/x.php" becomes /sub/../link/x.php once decoded, which is /link/x.php. The
    // same path inside a query string is only data, so that request is served. The last three
    // cases change nothing but the Host, which must be the address with its port.
    for (const Case& c : std::vector<Case>{
             {"/index.php", host, 200, "hello 3"},
             {"/page.html", host, 200, "plain"},
             {"/sub/inner.php", host, 200, "inner"},
             {"/x", host, 403, "Forbidden\n"},
             {"/run.php", host, 403, "Forbidden\n"},
             {"/run.php/extra", host, 403, "Forbidden\n"},
             {"/dir/secret", host, 403, "Forbidden\n"},
             {"/../secret", host, 403, "Forbidden\n"},
             {"/%2e%2e/secret", host, 403, "Forbidden\n"},
             // php serves these paths through the link out, whatever parse_url makes of them.
             {"/link/x.php", host, 403, "Forbidden\n"},
             {"//link/x.php", host, 403, "Forbidden\n"},
             {"/:/../link/x.php", host, 403, "Forbidden\n"},
             {"/index.php/../link/data.txt", host, 403, "Forbidden\n"},
             {"/sub/..%2flink/x.php", host, 403, "Forbidden\n"},
             {"/sub/inner.php?next=//link/x.php", host, 200, "inner"},
             {"/index.php", "evil.example:" + std::to_string(*port), 403, "Forbidden\n"},
             {"/index.php", "localhost:" + std::to_string(*port), 403, "Forbidden\n"},
             {"/index.php", "127.0.0.1", 403, "Forbidden\n"},
         }) {
        // Every case sends the right secret, so a 403 here comes from the path or the Host alone.
        const auto [status, body] = get(*port, c.path, c.host, server.process->secret());
        EXPECT_EQ(status, c.status) << c.path << " Host: " << c.host;
        EXPECT_EQ(body, c.body) << c.path << " Host: " << c.host;
    }
    const pid_t pid = server.process->pid();
    server.process->stop();
    EXPECT_TRUE(waitUntilGone(pid));
    // The exit callback writes exitStatus under this mutex, so it is read under it too.
    std::lock_guard lock(server.mutex);
    EXPECT_FALSE(server.exitStatus) << "a stopped server reports no exit";
}

// Any local account can reach 127.0.0.1:PORT and send the right Host; only a request with this start's
// secret is served, and anything else is refused before a file is read or a script runs.
TEST_F(PHPServerProcessTest, ARequestWithoutThePreviewSecretIsRefusedBeforeAnythingRuns) {
    TempTree tree({{"site/page.html", "plain"}, {"site/.env", "TOKEN=1"}, {"site/image.png", "not really a png"}});
    // The script leaves this file behind when it runs. That reveals a script that ran even though
    // the response said 403.
    const fs::path ran = tree.path("ran");
    tree.file("site/index.php", "<?php file_put_contents('" + ran.string() + "', 'x'); echo 'ran';");
    RunningServer server;
    server.start(*php_, tree.path("site"));
    const std::optional<int> port = server.waitForPort();
    ASSERT_TRUE(port) << server.output;
    const std::string host = "127.0.0.1:" + std::to_string(*port);
    const std::string secret = server.process->secret();
    ASSERT_EQ(secret.size(), 64u);

    std::string flipped = secret;
    // Any character but 'a' becomes 'a', and 'a' becomes 'b', so the copy always differs in one
    // place and keeps its length.
    flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
    // The cut and the lengthened secret would pass a comparison that stops at the end of the
    // shorter string.
    const std::vector<std::pair<std::string, std::optional<std::string>>> headers = {
        {"no header", std::nullopt},         {"empty", std::string()},         {"one digit changed", flipped},
        {"cut short", secret.substr(0, 63)}, {"one digit more", secret + "0"},
    };
    for (const auto& [what, header] : headers)
        for (const char* path : {"/page.html", "/.env", "/image.png", "/index.php", "/"}) {
            const auto [status, body] = get(*port, path, host, header);
            EXPECT_EQ(status, 403) << path << " with " << what;
            EXPECT_EQ(body, "Forbidden\n") << path << " with " << what;
        }
    // This has to come before the requests with the right secret below, because those create the
    // file.
    EXPECT_FALSE(fs::exists(ran)) << "index.php ran for a request without the secret";

    // The secret is nowhere another account could read it: not on php's command line, not in its
    // environment, and its file is the user's alone.
    const pid_t pid = server.process->pid();
    // Arguments in cmdline are separated by zero bytes. The string keeps them, so the search
    // covers every argument and not just the first.
    const std::string commandLine = fileText("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_EQ(commandLine.find(secret), std::string::npos);
    EXPECT_EQ(fileText("/proc/" + std::to_string(pid) + "/environ").find(secret), std::string::npos);
    // Takes the last argument. Starting at size - 2 skips the zero byte that ends the text: in
    // "php\0-S\0/r/x.php\0", 16 bytes long, the search from 14 finds the zero at 6, and the
    // argument starts at 7.
    const std::string router(commandLine.c_str() + commandLine.rfind('\0', commandLine.size() - 2) + 1);
    const fs::path secretFile = fs::path(router).parent_path() / "secret";
    // Proves that the path worked out above is the real secret file. Without this the checks on
    // its access could pass on some other file.
    ASSERT_EQ(fileText(secretFile), secret);
    EXPECT_EQ(fs::status(secretFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    if (test::canDropPrivileges()) {
        const int status = test::runUnprivileged([&] {
            // The open must fail with EACCES in particular. A missing file would also fail to open
            // but would say nothing about permissions.
            if (::open(secretFile.c_str(), O_RDONLY) >= 0 || errno != EACCES) return 2;
            if (get(*port, "/index.php", host).first != 403) return 3;
            if (get(*port, "/.env", host).first != 403) return 4;
            return 0;
        });
        EXPECT_EQ(status, 0) << "another local user (2 read the secret, 3 ran index.php, 4 read .env)";
        EXPECT_FALSE(fs::exists(ran));
    }

    // The counterpart of the refusals: the same paths answer 200 once the secret is sent, so it
    // was the secret that made the difference.
    for (const char* path : {"/page.html", "/image.png", "/index.php"}) {
        const auto [status, body] = get(*port, path, host, secret);
        EXPECT_EQ(status, 200) << path << " with the secret";
    }
    EXPECT_TRUE(fs::exists(ran)) << "the preview's own request runs the script";
}

TEST_F(PHPServerProcessTest, AServerThatEndsByItselfReportsItsStatus) {
    TempTree tree({{"site/"}});
    const fs::path fake = tree.file("fake-php", "#!/bin/sh\necho starting\nexit 3\n", 0755);
    RunningServer server;
    server.start(fake, tree.path("site"));
    // The script prints no port, so the wait ends because exitStatus is set.
    EXPECT_FALSE(server.waitForPort());
    std::lock_guard lock(server.mutex);
    // The status is the script's exit code itself, not the raw value from wait, which would be 768
    // on Linux. The output has to be complete by the time the status is reported, as nothing waits
    // for it further.
    EXPECT_EQ(server.exitStatus, 3);
    EXPECT_EQ(server.output, "starting\n");
}

TEST_F(PHPServerProcessTest, AServerIgnoringTerminationIsKilledAndTheEnvironmentDropsWorkers) {
    TempTree tree({{"site/"}});
    // The script ignores SIGTERM and then prints one line. "${NAME-unset}" prints "unset" only
    // when the variable is absent, so an empty value would be noticed as well.
    const fs::path fake =
        tree.file("fake-php",
                  "#!/bin/sh\ntrap '' TERM\necho \"workers=${PHP_CLI_SERVER_WORKERS-unset} cwd=$(pwd)\"\n"
                  "while :; do sleep 1; done\n",
                  0755);
    ::setenv("PHP_CLI_SERVER_WORKERS", "4", 1);
    // The variable is in the test's own environment just for the start, when the child gets its
    // copy, and is removed afterwards so that later tests do not inherit it.
    RunningServer server;
    server.start(fake, tree.path("site"));
    ::unsetenv("PHP_CLI_SERVER_WORKERS");
    {
        // The trap comes before the echo in the script, so once a line has arrived SIGTERM is
        // already ignored. Stopping sooner could end the shell by SIGTERM and prove nothing.
        std::unique_lock lock(server.mutex);
        server.changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return server.output.find('\n') != std::string::npos; });
        EXPECT_EQ(server.output, "workers=unset cwd=" + fs::canonical(tree.path("site")).string() + "\n");
    }
    const pid_t pid = server.process->pid();
    server.process->stop();
    EXPECT_TRUE(waitUntilGone(pid)) << "SIGKILL follows the ignored SIGTERM";
}

TEST_F(PHPServerProcessTest, AMissingInterpreterFailsToStart) {
    TempTree tree({{"site/"}});
    RunningServer server;
    try {
        // The failure must come out of the start itself as an exception, not later as an exit
        // status.
        server.start(tree.path("no-php"), tree.path("site"));
        ADD_FAILURE() << "started a missing interpreter";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}
