// A panel reloading a folder of 100,000 entries through its model: the background listing, the sort,
// the quick filter, and the cursor and marks put back by name; then one quick-filter step and one
// re-sort of the same rows, and the memory the model holds. The yardstick, `ls -l -U` on the same
// folder, runs in the same program.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "BenchSupport.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelController.h"
#include "platform/Dispatch.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int entryCount = 100'000;
constexpr int markedEntries = 1'000;

const fs::path& benchFolder() { return bench::listingFolder("skerro-panel-bench", entryCount); }

void waitForListing(const PanelController& panel) {
    if (!Dispatch::main().runUntil([&] { return !panel.isLoadingListing(); }, 120)) std::abort();
}

// A panel without host (hidden files off, parent entry on) on the folder, listed, with some marks
// and the cursor in the middle, as a user leaves it before a reload.
std::unique_ptr<PanelController> listedPanel() {
    auto panel = std::make_unique<PanelController>(0, std::vector<std::shared_ptr<PanelTab>>{std::make_shared<PanelTab>(
                                                          LocalFileProvider::shared(), benchFolder())});
    panel->reloadListing();
    waitForListing(*panel);
    for (int row = 1; row <= markedEntries; ++row) panel->toggleMark(row * 37);
    panel->moveCursor(panel->selection().rowCount() / 2);
    return panel;
}

// What the process holds after the model took in the listing, against before, measured in a fresh
// child process so that nothing other benchmarks allocated and freed hides in the figure.
void BM_ModelMemory(benchmark::State& state) {
    benchFolder();
    for (auto _ : state) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) std::abort();
        pid_t child = ::fork();
        if (child == 0) {
            ::malloc_trim(0);
            const double before = bench::currentResidentMiB();
            auto panel = listedPanel();
            ::malloc_trim(0);
            const double listed = bench::currentResidentMiB();
            const auto rows = static_cast<double>(panel->listing().rowCount());
            panel.reset();
            Dispatch::main().runFor(0.2);
            ::malloc_trim(0);
            // Added: everything the first listing brought (text collation tables, thread stacks
            // included); held: what goes when the panel goes.
            double figures[3] = {listed - before, listed - bench::currentResidentMiB(), rows};
            if (::write(pipeEnds[1], figures, sizeof figures) != sizeof figures) ::_exit(1);
            ::_exit(0);
        }
        double figures[3] = {0, 0, 0};
        if (::read(pipeEnds[0], figures, sizeof figures) != sizeof figures) std::abort();
        ::waitpid(child, nullptr, 0);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        state.counters["added_MiB"] = figures[0];
        state.counters["held_MiB"] = figures[1];
        state.counters["rows"] = figures[2];
    }
}
BENCHMARK(BM_ModelMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PanelReload(benchmark::State& state) {
    auto panel = listedPanel();
    const std::string cursorName = panel->cursorItem()->name;
    for (auto _ : state) {
        panel->reloadListing(std::nullopt, true);
        waitForListing(*panel);
    }
    if (panel->selection().markedCount() != markedEntries || panel->cursorItem()->name != cursorName) std::abort();
    state.counters["rows"] = static_cast<double>(panel->listing().rowCount());
}
BENCHMARK(BM_PanelReload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: `ls -l -U` (long listing, unsorted) of the same folder, its output thrown away.
void BM_Reference_LsLongUnsorted(benchmark::State& state) {
    const fs::path& folder = benchFolder();
    for (auto _ : state) bench::runTool({"/bin/ls", "-l", "-U", folder.string()}, true);
}
BENCHMARK(BM_Reference_LsLongUnsorted)->Unit(benchmark::kMillisecond)->UseRealTime();

// One more typed character in the quick filter, and back: each step filters all 100,000 names.
void BM_QuickFilterStep(benchmark::State& state) {
    auto panel = listedPanel();
    bool longer = false;
    for (auto _ : state) {
        panel->setFilter(longer ? "report12" : "report1");
        longer = !longer;
    }
    state.counters["rows"] = static_cast<double>(panel->listing().rowCount());
}
BENCHMARK(BM_QuickFilterStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sorting by another column (size, then name again) and turning the direction of one.
void BM_ReSortOtherColumn(benchmark::State& state) {
    auto panel = listedPanel();
    bool bySize = false;
    for (auto _ : state) {
        bySize = !bySize;
        panel->setSort(SortDescriptorSpec{bySize ? SortColumn::size : SortColumn::name, true});
    }
}
BENCHMARK(BM_ReSortOtherColumn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReSortOtherDirection(benchmark::State& state) {
    auto panel = listedPanel();
    bool ascending = true;
    for (auto _ : state) {
        ascending = !ascending;
        panel->setSort(SortDescriptorSpec{SortColumn::name, ascending});
    }
}
BENCHMARK(BM_ReSortOtherDirection)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
