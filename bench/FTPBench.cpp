// The FTP provider against the tests' own vsftpd on 127.0.0.1, side by side with the plain tools on
// the same server: listing 10,000 entries beside one curl run, and downloading 1,000 small files
// beside lftp's "mirror". Needs root (the server's login user); run from a release build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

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
            std::ofstream(disk / "small" / ("f" + std::to_string(i))) << std::string(2048, 'x');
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

void BM_ProviderDownload1000Small(benchmark::State& state) {
    Setup& s = setup();
    const auto items = s.provider->listItems(s.folder + "/small", true, nullptr);
    for (auto _ : state) {
        auto copies = s.provider->fetchLocalCopies(items, nullptr, {});
        state.PauseTiming();
        removeStagingFolders(copies);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProviderDownload1000Small)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// lftp's mirror of the same folder, its commands (the login included) on standard input.
void BM_LftpMirror1000Small(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        const fs::path target = bench::makeTemporaryFolder(StandardPaths::temporaryDirectory(), "skerro-ftp-small");
        const std::string commands = "set ftp:ssl-allow no\nset ftp:passive-mode yes\nopen -u '" +
                                     test::FTPTestServer::user() + "," + test::FTPTestServer::password() + "' -p " +
                                     std::to_string(s.server->port()) + " 127.0.0.1\nmirror " + s.folder + "/small " +
                                     (target / "small").string() + "\nquit\n";
        const ProcessRunner::Output output =
            ProcessRunner::run("/usr/bin/lftp", {"-f", "/dev/stdin"}, std::nullopt, {}, commands);
        state.PauseTiming();
        std::size_t copied = 0;
        if (fs::exists(target / "small"))
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target / "small")) ++copied;
        state.counters["files"] = static_cast<double>(copied);
        fs::remove_all(target);
        if (copied != smallCount) {
            state.SkipWithError(("lftp: " + output.stderrText()).c_str());
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LftpMirror1000Small)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
