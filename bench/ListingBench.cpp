// Listing and sorting a folder of 100,000 entries through the local listing, as a panel does.
// Compare with `ls -l -U` on the same folder (the path is printed at the start).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "core/FileItem.h"
#include "core/LocalListing.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int entryCount = 100'000;

// Names as people have them: mixed case, numbers to be compared by value, some extensions, a few
// folders and links. Made once per run and removed at exit.
const fs::path& benchFolder() {
    // Never destroyed, so the clean-up at exit can still read it.
    static const fs::path* folder = new fs::path([] {
        const char* base = std::getenv("TMPDIR");
        fs::path root = fs::path(base && base[0] == '/' ? base : "/tmp") / "skerro-listing-bench";
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::create_directories(root);
        static const char* stems[] = {"Report", "photo", "IMG_", "notes", "Invoice ", "draft-", "Übersicht", "data"};
        static const char* extensions[] = {".txt", ".JPG", ".pdf", ".tar.gz", "", ".md"};
        for (int i = 0; i < entryCount; ++i) {
            std::string name = std::string(stems[i % 8]) + std::to_string((i * 7919) % 100'003) +
                               extensions[(i / 8) % 6];
            fs::path path = root / name;
            if (i % 97 == 0) {
                ::mkdir(path.c_str(), 0755);
            } else if (i % 101 == 0) {
                ::symlink("Report0.txt", path.c_str());
            } else {
                int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
        std::atexit([] {
            std::error_code error;
            fs::remove_all(benchFolder(), error);
        });
        std::fprintf(stderr, "listing bench folder: %s\n", root.c_str());
        return root;
    }());
    return *folder;
}

void BM_ListAndSortByName(benchmark::State& state) {
    const fs::path& folder = benchFolder();
    SortDescriptorSpec spec{SortColumn::name, true};
    for (auto _ : state) {
        auto items = listLocalDirectory(folder, false);
        spec.sort(items, {});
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
        spec.sort(items, [](const FileItem& item) { return item.isDirectory ? "Folder" : "Document"; });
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
