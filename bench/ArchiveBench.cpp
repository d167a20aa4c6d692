// Listing and unpacking a 1 GiB .tar.gz of 20,000 files, side by side with bsdtar: the archive
// provider's listing against "bsdtar -tzf" (goal: at most 1.5 times its time) and Unpack against
// "bsdtar -xzf" plus "sync" (goal: at most 2 times), each in a child process whose peak resident
// memory is reported (goal: at most 64 MiB whatever the archive's size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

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

void report(benchmark::State& state, const std::pair<double, double>& result) {
    state.SetIterationTime(result.first);
    state.counters["peak_MiB"] = result.second;
}

void listWithProvider(benchmark::State& state) {
    const DataSet& set = dataSet();
    for (auto _ : state)
        report(state, inChild([&] {
                   ArchiveFileProvider provider(set.archive);
                   if (provider.entries().size() < fileCount) std::_Exit(2);
               }));
}

void listWithBsdtar(benchmark::State& state) {
    const DataSet& set = dataSet();
    for (auto _ : state)
        report(state, inChild([&] { bench::runTool({"/usr/bin/bsdtar", "-tzf", set.archive.string()}, true); }));
}

void unpackWithArchiveService(benchmark::State& state) {
    const DataSet& set = dataSet();
    for (auto _ : state) {
        const fs::path out = set.folder / "ours";
        fs::create_directory(out);
        report(state, inChild([&] { ArchiveService::unpackArchive(set.archive, out, nullptr); }));
        fs::remove_all(out);
    }
}

void unpackWithBsdtar(benchmark::State& state) {
    const DataSet& set = dataSet();
    for (auto _ : state) {
        const fs::path out = set.folder / "theirs";
        fs::create_directory(out);
        report(state, inChild([&] {
                   bench::runTool({"/usr/bin/bsdtar", "-xzf", set.archive.string(), "-C", out.string()}, true);
                   bench::runTool({"/usr/bin/sync"}, true);
               }));
        fs::remove_all(out);
    }
}

}  // namespace

BENCHMARK(listWithProvider)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(listWithBsdtar)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(unpackWithArchiveService)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(unpackWithBsdtar)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
