// The FTP provider against the tests' own vsftpd on 127.0.0.1, side by side with the plain tools on
// the same server: listing 10,000 entries beside one curl run, and downloading 1,000 small files
// beside lftp's "mirror" (Debian's lftp). Needs root (the server's login user); run from a release
// build, e.g. `taskset -c 2-7 build/release/bench/ftp_bench --benchmark_filter=Download`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include "BenchSupport.h"
#include "connections/FTPFileProvider.h"
#include "connections/FTPTestServer.h"
#include "core/ProcessRunner.h"
#include "core/StagingFolders.h"
#include "platform/StandardPaths.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace skerro::test {
// The fixture keeps its session-bus folders here; the benchmark starts none.
const fs::path& sandboxRoot() {
    static const fs::path root = bench::makeTemporaryFolder("/tmp", "skerro-ftp-bench");
    return root;
}
}  // namespace skerro::test

namespace {

constexpr int listingCount = 10'000;
constexpr int smallCount = 1'000;

struct Setup {
    test::FTPTestServer* server = nullptr;
    std::string folder;
    std::shared_ptr<FTPFileProvider> provider;
};

Setup& setup() {
    static Setup made = [] {
        Setup s;
        std::string whyNot;
        s.server = test::FTPTestServer::plain(&whyNot);
        if (s.server == nullptr) {
            std::cerr << "no vsftpd: " << whyNot << "\n";
            std::exit(1);
        }
        s.folder = s.server->makeFolder();
        const fs::path disk = s.server->root() / s.folder.substr(1);
        fs::create_directories(disk / "list");
        for (int i = 0; i < listingCount; ++i)
            std::ofstream(disk / "list" / ("entry-" + std::to_string(i) + ".txt")) << i;
        fs::create_directories(disk / "small");
        for (int i = 0; i < smallCount; ++i)
            std::ofstream(disk / "small" / ("f" + std::to_string(i)))
                << std::string(2048, static_cast<char>('a' + i % 26)) << i;
        test::FTPTestServer::giveToUser(disk);
        s.provider = std::make_shared<FTPFileProvider>(s.server->profile(), test::FTPTestServer::password());
        std::atexit([] { fs::remove_all(setup().server->root() / setup().folder.substr(1)); });
        return s;
    }();
    return made;
}

void BM_ProviderList10000(benchmark::State& state) {
    Setup& s = setup();
    const double before = bench::currentResidentMiB();
    for (auto _ : state) {
        auto items = s.provider->listItems(s.folder + "/list", true, nullptr);
        benchmark::DoNotOptimize(items.data());
        state.counters["entries"] = static_cast<double>(items.size());
    }
    state.counters["peakAddedMiB"] = bench::peakResidentMiB() - before;
}
BENCHMARK(BM_ProviderList10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// curl alone on the same URL, the login on its standard input as the provider gives it.
void BM_PlainCurlList10000(benchmark::State& state) {
    Setup& s = setup();
    const std::string url = s.provider->ftpURL(s.folder + "/list", true);
    const std::string login = s.provider->curlConfiguration();
    for (auto _ : state) {
        auto output =
            ProcessRunner::run("/usr/bin/curl", {"-q", "-sS", "-K", "-", "--ftp-pasv", url}, std::nullopt, {}, login);
        benchmark::DoNotOptimize(output.stdout.data());
    }
}
BENCHMARK(BM_PlainCurlList10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A file's bytes, or "" when it cannot be read.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder's files by name with their bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files.emplace(entry.path().filename().string(), contentsOf(entry.path()));
    return files;
}

// The provider's download of the 1,000 small files beside lftp's "mirror" of the same folder (its
// commands, the login included, on standard input), three rounds each, interleaved so that a change of
// the machine's load meets both alike (the side that goes first alternates); the load is printed before
// each set. Each side's copies are compared with the server's files. Goal: ours at most 1.3 times lftp's.
void BM_Download1000SmallBesideLftp(benchmark::State& state) {
    Setup& s = setup();
    constexpr int rounds = 3;
    const fs::path served = s.server->root() / s.folder.substr(1) / "small";
    const std::map<std::string, std::string> expected = filesIn(served);
    const auto items = s.provider->listItems(s.folder + "/small", true, nullptr);
    const auto ours = [&] {
        const auto started = std::chrono::steady_clock::now();
        const std::vector<fs::path> copies = s.provider->fetchLocalCopies(items, nullptr, {});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::map<std::string, std::string> arrived;
        for (const fs::path& copy : copies) arrived.emplace(copy.filename().string(), contentsOf(copy));
        removeStagingFolders(copies);
        if (arrived != expected) state.SkipWithError("the provider's copies differ from the server's files");
        return seconds;
    };
    const auto theirs = [&] {
        const fs::path target = bench::makeTemporaryFolder(StandardPaths::temporaryDirectory(), "skerro-ftp-small");
        const std::string commands = "set ftp:ssl-allow no\nset ftp:passive-mode yes\nopen -u '" +
                                     test::FTPTestServer::user() + "," + test::FTPTestServer::password() + "' -p " +
                                     std::to_string(s.server->port()) + " 127.0.0.1\nmirror " + s.folder + "/small " +
                                     (target / "small").string() + "\nquit\n";
        const auto started = std::chrono::steady_clock::now();
        const ProcessRunner::Output output =
            ProcessRunner::run("/usr/bin/lftp", {"-f", "/dev/stdin"}, std::nullopt, {}, commands);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const bool same = filesIn(target / "small") == expected;
        fs::remove_all(target);
        if (!same)
            state.SkipWithError(("lftp's copies differ from the server's files: " + output.stderrText()).c_str());
        return seconds;
    };
    for (auto _ : state) {
        bench::interleavedRounds(state, "download", rounds, ours, theirs, "lftp", "lftp");
    }
}
BENCHMARK(BM_Download1000SmallBesideLftp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
