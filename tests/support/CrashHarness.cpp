/*
 * Runs a piece of work in a forked child that kills itself at a chosen write of the safe-copy
 * journal, so tests can examine what a sudden death leaves on disk. A CrashPoint selects the
 * journal record by state, kind and occurrence, and hooks in SafeCopyStore watch for it inside the
 * child. The child reports over a pipe, and the parent combines that message with the exit status
 * into a CrashResult. The record id from there goes into recoverAfterCrash, which opens the
 * journal afresh and reconciles that record. The last two helpers then check which file contents
 * survived.
 */
#include "support/CrashHarness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/DuvaneError.h"
#include "engine/SafeCopyStore.h"
#include "support/TempTree.h"

namespace skerro::test {

namespace {

// A write may take only part of the text or be interrupted by a signal, so it goes on from where
// it stopped. On another error it gives up without a report, having no other channel.
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

// Reads up to the end of the stream, which comes only once every write end is closed. The parent
// must therefore close its own copy first.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

// The kind is left open, so records of any kind count until ofKind() narrows it.
CrashPoint CrashPoint::after(SafeCopyRecord::State state, int occurrence) {
    return CrashPoint{std::string(SafeCopyRecord::rawValue(state)), std::nullopt, occurrence, {}};
}

// Picks the same record as after(), but the child dies in the hook before the flush and not in the
// one after the write.
CrashPoint CrashPoint::whileStoring(SafeCopyRecord::State state, int occurrence) {
    CrashPoint point = after(state, occurrence);
    point.midWrite = true;
    return point;
}

CrashPoint& CrashPoint::ofKind(SafeCopyRecord::Kind value) {
    kind = std::string(SafeCopyRecord::rawValue(value));
    return *this;
}

// The action runs in the child, so changes it makes in memory are not seen by the test, while
// changes on disk are.
CrashPoint& CrashPoint::disturbing(std::function<void(const SafeCopyRecord&)> action) {
    onWrite = std::move(action);
    return *this;
}

std::string CrashResult::describe() const {
    if (killed) return "killed after writing record " + (recordID ? recordID->uuidString() : std::string("?"));
    return "the child was not killed at the crash point: " + childOutcome;
}

CrashResult runUntilCrash(const CrashPoint& point, const std::function<void()>& work, double timeoutSeconds) {
    // The child tells the parent through this pipe: "K<record id>" right before it dies at the crash
    // point, "F" when the work finished, "E<message>" when it threw.
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
    // The pipe is created before the fork, so that both processes hold its ends.
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(channel[0]);
        const int report = channel[1];
        int seen = 0;
        const auto reached = [&](const SafeCopyRecord& record) {
            if (record.state != point.state || (point.kind && record.kind != *point.kind)) return false;
            // Only matching records are counted. With occurrence 2 the first match gives 1 >= 2
            // and the work goes on, the second gives 2 >= 2 and the child dies.
            return ++seen >= point.occurrence;
        };
        const auto die = [&](const SafeCopyRecord& record) {
            // Sent before the kill, because SIGKILL cannot be caught and nothing runs after it.
            // Bytes already in the pipe outlive the sender.
            writeAll(report, "K" + record.idText());
            ::kill(::getpid(), SIGKILL);
            // Keeps this thread from returning into the store and writing more.
            for (;;) ::pause();
        };
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            // Runs for every record written and before the crash check, so the disturbance is in
            // place even when this very record is the crash point.
            if (point.onWrite) point.onWrite(record);
            if (!point.midWrite && reached(record)) die(record);
        });
        if (point.midWrite) {
            SafeCopyStore::setBeforeFlushHookForTesting([&](const std::vector<const SafeCopyRecord*>& records) {
                for (const SafeCopyRecord* record : records)
                    if (reached(*record)) die(*record);
            });
        }
        // Whatever happens, the child ends in _exit and never returns into the test runner it was
        // forked from. This also skips the exit handlers and static destructors copied from the
        // parent.
        try {
            work();
            writeAll(report, "F");
        } catch (const std::exception& error) {
            writeAll(report, std::string("E") + errorDescription(error));
        } catch (...) {
            writeAll(report, "Ean unknown exception");
        }
        ::_exit(0);
    }
    ::close(channel[1]);

    int status = 0;
    // The steady clock is used so that a change of the system time cannot shorten or stretch the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool timedOut = false;
    for (;;) {
        // Polls without blocking, since a blocking wait could not notice the deadline.
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) {
            // The child is killed and then waited for, so no zombie process is left behind.
            timedOut = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string message = readAll(channel[0]);
    ::close(channel[0]);

    CrashResult result;
    // Checked first, because the SIGKILL sent at the deadline looks the same in the status as the
    // child's own. A crash counts only if the signal and the "K" message agree.
    if (timedOut) {
        result.childOutcome = "timed out";
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && message.starts_with("K")) {
        result.killed = true;
        result.recordID = Uuid::fromString(message.substr(1));
    } else if (message == "F") {
        result.childOutcome = "finished without reaching the crash point";
    } else if (message.starts_with("E")) {
        result.childOutcome = "threw: " + message.substr(1);
    } else if (WIFSIGNALED(status)) {
        result.childOutcome = "died of signal " + std::to_string(WTERMSIG(status));
    } else {
        result.childOutcome = "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return result;
}

// Opens a new store on the same folder, as a restarted program would, so only what reached the
// disk is seen. An id that is not in the journal throws, as there is nothing to check then.
RecoveryCheck recoverAfterCrash(const std::filesystem::path& root, const Uuid& id) {
    SafeCopyStore store(root);
    RecoveryCheck check;
    bool found = false;
    for (const SafeCopyRecord& record : store.loadRecords()) {
        if (record.id == id) {
            check.found = record;
            found = true;
        }
    }
    if (!found) throw std::runtime_error("record " + id.uuidString() + " is not in the journal");
    try {
        // If reconciling throws, settled stays empty and outcome holds the error text, so a test
        // can examine a failed recovery as well.
        check.settled = store.reconcile(check.found);
        check.outcome = check.settled->state + " / " + check.settled->note.value_or("(no note)");
    } catch (const std::exception& error) {
        check.outcome = errorDescription(error);
    }
    return check;
}

// Collects file contents without their paths, so a test can ask whether some bytes survived
// anywhere, under whatever name. JSON files and the lock file are skipped. A root that does not
// exist throws.
std::vector<std::string> everyFile(const std::vector<std::filesystem::path>& roots) {
    namespace fs = std::filesystem;
    std::vector<std::string> contents;
    for (const fs::path& root : roots) {
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file() && it->path().extension() != ".json" && it->path().filename() != "Operation.lock")
                contents.push_back(readFile(it->path()));
        }
    }
    return contents;
}

// Matches a file's whole content, so a file cut short does not count as holding the bytes.
bool holds(const std::vector<std::string>& contents, const std::string& bytes) {
    return std::find(contents.begin(), contents.end(), bytes) != contents.end();
}

}  // namespace skerro::test
