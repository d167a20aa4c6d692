// The hex editor on a 4 GiB file of text lines (made once under $SKERRO_BENCH_DIR or /var/tmp and
// kept for later runs; remove "skerro-hex-bench-4g.txt" there when done), with a 16-byte pattern
// 4 KiB before its end, side by side with the tools a user would reach for instead, warm cache:
// - opening it (paged) and going to its last byte, beside `xxd -s -512 FILE`;
// - a forward search from offset 0, beside `LC_ALL=C grep -c -F PATTERN FILE`;
// - the resident memory a paged model with a running search adds (counter "addedMiB");
// - a 64 MiB file opened, edited and saved in place with backup and verification, beside
//   `cp` of it plus `sync`.
// - a 60 MiB file opened to its first page (from its first 64 KiB; a job then reads the rest into
//   memory for editing), with the resident memory the open model adds (counter "addedMiB"; goals: at
//   most 0.1 s and 80 MiB), beside `hexedit` showing its first page on a pseudo-terminal.
// Each runs five times (the last: three rounds interleaved with hexedit); min and median are reported.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/OperationControl.h"
#include "hexeditor/HexEditorModel.h"
#include "platform/Dispatch.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr std::int64_t bigSize = 4LL << 30;
constexpr std::int64_t editSize = 64LL << 20;
const std::string pattern = "Qz7!needle#9Kx$w";  // 16 bytes, in no line of the filler

const fs::path& bigFile() {
    static const fs::path* file = new fs::path([] {
        fs::path path = bench::diskBase() / "skerro-hex-bench-4g.txt";
        std::error_code error;
        if (fs::file_size(path, error) != static_cast<std::uintmax_t>(bigSize)) {
            std::fprintf(stderr, "making %s (4 GiB of text lines)\n", path.c_str());
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) std::exit(1);
            std::string block;
            for (int line = 0; block.size() < (8u << 20); ++line)
                block += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
            block.resize(8u << 20);
            for (std::int64_t at = 0; at < bigSize; at += static_cast<std::int64_t>(block.size()))
                if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::exit(1);
            if (::pwrite(fd, pattern.data(), pattern.size(), bigSize - 4096) != 16) std::exit(1);
            ::close(fd);
        }
        std::fprintf(stderr, "hex bench file: %s\n", path.c_str());
        return path;
    }());
    return *file;
}

void warm(const fs::path& file) { bench::runTool({"/bin/cat", file.string()}, true); }

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// `hexedit` started on a 40 x 120 pseudo-terminal, timed until its first page is on the screen (the
// status line under the page, "--0x0/0x<size>", is drawn), then killed; the benchmark fails when it
// is not there within 10 s.
double hexeditFirstPage(benchmark::State& state, const fs::path& file) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    // Made before the fork: the child of a process with threads may only call what is safe after a
    // fork until it execs, which rules out setenv's allocations.
    std::vector<std::string> environment{"TERM=xterm"};
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, 5) != "TERM=") environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "hexedit";
    std::string path = file.string();
    char* const argv[] = {program.data(), path.data(), nullptr};
    int terminal = -1;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(10);
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) {
        state.SkipWithError("no pseudo-terminal for hexedit");
        return 0;
    }
    if (child == 0) {
        ::execve("/usr/bin/hexedit", argv, envp.data());
        ::_exit(127);
    }
    std::string screen;
    double seconds = -1;
    while (seconds < 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd watched{terminal, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(left)) <= 0) break;
        char buffer[4096];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        screen.append(buffer, static_cast<std::size_t>(got));
        if (screen.find("--0x0/0x") != std::string::npos)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(terminal);
    if (seconds < 0) state.SkipWithError("hexedit showed no first page");
    return std::max(seconds, 0.0);
}

void BM_OpenPagedAndGoToLastByte(benchmark::State& state) {
    const fs::path& file = bigFile();
    for (auto _ : state) {
        auto model = HexEditorModel::open(file);
        model->select({model->byteCount() - 1, model->byteCount()});
        benchmark::DoNotOptimize(model->page().back());
    }
}

void BM_Reference_XxdLastPage(benchmark::State& state) {
    const fs::path& file = bigFile();
    for (auto _ : state) bench::runTool({"/usr/bin/xxd", "-s", "-512", file.string()}, true);
}

void BM_ForwardSearchFromStart(benchmark::State& state) {
    const fs::path& file = bigFile();
    warm(file);
    const HexFileStamp stamp = HexFileStamp::capture(file);
    for (auto _ : state) {
        OperationControl control;
        const auto match = searchRanges({{0, bigSize}, {0, 15}}, pattern, false, nullptr, file, stamp, control);
        if (!match || match->lower != bigSize - 4096) state.SkipWithError("pattern not found where it was put");
    }
    state.SetBytesProcessed(state.iterations() * bigSize);
}

void BM_Reference_GrepCount(benchmark::State& state) {
    const fs::path& file = bigFile();
    warm(file);
    for (auto _ : state) bench::runTool({"/usr/bin/env", "LC_ALL=C", "grep", "-c", "-F", pattern, file.string()}, true);
    state.SetBytesProcessed(state.iterations() * bigSize);
}

