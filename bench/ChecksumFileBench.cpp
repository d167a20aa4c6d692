// Creating and verifying a checksum file of 10,000 files (1 GiB in all, about 105 KB each) beside
// Debian's `sha256sum -b` and `sha256sum -c`, from the page cache. The files are made once under
// $SKERRO_BENCH_DIR (else /var/tmp) as "skerro-checksum-bench" and kept; remove them by hand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/OperationControl.h"
#include "core/ProcessRunner.h"
#include "search/ChecksumCommands.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int fileCount = 10000;
// Integer division gives 107,374 bytes a file, so the whole set is 1,073,740,000 bytes, 1,824
// short of 1 GiB.
constexpr std::int64_t fileSize = 1024LL * 1024 * 1024 / fileCount;

std::string nameOf(int index) { return "file-" + std::to_string(index) + ".bin"; }

const fs::path& benchFolder() {
    static const fs::path* folder = new fs::path([] {
        const fs::path path = bench::diskBase() / "skerro-checksum-bench";
        // Written only after the last file, so a set whose making was interrupted has no marker;
        // the next run then deletes the folder and starts again.
        const fs::path done = path / ".complete";
        if (!fs::exists(done)) {
            fs::remove_all(path);
            fs::create_directories(path);
            std::uint64_t state = 0x9E3779B97F4A7C15ULL;
            for (int i = 0; i < fileCount; ++i) bench::writePseudoRandomFile(path / nameOf(i), fileSize, state);
            std::ofstream(done) << "made\n";
        }
        std::fprintf(stderr, "checksum bench folder: %s\n", path.c_str());
        return path;
    }());
    return *folder;
}

std::vector<FileItem> benchItems() {
    std::vector<FileItem> items;
    for (int i = 0; i < fileCount; ++i) items.push_back(*FileItem::fromLocalPath(benchFolder() / nameOf(i)));
    return items;
}

// The first call writes the list and later calls return the same path, so the verifying benchmarks
// have a list even when a filter leaves out the creating one.
const fs::path& listFile() {
    static const fs::path list = [] {
        const fs::path path = benchFolder() / "ours.sha256";
        OperationControl control;
        ChecksumFileWriter(benchItems(), path).run(control);  // also warms the cache
        return path;
    }();
    return list;
}

// Needs at least one value; the five repetitions of each benchmark supply five.
double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void BM_CreateChecksumFile(benchmark::State& state) {
    // Built before the loop, so making the files, the first list and the 10,000 items stays out of
    // the timing.
    const ChecksumFileWriter writer(benchItems(), listFile());
    OperationControl control;
    for (auto _ : state) writer.run(control);
    state.SetBytesProcessed(state.iterations() * fileSize * fileCount);
}

void BM_Reference_Sha256sumBinary(benchmark::State& state) {
    // The names are relative to the working folder given to the run, and "--" ends the options.
    // One process hashes the whole set.
    std::vector<std::string> arguments{"-b", "--"};
    for (int i = 0; i < fileCount; ++i) arguments.push_back(nameOf(i));
    // Called for its side effect: it reads the files into the cache before the timed run, even
    // when this benchmark runs alone.
    listFile();
    for (auto _ : state) {
        const ProcessRunner::Output output = ProcessRunner::run("/usr/bin/sha256sum", arguments, benchFolder());
        benchmark::DoNotOptimize(output.stdout.size());
    }
    state.SetBytesProcessed(state.iterations() * fileSize * fileCount);
}

void BM_VerifyChecksumFile(benchmark::State& state) {
    const ChecksumVerifier verifier(listFile());
    OperationControl control;
    std::string heading;
    for (auto _ : state) heading = verifier.run(control).heading;
    // The last run's heading, shown beside the time so that the outcome of the check can be seen.
    state.SetLabel(heading);
    state.SetBytesProcessed(state.iterations() * fileSize * fileCount);
}

void BM_Reference_Sha256sumCheck(benchmark::State& state) {
    const std::string list = listFile().filename().string();
    int status = 0;
    for (auto _ : state)
        status = ProcessRunner::run("/usr/bin/sha256sum", {"-c", "--quiet", list}, benchFolder()).status;
    // sha256sum exits with 0 only when every listed file matches, so another value means the time
    // is not that of a successful check.
    state.counters["exitStatus"] = status;
    state.SetBytesProcessed(state.iterations() * fileSize * fileCount);
}

// One iteration in each of five repetitions gives five separate times to take the minimum of; five
// iterations in one repetition would give only their mean.
BENCHMARK(BM_CreateChecksumFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
// The hashing happens in a child process, which this process's CPU time leaves out, so wall-clock
// time is what makes the two sides comparable.
BENCHMARK(BM_Reference_Sha256sumBinary)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_VerifyChecksumFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Reference_Sha256sumCheck)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);

}  // namespace
