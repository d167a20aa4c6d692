// The duplicate finder beside Debian's jdupes and fdupes on one tree: 100,000 files of 1 to 64 KiB
// whose sizes come from 500 values, 5 % of them true copies of another file (5,000 groups, no hard
// links). The tree is made once under $SKERRO_BENCH_DIR (else /var/tmp) as "skerro-duplicates-bench"
// and kept for the next run; remove it by hand afterwards. Every run reads from the page cache
// after a warming pass. Each benchmark reports the number of groups it found; ours also the resident
// memory the search added.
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
#include "search/DuplicateFinder.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int fileCount = 100000;
constexpr int copyCount = fileCount / 20;
constexpr int sizeCount = 500;
constexpr int filesPerFolder = 1000;

std::int64_t sizeOf(int index) {
    // 500 sizes spread evenly from 1 KiB to 64 KiB.
    const int slot = static_cast<int>((static_cast<std::uint64_t>(index) * 2654435761ULL) % sizeCount);
    return 1024 + static_cast<std::int64_t>(slot) * (64 * 1024 - 1024) / (sizeCount - 1);
}

fs::path fileOf(const fs::path& root, int index) {
    return root / ("d" + std::to_string(index / filesPerFolder)) / ("f" + std::to_string(index) + ".bin");
}

const fs::path& benchTree() {
    static const fs::path* root = new fs::path([] {
        const fs::path path = bench::diskBase() / "skerro-duplicates-bench";
        const fs::path done = path / ".complete";
        if (!fs::exists(done)) {
            fs::remove_all(path);
            std::uint64_t state = 0x2545F4914F6CDD1DULL;
            const int originals = fileCount - copyCount;
            for (int i = 0; i < originals; ++i) {
                fs::create_directories(fileOf(path, i).parent_path());
                bench::writePseudoRandomFile(fileOf(path, i), sizeOf(i), state);
            }
            // Each copy duplicates a different original, so every copy makes one group of two.
            for (int c = 0; c < copyCount; ++c) {
                const int original = c * (originals / copyCount);
                fs::create_directories(fileOf(path, originals + c).parent_path());
                fs::copy_file(fileOf(path, original), fileOf(path, originals + c));
            }
            std::ofstream(done) << "made\n";
        }
        std::fprintf(stderr, "duplicates bench tree: %s\n", path.c_str());
        return path;
    }());
    return *root;
}

// Groups in a tool's output: runs of lines separated by a blank line.
double groupsInOutput(const std::string& output) {
    double groups = 0;
    bool inGroup = false;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const bool blank = end == start;
        if (!blank && !inGroup) ++groups;
        inGroup = !blank;
        start = end + 1;
    }
    return groups;
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void BM_FindDuplicates(benchmark::State& state) {
    const fs::path& root = benchTree();
    OperationControl control;
    static const double before = bench::currentResidentMiB();
    // The first repetition warms the cache for everyone, with a pass of its own.
    static std::size_t groups = DuplicateFinder::findDuplicates({root}, 1, false, control).size();
    for (auto _ : state) groups = DuplicateFinder::findDuplicates({root}, 1, false, control).size();
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["addedMiB"] = bench::peakResidentMiB() - before;
}

void runReference(benchmark::State& state, const std::string& tool) {
    const fs::path& root = benchTree();
    ProcessRunner::Output output;
    for (auto _ : state) {
        output = ProcessRunner::run(tool, {"-r", root.string()}, std::nullopt, {}, std::nullopt, std::nullopt, nullptr,
                                    {}, 256 * 1024 * 1024);
    }
    state.counters["groups"] = groupsInOutput(output.stdout);
}

void BM_Reference_Jdupes(benchmark::State& state) { runReference(state, "/usr/bin/jdupes"); }
void BM_Reference_Fdupes(benchmark::State& state) { runReference(state, "/usr/bin/fdupes"); }

// Interleaved is not possible in Google Benchmark; each runs five times after its own warming run.
BENCHMARK(BM_FindDuplicates)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Reference_Jdupes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Reference_Fdupes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);

}  // namespace
