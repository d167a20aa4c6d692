// Folder synchronisation on two trees of 100,000 files of 4 KiB in 1,000 folders, 1 % of the files
// differing (newer on the left): a Studio comparison without and with SHA-256 beside `rsync -an --delete
// --itemize-changes` (with `-c` for the digests), and a one-way run copying the differences (re-scan included) beside
// `rsync -a --fsync` on fresh copies. The memory the comparison adds is reported as a counter. The
// comparison without digests also runs beside `rsync -an --delete` in three interleaved rounds, the
// machine's load printed before each, and fails unless both count the same differences.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "BenchSupport.h"
#include "core/ProcessRunner.h"
#include "engine/Job.h"
#include "engine/SafeCopyStore.h"
#include "sync/SyncEngine.h"
#include "sync/SyncExecution.h"
#include "sync/SyncJob.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int folderCount = 1000;
constexpr int filesPerFolder = 100;

struct Trees {
    fs::path base;
    fs::path left;
    fs::path right;
};

void writeFile(const fs::path& path, int seed) {
    std::string block(4096, 'a' + seed % 26);
    block[0] = static_cast<char>('0' + seed % 10);
    std::ofstream(path, std::ios::binary) << block;
}

const Trees& trees() {
    static const Trees* made = new Trees([] {
        Trees t;
        t.base = bench::makeTemporaryFolder(bench::diskBase(), "skerro-sync-bench");
        t.left = t.base / "left";
        t.right = t.base / "right";
        for (int folder = 0; folder < folderCount; ++folder) {
            const std::string name = "folder" + std::to_string(folder);
            fs::create_directories(t.left / name);
            fs::create_directories(t.right / name);
            for (int file = 0; file < filesPerFolder; ++file) {
                const int index = folder * filesPerFolder + file;
                const std::string fileName = "file" + std::to_string(file) + ".dat";
                writeFile(t.left / name / fileName, index);
                writeFile(t.right / name / fileName, index + (index % 100 == 7 ? 1 : 0));
            }
        }
        // Equal times everywhere, so only sizes and (with digests) contents tell the 1 % apart.
        bench::runTool({"/usr/bin/touch", "-d", "2026-01-01 00:00:00", "--", t.left.string()}, true);
        bench::runTool({"/bin/sh", "-c", "find \"$0\" \"$1\" -exec touch -h -d '2026-01-01 00:00:00' {} +",
                        t.left.string(), t.right.string()},
                       true);
        // The differing files are newer on the left, as edited files are.
        for (int index = 7; index < folderCount * filesPerFolder; index += 100) {
            const fs::path file = t.left / ("folder" + std::to_string(index / filesPerFolder)) /
                                  ("file" + std::to_string(index % filesPerFolder) + ".dat");
            fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
        }
        std::atexit([] { fs::remove_all(trees().base); });
        std::fprintf(stderr, "sync bench trees: %s\n", t.base.c_str());
        return t;
    }());
    return *made;
}

SyncOptions studio(bool digests) {
    SyncOptions options;
    options.studioMode = SyncMode::oneway;
    options.direction = SyncOptions::Direction::leftToRight;
    options.compareContent = digests;
    return options;
}

void compare(benchmark::State& state, bool digests) {
    const Trees& t = trees();
    const double before = bench::currentResidentMiB();
    double added = 0;
    std::size_t differing = 0;
    for (auto _ : state) {
        const auto entries = SyncEngine::compareFolders(t.left, t.right, studio(digests));
        differing = 0;
        for (const SyncEntry& entry : entries) differing += entry.state != SyncEntry::State::equal;
        added = std::max(added, bench::peakResidentMiB() - before);
    }
    state.counters["differing"] = static_cast<double>(differing);
    state.counters["addedPeakMiB"] = added;
}

