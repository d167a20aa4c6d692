/*
 * Checks how a later start of the program hands its paths to the instance already running. Turning
 * arguments into paths and encoding a request are checked with plain tables; the rest uses real
 * processes, because the lock and the socket only matter between two of them. A forked child plays
 * one side and the test process the other, with a shared folder as the meeting point: claim takes
 * the folder, listen begins to accept requests, and forward delivers one. The closing tests settle
 * which folder is used and who has to own it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/DuvaneError.h"
#include "platform/Dispatch.h"
#include "platform/StandardPaths.h"
#include "shell/SingleInstance.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

// A child process that becomes the running instance, reports through a pipe that it listens, and
// writes every request it receives to `received`, one path per line (or "reopen"), until it has
// taken `expected` requests.
struct RunningInstance {
    // Set back to -1 once the child is reaped, which tells the destructor that there is nothing
    // left to kill.
    pid_t pid = -1;

    // Returns only when the child is listening, so a test may forward a request at once. The
    // child's exit code tells how it ended: 0 when all expected requests came, 2 when the folder
    // was already claimed, 3 when they did not come within 20 seconds, 4 on an exception.
    RunningInstance(const fs::path& folder, const fs::path& received, int expected) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            int status = 1;
            try {
                auto instance = SingleInstance::claim(folder);
                // _exit skips the exit handlers and the unflushed stdio output that the child
                // inherited from the test process.
                if (!instance) ::_exit(2);
                int taken = 0;
                // The stream is opened anew for each request and closes when the callback returns,
                // so every line is in the file although the child ends with _exit, which flushes
                // no streams.
                instance->listen([&](InstanceRequest request) {
                    std::ofstream out(received, std::ios::app | std::ios::binary);
                    if (request.isReopen()) out << "reopen\n";
                    for (const fs::path& path : request.paths) out << path.native() << '\n';
                    ++taken;
                });
                // Sent after listen(), since this byte is what lets the parent go on to forward.
                [[maybe_unused]] auto written = ::write(ready[1], "r", 1);
                status = Dispatch::main().runUntil([&] { return taken >= expected; }, 20) ? 0 : 3;
            } catch (...) {
                status = 4;
            }
            ::_exit(status);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end, so a child that exits early gives end of file
        // here (read returns 0) instead of blocking the test.
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!started) throw std::runtime_error("the instance did not start");
    }

    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The system may give a reaped pid to another process, so the destructor must not signal
        // it any more.
        pid = -1;
        // A child ended by a signal has no exit code and counts as -1, which no expected status
        // matches.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waiting after the kill ensures that the child, and the lock it held, are gone before the
    // test goes on.
    ~RunningInstance() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace

TEST(SingleInstanceTest, LaunchArgumentsBecomeAbsolutePaths) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<fs::path> paths;
    };
    const fs::path cwd = "/home/ada/work";
    // Relative names are joined to the working folder but not normalized, so "../x" keeps its
    // dots. File URLs are percent-decoded to raw bytes (%FF becomes the single byte 0xFF), lose
    // query and fragment, and count only with an empty host or localhost. An encoded NUL drops the
    // argument, as no path can hold one. After "--" a leading dash belongs to a file name.
    for (const Case& c : std::vector<Case>{
             {{"/etc/hosts"}, {"/etc/hosts"}},
             {{"notes.txt", "../x"}, {"/home/ada/work/notes.txt", "/home/ada/work/../x"}},
             {{"file:///tmp/a%20b/c%C3%A9"}, {"/tmp/a b/c\xC3\xA9"}},
             {{"file:///tmp/raw%FF"}, {"/tmp/raw\xFF"}},
             {{"file://localhost/srv"}, {"/srv"}},
             {{"file://elsewhere.example/srv"}, {}},
             {{"https://example.com/x", "smb://server/share"}, {}},
             {{"-platform", "--", "-dash.txt"}, {"/home/ada/work/-dash.txt"}},
             {{"name:with:colons"}, {"/home/ada/work/name:with:colons"}},
             {{"file:///tmp/x?query#frag"}, {"/tmp/x"}},
             {{"file:///tmp/nul%00x"}, {}},
             {{}, {}},
         }) {
        std::string label;
        for (const auto& argument : c.arguments) label += argument + " ";
        EXPECT_EQ(launchPaths(c.arguments, cwd), c.paths) << label;
    }
}

TEST(SingleInstanceTest, RequestsTravelByteForByteAndMalformedOnesAreRefused) {
    // The first request holds a byte that is not valid UTF-8 and a newline, which would break a
    // line-based message if written raw. The empty request is the one that means "reopen".
    for (const InstanceRequest& request : {InstanceRequest{{"/tmp/plain", "/tmp/caf\xE9\n/line"}}, InstanceRequest{}}) {
        EXPECT_EQ(decodeInstanceRequest(encodeInstanceRequest(request)), request);
    }
    // A message is refused as a whole: valid lines before a bad one are not acted on.
    for (const char* text : {
             "",
             "skerro-duvane-request 1\nend\n",                         // neither paths nor reopen
             "skerro-duvane-request 1\nreopen\nopen L3RtcA==\nend\n",  // both
             "skerro-duvane-request 2\nreopen\nend\n",                 // another version
             "skerro-duvane-request 1\nopen dG1w\nend\n",              // "tmp": not absolute
             "skerro-duvane-request 1\nopen !!!\nend\n",               // not base64
             "skerro-duvane-request 1\nreopen\nend",                   // unfinished line
             "skerro-duvane-request 1\nreopen\nrun rm -rf /\nend\n",   // unknown line
         }) {
        EXPECT_FALSE(decodeInstanceRequest(text)) << text;
    }
}

TEST(SingleInstanceTest, ASecondStartHandsItsPathsToTheRunningInstance) {
    test::TempTree tree;
    const fs::path folder = tree.path("run");
    const fs::path received = tree.path("received.txt");
    // Two requests are expected because two are forwarded below; with a higher number the child
    // would run into its time limit and exit with 3.
    RunningInstance first(folder, received, 2);

    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // The lock is taken: this process may not become a second instance.
    EXPECT_EQ(SingleInstance::claim(folder), nullptr);
    EXPECT_TRUE(SingleInstance::forward(folder, InstanceRequest{{"/srv/one", "/srv/tw\xF6"}}, 10));
    EXPECT_TRUE(SingleInstance::forward(folder, InstanceRequest{}, 10));
    // Waiting for the child's exit comes before reading the file, so both requests have been
    // written by then.
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(test::readFile(received), "/srv/one\n/srv/tw\xF6\nreopen\n");
}

TEST(SingleInstanceTest, AnInstanceThatDiedLeavesNothingInTheWay) {
    test::TempTree tree;
    const fs::path folder = tree.path("run");
    {
        RunningInstance killed(folder, tree.path("ignored.txt"), 1);
        // ~RunningInstance kills it with SIGKILL: its socket file stays behind.
    }
    EXPECT_TRUE(fs::exists(folder / SingleInstance::socketName));
    // The socket file alone must not pass for a running instance: with nobody behind it, forward
    // gives up and reports false.
    EXPECT_FALSE(SingleInstance::forward(folder, InstanceRequest{}, 0.3));
    auto instance = SingleInstance::claim(folder);
    ASSERT_NE(instance, nullptr);
    std::vector<InstanceRequest> taken;
    instance->listen([&](InstanceRequest request) { taken.push_back(std::move(request)); });
    // The later start waits for its answer until this process's main thread has taken the request.
    const pid_t later = ::fork();
    // Forked after listen(), so the later start finds a listener; the child leaves through _exit
    // and never runs the rest of the test.
    if (later == 0) ::_exit(SingleInstance::forward(folder, InstanceRequest{{"/srv/x"}}, 10) ? 0 : 1);
    // This has to come before waitpid: the child waits for an answer that only this thread can
    // give, so reaping first would leave both waiting until the child's forward gives up.
    EXPECT_TRUE(Dispatch::main().runUntil([&] { return !taken.empty(); }, 10));
    int status = 0;
    ASSERT_EQ(::waitpid(later, &status, 0), later);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].paths, std::vector<fs::path>{"/srv/x"});
    // An orderly end removes the socket file, unlike the SIGKILL above.
    instance.reset();
    EXPECT_FALSE(fs::exists(folder / SingleInstance::socketName));
}

TEST(SingleInstanceTest, AFolderOfAnotherUserIsNeverUsedAndALooseOneIsMadePrivate) {
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to hand a folder to another user");
    test::TempTree tree;
    const fs::path foreign = tree.folder("foreign", 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_THROW(SingleInstance::claim(foreign), DuvaneError);
    // For the same foreign folder claim throws, while forward just reports that nothing was
    // delivered.
    EXPECT_FALSE(SingleInstance::forward(foreign, InstanceRequest{}, 0.2));

    // chmod does not go through the umask, so the folder really is open to everyone before claim
    // has to tighten it.
    const fs::path loose = tree.folder("loose", 0777);
    ::chmod(loose.c_str(), 0777);
    auto instance = SingleInstance::claim(loose);
    ASSERT_NE(instance, nullptr);
    struct stat status {};
    ASSERT_EQ(::stat(loose.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(SingleInstanceTest, TheFolderIsInTheRuntimeFolderWhenThereIsOne) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(SingleInstance::defaultFolder(), fs::path("/run/user/1000/skerro-duvane"));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::defaultFolder(), StandardPaths::cacheHome() / "skerro-duvane");
}

// Without a runtime folder, a folder another user made first under the old guessable name in the
// temporary folder neither stops nor splits the instances: the user's private cache folder is used.
TEST(SingleInstanceTest, AFolderAnotherUserMadeFirstIsNeverTheInstanceFolder) {
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to make a folder as another user");
    ::unsetenv("XDG_RUNTIME_DIR");
    const fs::path guessable = StandardPaths::temporaryDirectory() / ("skerro-duvane-" + std::to_string(::geteuid()));
    // Clears what an earlier run may have left, or mkdir would fail.
    fs::remove_all(guessable);
    ASSERT_EQ(::mkdir(guessable.c_str(), 0777), 0);
    ASSERT_EQ(::chown(guessable.c_str(), 65534, 65534), 0);
    const fs::path folder = SingleInstance::defaultFolder();
    EXPECT_NE(folder.parent_path(), StandardPaths::temporaryDirectory());
    auto first = SingleInstance::claim(folder);
    ASSERT_NE(first, nullptr);
    // `first` must still be alive here, since it holds the claim that makes this one return null.
    EXPECT_EQ(SingleInstance::claim(SingleInstance::defaultFolder()), nullptr) << "a second instance finds the first";
    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link to a private folder would not pass for
    // one.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    fs::remove_all(guessable);
}
