// Listing and unpacking a 1 GiB .tar.gz of 20,000 files, side by side with bsdtar in interleaved
// rounds: the archive provider's listing against "bsdtar -tzf" and Unpack against "bsdtar -xzf"
// plus "sync", each in a child process whose peak resident memory is reported (goal: at most 64 MiB
// whatever the archive's size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <vector>

#include "BenchSupport.h"
#include "archives/ArchiveFileProvider.h"
#include "archives/ArchiveService.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int fileCount = 20000;
constexpr std::int64_t totalBytes = std::int64_t{1} << 30;

struct DataSet {
    fs::path folder;
    fs::path archive;
};

const DataSet& dataSet() {
    static const DataSet set = [] {
        DataSet made;
        made.folder = bench::makeTemporaryFolder(bench::diskBase(), "skerro-archive-bench");
        // Kept in a static made before the handler, so it still exists when the handler runs.
        static fs::path toRemove;
        toRemove = made.folder;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(toRemove, ignored);
        });
        const fs::path tree = made.folder / "tree";
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < fileCount; ++i) {
            const fs::path folder = tree / ("dir" + std::to_string(i / 500));
            fs::create_directories(folder);
            bench::writePseudoRandomFile(folder / ("file" + std::to_string(i) + ".bin"), totalBytes / fileCount, state);
        }
        made.archive = made.folder / "data.tar.gz";
        bench::runTool({"/usr/bin/tar", "-czf", made.archive.string(), "-C", tree.string(), "."}, true);
        fs::remove_all(tree);
        // The data set's own writes are flushed now, not by the first side's flush.
        bench::runTool({"/usr/bin/sync"}, true);
        std::cout << "archive: " << made.archive << " (" << fs::file_size(made.archive) << " bytes)\n";
        return made;
    }();
    return set;
}

// Runs the work in a child process: wall seconds and the child's peak resident memory in MiB.
std::pair<double, double> inChild(const std::function<void()>& work) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            work();
            std::_Exit(0);
        } catch (const std::exception& error) {
            std::cerr << error.what() << "\n";
            std::_Exit(1);
        }
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::cerr << "the child failed\n";
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Our side and the tool's side, `rounds` times each, interleaved so that a change of the machine's
// load meets both alike (the side that goes first alternates); the load is printed before each set.
// Reports each side's min and median in seconds, their ratios and the peak memory of our side.
void sideBySide(benchmark::State& state, const std::string& label, const std::function<void()>& ours,
                const std::function<void()>& theirs, const std::function<void()>& cleanUp) {
    constexpr int rounds = 3;
    for (auto _ : state) {
        std::vector<double> ourTimes, theirTimes;
        double peak = 0;
        for (int round = 0; round < rounds; ++round) {
            std::cout << label << " round " << round + 1 << ", /proc/loadavg: " << bench::loadAverage() << std::endl;
            for (int side = 0; side < 2; ++side) {
                const bool oursNow = (side == 0) == (round % 2 == 0);
                const auto [seconds, peakMiB] = inChild(oursNow ? ours : theirs);
                cleanUp();
                (oursNow ? ourTimes : theirTimes).push_back(seconds);
                if (oursNow) peak = std::max(peak, peakMiB);
                std::cout << "  " << (oursNow ? "ours  " : "bsdtar") << " " << seconds << " s" << std::endl;
            }
        }
        bench::reportSideBySide(state, ourTimes, theirTimes, "bsdtar");
        state.counters["peak_MiB"] = peak;
    }
}

// The archive provider's listing against "bsdtar -tzf" (goal: at most 1.1 times its time).
void listing(benchmark::State& state) {
    const DataSet& set = dataSet();
    sideBySide(
        state, "listing",
        [&] {
            ArchiveFileProvider provider(set.archive);
            if (provider.entries().size() < fileCount) std::_Exit(2);
        },
        [&] {
            bench::runTool({"/usr/bin/bsdtar", "-tzf", set.archive.string()}, true);
        },
        [] {});
}

// Unpack against "bsdtar -xzf" plus "sync" (goal: at most 1.3 times its time).
void unpacking(benchmark::State& state) {
    const DataSet& set = dataSet();
    const fs::path out = set.folder / "out";
    sideBySide(
        state, "unpacking",
        [&] {
            fs::create_directory(out);
            ArchiveService::unpackArchive(set.archive, out, nullptr);
        },
        [&] {
            fs::create_directory(out);
            bench::runTool({"/usr/bin/bsdtar", "-xzf", set.archive.string(), "-C", out.string()}, true);
            bench::runTool({"/usr/bin/sync"}, true);
        },
        [&] { fs::remove_all(out); });
}

}  // namespace

BENCHMARK(listing)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(unpacking)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