void BM_StudioCompare(benchmark::State& state) { compare(state, false); }
BENCHMARK(BM_StudioCompare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Reference_RsyncDryRun(benchmark::State& state) {
    const Trees& t = trees();
    for (auto _ : state) {
        bench::runTool(
            {"/usr/bin/rsync", "-an", "--delete", "--itemize-changes", t.left.string() + "/", t.right.string() + "/"},
            true);
    }
}
BENCHMARK(BM_Reference_RsyncDryRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The comparison and `rsync -an --delete` (each change itemized, to be counted) on the same trees, three
// interleaved rounds, the side that goes first alternating. Both must count the same differences.
void BM_StudioCompareBesideRsync(benchmark::State& state) {
    const Trees& t = trees();
    const double before = bench::currentResidentMiB();
    double added = 0;
    std::size_t ourCount = 0, theirCount = 0;
    const auto ours = [&] {
        const auto entries = SyncEngine::compareFolders(t.left, t.right, studio(false));
        ourCount = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const SyncEntry& entry) {
            return entry.state != SyncEntry::State::equal;
        }));
        added = std::max(added, bench::peakResidentMiB() - before);
    };
    const auto theirs = [&] {
        const ProcessRunner::Output output = ProcessRunner::run(
            "/usr/bin/rsync", {"-an", "--delete", "--itemize-changes", t.left.string() + "/", t.right.string() + "/"},
            std::nullopt, {}, std::nullopt, std::nullopt, nullptr, {}, 64 * 1024 * 1024);
        theirCount = static_cast<std::size_t>(std::count(output.stdout.begin(), output.stdout.end(), '\n'));
    };
    theirs();  // warms the cache
    for (auto _ : state) {
        bench::interleavedRounds(
            state, "sync compare", 3, [&] { return bench::secondsOf(ours); }, [&] { return bench::secondsOf(theirs); },
            "rsync", "rsync");
    }
    state.counters["differing"] = static_cast<double>(ourCount);
    state.counters["rsync_differing"] = static_cast<double>(theirCount);
    state.counters["addedPeakMiB"] = added;
    if (ourCount != theirCount || ourCount == 0)
        state.SkipWithError("the comparison and rsync counted different changes");
}
BENCHMARK(BM_StudioCompareBesideRsync)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StudioCompareWithDigests(benchmark::State& state) { compare(state, true); }
BENCHMARK(BM_StudioCompareWithDigests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Reference_RsyncDryRunChecksums(benchmark::State& state) {
    const Trees& t = trees();
    for (auto _ : state) {
        bench::runTool(
            {"/usr/bin/rsync", "-anc", "--delete", "--itemize-changes", t.left.string() + "/", t.right.string() + "/"},
            true);
    }
}
BENCHMARK(BM_Reference_RsyncDryRunChecksums)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A fresh copy of the right tree for each run, made outside the timing.
fs::path freshRight(const std::string& name) {
    const Trees& t = trees();
    const fs::path copy = t.base / name;
    fs::remove_all(copy);
    bench::runTool({"/bin/cp", "-a", t.right.string(), copy.string()}, true);
    bench::runTool({"/bin/sync"}, true);
    return copy;
}

void BM_OneWayRun(benchmark::State& state) {
    const Trees& t = trees();
    SafeCopyStore::shared().prepare();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path right = freshRight("run-right");
        state.ResumeTiming();
        SyncJob::Request request;
        request.profileName = "bench";
        request.folders = {t.left, right};
        request.options = studio(false);
        request.options.keepHistory = false;
        request.entries = SyncEngine::compareFolders(t.left, right, request.options);
        request.plan = SyncEngine::makeExecutionPlan(request.entries, t.left, right, false, request.options, "bench");
        SyncJob job(std::move(request));
        JobContext context(nullptr);
        const TransferResult result = job.run(context);
        state.counters["copied"] = static_cast<double>(result.processedFiles);
        state.counters["failures"] = static_cast<double>(result.failures.size());
    }
}
BENCHMARK(BM_OneWayRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Reference_RsyncFsync(benchmark::State& state) {
    const Trees& t = trees();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path right = freshRight("rsync-right");
        state.ResumeTiming();
        bench::runTool({"/usr/bin/rsync", "-a", "--fsync", t.left.string() + "/", right.string() + "/"}, true);
    }
}
BENCHMARK(BM_Reference_RsyncFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