// Resident memory added by an open paged model while its search runs, sampled every millisecond.
void BM_PagedSearchResidentMemory(benchmark::State& state) {
    const fs::path& file = bigFile();
    double added = 0;
    for (auto _ : state) {
        const double before = bench::currentResidentMiB();
        auto model = HexEditorModel::open(file);
        std::atomic<bool> done{false};
        std::atomic<double> peak{before};
        std::thread sampler([&] {
            while (!done) {
                const double now = bench::currentResidentMiB();
                if (now > peak) peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        model->searchHex = false;
        model->searchText = pattern;
        model->startSearch(false);
        Dispatch::main().runUntil([&] { return !model->searching(); }, 120);
        done = true;
        sampler.join();
        added = std::max(added, peak.load() - before);
    }
    state.counters["addedMiB"] = added;
}

// The protected store (vault, journal) lives beside the data, not in the user's home. The store is
// made once per process, so its folder is too; it goes at exit.
const fs::path& storeFolder() {
    static const fs::path* folder = new fs::path([] {
        fs::path made = bench::makeTemporaryFolder(bench::diskBase(), "skerro-hex-bench-store");
        ::setenv("XDG_DATA_HOME", made.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(storeFolder(), ignored);
        });
        return made;
    }());
    return *folder;
}

struct EditFixture {
    fs::path folder = bench::makeTemporaryFolder(bench::diskBase(), "skerro-hex-bench");
    fs::path file = folder / "edit.bin";
    EditFixture() {
        storeFolder();
        std::uint64_t seed = 0x2545F4914F6CDD1DULL;
        bench::writePseudoRandomFile(file, editSize, seed);
    }
    ~EditFixture() { fs::remove_all(folder); }
};

void BM_EditAndSave64MiB(benchmark::State& state) {
    EditFixture fixture;
    int round = 0;
    for (auto _ : state) {
        auto model = HexEditorModel::open(fixture.file);
        model->setLocked(false);
        model->select({editSize / 2, editSize / 2 + 1});
        model->editText = round++ % 2 ? "00" : "FF";
        model->editBytes(HexEditOperation::overwrite);
        if (!model->save()) state.SkipWithError(model->message().c_str());
    }
    state.SetBytesProcessed(state.iterations() * editSize);
}

// Three rounds interleaved with `hexedit` opening the file to its first page, warm cache. The time is the
// open to the first page; the rest of the file is then read by a job, so the round also waits for the
// whole file in memory (counters "loaded_*_s", from the start of the open) and its resident memory
// ("loadedMiB"), besides the memory at the first page ("addedMiB").
void BM_Open60MiBToFirstPage(benchmark::State& state) {
    const fs::path folder = bench::makeTemporaryFolder(bench::diskBase(), "skerro-hex-bench-open");
    const fs::path file = folder / "sixty.bin";
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    bench::writePseudoRandomFile(file, 60LL << 20, seed);
    warm(file);
    double added = 0;
    double loaded = 0;
    std::vector<double> wholeTimes;
    const auto ours = [&] {
        const double before = bench::currentResidentMiB();
        const auto started = std::chrono::steady_clock::now();
        std::shared_ptr<HexEditorModel> model;
        const double seconds = bench::secondsOf([&] {
            model = HexEditorModel::open(file);
            benchmark::DoNotOptimize(model->page().front());
        });
        added = std::max(added, bench::currentResidentMiB() - before);
        if (!model->buffer() || model->buffer()->data.size() != static_cast<std::size_t>(60LL << 20))
            state.SkipWithError("the whole file was not loaded");
        wholeTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        loaded = std::max(loaded, bench::currentResidentMiB() - before);
        return seconds;
    };
    const auto theirs = [&] { return hexeditFirstPage(state, file); };
    for (auto _ : state)
        bench::interleavedRounds(state, "open to the first page", 3, ours, theirs, "hexedit", "hexedit");
    state.counters["addedMiB"] = added;
    state.counters["loadedMiB"] = loaded;
    state.counters["loaded_min_s"] = minimum(wholeTimes);
    state.counters["loaded_median_s"] = bench::median(wholeTimes);
    fs::remove_all(folder);
}

void BM_Reference_CpAndSync(benchmark::State& state) {
    EditFixture fixture;
    const fs::path copy = fixture.folder / "copy.bin";
    for (auto _ : state) {
        bench::runTool({"/bin/cp", fixture.file.string(), copy.string()});
        bench::runTool({"/bin/sync"});
        ::unlink(copy.c_str());
    }
    state.SetBytesProcessed(state.iterations() * editSize);
}

#define HEX_BENCH(name)                     \
    BENCHMARK(name)                         \
        ->Unit(benchmark::kMillisecond)     \
        ->UseRealTime()                     \
        ->Iterations(1)                     \
        ->Repetitions(5)                    \
        ->ComputeStatistics("min", minimum) \
        ->DisplayAggregatesOnly(true)

HEX_BENCH(BM_OpenPagedAndGoToLastByte);
HEX_BENCH(BM_Reference_XxdLastPage);
HEX_BENCH(BM_ForwardSearchFromStart);
HEX_BENCH(BM_Reference_GrepCount);
HEX_BENCH(BM_PagedSearchResidentMemory);
HEX_BENCH(BM_EditAndSave64MiB);
HEX_BENCH(BM_Reference_CpAndSync);
BENCHMARK(BM_Open60MiBToFirstPage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Dispatch::setMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
