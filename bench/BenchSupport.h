#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace skerro::bench {

// A fresh folder "<name>-XXXXXX" under `base` (exits the benchmark when it cannot be made).
std::filesystem::path makeTemporaryFolder(const std::filesystem::path& base, const std::string& name);

// Where benchmarks that need a real disk put their data: $SKERRO_BENCH_DIR, else /var/tmp (not tmpfs).
std::filesystem::path diskBase();

// Bytes that neither compress nor repeat, from a running xorshift state.
void fillPseudoRandom(std::vector<unsigned char>& block, std::uint64_t& state);
// A file of `size` such bytes (exits the benchmark when it cannot be written).
void writePseudoRandomFile(const std::filesystem::path& path, std::int64_t size, std::uint64_t& state);

// Runs a tool (absolute path first) and waits for it; its output is thrown away when asked.
void runTool(std::vector<std::string> arguments, bool discardOutput = false);

// The process's peak resident memory so far, in MiB.
double peakResidentMiB();

}  // namespace skerro::bench
