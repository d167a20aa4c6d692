// Listing and sorting a folder of 100,000 entries through the local listing, as a panel does.
// Compare with `ls -l -U` on the same folder (the path is printed at the start).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "BenchSupport.h"
#include "core/FileItem.h"
#include "core/LocalListing.h"
#include "panels/PanelColumns.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int entryCount = 100'000;

const fs::path& benchFolder() { return bench::listingFolder("skerro-listing-bench", entryCount); }

void BM_ListAndSortByName(benchmark::State& state) {
    const fs::path& folder = benchFolder();
    SortDescriptorSpec spec{SortColumn::name, true};
    for (auto _ : state) {
        auto items = listLocalDirectory(folder, false);
        PanelColumns::sortItems(spec, items, {});
        benchmark::DoNotOptimize(items.data());
        state.counters["entries"] = static_cast<double>(items.size());
    }
}
BENCHMARK(BM_ListAndSortByName)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListOnly(benchmark::State& state) {
    const fs::path& folder = benchFolder();
    for (auto _ : state) {
        auto items = listLocalDirectory(folder, false);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_ListOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortOnly(benchmark::State& state) {
    const auto listed = listLocalDirectory(benchFolder(), false);
    SortDescriptorSpec spec{static_cast<SortColumn>(state.range(0)), true};
    for (auto _ : state) {
        auto items = listed;
        PanelColumns::sortItems(spec, items,
                                [](const FileItem& item) { return item.isDirectory ? "Folder" : "Document"; });
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_SortOnly)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: `ls -l -U` (long listing, unsorted) of the same folder, its output thrown away.
void BM_Reference_LsLongUnsorted(benchmark::State& state) {
    const fs::path& folder = benchFolder();
    for (auto _ : state) bench::runTool({"/bin/ls", "-l", "-U", folder.string()}, true);
}
BENCHMARK(BM_Reference_LsLongUnsorted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
