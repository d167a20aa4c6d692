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

#include "core/Checksum.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr std::int64_t fileSize = 1024LL * 1024 * 1024;

const fs::path& benchFile() {
    // Never destroyed, so the clean-up at exit can still read it.
    static const fs::path* file = new fs::path([] {
        const char* base = std::getenv("TMPDIR");
        fs::path path = fs::path(base && base[0] == '/' ? base : "/tmp") / "skerro-checksum-bench.bin";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<unsigned char> block(1 << 20);
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (std::int64_t written = 0; fd >= 0 && written < fileSize; written += static_cast<std::int64_t>(block.size())) {
            for (auto& byte : block) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                byte = static_cast<unsigned char>(state);
            }
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
        }
        if (fd >= 0) ::close(fd);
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
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::string path = file.string();
        char openssl[] = "/usr/bin/openssl";
        char dgst[] = "dgst";
        char sha256[] = "-sha256";
        char* argv[] = {openssl, dgst, sha256, path.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, openssl, &actions, nullptr, argv, environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}
BENCHMARK(BM_Reference_OpensslDgst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
