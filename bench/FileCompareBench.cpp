// Line diff of two 100,000-line files with 1 % of their lines changed: reading both files into lines and
// diffing them, against GNU `diff` on the same files (paths printed at the start). The memory the diff
// adds is reported as a counter.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "tools/FileCompare.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int lineCount = 100000;

struct Pair {
    fs::path left;
    fs::path right;
};

const Pair& benchFiles() {
    static const Pair* pair = new Pair([] {
        const fs::path folder = bench::makeTemporaryFolder(bench::diskBase(), "skerro-compare-bench");
        Pair made{folder / "left.txt", folder / "right.txt"};
        std::mt19937 random(7);
        std::ofstream left(made.left), right(made.right);
        for (int i = 0; i < lineCount; ++i) {
            const std::string line =
                "line " + std::to_string(i) + " of the report, value " + std::to_string(random() % 100000) + ";";
            left << line << '\n';
            right << (i % 100 == 37 ? line + " changed" : line) << '\n';
        }
        std::atexit([] { fs::remove_all(benchFiles().left.parent_path()); });
        std::fprintf(stderr, "compare bench files: %s %s\n", made.left.c_str(), made.right.c_str());
        return made;
    }());
    return *pair;
}

void BM_LinesAndDiff(benchmark::State& state) {
    const Pair& files = benchFiles();
    const double before = bench::currentResidentMiB();
    double added = 0;
    for (auto _ : state) {
        const auto rows =
            FileCompare::diffLines(FileCompare::lines(files.left), FileCompare::lines(files.right), false, false);
        benchmark::DoNotOptimize(rows.data());
        added = std::max(added, bench::peakResidentMiB() - before);
    }
    state.counters["addedPeakMiB"] = added;
}
BENCHMARK(BM_LinesAndDiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The yardstick: GNU diff of the same two files, its output thrown away.
void BM_Reference_Diff(benchmark::State& state) {
    const Pair& files = benchFiles();
    for (auto _ : state) bench::runTool({"/usr/bin/diff", files.left.string(), files.right.string()}, true);
}
BENCHMARK(BM_Reference_Diff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
