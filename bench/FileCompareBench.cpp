// Line diff of two 50 MB text files with 1 % of their lines changed: reading both files into lines and
// diffing them, against GNU `diff` on the same files (paths printed at the start), in three interleaved
// rounds with the machine's load before each. The memory the diff adds is reported as a counter.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "tools/FileCompare.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr std::int64_t fileBytes = 50'000'000;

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
        std::int64_t written = 0;
        for (int i = 0; written < fileBytes; ++i) {
            const std::string line =
                "line " + std::to_string(i) + " of the report, value " + std::to_string(random() % 100000) + ";";
            left << line << '\n';
            right << (i % 100 == 37 ? line + " changed" : line) << '\n';
            written += static_cast<std::int64_t>(line.size()) + 1;
        }
        std::atexit([] { fs::remove_all(benchFiles().left.parent_path()); });
        std::fprintf(stderr, "compare bench files: %s %s\n", made.left.c_str(), made.right.c_str());
        return made;
    }());
    return *pair;
}

// Ours against GNU diff of the same two files (its output thrown away), three interleaved rounds, the
// side that goes first alternating.
void BM_LinesAndDiffBesideDiff(benchmark::State& state) {
    const Pair& files = benchFiles();
    const double before = bench::currentResidentMiB();
    double added = 0;
    std::size_t rowCount = 0;
    const auto ours = [&] {
        const auto rows =
            FileCompare::diffLines(FileCompare::lines(files.left), FileCompare::lines(files.right), false, false);
        rowCount = rows.size();
        added = std::max(added, bench::peakResidentMiB() - before);
    };
    const auto theirs = [&] { bench::runTool({"/usr/bin/diff", files.left.string(), files.right.string()}, true); };
    for (auto _ : state) {
        bench::interleavedRounds(
            state, "compare", 3, [&] { return bench::secondsOf(ours); }, [&] { return bench::secondsOf(theirs); },
            "diff", "diff");
    }
    state.counters["rows"] = static_cast<double>(rowCount);
    state.counters["addedPeakMiB"] = added;
}
BENCHMARK(BM_LinesAndDiffBesideDiff)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
