// Protected copy and move of a tree of 20,000 files of 4 KiB in 200 folders, with the default policy
// (verification, backups and history on), side by side in one run with what other tools need for
// the same tree:
//   - copy on one disk against `rsync -a --fsync` (which makes each file durable too) and against
//     `cp -a` followed by `sync`;
//   - move from /dev/shm (tmpfs) onto the disk against `rsync -a --fsync --remove-source-files` and
//     against `mv` followed by `sync`.
// Each is run three times (one round each); the report gives every run and their min and median.
// The disk side lives under $SKERRO_BENCH_DIR, else /var/tmp (a real disk, not tmpfs); everything is
// removed at exit. Each round starts with nothing dirty (sync) and a journal of its own, outside the
// timing.
//
// Goals for the copy: at most 0.5x `rsync -a --fsync` and at most 4x `cp -a` + `sync` (median, quiet
// machine), and at most 28 system calls per file. Run it on all cores and under `taskset -c 0,1`
// with --benchmark_enable_random_interleaving=true, and note the load.
//
// BM_Count_* is the measuring mode for system calls, apart from the timing (run it alone with
// --benchmark_filter=BM_Count): each copy runs once under `strace -f -c`, the protected one in a
// child of this program that does nothing but the copy. The counter calls_per_file is every call of
// the copy's process and its threads over the tree's files; the whole table goes to stderr.
//
// BM_Floor_DurableWritesOnly makes the durable writes a copy of one file at a time would need (three
// journal writes, the flushed temporary, the flushed folder): eight flushes per file, several times
// rsync's one. The protected copy goes below it by taking a folder's small files through each state
// in groups, with one flush per file system per state of the group.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

// SKERRO_TREE_BENCH_FOLDERS makes the tree smaller for a quick look while developing; the goals are
// measured on the full 200 folders.
const int folderCount = [] {
    const char* text = std::getenv("SKERRO_TREE_BENCH_FOLDERS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 200;
}();
constexpr int filesPerFolder = 100;
constexpr std::size_t fileSize = 4096;

// The 200 folders of 100 files each, every file with contents of its own.
void buildTree(const fs::path& top) {
    fs::create_directories(top);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int folder = 0; folder < folderCount; ++folder) {
        const fs::path dir = top / ("folder-" + std::to_string(folder));
        fs::create_directory(dir);
        for (int file = 0; file < filesPerFolder; ++file) {
            bench::writePseudoRandomFile(dir / ("file-" + std::to_string(file) + ".bin"), fileSize, state);
        }
    }
}

// Set in the child that BM_Count_ProtectedTreeCopy runs under strace: the parent's folder, whose tree
// and fresh destination it copies once.
constexpr const char* countedRootVariable = "SKERRO_TREE_BENCH_COUNTED_ROOT";

const fs::path& diskRoot() {
    // Never destroyed, so the clean-up at exit can still read it.
    static const fs::path* root = new fs::path([] {
        if (const char* counted = std::getenv(countedRootVariable)) return fs::path(counted);
        fs::path made = bench::makeTemporaryFolder(bench::diskBase(), "skerro-tree-bench");
        // The lock file of protected operations lives under the data folder: keep it in here.
        ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
        buildTree(made / "src" / "tree");
        ::sync();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(diskRoot(), ignored);
        });
        std::fprintf(stderr, "tree bench folder: %s\n", made.c_str());
        return made;
    }());
    return *root;
}

fs::path sourceTree() { return diskRoot() / "src" / "tree"; }

// Outside the timing: an empty destination folder and store, nothing dirty, the source in memory.
fs::path freshDestination(benchmark::State& state) {
    state.PauseTiming();
    for (const char* name : {"dst", "SafeCopy"}) {
        std::error_code ignored;
        fs::remove_all(diskRoot() / name, ignored);
    }
    fs::create_directories(diskRoot() / "dst");
    ::sync();
    state.ResumeTiming();
    return diskRoot() / "dst";
}

void runJob(benchmark::State& state, FileTransferJob::Kind kind, const fs::path& source, const fs::path& destination) {
    SafeCopyStore store(diskRoot() / "SafeCopy");
    FileTransferJob::Options options;
    options.policy = SafeCopyPolicy{};
    options.store = &store;
    FileTransferJob job(kind, {source}, destination, std::make_shared<OperationControl>(), options);
    JobContext context(job.control());
    TransferResult result = job.run(context);
    if (!result.failures.empty()) state.SkipWithError(result.failures.front().message.c_str());
    if (result.processedFiles != folderCount * filesPerFolder) state.SkipWithError("not every file was transferred");
}

void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * folderCount * filesPerFolder);
    state.SetBytesProcessed(state.iterations() * folderCount * filesPerFolder * static_cast<std::int64_t>(fileSize));
}

