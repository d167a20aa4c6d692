/*
 * Gives the benchmarks their test data, their tool runs and their measurements. Folders and files
 * are built from fixed arithmetic or a caller's running state, so that equal inputs give equal
 * names and bytes. Timings flow from interleavedRounds, which collects the seconds of both sides,
 * to reportSideBySide, which turns them into counters. Failing to make a temporary folder or to
 * write a pseudo-random file ends the process.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include <benchmark/benchmark.h>

// POSIX leaves this declaration to the program; runTool hands it on so that tools inherit the
// environment.
extern char** environ;

namespace skerro::bench {

// One iteration per repetition makes each repetition a single sample, so the added "min" is the
// fastest single run.
void threeRuns(benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); });
}

namespace fs = std::filesystem;

fs::path makeTemporaryFolder(const fs::path& base, const std::string& name) {
    // mkdtemp replaces the six X's in place, hence the writable, null-terminated copy in the
    // buffer below.
    std::string pattern = (base / (name + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return fs::path(buffer.data());
}

fs::path diskBase() {
    const char* base = std::getenv("SKERRO_BENCH_DIR");
    // An empty or relative value counts as unset.
    return base && base[0] == '/' ? fs::path(base) : fs::path("/var/tmp");
}

// The state must not start at zero, which the shifts and XORs would map to zero for ever. It is
// advanced in place, so the next call continues the sequence instead of repeating it.
void fillPseudoRandom(std::vector<unsigned char>& block, std::uint64_t& state) {
    for (auto& byte : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<unsigned char>(state);
    }
}

void writePseudoRandomFile(const fs::path& path, std::int64_t size, std::uint64_t& state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // At most 1 MiB is held at a time: a file of 2.5 MiB is written as 1, 1 and 0.5 MiB. The whole
    // block is refilled even for the last, shorter chunk, so the state advances by full blocks.
    std::vector<unsigned char> block(static_cast<std::size_t>(std::min<std::int64_t>(size, 1 << 20)));
    for (std::int64_t written = 0; written < size;) {
        fillPseudoRandom(block, state);
        std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(size - written, block.size()));
        // A short write counts as a failure too, so a file is either complete or the run ends.
        if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        written += static_cast<std::int64_t>(chunk);
    }
    ::close(fd);
}

void runTool(std::vector<std::string> arguments, bool discardOutput) {
    std::vector<char*> argv;
    // The pointers refer to the strings of the by-value parameter, which must stay unchanged until
    // the spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (discardOutput) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // No PATH search is done here, which is why the first argument is a full path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

double peakResidentMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

const fs::path& listingFolder(const std::string& name, int count) {
    // Never destroyed, so the clean-up at exit can still read them.
    static auto* folders = new std::map<std::string, fs::path>();
    // The name alone is the key: a second call with another count returns the folder already made.
    if (auto made = folders->find(name); made != folders->end()) return made->second;
    const char* base = std::getenv("TMPDIR");
    fs::path root = fs::path(base && base[0] == '/' ? base : "/tmp") / name;
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);
    static const char* stems[] = {"Report", "photo", "IMG_", "notes", "Invoice ", "draft-", "\u00dcbersicht", "data"};
    static const char* extensions[] = {".txt", ".JPG", ".pdf", ".tar.gz", "", ".md"};
    for (int i = 0; i < count; ++i) {
        // As 100,003 is prime, the numbers do not repeat within the first 100,003 entries, and
        // they come out of order: entry 13 is "draft-2944.JPG", from 102,947 % 100,003.
        std::string entry = std::string(stems[i % 8]) + std::to_string((i * 7919) % 100'003) + extensions[(i / 8) % 6];
        fs::path path = root / entry;
        // Entry 0 lands here and becomes a folder called "Report0.txt", the target of the links
        // below. Entry 9797, a multiple of both 97 and 101, is a folder as well, since this test
        // comes first.
        if (i % 97 == 0) {
            ::mkdir(path.c_str(), 0755);
        } else if (i % 101 == 0) {
            ::symlink("Report0.txt", path.c_str());
        } else {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    // Registered once, before the first folder is entered; the handler walks the map at exit and
    // so covers later folders too.
    if (folders->empty()) {
        std::atexit([] {
            for (const auto& [key, folder] : *folders) {
                std::error_code error;
                fs::remove_all(folder, error);
            }
        });
    }
    std::fprintf(stderr, "bench folder: %s\n", root.c_str());
    return folders->emplace(name, root).first->second;
}

double currentResidentMiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The second field is the resident size in pages; if it cannot be read, the result is 0.
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value. Of four sorted values this takes the third.
    return values[values.size() / 2];
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line;
}

void reportSideBySide(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& theirs,
                      const std::string& theirName) {
    // Both lists must hold a value, as the minimum is dereferenced. Ratios below 1 mean ours was
    // faster: 2 s against 4 s gives 0.5.
    const double ourMin = *std::min_element(ours.begin(), ours.end());
    const double theirMin = *std::min_element(theirs.begin(), theirs.end());
    state.SetIterationTime(median(ours));
    state.counters["ours_min_s"] = ourMin;
    state.counters["ours_median_s"] = median(ours);
    state.counters[theirName + "_min_s"] = theirMin;
    state.counters[theirName + "_median_s"] = median(theirs);
    state.counters["ratio_min"] = ourMin / theirMin;
    state.counters["ratio_median"] = median(ours) / median(theirs);
}

double secondsOf(const std::function<void()>& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void interleavedRounds(benchmark::State& state, const std::string& label, int rounds,
                       const std::function<double()>& ours, const std::function<double()>& theirs,
                       const std::string& theirLabel, const std::string& theirName) {
    std::vector<double> ourTimes, theirTimes;
    for (int round = 0; round < rounds; ++round) {
        std::cout << label << " round " << round + 1 << ", /proc/loadavg: " << loadAverage() << std::endl;
        for (int side = 0; side < 2; ++side) {
            // Round 0 runs ours first (true == true), round 1 the tool first (true == false), so
            // neither side always gets the caches the other has warmed.
            const bool oursNow = (side == 0) == (round % 2 == 0);
            const double seconds = oursNow ? ours() : theirs();
            (oursNow ? ourTimes : theirTimes).push_back(seconds);
            std::cout << "  " << (oursNow ? "ours" : theirLabel) << " " << seconds << " s" << std::endl;
        }
    }
    reportSideBySide(state, ourTimes, theirTimes, theirName);
}

}  // namespace skerro::bench
