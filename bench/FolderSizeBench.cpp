// Calculate Sizes through a real panel on 100,000 files in 1,000 folders, beside `du -sb` on the same
// folders, from the page cache. The tree is made once under $SKERRO_BENCH_DIR (else /var/tmp) as
// "skerro-foldersize-bench" and kept; remove it by hand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelController.h"
#include "platform/Dispatch.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int folderCount = 1000;
constexpr int filesPerFolder = 100;

const fs::path& benchFolder() {
    // The folder is built by the first call and never freed: later calls return the same path
    // without touching the disk.
    static const fs::path* folder = new fs::path([] {
        const fs::path path = bench::diskBase() / "skerro-foldersize-bench";
        // The marker is written after the last file, so a tree whose making was interrupted has
        // none and is removed and built again from the start instead of being measured half full.
        const fs::path done = path / ".complete";
        if (!fs::exists(done)) {
            fs::remove_all(path);
            for (int f = 0; f < folderCount; ++f) {
                const fs::path sub = path / ("folder-" + std::to_string(f));
                fs::create_directories(sub);
                // Sizes vary but stay within 1 to 4000 bytes, so no file is empty: file 3 of
                // folder 2 gets 1 + (14 + 39) % 4000 = 54 bytes.
                for (int i = 0; i < filesPerFolder; ++i)
                    std::ofstream(sub / ("file-" + std::to_string(i) + ".txt"))
                        << std::string(1 + (f * 7 + i * 13) % 4000, 'x');
            }
            std::ofstream(done) << "made\n";
        }
        std::fprintf(stderr, "folder size bench tree: %s\n", path.c_str());
        return path;
    }());
    return *folder;
}

std::unique_ptr<PanelController> listedPanel() {
    auto panel = std::make_unique<PanelController>(0, std::vector<std::shared_ptr<PanelTab>>{std::make_shared<PanelTab>(
                                                          LocalFileProvider::shared(), benchFolder())});
    panel->reloadListing();
    Dispatch::main().runUntil([&] { return !panel->isLoadingListing(); }, 120);
    return panel;
}

void BM_CalculateSizesInAPanel(benchmark::State& state) {
    auto panel = listedPanel();
    // Read once the listing is in, so the memory of the panel's rows belongs to the baseline and
    // not to the added figure.
    const double before = bench::currentResidentMiB();
    for (auto _ : state) {
        panel->calculateFolderSizes(panel->listing().rowItems());
        Dispatch::main().runUntil([&] { return !panel->isBusyIndicatorShown(); }, 600);
        // The wait also ends at its time limit, so the count of measured folders is what shows
        // that a round did the whole work.
        if (panel->sizes().folderSizes().size() != folderCount) state.SkipWithError("not every folder was measured");
    }
    state.counters["addedResidentMiB"] = bench::peakResidentMiB() - before;
    state.counters["files"] = folderCount * filesPerFolder;
}

void BM_Reference_DuSb(benchmark::State& state) {
    std::vector<std::string> arguments{"/usr/bin/du", "-sb", "--"};
    // Each folder is an argument of its own, so `du` gives one total per folder, as the panel
    // does. The list is built outside the timed loop.
    for (int f = 0; f < folderCount; ++f)
        arguments.push_back((benchFolder() / ("folder-" + std::to_string(f))).string());
    for (auto _ : state) bench::runTool(arguments, true);
    state.counters["files"] = folderCount * filesPerFolder;
}

}  // namespace

// Side by side in one run; the tree is read once before either, so both start from the page cache.
BENCHMARK(BM_Reference_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CalculateSizesInAPanel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// Registered a second time, so `du` is timed both before and after the panel; a gap between its
// two results shows how much the machine drifted during the run.
BENCHMARK(BM_Reference_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv) {
    Dispatch::setMainThread();
    // Makes the tree, when needed, before any benchmark starts.
    benchFolder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