void BM_ProtectedTreeCopy(benchmark::State& state) {
    for (auto _ : state) {
        const fs::path destination = freshDestination(state);
        runJob(state, FileTransferJob::Kind::copy, sourceTree(), destination);
    }
    setCounters(state);
}
BENCHMARK(BM_ProtectedTreeCopy)->Apply(bench::threeRuns);

// The floor the protected copy cannot go below: only the durable writes it must make for each file
// (three journal writes, the flushed temporary, the flushed folder after the publishing rename) with
// the same store, and none of its reading, hashing, checking or metadata work.
void BM_Floor_DurableWritesOnly(benchmark::State& state) {
    std::vector<unsigned char> block(fileSize, 0x5a);
    for (auto _ : state) {
        const fs::path destination = freshDestination(state);
        SafeCopyStore store(diskRoot() / "SafeCopy");
        const Uuid operation = Uuid::random();
        for (int folder = 0; folder < folderCount; ++folder) {
            const fs::path dir = destination / ("folder-" + std::to_string(folder));
            fs::create_directory(dir);
            for (int file = 0; file < filesPerFolder; ++file) {
                const fs::path target = dir / ("file-" + std::to_string(file) + ".bin");
                SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::copy, operation, target, target);
                const fs::path temporary = dir / record.partName();
                record.temporary = temporary;
                record.setState(SafeCopyRecord::State::copying);
                store.write(record);
                int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || ::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()) ||
                    ::fsync(fd) != 0 || ::close(fd) != 0)
                    state.SkipWithError("temporary file");
                record.setState(SafeCopyRecord::State::commitPending);
                store.write(record);
                if (::rename(temporary.c_str(), target.c_str()) != 0) state.SkipWithError("rename");
                int folderFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (folderFd < 0 || ::fsync(folderFd) != 0) state.SkipWithError("folder flush");
                ::close(folderFd);
                record.setState(SafeCopyRecord::State::completed);
                store.write(record);
            }
        }
    }
    setCounters(state);
}
BENCHMARK(BM_Floor_DurableWritesOnly)->Apply(bench::threeRuns);

void BM_Reference_RsyncFsync(benchmark::State& state) {
    if (::access("/usr/bin/rsync", X_OK) != 0) {
        state.SkipWithError("rsync is not installed");
        return;
    }
    for (auto _ : state) {
        const fs::path destination = freshDestination(state);
        bench::runTool({"/usr/bin/rsync", "-a", "--fsync", sourceTree().string(), destination.string() + "/"});
    }
    setCounters(state);
}
BENCHMARK(BM_Reference_RsyncFsync)->Apply(bench::threeRuns);

void BM_Reference_CpThenSync(benchmark::State& state) {
    for (auto _ : state) {
        const fs::path destination = freshDestination(state);
        bench::runTool({"/bin/cp", "-a", sourceTree().string(), destination.string() + "/"});
        bench::runTool({"/bin/sync"});
    }
    setCounters(state);
}
BENCHMARK(BM_Reference_CpThenSync)->Apply(bench::threeRuns);

// ---- System calls per file (the measuring mode) ----

// Runs `command` once under `strace -f -c` and sets calls_per_file from the summary's total; the
// summary, most frequent calls first, goes to stderr.
void countSystemCalls(benchmark::State& state, const std::string& what, std::vector<std::string> command) {
    if (::access("/usr/bin/strace", X_OK) != 0) {
        state.SkipWithError("strace is not installed");
        return;
    }
    const fs::path summary = diskRoot() / "strace-summary.txt";
    std::vector<std::string> traced = {"/usr/bin/strace", "-f", "-c", "-S", "calls", "-o", summary.string()};
    traced.insert(traced.end(), command.begin(), command.end());
    long long calls = -1;
    for (auto _ : state) {
        freshDestination(state);
        bench::runTool(traced, true);
    }
    std::ifstream in(summary);
    std::string line;
    std::string table;
    while (std::getline(in, line)) {
        table += line + "\n";
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        if (words.size() >= 5 && words.back() == "total") calls = std::atoll(words[3].c_str());
    }
    std::fprintf(stderr, "system calls of %s:\n%s\n", what.c_str(), table.c_str());
    if (calls < 0) {
        state.SkipWithError("no total in the strace summary");
        return;
    }
    state.counters["calls_per_file"] = static_cast<double>(calls) / (folderCount * filesPerFolder);
}

