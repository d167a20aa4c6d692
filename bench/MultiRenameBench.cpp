// The multi-rename preview of 10,000 files with a regular-expression search and replace, against
// `rename -n` (Perl's file-rename, which only prints what it would do) over the same files and pattern.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/FileItem.h"
#include "engine/RenameMask.h"
#include "engine/RenameRule.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int fileCount = 10000;

// Both lists are filled in the same loop, so an index means the same file in each: `items` feeds
// the preview, `paths` the command line of the reference.
struct Folder {
    fs::path path;
    std::vector<FileItem> items;
    std::vector<std::string> paths;
};

const Folder& benchFolder() {
    static const Folder* folder = new Folder([] {
        Folder made;
        made.path = bench::makeTemporaryFolder(bench::diskBase(), "skerro-rename-bench");
        for (int i = 0; i < fileCount; ++i) {
            const fs::path file = made.path / ("IMG_" + std::to_string(20240000 + i) + "_holiday.jpg");
            // The temporary stream is closed at the end of this statement, so the file is complete
            // on disk before the next line reads its details.
            std::ofstream(file) << i;
            made.items.push_back(*FileItem::fromLocalPath(file));
            made.paths.push_back(file.string());
        }
        // The handler can call benchFolder() again because the folder object is never destroyed
        // and is long since built when the program exits.
        std::atexit([] { fs::remove_all(benchFolder().path); });
        std::fprintf(stderr, "rename bench folder: %s\n", made.path.c_str());
        return made;
    }());
    return *folder;
}

RenameRule benchRule() {
    RenameRule rule;
    // The match ends after six digits and the rest of the name stays: IMG_20240123_holiday.jpg
    // gives $1 = 2024 and $2 = 01, hence "Photo 2024-0123_holiday.jpg". Keep the pattern equal to
    // the one handed to `file-rename` below, or the two timings no longer compare.
    rule.search = "IMG_(\\d{4})(\\d{2})";
    rule.replace = "Photo $1-$2";
    rule.useRegex = true;
    rule.caseSensitive = true;
    return rule;
}

void BM_MultiRenamePreview(benchmark::State& state) {
    const Folder& folder = benchFolder();
    const RenameRule rule = benchRule();
    for (auto _ : state) {
        const auto previews = makeRenamePreview(folder.items, rule);
        benchmark::DoNotOptimize(previews.data());
    }
}
BENCHMARK(BM_MultiRenamePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The yardstick: the same substitution planned by `rename -n`, its output thrown away.
void BM_Reference_RenameDryRun(benchmark::State& state) {
    const Folder& folder = benchFolder();
    // With `-n` nothing is renamed, so every iteration finds the same names to match.
    std::vector<std::string> arguments = {"/usr/bin/file-rename", "-n", "s/IMG_(\\d{4})(\\d{2})/Photo $1-$2/"};
    arguments.insert(arguments.end(), folder.paths.begin(), folder.paths.end());
    for (auto _ : state) bench::runTool(arguments, true);
}
// The work happens in a child process, whose time the benchmark's own CPU clock would miss, so
// wall time is reported.
BENCHMARK(BM_Reference_RenameDryRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
