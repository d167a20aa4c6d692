// The search engine beside find, grep and (when installed) ripgrep on one tree: 200,000 small text
// files in 2,000 folders, 1 % of them named "report-…" and another 1 % holding the word "zanzibar".
// The tree is made once under $SKERRO_BENCH_DIR (else /var/tmp) as "skerro-search-bench" and kept for
// the next run; remove it by hand afterwards. Every run reads from the page cache after a warming
// pass. Each benchmark reports the hits it found; the memory benchmark the resident memory that a run
// keeping 10,000 hits added. The name search also runs beside find in three interleaved rounds, the
// machine's load printed before each, and fails unless both found the same paths; the content search
// likewise beside ripgrep, alone and with busy processes on the same cores.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/ProcessRunner.h"
#include "search/ProcessorShare.h"
#include "search/SearchEngine.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int fileCount = 200'000;
constexpr int filesPerFolder = 100;
const std::string word = "zanzibar";

const fs::path& benchTree() {
    static const fs::path* root = new fs::path([] {
        const fs::path path = bench::diskBase() / "skerro-search-bench";
        const fs::path done = path / ".complete";
        if (!fs::exists(done)) {
            fs::remove_all(path);
            for (int i = 0; i < fileCount; ++i) {
                const fs::path folder = path / ("folder-" + std::to_string(i / filesPerFolder));
                if (i % filesPerFolder == 0) fs::create_directories(folder);
                const std::string name = (i % 100 == 7 ? "report-" : "note-") + std::to_string(i) + ".txt";
                std::ofstream out(folder / name);
                out << "line one of file " << i << "\nsome ordinary text about nothing much\n";
                if (i % 100 == 42) out << "the word " << word << " is here\n";
                out << "last line\n";
            }
            std::ofstream(done) << "made\n";
        }
        std::fprintf(stderr, "search bench tree: %s\n", path.c_str());
        return path;
    }());
    return *root;
}