void BM_Count_ProtectedTreeCopy(benchmark::State& state) {
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        state.SkipWithError("cannot find this program");
        return;
    }
    ::setenv(countedRootVariable, diskRoot().c_str(), 1);
    countSystemCalls(state, "the protected copy",
                     {std::string(self, static_cast<std::size_t>(length)), "--benchmark_filter=^BM_CountedCopyOnce/"});
    ::unsetenv(countedRootVariable);
}
BENCHMARK(BM_Count_ProtectedTreeCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Count_RsyncFsync(benchmark::State& state) {
    if (::access("/usr/bin/rsync", X_OK) != 0) {
        state.SkipWithError("rsync is not installed");
        return;
    }
    countSystemCalls(state, "rsync -a --fsync",
                     {"/usr/bin/rsync", "-a", "--fsync", sourceTree().string(), (diskRoot() / "dst").string() + "/"});
}
BENCHMARK(BM_Count_RsyncFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Count_CpA(benchmark::State& state) {
    countSystemCalls(state, "cp -a", {"/bin/cp", "-a", sourceTree().string(), (diskRoot() / "dst").string() + "/"});
}
BENCHMARK(BM_Count_CpA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The child's only work: one protected copy of the tree into the destination its parent made fresh.
void BM_CountedCopyOnce(benchmark::State& state) {
    for (auto _ : state) runJob(state, FileTransferJob::Kind::copy, sourceTree(), diskRoot() / "dst");
}
[[maybe_unused]] const bool countedCopyRegistered = [] {
    if (std::getenv(countedRootVariable))
        benchmark::RegisterBenchmark("BM_CountedCopyOnce", BM_CountedCopyOnce)->Iterations(1);
    return true;
}();

// Outside the timing: a fresh tree on /dev/shm to move, and an empty destination on the disk.
fs::path freshMemoryTree(benchmark::State& state, fs::path& memoryFolder) {
    state.PauseTiming();
    if (!memoryFolder.empty()) {
        std::error_code ignored;
        fs::remove_all(memoryFolder, ignored);
    }
    memoryFolder = bench::makeTemporaryFolder("/dev/shm", "skerro-tree-bench");
    buildTree(memoryFolder / "tree");
    state.ResumeTiming();
    return memoryFolder / "tree";
}

bool memoryIsAnotherVolume() {
    struct stat memory {};
    struct stat disk {};
    return ::stat("/dev/shm", &memory) == 0 && ::stat(diskRoot().c_str(), &disk) == 0 && memory.st_dev != disk.st_dev;
}

void BM_ProtectedTreeMoveAcrossVolumes(benchmark::State& state) {
    if (!memoryIsAnotherVolume()) {
        state.SkipWithError("/dev/shm is not a second file system here");
        return;
    }
    fs::path memoryFolder;
    for (auto _ : state) {
        const fs::path source = freshMemoryTree(state, memoryFolder);
        const fs::path destination = freshDestination(state);
        runJob(state, FileTransferJob::Kind::move, source, destination);
    }
    std::error_code ignored;
    fs::remove_all(memoryFolder, ignored);
    setCounters(state);
}
BENCHMARK(BM_ProtectedTreeMoveAcrossVolumes)->Apply(bench::threeRuns);

// What the move is measured against: rsync making each file durable before it removes the source.
void BM_Reference_RsyncFsyncRemoveSourceFiles(benchmark::State& state) {
    if (!memoryIsAnotherVolume()) {
        state.SkipWithError("/dev/shm is not a second file system here");
        return;
    }
    if (::access("/usr/bin/rsync", X_OK) != 0) {
        state.SkipWithError("rsync is not installed");
        return;
    }
    fs::path memoryFolder;
    for (auto _ : state) {
        const fs::path source = freshMemoryTree(state, memoryFolder);
        const fs::path destination = freshDestination(state);
        bench::runTool(
            {"/usr/bin/rsync", "-a", "--fsync", "--remove-source-files", source.string(), destination.string() + "/"});
    }
    std::error_code ignored;
    fs::remove_all(memoryFolder, ignored);
    setCounters(state);
}
BENCHMARK(BM_Reference_RsyncFsyncRemoveSourceFiles)->Apply(bench::threeRuns);

void BM_Reference_MvThenSync(benchmark::State& state) {
    if (!memoryIsAnotherVolume()) {
        state.SkipWithError("/dev/shm is not a second file system here");
        return;
    }
    fs::path memoryFolder;
    for (auto _ : state) {
        const fs::path source = freshMemoryTree(state, memoryFolder);
        const fs::path destination = freshDestination(state);
        bench::runTool({"/bin/mv", source.string(), destination.string() + "/"});
        bench::runTool({"/bin/sync"});
    }
    std::error_code ignored;
    fs::remove_all(memoryFolder, ignored);
    setCounters(state);
}
BENCHMARK(BM_Reference_MvThenSync)->Apply(bench::threeRuns);

}  // namespace
