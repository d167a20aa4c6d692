#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace benchmark {
class State;
namespace internal {
class Benchmark;
}
}  // namespace benchmark

namespace skerro::bench {

// Three runs of one round each, reported one by one and as min, median and mean
// (`BENCHMARK(...)->Apply(threeRuns)`), for goals stated as the min and median of three.
void threeRuns(benchmark::internal::Benchmark* bench);

// A fresh folder "<name>-XXXXXX" under `base` (exits the benchmark when it cannot be made).
std::filesystem::path makeTemporaryFolder(const std::filesystem::path& base, const std::string& name);

// Where benchmarks that need a real disk put their data: $SKERRO_BENCH_DIR, else /var/tmp (not tmpfs).
std::filesystem::path diskBase();

// Bytes that neither compress nor repeat, from a running xorshift state.
void fillPseudoRandom(std::vector<unsigned char>& block, std::uint64_t& state);
// A file of `size` such bytes (exits the benchmark when it cannot be written).
void writePseudoRandomFile(const std::filesystem::path& path, std::int64_t size, std::uint64_t& state);

// A folder of `count` entries named as people name files (mixed case, numbers to be compared by
// value, several extensions), with a folder every 97 entries and a symbolic link every 101, made
// afresh under $TMPDIR (else /tmp) as `name`, removed at exit. Made once per name and process; the
// path is printed, so `ls` can be pointed at it.
const std::filesystem::path& listingFolder(const std::string& name, int count);

// Runs a tool (absolute path first) and waits for it; its output is thrown away when asked.
void runTool(std::vector<std::string> arguments, bool discardOutput = false);

// The middle of the values (the upper one of an even count).
double median(std::vector<double> values);
// /proc/loadavg's line, to print before each set of side-by-side rounds.
std::string loadAverage();
// Reports side-by-side rounds of ours against a tool (`theirName`): each side's min and median in
// seconds and their ratios as counters; the iteration time is our median.
void reportSideBySide(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& theirs,
                      const std::string& theirName);

// How long `work` takes, in seconds of the steady clock.
double secondsOf(const std::function<void()>& work);

// Runs `rounds` rounds of ours and the tool side by side, the side that goes first alternating, each
// side returning its seconds; prints the load before each round and each time, then reports them as
// reportSideBySide does. `theirLabel` is the tool as printed, `theirName` as counted.
void interleavedRounds(benchmark::State& state, const std::string& label, int rounds,
                       const std::function<double()>& ours, const std::function<double()>& theirs,
                       const std::string& theirLabel, const std::string& theirName);

// The process's peak resident memory so far, in MiB.
double peakResidentMiB();
// The process's resident memory now, in MiB.
double currentResidentMiB();

}  // namespace skerro::bench
