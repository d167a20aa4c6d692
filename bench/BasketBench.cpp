// The basket's checks before a copy or move, and collecting, for baskets of many items: every pair
// of collected items is compared, so the cost grows with the square of the count.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>

#include "BenchSupport.h"
#include "basket/BasketRules.h"
#include "basket/DropStackModel.h"

namespace fs = std::filesystem;

namespace {

// Removes the folders the benchmarks made when the program ends.
struct Cleanup {
    std::vector<fs::path> folders;
    ~Cleanup() {
        std::error_code ignored;
        for (const fs::path& folder : folders) fs::remove_all(folder, ignored);
    }
};

// `count` files spread over folders eight levels deep, made once per count; the last item is the
// destination folder.
std::vector<fs::path> collectedItems(int count) {
    static Cleanup cleanup;
    static std::map<int, std::vector<fs::path>> made;
    if (auto found = made.find(count); found != made.end()) return found->second;
    const fs::path root = skerro::bench::makeTemporaryFolder(skerro::bench::diskBase(), "basket");
    cleanup.folders.push_back(root);
    std::vector<fs::path> items;
    for (int index = 0; index < count; ++index) {
        const fs::path folder = root / "a" / "b" / "c" / "d" / "e" / "f" / ("g" + std::to_string(index % 20));
        fs::create_directories(folder);
        items.push_back(folder / ("file " + std::to_string(index) + ".txt"));
        std::ofstream(items.back()) << index;
    }
    fs::create_directories(root / "destination");
    items.push_back(root / "destination");
    return made[count] = items;
}

void BM_CheckTransfer(benchmark::State& state) {
    std::vector<fs::path> items = collectedItems(static_cast<int>(state.range(0)));
    const fs::path destination = items.back();
    items.pop_back();
    for (auto _ : state) benchmark::DoNotOptimize(skerro::BasketRules::checkTransfer(items, destination));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
}
BENCHMARK(BM_CheckTransfer)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_Collect(benchmark::State& state) {
    std::vector<fs::path> items = collectedItems(static_cast<int>(state.range(0)));
    items.pop_back();
    for (auto _ : state) {
        skerro::DropStackModel model;
        model.add(items);
        benchmark::DoNotOptimize(model.entries.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
}
BENCHMARK(BM_Collect)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
