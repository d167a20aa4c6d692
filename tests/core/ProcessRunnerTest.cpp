/*
 * Runs real programs such as sh, cat, head and env through ProcessRunner::run and checks what
 * comes back: exit status, both output streams, or the DuvaneError thrown instead. Tests that stop
 * a tool have it write its process ids to a file in a TempTree, then poll /proc until those
 * processes have ended. A second, parameterized group repeats the core checks for both ways of
 * waiting for the end, chosen through ProcessRunner::testSeams(). Environment variables, signal
 * settings and those seams belong to the whole test process, so the tests that change them mostly
 * put them back as soon as the run is over.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/ProcessRunner.h"
#include "platform/Clock.h"
#include "support/ErrorCapture.h"
#include "support/FailureFacts.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;
namespace fs = std::filesystem;

using skerro::test::duvaneErrorOf;
using skerro::test::errnoCode;
using skerro::test::factsOf;
using skerro::test::FailureFacts;

namespace {

// Equals 16777216, the limit that applies when run gets none. The scripts that ask head for
// 16777217 bytes go over it by exactly one.
constexpr std::int64_t limit16MiB = 16 * 1024 * 1024;

// Uses the default time-out, control, line callback and output limit. Errors from such a run name
// /bin/sh, not the command inside the script that caused them.
ProcessRunner::Output shell(const std::string& script, const std::optional<std::string>& input = std::nullopt) {
    return ProcessRunner::run("/bin/sh", {"-c", script}, std::nullopt, {}, input);
}

// Gone, or a zombie waiting for init: either way no longer running.
bool processIsGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string text;
    // The iterators read straight from the stream buffer, so a read error can surface as an
    // exception here instead of as a stream state.
    try {
        text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return true;  // reaped between the open and the read (ESRCH)
    }
    // The line has the form "41 (name) S 1 ...", and the name may itself hold spaces or
    // parentheses. Only the last ')' reliably ends it, and the state letter stands two characters
    // further on.
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Polls for roughly ten seconds at most (1000 rounds of 10 ms), because a killed process may take
// a moment to leave /proc.
bool waitUntilGone(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        if (processIsGone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until the script has written at least one number. After about ten seconds it gives up and
// returns an empty list, so callers check the size before they use an element.
std::vector<pid_t> pidsIn(const fs::path& file) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 1000 && pids.empty(); ++i) {
        // Opened afresh in each round: the file may not exist yet, or may have been created by the
        // shell and still be empty.
        std::ifstream in(file);
        pid_t pid;
        while (in >> pid) pids.push_back(pid);
        if (pids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pids;
}

}  // namespace

TEST(ProcessRunnerTest, CollectsOutputStatusAndLines) {
    // The doubled backslashes leave \n for the shell's printf to turn into newlines. The raw
    // stderr keeps its blanks and newlines, while stderrText() trims them at both ends.
    auto output = shell("printf 'out'; printf ' oops \\n\\n' >&2; exit 1");
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.stdout, "out");
    EXPECT_EQ(output.stderr, " oops \n\n");
    EXPECT_EQ(output.stderrText(), "oops");

    struct Case {
        const char* printed;
        std::vector<std::string> lines;
    };
    // A last line without a newline is still delivered, a final newline adds no empty line, and
    // leading empty lines count. The byte \377 is not valid UTF-8 and arrives as U+FFFD (EF BF
    // BD), while \303\251 passes through as é. No output means no call at all.
    for (const Case& c : std::initializer_list<Case>{
             {"a\\nb", {"a", "b"}},
             {"a\\n", {"a"}},
             {"\\n\\nx", {"", "", "x"}},
             {"caf\\303\\251 \\377\\n", {"café \xEF\xBF\xBD"}},
             {"", {}},
         }) {
        std::vector<std::string> lines;
        ProcessRunner::run("/usr/bin/printf", {c.printed}, std::nullopt, {}, std::nullopt, std::nullopt, nullptr,
                           [&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(lines, c.lines) << c.printed;
    }
    EXPECT_EQ(shell("printf 'x\\377'").stdoutText(), "x\xEF\xBF\xBD");
}

TEST(ProcessRunnerTest, FeedsInputAndUsesTheNullDeviceWithout) {
    // More than a pipe holds in both directions: input and output must interleave without blocking.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats, zero included
    // (i = 219 gives 1536, which is 6 * 256). Output cut at a zero byte or altered as text would
    // show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
    auto echoed = ProcessRunner::run("/bin/cat", {}, std::nullopt, {}, big);
    EXPECT_EQ(echoed.status, 0);
    // Compared inside EXPECT_TRUE so that a mismatch prints the sizes and not megabytes of binary
    // data.
    EXPECT_TRUE(echoed.stdout == big) << "cat must echo every byte (" << echoed.stdout.size() << " of " << big.size()
                                      << ")";

    // Without input the tool reads the null device, so cat ends at once.
    EXPECT_EQ(ProcessRunner::run("/bin/cat", {}).stdout, "");
    EXPECT_EQ(ProcessRunner::run("/bin/cat", {}, std::nullopt, {}, std::string()).stdout, "");
}

TEST(ProcessRunnerTest, InputTheToolDidNotReadFailsOnlyWithSuccessStatus) {
    // One MiB is far more than a pipe normally holds, so head exits after its 10 bytes while input
    // is still waiting to be written.
    std::string input(1024 * 1024, 'i');
    const DuvaneError unread = duvaneErrorOf([&] {
        ProcessRunner::run("/usr/bin/head", {"-c", "10"}, std::nullopt, {}, input);
    });
    EXPECT_EQ(factsOf(unread), (FailureFacts{"/usr/bin/head", DuvaneError::Kind::processFailed}));
    EXPECT_EQ(unread.detail(), "Process input was incomplete.");
    // The same unread input, but the tool reports a failure of its own. The run then returns
    // normally, and the caller sees status 2 instead of an error about the input.
    auto output = shell("head -c 10 >/dev/null; exit 2", input);
    EXPECT_EQ(output.status, 2);
}

TEST(ProcessRunnerTest, OutputLimitPerStream) {
    auto exact = ProcessRunner::run("/usr/bin/head", {"-c", std::to_string(limit16MiB), "/dev/zero"});
    EXPECT_EQ(exact.stdout.size(), static_cast<std::size_t>(limit16MiB));
    // One byte too many on either stream is enough to fail the run, even though the other stream
    // stays empty.
    for (const char* script : {"head -c 16777217 /dev/zero", "head -c 16777217 /dev/zero >&2"}) {
        const DuvaneError tooMuch = duvaneErrorOf([&] { shell(script); });
        EXPECT_EQ(factsOf(tooMuch), (FailureFacts{"/bin/sh", DuvaneError::Kind::processFailed})) << script;
        EXPECT_EQ(tooMuch.detail(), "Process output limit exceeded.") << script;
    }
    // The limit is per stream: the full amount on both is fine.
    auto both = shell("head -c 16777216 /dev/zero; head -c 16777216 /dev/zero >&2");
    EXPECT_EQ(both.stdout.size() + both.stderr.size(), static_cast<std::size_t>(2 * limit16MiB));
}

TEST(ProcessRunnerTest, RefusesBadRequestsBeforeStartingAnything) {
    TempTree tree;
    // Every refused command below would create this file, so a single check that it is absent
    // proves that none of them started.
    fs::path marker = tree.path("started");
    // The path of the tool must be absolute; "bin/sh" is refused and not looked up from the
    // current folder.
    EXPECT_EQ(duvaneErrorOf([&] {
                  ProcessRunner::run("bin/sh", {"-c", "touch " + marker.string()});
              }),
              DuvaneError::unsupported("bin/sh"));
    EXPECT_EQ(duvaneErrorOf([&] {
                  // The last argument is the output limit. Zero is refused as a request; it does
                  // not stand for "no limit".
                  ProcessRunner::run("/bin/sh", {"-c", "touch " + marker.string()}, std::nullopt, {}, std::nullopt,
                                     std::nullopt, nullptr, {}, 0);
              }),
              DuvaneError::unsupported("/bin/sh"));
    OperationControl cancelled;
    cancelled.cancel();
    EXPECT_TRUE(duvaneErrorOf([&] {
                    ProcessRunner::run("/bin/sh", {"-c", "touch " + marker.string()}, std::nullopt, {}, std::nullopt,
                                       std::nullopt, &cancelled);
                }).isCancelled());
    EXPECT_FALSE(tree.exists("started"));

    // Here the request itself is valid and only the start fails, so the error is processFailed and
    // carries the system's ENOENT.
    EXPECT_EQ(factsOf(duvaneErrorOf([&] { ProcessRunner::run(tree.path("no-such-tool").string(), {}); })),
              (FailureFacts{"no-such-tool", DuvaneError::Kind::processFailed, errnoCode(ENOENT)}));
}

TEST(ProcessRunnerTest, WorkingFolderArgumentsAndEnvironment) {
    TempTree tree{{"sub/", ""}};
    auto pwd = ProcessRunner::run("/bin/pwd", {"-P"}, tree.path("sub"));
    // pwd -P prints the path with symbolic links resolved, so the expected path must be made
    // canonical too, in case the temporary folder lies behind a link.
    EXPECT_EQ(pwd.stdout, fs::canonical(tree.path("sub")).string() + "\n");

    // Arguments reach the tool as they are: nothing is expanded or split.
    auto echo = ProcessRunner::run("/usr/bin/printf", {"%s|", "a b", "$HOME", "*", "'q'"});
    EXPECT_EQ(echo.stdout, "a b|$HOME|*|'q'|");

    ::setenv("GZIP", "-9", 1);
    ::setenv("XZ_DEFAULTS", "-T0", 1);
    ::setenv("SKERRO_KEPT", "yes", 1);
    // GZIP and XZ_DEFAULTS can hold default options for gzip and xz. They are dropped from the
    // inherited environment, while other variables pass through.
    auto plain = ProcessRunner::run("/usr/bin/env", {});
    auto overridden = ProcessRunner::run("/usr/bin/env", {}, std::nullopt, {{"GZIP", "-1"}, {"SKERRO_KEPT", "no"}});
    ::unsetenv("GZIP");
    ::unsetenv("XZ_DEFAULTS");
    ::unsetenv("SKERRO_KEPT");
    EXPECT_EQ(plain.stdout.find("GZIP="), std::string::npos);
    EXPECT_EQ(plain.stdout.find("XZ_DEFAULTS="), std::string::npos);
    EXPECT_NE(plain.stdout.find("\nSKERRO_KEPT=yes\n"), std::string::npos);
    // The caller's own entries are applied even for a name that is dropped when inherited: GZIP=-1
    // arrives although the program's GZIP=-9 does not.
    EXPECT_NE(overridden.stdout.find("GZIP=-1\n"), std::string::npos);
    EXPECT_NE(overridden.stdout.find("SKERRO_KEPT=no\n"), std::string::npos);
    // The override must replace the inherited entry, not stand beside it as a second one.
    EXPECT_EQ(overridden.stdout.find("SKERRO_KEPT=yes"), std::string::npos);
}

TEST(ProcessRunnerTest, DescriptorsOfTheProgramDoNotLeakIntoTools) {
    TempTree tree;
    int opened = ::open(tree.file("held", "x").c_str(), O_RDONLY);
    int fd = ::fcntl(opened, F_DUPFD, 200);  // without close-on-exec, clear of what ls opens itself
    ::close(opened);
    ASSERT_GE(fd, 200);
    // /proc/self is resolved by ls, so the listing shows the descriptors of the tool and not those
    // of the test.
    auto output = ProcessRunner::run("/bin/ls", {"/proc/self/fd"});
    ::close(fd);
    std::istringstream names(output.stdout);
    std::string name;
    std::vector<std::string> seen;
    while (names >> name) seen.push_back(name);
    // 0, 1, 2 and the descriptor ls opened to read the folder.
    EXPECT_LE(seen.size(), 4u) << output.stdout;
    EXPECT_EQ(std::find(seen.begin(), seen.end(), std::to_string(fd)), seen.end()) << output.stdout;
}

// A helper that keeps the output open after the tool has exited must not hold the run for ever,
// and must not outlive the failure.
TEST(ProcessRunnerTest, OutputStillOpenTwoSecondsAfterTheExitFails) {
    TempTree tree;
    fs::path pidFile = tree.path("pids");
    double start = monotonicSeconds();
    // The background sleep inherits the shell's output and keeps it open after the shell has ended
    // with status 0. The open stream alone is therefore what fails the run.
    const DuvaneError stillOpen =
        duvaneErrorOf([&] { shell("sleep 30 & echo $! > '" + pidFile.string() + "'; exit 0"); });
    EXPECT_EQ(factsOf(stillOpen), (FailureFacts{"/bin/sh", DuvaneError::Kind::processFailed}));
    EXPECT_EQ(stillOpen.detail(), "Process output did not close.");
    double elapsed = monotonicSeconds() - start;
    // The lower bound shows that the helper got its two seconds to finish. The upper one lies well
    // under the 30 seconds of the sleep, so the run cannot have waited for it.
    EXPECT_GE(elapsed, 2.0);
    EXPECT_LT(elapsed, 10.0);
    auto pids = pidsIn(pidFile);
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(waitUntilGone(pids[0])) << "the helper " << pids[0] << " must be stopped";
}

TEST(ProcessRunnerTest, CancelStopsTheToolAndItsHelpers) {
    TempTree tree;
    fs::path pidFile = tree.path("pids");
    OperationControl control;
    std::thread canceller([&] {
        // Only the wait matters here, not the result: once the ids are in the file, both the shell
        // and its helper are running when the cancel comes.
        pidsIn(pidFile);
        control.cancel();
    });
    double start = monotonicSeconds();
    EXPECT_TRUE(duvaneErrorOf([&] {
                    ProcessRunner::run("/bin/sh", {"-c", "sleep 30 & echo $$ $! > '" + pidFile.string() + "'; wait"},
                                       std::nullopt, {}, std::nullopt, std::nullopt, &control);
                }).isCancelled());
    canceller.join();
    EXPECT_LT(monotonicSeconds() - start, 10.0);
    auto pids = pidsIn(pidFile);
    ASSERT_EQ(pids.size(), 2u);
    for (pid_t pid : pids) EXPECT_TRUE(waitUntilGone(pid)) << "process " << pid << " must be stopped";

    // Pausing does not hold a running tool: only the start waits.
    OperationControl paused;
    std::thread pauser([&] { paused.pause(); });
    // Joined before the run starts, so the control is certain to be paused by then. The resume
    // must come from another thread because run occupies this one.
    pauser.join();
    std::thread resumer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        paused.resume();
    });
    EXPECT_EQ(ProcessRunner::run("/bin/echo", {"ok"}, std::nullopt, {}, std::nullopt, std::nullopt, &paused).stdout,
              "ok\n");
    resumer.join();
}

// A tool that ignores the termination request is killed a second later, with everything it started.
TEST(ProcessRunnerTest, TimeOutStopsTheToolEvenWhenItIgnoresTermination) {
    TempTree tree;
    fs::path pidFile = tree.path("pids");
    double start = monotonicSeconds();
    EXPECT_EQ(duvaneErrorOf([&] {
                  // A signal ignored through trap '' stays ignored in the programs the shell
                  // starts, so the background sleep withstands SIGTERM as well. The loop keeps the
                  // shell itself busy past its one-second limit.
                  ProcessRunner::run("/bin/sh",
                                     {"-c", "trap '' TERM; sleep 30 & echo $$ $! > '" + pidFile.string() +
                                                "'; while :; do sleep 0.05; done"},
                                     std::nullopt, {}, std::nullopt, 1.0);
              }).description(),
              "Network error: Timeout after 1 seconds.");
    double elapsed = monotonicSeconds() - start;
    // One second of time-out plus one second of grace makes about 2.0; the bound leaves a little
    // room for timer differences.
    EXPECT_GE(elapsed, 1.9) << "terminated first, killed only after a second";
    EXPECT_LT(elapsed, 10.0);
    auto pids = pidsIn(pidFile);
    ASSERT_EQ(pids.size(), 2u);
    for (pid_t pid : pids) EXPECT_TRUE(waitUntilGone(pid)) << "process " << pid << " must be stopped";
}

TEST(ProcessRunnerTest, ConcurrentRunsKeepTheirOwnResults) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 6; ++i) {
        // The index is copied because the loop variable moves on while the threads run. Output and
        // status both carry it, so a result or exit status taken from another run is noticed.
        threads.emplace_back([i, &wrong] {
            for (int round = 0; round < 5; ++round) {
                auto output =
                    ProcessRunner::run("/bin/sh", {"-c", "echo " + std::to_string(i) + "; exit " + std::to_string(i)});
                if (output.stdout != std::to_string(i) + "\n" || output.status != i) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

// The tool leads a process group (and session) of its own, so stopping it reaches what it started.
TEST(ProcessRunnerTest, TheToolLeadsItsOwnProcessGroup) {
    // $$ is the shell's own id even as an argument to cat, so the second line describes the shell
    // that was started, not cat.
    auto output = shell("echo $$; cat /proc/$$/stat");
    std::istringstream in(output.stdout);
    long pid = 0;
    in >> pid;
    std::string stat;
    // Reading the number leaves its newline behind; without std::ws, getline would return an empty
    // string.
    std::getline(in >> std::ws, stat);
    auto close = stat.rfind(')');
    ASSERT_NE(close, std::string::npos) << output.stdout;
    char state = 0;
    long parent = 0, group = 0, session = 0;
    // After the name come state, parent, group and session, in that order. Group and session must
    // equal the shell's own id, and the parent must be this test process.
    ASSERT_EQ(std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group, &session), 4);
    EXPECT_EQ(group, pid);
    EXPECT_EQ(session, pid);
    EXPECT_EQ(parent, static_cast<long>(::getpid()));
}

// The program ignores SIGPIPE and may block signals on the calling thread; a tool must start with
// neither, or a pipeline like `yes | head` run through the runner would never end.
TEST(ProcessRunnerTest, ToolsStartWithDefaultSignalHandlingAndNoBlockedSignals) {
    // Ignored signals and the signal mask both survive fork and exec, so a tool would inherit
    // these settings unless the runner resets them.
    ASSERT_NE(::signal(SIGPIPE, SIG_IGN), SIG_ERR);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    auto output = ProcessRunner::run("/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Bit n-1 stands for signal n. Only the standard signals 1 to 31 are the program's to set:
    // the C library keeps its own realtime signals out of every set a program can build.
    auto standardSignals = [&](const std::string& field) {
        auto at = output.stdout.find(field + ":\t");
        // A missing field yields all bits set, so the comparison with zero fails instead of
        // passing unnoticed.
        if (at == std::string::npos) return ~0ULL;
        // Skips the name, the colon and the tab, then reads 16 hex digits. An inherited SIGUSR1
        // (10) would show as 0x200 in SigBlk, and SIGPIPE (13) as 0x1000 in SigIgn. The mask keeps
        // bits 0 to 30, which are signals 1 to 31.
        return std::stoull(output.stdout.substr(at + field.size() + 2, 16), nullptr, 16) & 0x7fffffffULL;
    };
    EXPECT_EQ(standardSignals("SigBlk"), 0u) << output.stdout;
    EXPECT_EQ(standardSignals("SigIgn"), 0u) << output.stdout;

    // yes ends only when writing to the closed pipe kills it with SIGPIPE or fails. The status is
    // that of head, the last command.
    auto pipeline = shell("yes | head -n 1");
    EXPECT_EQ(pipeline.status, 0);
    EXPECT_EQ(pipeline.stdout, "y\n");
}

namespace {

// Both ways of waiting for the tool's end: on its process descriptor, and (as on kernels without
// one) by checks at growing intervals.
class ProcessRunnerWaitTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ProcessRunner::testSeams().withoutProcessDescriptor = GetParam(); }
    // Resets every seam, not just the flag: a test may have installed a hook that refers to its
    // own local variables, and no later run may call it.
    void TearDown() override { ProcessRunner::testSeams() = {}; }
};

TEST_P(ProcessRunnerWaitTest, ExitCodesSignalsInputAndLimits) {
    // Only the script that reads gets input: a tool that ends with success without reading what it
    // was given fails on purpose, so input to the others would make them pass or fail by timing.
    struct Case {
        const char* script;
        // For a tool ended by a signal this is the plain signal number, without the 128 that
        // shells add.
        std::int32_t status;
        const char* out;
        std::optional<std::string> input = std::nullopt;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"exit 0", 0, ""},
             {"echo done; exit 3", 3, "done\n"},
             {"kill -TERM $$", SIGTERM, ""},
             {"kill -KILL $$", SIGKILL, ""},
             {"read line; echo \"got $line\"", 0, "got input\n", "input\n"},
         }) {
        const ProcessRunner::Output output = shell(c.script, c.input);
        EXPECT_EQ(output.status, c.status) << c.script;
        EXPECT_EQ(output.stdout, c.out) << c.script;
    }
    std::string big(2 * 1024 * 1024 + 5, 'b');
    EXPECT_TRUE(ProcessRunner::run("/bin/cat", {}, std::nullopt, {}, big).stdout == big);
    // Asks for one byte more than the limit of 1024 passed as the last argument.
    EXPECT_EQ(duvaneErrorOf([&] {
                  ProcessRunner::run("/usr/bin/head", {"-c", "1025", "/dev/zero"}, std::nullopt, {}, std::nullopt,
                                     std::nullopt, nullptr, {}, 1024);
              }).description(),
              "/usr/bin/head failed: Process output limit exceeded.");
    EXPECT_EQ(duvaneErrorOf([&] {
                  ProcessRunner::run("/bin/sh", {"-c", "trap '' TERM; while :; do sleep 0.05; done"}, std::nullopt, {},
                                     std::nullopt, 1.0);
              }).description(),
              "Network error: Timeout after 1 seconds.")
        << "a time-out still ends a tool that ignores the termination request";
}

// While the tool runs, nothing asks whether it has ended more often than the way of waiting needs:
// once at the start and once when the descriptor says so, or at intervals that double up to 64 ms.
TEST_P(ProcessRunnerWaitTest, ChecksForTheEndOnlyWhenThereIsReason) {
    std::atomic<int> checks{0};
    ProcessRunner::testSeams().onExitCheck = [&] { ++checks; };
    const double start = monotonicSeconds();
    const ProcessRunner::Output output = shell("sleep 0.4; echo end");
    const double elapsed = monotonicSeconds() - start;
    EXPECT_EQ(output.stdout, "end\n");
    if (GetParam()) {
        // With about 0.4 s elapsed this allows 10 + 6 = 16 checks. The 10 covers the short early
        // intervals, and the second part grows with the run, so a slow machine does not fail the
        // test.
        EXPECT_LE(checks, 10 + static_cast<int>(elapsed / 0.064)) << elapsed << " s";
    } else {
        // The start and the descriptor's report account for two checks, which leaves room for one
        // more.
        EXPECT_LE(checks, 3) << elapsed << " s";
    }
}

TEST_P(ProcessRunnerWaitTest, CancelEndsARunningToolPromptly) {
    TempTree tree;
    const fs::path pidFile = tree.path("pids");
    OperationControl control;
    double cancelledAt = 0;
    std::thread canceller([&] {
        pidsIn(pidFile);
        // Taken before the cancel, so the measured time covers the whole way from the request to
        // the return of run.
        cancelledAt = monotonicSeconds();
        control.cancel();
    });
    EXPECT_TRUE(duvaneErrorOf([&] {
                    // exec replaces the shell with sleep under the same id, so the file names the
                    // very process that must end, and that process does not ignore SIGTERM.
                    ProcessRunner::run("/bin/sh", {"-c", "echo $$ > '" + pidFile.string() + "'; exec sleep 30"},
                                       std::nullopt, {}, std::nullopt, std::nullopt, &control);
                }).isCancelled());
    const double stoppedAfter = monotonicSeconds() - cancelledAt;
    canceller.join();
    // A tool that ignores the request is killed only after a second, so staying below that shows
    // the request alone was enough.
    EXPECT_LT(stoppedAfter, 1.0) << "the tool ends at the termination request";
    for (pid_t pid : pidsIn(pidFile)) EXPECT_TRUE(waitUntilGone(pid)) << pid;
}

INSTANTIATE_TEST_SUITE_P(Waits, ProcessRunnerWaitTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The parameter says that the descriptor is withheld, so true is the
                             // case that checks at intervals.
                             return info.param ? "CheckingAtIntervals" : "OnTheProcessDescriptor";
                         });

}  // namespace
