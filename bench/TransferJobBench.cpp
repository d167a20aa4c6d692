// The protected copy of one 1 GiB file with verification on, against `cp` followed by `sync` of the
// copy on the same disk. The file is made under $SKERRO_BENCH_DIR, else /var/tmp (a real disk, not
// tmpfs), and removed at exit. Both are timed the same way: with the source in the page cache
// (cold:0) and with it read from the disk (cold:1).
// The counter "peakRSS_MiB" is the process's peak resident memory after the run (getrusage).
// Each is run three times (one round each); the report gives every run and their min and median.
// Goals: at most 1.4x `cp` + `sync` warm and 1.6x cold (aim: 1.2x), peak memory under 32 MiB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr std::int64_t fileSize = 1024LL * 1024 * 1024;

const fs::path& benchRoot() {
    // Never destroyed, so the clean-up at exit can still read it.
    static const fs::path* root = new fs::path([] {
        fs::path made = bench::makeTemporaryFolder(bench::diskBase(), "skerro-transfer-bench");
        // The lock file of protected operations lives under the data folder: keep it in here.
        ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
        fs::create_directories(made / "src");
        fs::path file = made / "src" / "big.bin";
        std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
        bench::writePseudoRandomFile(file, fileSize, seed);
        ::sync();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(benchRoot(), ignored);
        });
        std::fprintf(stderr, "transfer bench folder: %s\n", made.c_str());
        return made;
    }());
    return *root;
}

fs::path sourceFile() { return benchRoot() / "src" / "big.bin"; }

// A destination folder made fresh for each round, and gone again (with the copy) after it.
fs::path freshDestination() {
    fs::path folder = benchRoot() / "dst";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder;
}

void warmSource() {
    // Both contenders read the source from the page cache.
    int fd = ::open(sourceFile().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> block(1 << 20);
    while (fd >= 0 && ::read(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
}

void coolSource() {
    int fd = ::open(sourceFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Before each round: a fresh destination, nothing dirty, and the source in memory (warm) or read from
// the disk (cold, dropped from the page cache with posix_fadvise).
void prepareRound(benchmark::State& state, bool cold, fs::path& destination) {
    state.PauseTiming();
    destination = freshDestination();
    ::sync();
    if (cold)
        coolSource();
    else
        warmSource();
    state.ResumeTiming();
}

void BM_ProtectedCopyVerified(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    SafeCopyStore store(benchRoot() / "SafeCopy");
    SafeCopyPolicy policy{true, true, false, SafeCopyPolicy::gibibyte};
    for (auto _ : state) {
        fs::path destination;
        prepareRound(state, cold, destination);
        FileTransferJob::Options options;
        options.policy = policy;
        options.store = &store;
        FileTransferJob job(FileTransferJob::Kind::copy, {sourceFile()}, destination,
                            std::make_shared<OperationControl>(), options);
        JobContext context(job.control());
        TransferResult result = job.run(context);
        if (!result.failures.empty()) state.SkipWithError(result.failures.front().message.c_str());
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
    state.counters["peakRSS_MiB"] = bench::peakResidentMiB();
}
BENCHMARK(BM_ProtectedCopyVerified)->ArgName("cold")->Arg(0)->Arg(1)->Apply(bench::threeRuns);

// The yardstick: `cp` of the same file, then `sync` of the copy (its data and metadata on disk).
void BM_Reference_CpThenSync(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        fs::path destination;
        prepareRound(state, cold, destination);
        const std::string copy = (destination / "big.bin").string();
        bench::runTool({"/bin/cp", sourceFile().string(), copy});
        bench::runTool({"/bin/sync", copy});
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}
BENCHMARK(BM_Reference_CpThenSync)->ArgName("cold")->Arg(0)->Arg(1)->Apply(bench::threeRuns);

// The same with the plain `sync` of the whole system after `cp`.
void BM_Reference_CpThenSyncAll(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        fs::path destination;
        prepareRound(state, cold, destination);
        bench::runTool({"/bin/cp", sourceFile().string(), (destination / "big.bin").string()});
        bench::runTool({"/bin/sync"});
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}
BENCHMARK(BM_Reference_CpThenSyncAll)->ArgName("cold")->Arg(0)->Arg(1)->Apply(bench::threeRuns);

}  // namespace
