/*
 * Tests SHA-256 hashing of files: digests, progress totals, error kinds, cancelling, pausing,
 * interrupted reads and cloud files that must be downloaded first. Progress callbacks do double
 * duty as the place where tests cancel or pause, because they run between blocks on the hashing
 * thread. The cloud tests install a fake backend for the whole process and take it out again
 * through a scope object.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "support/ErrorCapture.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using skerro::test::TempTree;
namespace fs = std::filesystem;

using skerro::test::duvaneErrorOf;

namespace {

// The expected totals rest on this being the hashing block size, 4194304 bytes. If the block size
// changes, the progress lists and the cancel and pause tests must change with it.
constexpr std::int64_t mebi4 = 4 * 1024 * 1024;

// The figure is good only for comparing with another call: it also counts the entries "." and ".."
// and the descriptor opened for the walk itself. With three files open it gives 6.
int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

}  // namespace

// Progress values are totals, not block sizes: one byte over a block reports 4194304, then
// 4194305. An empty file reports nothing, and a file of exactly one block reports once, with no
// extra call at the end of the file.
TEST(ChecksumTest, DigestsFilesInBlocksAndReportsRunningTotals) {
    struct Case {
        std::string contents;
        const char* digest;
        std::vector<std::int64_t> progress;
    };
    // Digests from sha256sum.
    for (const Case& c : std::vector<Case>{
             {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", {}},
             {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", {3}},
             {std::string(mebi4, '\0'), "bb9f8df61474d25e71fa00722318cd387396ca1736605e1248821cc0de3d3af8", {mebi4}},
             {std::string(mebi4 + 1, '\0'),
              "95e441ca65cd41fa01b2a71799e79fd60db59ed34f13af32a91e85f90378676c",
              {mebi4, mebi4 + 1}},
         }) {
        TempTree tree;
        fs::path file = tree.file("data", c.contents);
        std::vector<std::int64_t> reported;
        EXPECT_EQ(Checksum::sha256OfFile(file, nullptr, [&](std::int64_t done) { reported.push_back(done); }), c.digest)
            << c.contents.size() << " bytes";
        EXPECT_EQ(reported, c.progress) << c.contents.size() << " bytes";
        EXPECT_EQ(Checksum::sha256OfFile(file), c.digest) << "without control or progress";
    }
}

TEST(ChecksumTest, HexDigestWritesHighHalfFirstInLowerCase) {
    unsigned char bytes[32];
    // Gives 7, 15, 23 and so on up to 255, which just fits a byte. The first, 0x07, checks that a
    // leading zero is kept; the third must read "17", where swapped halves would read "71".
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(i * 8 + 7);
    EXPECT_EQ(Checksum::hexDigest(bytes), "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
}

TEST(ChecksumTest, OpenAndReadFailuresCarryThePath) {
    TempTree tree{{"folder/", ""}};
    fs::path missing = tree.path("missing");
    EXPECT_EQ(duvaneErrorOf([&] { Checksum::sha256OfFile(missing); }), DuvaneError::notFound(missing.string()));

    // A folder opens but cannot be read: that error is not one of the common kinds and passes unchanged.
    try {
        Checksum::sha256OfFile(tree.path("folder"));
        FAIL() << "hashing a folder must fail";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EISDIR);
        EXPECT_NE(std::string(error.what()).find(tree.path("folder").string()), std::string::npos) << error.what();
    }

    // The checks above need no special rights and run first. Root can open a file whatever its
    // mode, so the denied open has to be tried with root's rights dropped.
    if (!skerro::test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to test a denied open");
    fs::path secret = tree.file("secret", "x", 0600);
    // The number tells the outcomes apart: 0 is the expected error with its path, 1 no error, 2
    // another DuvaneError and 3 any other exception.
    int status = skerro::test::runUnprivileged([&] {
        try {
            Checksum::sha256OfFile(secret);
        } catch (const DuvaneError& error) {
            return error == DuvaneError::permissionDenied(secret.string()) ? 0 : 2;
        } catch (...) {
            return 3;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(ChecksumTest, CancelStopsAtTheNextBlockAndClosesTheFile) {
    TempTree tree;
    fs::path file = tree.file("big", std::string(3 * mebi4, 'x'));
    // Taken after the file has been written and closed by the helper, as the baseline for both
    // cancelled runs.
    int before = openDescriptorCount();

    OperationControl cancelled;
    cancelled.cancel();
    EXPECT_TRUE(duvaneErrorOf([&] { Checksum::sha256OfFile(file, &cancelled); }).isCancelled());
    EXPECT_EQ(openDescriptorCount(), before);

    // Cancelled while hashing: the block being read is finished, the next is not started.
    OperationControl control;
    std::vector<std::int64_t> reported;
    EXPECT_TRUE(duvaneErrorOf([&] {
                    // Cancelling inside the first report falls between blocks one and two of
                    // three, so 4194304 must be the only total recorded.
                    Checksum::sha256OfFile(file, &control, [&](std::int64_t done) {
                        reported.push_back(done);
                        control.cancel();
                    });
                }).isCancelled());
    EXPECT_EQ(reported, std::vector<std::int64_t>{mebi4});
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(ChecksumTest, PauseHoldsBetweenBlocks) {
    TempTree tree;
    // Ten bytes over one block make exactly two progress reports, one on each side of the pause.
    fs::path file = tree.file("data", std::string(mebi4 + 10, 'y'));
    OperationControl control;
    std::atomic<int> blocks{0};
    std::string digest;
    std::thread worker([&] {
        digest = Checksum::sha256OfFile(file, &control, [&](std::int64_t) {
            // Pausing from the callback happens on the hashing thread, so the pause is in force
            // before that thread can go for the second block.
            if (++blocks == 1) control.pause();
        });
    });
    // Waits at most about two seconds for the first block. The 50 ms after it give a hash that
    // ignored the pause time to reach the second block and be noticed.
    for (int i = 0; i < 1000 && blocks == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(blocks, 1) << "a paused hash must hold before the next block";
    // Must come before the join, which would otherwise wait for a paused thread. The digest is
    // read only after the join, so it needs no lock.
    control.resume();
    worker.join();
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(digest, Checksum::sha256OfFile(file));
}

namespace {
// An empty handler, not SIG_IGN: an ignored signal would not interrupt a read, and the default
// action of SIGUSR1 would end the process.
void ignoreSignal(int) {}
}  // namespace

// A signal that interrupts a read must not end the hashing: the read is simply repeated.
TEST(ChecksumTest, InterruptedReadsAreRetried) {
    TempTree tree;
    fs::path fifo = tree.path("pipe");
    // A pipe makes read() wait for data, which a signal can interrupt; reading a regular file
    // would offer no such moment.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct sigaction action {};
    action.sa_handler = ignoreSignal;  // no SA_RESTART: a blocked read returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> firstPartHashed{false};
    std::atomic<bool> finished{false};
    std::string digest;
    std::string failure;
    std::thread reader([&] {
        // An exception leaving the thread function would end the whole program, so its text is
        // kept and checked after the join.
        try {
            digest = Checksum::sha256OfFile(fifo, nullptr, [&](std::int64_t) { firstPartHashed = true; });
        } catch (const std::exception& error) {
            failure = error.what();
        }
        finished = true;
    });
    // Opening a pipe for writing waits until someone opens it for reading, so the reader thread
    // has to be started first.
    int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    for (int i = 0; i < 1000 && !firstPartHashed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The reader now waits in read(); interrupt it a few times.
    for (int i = 0; i < 5; ++i) {
        // The pause lets the reader get back into read() before the next signal, so that the
        // signals do not merge into one.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::pthread_kill(reader.native_handle(), SIGUSR1);
    }
    // The reader sees the end of the data only when the writer is closed after this; until then it
    // would wait for more.
    ASSERT_EQ(::write(writer, "def", 3), 3);
    ::close(writer);
    // The old signal action returns only after the join, so no late SIGUSR1 can meet the default
    // action.
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(digest, "bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6dcd93c4721");  // sha256("abcdef")
}

namespace {

// A cloud drive whose one placeholder becomes local after a few polls.
class SlowDownloadBackend : public CloudFileBackend {
public:
    // Progress depends on polls alone: each downloadState call counts itself first, so polls one
    // and two answer "not downloaded" and the third answers "current". With an error text, the
    // very first poll already carries the error.
    explicit SlowDownloadBackend(fs::path placeholder, std::string error = {})
        : placeholder_(std::move(placeholder)), error_(std::move(error)) {}
    bool hasDatalessFlag(const fs::path& path) override { return path == placeholder_ && !downloaded(); }
    CloudItemState itemState(const fs::path& path) override {
        CloudItemState state{path == placeholder_, true, std::nullopt};
        if (path == placeholder_)
            state.downloadingStatus =
                downloaded() ? CloudDownloadingStatus::current : CloudDownloadingStatus::notDownloaded;
        return state;
    }
    void startDownloading(const fs::path&) override { started = true; }
    CloudDownloadState downloadState(const fs::path&) override {
        ++polls;
        CloudDownloadState state;
        state.isDownloading = true;
        if (!error_.empty()) state.downloadingError = error_;
        state.downloadingStatus =
            downloaded() ? CloudDownloadingStatus::current : CloudDownloadingStatus::notDownloaded;
        return state;
    }
    // Returning at once keeps the tests fast, as the state advances by polls and not by time.
    void sleepFor(double) override {}
    bool downloaded() const { return polls >= 3; }

    bool started = false;
    int polls = 0;

private:
    fs::path placeholder_;
    std::string error_;
};

// The backend is shared by the whole process, so the destructor removes it even when a test leaves
// early, and later tests do not meet the fake.
struct BackendScope {
    explicit BackendScope(std::shared_ptr<CloudFileBackend> backend) {
        CloudFileBackend::setCurrent(std::move(backend));
    }
    ~BackendScope() { CloudFileBackend::setCurrent(nullptr); }
};

}  // namespace

TEST(ChecksumTest, ACloudPlaceholderIsDownloadedBeforeHashing) {
    TempTree tree;
    fs::path file = tree.file("cloud.txt", "abc");
    // The file really holds "abc" on disk; only the backend claims it is a placeholder. The digest
    // is therefore the known one once the third poll has ended the wait.
    auto backend = std::make_shared<SlowDownloadBackend>(file);
    BackendScope scope(backend);
    EXPECT_EQ(Checksum::sha256OfFile(file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(backend->started);
    EXPECT_EQ(backend->polls, 3);

    // A new backend is needed because the first now counts as downloaded. It takes the first one's
    // place, and the scope object still clears it at the end.
    auto failing = std::make_shared<SlowDownloadBackend>(file, "The server is unreachable.");
    CloudFileBackend::setCurrent(failing);
    EXPECT_EQ(duvaneErrorOf([&] { Checksum::sha256OfFile(file); }).description(),
              "“cloud.txt” could not be downloaded from iCloud: The server is unreachable.");
}
