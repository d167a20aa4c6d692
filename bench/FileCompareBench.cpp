// Line diff of two 50 MB text files with 1 % of their lines changed, once with ~35-byte lines and once
// with ~90-byte ones: reading both files into lines and diffing them, against GNU `diff` on the same files
// (paths printed at the start), in three interleaved rounds with the machine's load before each. The
// peak memory of each side is reported beside the times: ours as the rise of this process's peak during
// the diff (the peak is reset first), diff's as its own peak, taken by a small helper that starts it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "tools/FileCompare.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr std::int64_t fileBytes = 50'000'000;

struct Pair {
    fs::path left;
    fs::path right;
};

// Report lines of about `lineBytes` bytes: a counter and a random value, padded with words.
const Pair& benchFiles(std::size_t lineBytes) {
    static auto* pairs = new std::map<std::size_t, Pair>();
    if (auto made = pairs->find(lineBytes); made != pairs->end()) return made->second;
    const fs::path folder = bench::makeTemporaryFolder(bench::diskBase(), "skerro-compare-bench");
    Pair made{folder / "left.txt", folder / "right.txt"};
    std::mt19937 random(7);
    std::ofstream left(made.left), right(made.right);
    static const char* const words[] = {"total", "amount", "north", "branch", "pending", "review", "quarter"};
    std::int64_t written = 0;
    for (int i = 0; written < fileBytes; ++i) {
        std::string line =
            "line " + std::to_string(i) + " of the report, value " + std::to_string(random() % 100000) + ";";
        while (line.size() + 8 < lineBytes) line += std::string(" ") + words[random() % std::size(words)];
        left << line << '\n';
        right << (i % 100 == 37 ? line + " changed" : line) << '\n';
        written += static_cast<std::int64_t>(line.size()) + 1;
    }
    if (pairs->empty()) {
        std::atexit([] {
            for (const auto& [bytes, pair] : *pairs) fs::remove_all(pair.left.parent_path());
        });
    }
    std::fprintf(stderr, "compare bench files: %s %s\n", made.left.c_str(), made.right.c_str());
    return pairs->emplace(lineBytes, made).first->second;
}

// VmHWM after a reset through clear_refs: the peak of this process from here on.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// GNU diff with its output thrown away; its own peak memory in MiB. diff is started by a small helper,
// not by this process: a child of ours would report this process's peak (hundreds of MiB of its texts)
// as its own.
double runDiff(const Pair& files) {
    std::string helper = SKERRO_PEAK_OF_CHILD, tool = "/usr/bin/diff", left = files.left.string(),
                right = files.right.string();
    char* argv[] = {helper.data(), tool.data(), left.data(), right.data(), nullptr};
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = -1;
    std::string printed;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0) {
        ::close(output[1]);
        char buffer[64];
        for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
            printed.append(buffer, static_cast<std::size_t>(got));
        int status = 0;
        ::waitpid(pid, &status, 0);
    } else {
        ::close(output[1]);
    }
    ::close(output[0]);
    posix_spawn_file_actions_destroy(&actions);
    return printed.empty() ? 0 : std::stod(printed) / 1024.0;
}

// Ours against GNU diff of the same two files, three interleaved rounds, the side that goes first
// alternating. Ours keeps what the compare window keeps: the rows and the two texts they view.
void BM_LinesAndDiffBesideDiff(benchmark::State& state) {
    const Pair& files = benchFiles(static_cast<std::size_t>(state.range(0)));
    double ourPeak = 0, diffPeak = 0;
    std::size_t rowCount = 0;
    const auto ours = [&] {
        const double before = (resetPeak(), peakMiB());
        FileCompare::Text left = FileCompare::readText(files.left), right = FileCompare::readText(files.right);
        const auto rows = FileCompare::diffLines(left.lines, right.lines, false, false);
        rowCount = rows.size();
        ourPeak = std::max(ourPeak, peakMiB() - before);
    };
    const auto theirs = [&] { diffPeak = std::max(diffPeak, runDiff(files)); };
    for (auto _ : state) {
        bench::interleavedRounds(
            state, "compare, lines of ~" + std::to_string(state.range(0)) + " bytes", 3,
            [&] { return bench::secondsOf(ours); }, [&] { return bench::secondsOf(theirs); }, "diff", "diff");
    }
    state.counters["rows"] = static_cast<double>(rowCount);
    state.counters["ourPeakMiB"] = ourPeak;
    state.counters["diffPeakMiB"] = diffPeak;
    state.counters["memoryRatio"] = diffPeak > 0 ? ourPeak / diffPeak : 0;
}
BENCHMARK(BM_LinesAndDiffBesideDiff)->Arg(35)->Arg(90)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