long runEngine(SearchCriteria criteria, std::vector<SearchHit>* keep = nullptr, int contentReaders = 0) {
    criteria.roots = {benchTree()};
    auto engine = SearchEngine::prepare(std::move(criteria));
    engine->contentReaders = contentReaders;
    long hits = 0;
    engine->onBatch = [&](std::vector<SearchHit> batch) {
        hits += static_cast<long>(batch.size());
        if (keep)
            keep->insert(keep->end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    };
    engine->runLocal();
    return hits;
}

double linesIn(const std::string& output) {
    return static_cast<double>(std::count(output.begin(), output.end(), '\n'));
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void BM_EngineName(benchmark::State& state) {
    SearchCriteria criteria;
    criteria.namePattern = "report-*";
    static long hits = runEngine(criteria);  // warms the cache
    for (auto _ : state) hits = runEngine(criteria);
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_EngineContent(benchmark::State& state) {
    SearchCriteria criteria;
    criteria.contentText = word;
    criteria.includeFolders = false;
    static long hits = runEngine(criteria);
    for (auto _ : state) hits = runEngine(criteria);
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["readers"] = SearchEngine::defaultContentReaders();
}

// The content search on one reader, as it ran before files were read on every core.
void BM_EngineContentOneReader(benchmark::State& state) {
    SearchCriteria criteria;
    criteria.contentText = word;
    criteria.includeFolders = false;
    static long hits = runEngine(criteria, nullptr, 1);
    for (auto _ : state) hits = runEngine(criteria, nullptr, 1);
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["readers"] = 1;
}

void runTool(benchmark::State& state, const std::string& tool, const std::vector<std::string>& arguments) {
    if (!fs::exists(tool)) {
        state.SkipWithError((tool + " is not installed").c_str());
        return;
    }
    ProcessRunner::Output output;
    ProcessRunner::run(tool, arguments, std::nullopt, {}, std::nullopt, std::nullopt, nullptr, {}, 64 * 1024 * 1024);
    for (auto _ : state)
        output = ProcessRunner::run(tool, arguments, std::nullopt, {}, std::nullopt, std::nullopt, nullptr, {},
                                    64 * 1024 * 1024);
    state.counters["hits"] = linesIn(output.stdout);
}

void BM_Reference_Find(benchmark::State& state) {
    runTool(state, "/usr/bin/find", {benchTree().string(), "-name", "report-*"});
}
void BM_Reference_Grep(benchmark::State& state) {
    runTool(state, "/usr/bin/grep", {"-r", "-l", "-F", word, benchTree().string()});
}
void BM_Reference_Ripgrep(benchmark::State& state) {
    runTool(state, "/usr/bin/rg", {"-l", "-F", word, benchTree().string()});
}

// The paths our search finds, in its display order.
std::vector<std::string> pathsFoundBy(const SearchCriteria& criteria) {
    std::vector<SearchHit> hits;
    runEngine(criteria, &hits);
    std::vector<std::string> paths;
    for (const SearchHit& hit : hits) paths.push_back(hit.item.url.string());
    return paths;
}

// The lines a reference tool prints, one path a line.
std::vector<std::string> linesPrintedBy(const std::string& tool, const std::vector<std::string>& arguments) {
    const ProcessRunner::Output output = ProcessRunner::run(tool, arguments, std::nullopt, {}, std::nullopt,
                                                            std::nullopt, nullptr, {}, 64 * 1024 * 1024);
    std::vector<std::string> lines;
    std::istringstream text(output.stdout);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// Our name search and `find -name` on the same tree, three interleaved rounds, the side that goes first
// alternating. Both must find the same paths (find in the folder's order, ours in the display order).
void BM_NameBesideFind(benchmark::State& state) {
    const std::string pattern = "report-*";
    SearchCriteria criteria;
    criteria.namePattern = pattern;
    std::vector<std::string> ourPaths, theirPaths;
    const auto ours = [&] { ourPaths = pathsFoundBy(criteria); };
    const auto theirs = [&] { theirPaths = linesPrintedBy("/usr/bin/find", {benchTree().string(), "-name", pattern}); };
    ours();  // warms the cache
    for (auto _ : state) {
        bench::interleavedRounds(
            state, "name search", 3, [&] { return bench::secondsOf(ours); }, [&] { return bench::secondsOf(theirs); },
            "find", "find");
    }
    state.counters["hits"] = static_cast<double>(ourPaths.size());
    std::sort(ourPaths.begin(), ourPaths.end());
    std::sort(theirPaths.begin(), theirPaths.end());
    if (ourPaths != theirPaths || ourPaths.empty())
        state.SkipWithError("the name search and find found different paths");
}
BENCHMARK(BM_NameBesideFind)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Spinning processes beside the run, on the cores this process may use, standing for other work on
// a busy machine; they end with the object.
struct BusyProcesses {
    std::vector<pid_t> pids;
    explicit BusyProcesses(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (const pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Our content search with its default readers and `rg -l -F` on the same tree, three interleaved
// rounds, the side that goes first alternating, with as many spinning processes beside both as the
// argument says. Both must find the same files. Counters: the readers, the cores this process may use.
void BM_ContentBesideRipgrep(benchmark::State& state) {
    if (!fs::exists("/usr/bin/rg")) {
        state.SkipWithError("/usr/bin/rg is not installed");
        return;
    }
    SearchCriteria criteria;
    criteria.contentText = word;
    criteria.includeFolders = false;
    std::vector<std::string> ourPaths, theirPaths;
    const auto ours = [&] { ourPaths = pathsFoundBy(criteria); };
    const auto theirs = [&] { theirPaths = linesPrintedBy("/usr/bin/rg", {"-l", "-F", word, benchTree().string()}); };
    ours();  // warms the cache
    const BusyProcesses busy(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bench::interleavedRounds(
            state, "content search beside " + std::to_string(state.range(0)) + " busy processes", 3,
            [&] { return bench::secondsOf(ours); }, [&] { return bench::secondsOf(theirs); }, "rg", "rg");
    }
    state.counters["hits"] = static_cast<double>(ourPaths.size());
    state.counters["readers"] = SearchEngine::defaultContentReaders();
    state.counters["usableCores"] = ProcessorShare::current().usableCores();
    state.counters["busyProcesses"] = static_cast<double>(state.range(0));
    std::sort(ourPaths.begin(), ourPaths.end());
    std::sort(theirPaths.begin(), theirPaths.end());
    if (ourPaths != theirPaths || ourPaths.empty())
        state.SkipWithError("the content search and rg found different files");
}
BENCHMARK(BM_ContentBesideRipgrep)->Arg(0)->Arg(3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A run that keeps 10,000 hits, as the window's table does: the resident memory it adds.
void BM_EngineMemoryWith10000Hits(benchmark::State& state) {
    benchTree();
    SearchCriteria criteria;
    criteria.namePattern = "*5.txt";  // every tenth file: 20,000 candidates
    criteria.maxResults = 10'000;
    const double before = bench::currentResidentMiB();
    std::vector<SearchHit> kept;
    for (auto _ : state) {
        kept.clear();
        runEngine(criteria, &kept);
    }
    state.counters["hits"] = static_cast<double>(kept.size());
    state.counters["addedMiB"] = bench::peakResidentMiB() - before;
}

BENCHMARK(BM_EngineName)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Reference_Find)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_EngineContent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_EngineContentOneReader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Reference_Grep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_Reference_Ripgrep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_EngineMemoryWith10000Hits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
