// SHA-256 of a 1 GiB file. Compare with `openssl dgst -sha256` on the same file (the path is printed
// at the start); both read it from the page cache after the first round.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "BenchSupport.h"
#include "core/Checksum.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr std::int64_t fileSize = 1024LL * 1024 * 1024;

const fs::path& benchFile() {
    // Never destroyed, so the clean-up at exit can still read it.
    static const fs::path* file = new fs::path([] {
        const char* base = std::getenv("TMPDIR");
        fs::path path = fs::path(base && base[0] == '/' ? base : "/tmp") / "skerro-checksum-bench.bin";
        std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
        bench::writePseudoRandomFile(path, fileSize, seed);
        std::atexit([] { ::unlink(benchFile().c_str()); });
        std::fprintf(stderr, "checksum bench file: %s\n", path.c_str());
        return path;
    }());
    return *file;
}

void BM_Sha256OfFile(benchmark::State& state) {
    const fs::path& file = benchFile();
    Checksum::sha256OfFile(file);  // into the page cache
    for (auto _ : state) benchmark::DoNotOptimize(Checksum::sha256OfFile(file));
    state.SetBytesProcessed(state.iterations() * fileSize);
}
BENCHMARK(BM_Sha256OfFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The yardstick: `openssl dgst -sha256` of the same file, its output thrown away.
void BM_Reference_OpensslDgst(benchmark::State& state) {
    const fs::path& file = benchFile();
    for (auto _ : state) bench::runTool({"/usr/bin/openssl", "dgst", "-sha256", file.string()}, true);
    state.SetBytesProcessed(state.iterations() * fileSize);
}
BENCHMARK(BM_Reference_OpensslDgst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
