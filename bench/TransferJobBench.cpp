// The protected copy of one 1 GiB file with verification on, side by side with `cp` followed by `sync`
// of the copy on the same disk. The file is made under $SKERRO_BENCH_DIR, else /var/tmp (a real disk,
// not tmpfs), and removed at exit. Each set runs three rounds, each round one copy of each contender
// (their order alternating), with the source in the page cache (cold:0) or with every cache dropped
// first (cold:1: `echo 3 > /proc/sys/vm/drop_caches` as root, else the source's pages dropped with
// posix_fadvise). The copy's bytes reach the temporary from the buffers they were hashed in
// (kernel:0) or by copy_file_range (kernel:1). Counters: min and median seconds of each contender,
// their ratios, and "peakRSS_MiB", the process's peak resident memory (getrusage; `cp` is a child).
// /proc/loadavg is printed to stderr before each set. Run it on two cores with `taskset -c 0,1`.
// Goals: at most 1.3x `cp` + `sync` warm, 1.5x cold, 1.8x on two cores, peak memory under 32 MiB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/LargeFileCopy.h"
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
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (drop && (drop << "3").flush()) return;
    int fd = ::open(sourceFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// A fresh destination, nothing dirty, and the source in memory (warm) or not (cold).
fs::path prepareRound(bool cold) {
    fs::path destination = freshDestination();
    ::sync();
    if (cold)
        coolSource();
    else
        warmSource();
    return destination;
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double minOf(std::vector<double> values) { return *std::min_element(values.begin(), values.end()); }
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ProtectedCopyBesideCpThenSync(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    LargeFileCopy::setWritingForTesting(state.range(1) != 0 ? LargeFileCopy::Writing::inKernel
                                                            : LargeFileCopy::Writing::fromBuffers);
    SafeCopyStore store(benchRoot() / "SafeCopy");
    SafeCopyPolicy policy{true, true, false, SafeCopyPolicy::gibibyte};
    const auto protectedCopy = [&] {
        const fs::path destination = prepareRound(cold);
        return seconds([&] {
            FileTransferJob::Options options;
            options.policy = policy;
            options.store = &store;
            FileTransferJob job(FileTransferJob::Kind::copy, {sourceFile()}, destination,
                                std::make_shared<OperationControl>(), options);
            JobContext context(job.control());
            TransferResult result = job.run(context);
            if (!result.failures.empty()) state.SkipWithError(result.failures.front().message.c_str());
        });
    };
    const auto cpThenSync = [&] {
        const fs::path destination = prepareRound(cold);
        return seconds([&] {
            const std::string copy = (destination / "big.bin").string();
            bench::runTool({"/bin/cp", sourceFile().string(), copy});
            bench::runTool({"/bin/sync", copy});
        });
    };
    benchRoot();
    {
        std::ifstream load("/proc/loadavg");
        std::string line;
        std::getline(load, line);
        std::fprintf(stderr, "cold:%d kernel:%d: /proc/loadavg %s\n", cold ? 1 : 0, state.range(1) != 0 ? 1 : 0,
                     line.c_str());
    }
    std::vector<double> ours;
    std::vector<double> reference;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            if (round % 2 == 0) {
                ours.push_back(protectedCopy());
                reference.push_back(cpThenSync());
            } else {
                reference.push_back(cpThenSync());
                ours.push_back(protectedCopy());
            }
        }
    }
    state.counters["ours_min_s"] = minOf(ours);
    state.counters["ours_median_s"] = medianOf(ours);
    state.counters["cp_sync_min_s"] = minOf(reference);
    state.counters["cp_sync_median_s"] = medianOf(reference);
    state.counters["ratio_min"] = minOf(ours) / minOf(reference);
    state.counters["ratio_median"] = medianOf(ours) / medianOf(reference);
    state.counters["peakRSS_MiB"] = bench::peakResidentMiB();
}
BENCHMARK(BM_ProtectedCopyBesideCpThenSync)
    ->ArgNames({"cold", "kernel"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
