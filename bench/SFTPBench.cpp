// The SFTP provider against a real sshd on 127.0.0.1 (started here, as the tests do), side by side
// with the plain "sftp -b" doing the same work: listing 10,000 entries, downloading 1,000 small files
// (also side by side in interleaved rounds, selected as files and as their folder) and one 256 MiB
// file, both written where the provider stages its downloads. Needs root (the server's test users); run
// from a release build.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "BenchSupport.h"
#include "connections/ConnectionTestServers.h"
#include "connections/SFTPFileProvider.h"
#include "core/FileItem.h"
#include "core/ProcessRunner.h"
#include "core/StagingFolders.h"
#include "platform/StandardPaths.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace skerro::test {
// The fixture keeps its session-bus folders here; the benchmark starts none.
const fs::path& sandboxRoot() {
    static const fs::path root = bench::makeTemporaryFolder("/tmp", "skerro-sftp-bench");
    return root;
}
}  // namespace skerro::test

namespace {

constexpr int listingCount = 10'000;
constexpr int smallCount = 1'000;
constexpr std::int64_t bigSize = 256 << 20;

struct Setup {
    test::SSHServer* server = nullptr;
    fs::path home;
    ConnectionProfile profile;
    std::shared_ptr<SFTPFileProvider> provider;
};

Setup& setup() {
    static Setup made = [] {
        Setup s;
        std::string whyNot;
        s.server = test::SSHServer::shared(&whyNot);
        if (s.server == nullptr) {
            std::cerr << "no sshd: " << whyNot << "\n";
            std::exit(1);
        }
        s.server->useKnownHosts();
        s.home = s.server->makeUserFolder(test::SSHServer::keyUser);
        fs::create_directories(s.home / "list");
        for (int i = 0; i < listingCount; ++i)
            std::ofstream(s.home / "list" / ("entry-" + std::to_string(i) + ".txt")) << i;
        fs::create_directories(s.home / "small");
        for (int i = 0; i < smallCount; ++i)
            std::ofstream(s.home / "small" / ("f" + std::to_string(i))) << std::string(2048, 'x');
        fs::create_directories(s.home / "big");
        std::uint64_t seed = 42;
        bench::writePseudoRandomFile(s.home / "big" / "blob", bigSize, seed);
        bench::runTool({"/bin/chown", "-R", test::SSHServer::keyUser, s.home.string()}, true);
        s.profile = s.server->profile(test::SSHServer::keyUser, s.home.string());
        s.provider = SFTPFileProvider::make(s.profile, std::nullopt);
        std::atexit([] {
            setup().provider->close();
            test::SSHServer::removeUserFolder(setup().home);
        });
        return s;
    }();
    return made;
}

// The plain client with the same connection options the provider uses, without a shared connection.
ProcessRunner::Output plainSftp(const std::string& commands) {
    const Setup& s = setup();
    std::vector<std::string> arguments = SFTPFileProvider::sshOptions(s.profile, false);
    const auto& extra = SFTPFileProvider::testSeams().extraSSHOptions;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"--", SFTPFileProvider::sftpTarget(s.profile)});
    return ProcessRunner::run("/usr/bin/sftp", arguments, std::nullopt, {{"LC_ALL", "C.UTF-8"}}, commands + "bye\n");
}

void BM_ProviderList10000(benchmark::State& state) {
    Setup& s = setup();
    const double before = bench::currentResidentMiB();
    for (auto _ : state) {
        auto items = s.provider->listItems(s.home / "list", true, nullptr);
        benchmark::DoNotOptimize(items.data());
        state.counters["entries"] = static_cast<double>(items.size());
    }
    state.counters["peakAddedMiB"] = bench::peakResidentMiB() - before;
}
BENCHMARK(BM_ProviderList10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_PlainSftpList10000(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        auto output = plainSftp("cd \"" + (s.home / "list").string() + "\"\nls -la\n");
        benchmark::DoNotOptimize(output.stdout.data());
    }
}
BENCHMARK(BM_PlainSftpList10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ProviderDownload1000Small(benchmark::State& state) {
    Setup& s = setup();
    const auto items = s.provider->listItems(s.home / "small", true, nullptr);
    for (auto _ : state) {
        auto copies = s.provider->fetchLocalCopies(items, nullptr, {});
        state.PauseTiming();
        removeStagingFolders(copies);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProviderDownload1000Small)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainSftpDownload1000Small(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        const fs::path target = bench::makeTemporaryFolder(StandardPaths::temporaryDirectory(), "skerro-sftp-small");
        std::string commands;
        for (int i = 0; i < smallCount; ++i)
            commands += "get -p \"" + (s.home / "small" / ("f" + std::to_string(i))).string() + "\" \"" +
                        (target / ("f" + std::to_string(i))).string() + "\"\n";
        plainSftp(commands);
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainSftpDownload1000Small)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ends a run beside sftp: the session seam off, the counters set, and a run whose copies differ
// from the server's files marked as failed.
void finishBesideSftp(benchmark::State& state, int sessions, bool equal) {
    SFTPFileProvider::testSeams().onSession = nullptr;
    state.counters["sessions"] = sessions;
    state.counters["equal"] = equal ? 1 : 0;
    if (!equal) state.SkipWithError("the downloads differ from the server's files");
}

// The 1,000 small files by the provider and by "sftp -b" with one command per file, three interleaved
// rounds (the side that goes first alternating), /proc/loadavg before each; both results are compared
// with the server's files after every round. Counters: each side's min and median, their ratios, and
// the sftp sessions the provider started in the last round.
void BM_Download1000SmallBesideSftp(benchmark::State& state) {
    Setup& s = setup();
    const auto items = s.provider->listItems(s.home / "small", true, nullptr);
    int sessions = 0;
    SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>&) { ++sessions; };
    bool equal = true;
    auto check = [&](const fs::path& folder) {
        for (int i = 0; i < smallCount; ++i) {
            const std::string name = "f" + std::to_string(i);
            equal = equal && contentsOf(folder / name) == contentsOf(s.home / "small" / name);
        }
    };
    const auto ours = [&] {
        sessions = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto copies = s.provider->fetchLocalCopies(items, nullptr, {});
        const double time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        check(copies.at(0).parent_path());
        removeStagingFolders(copies);
        return time;
    };
    const auto theirs = [&] {
        const fs::path target = bench::makeTemporaryFolder(StandardPaths::temporaryDirectory(), "skerro-sftp-small");
        std::string commands;
        for (int i = 0; i < smallCount; ++i)
            commands += "get -p \"" + (s.home / "small" / ("f" + std::to_string(i))).string() + "\" \"" +
                        (target / ("f" + std::to_string(i))).string() + "\"\n";
        const auto start = std::chrono::steady_clock::now();
        const ProcessRunner::Output output = plainSftp(commands);
        const double time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        equal = equal && output.status == 0;
        check(target);
        fs::remove_all(target);
        return time;
    };
    for (auto _ : state) {
        bench::interleavedRounds(state, "download", 3, ours, theirs, "sftp -b", "sftp");
    }
    finishBesideSftp(state, sessions, equal);
}
BENCHMARK(BM_Download1000SmallBesideSftp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole job a user starts on the folder of 1,000 small files: the provider lists and fetches the
// selected folder, against "sftp -b" fetching it with one "get -r -p" (no listing of its own), three
// interleaved rounds, /proc/loadavg before each; both results are compared with the server's files
// after every round. Counters as above.
void BM_Folder1000SmallBesideSftpGetR(benchmark::State& state) {
    Setup& s = setup();
    std::optional<FileItem> folder;
    for (FileItem& entry : s.provider->listItems(s.home, true, nullptr))
        if (entry.name == "small") folder = entry;
    if (!folder) {
        state.SkipWithError("no folder \"small\" on the server");
        return;
    }
    int sessions = 0;
    SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>&) { ++sessions; };
    bool equal = true;
    auto check = [&](const fs::path& copy) {
        for (int i = 0; i < smallCount; ++i) {
            const std::string name = "f" + std::to_string(i);
            equal = equal && contentsOf(copy / name) == contentsOf(s.home / "small" / name);
        }
        equal = equal && std::distance(fs::directory_iterator(copy), fs::directory_iterator()) == smallCount;
    };
    const auto ours = [&] {
        sessions = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto copies = s.provider->fetchLocalCopies({*folder}, nullptr, {});
        const double time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        check(copies.at(0));
        removeStagingFolders(copies);
        return time;
    };
    const auto theirs = [&] {
        const fs::path target = bench::makeTemporaryFolder(StandardPaths::temporaryDirectory(), "skerro-sftp-small");
        const auto start = std::chrono::steady_clock::now();
        const ProcessRunner::Output output =
            plainSftp("get -r -p \"" + (s.home / "small").string() + "\" \"" + (target / "small").string() + "\"\n");
        const double time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        equal = equal && output.status == 0;
        check(target / "small");
        fs::remove_all(target);
        return time;
    };
    for (auto _ : state) {
        bench::interleavedRounds(state, "folder download", 3, ours, theirs, "sftp -b get -r", "sftp");
    }
    finishBesideSftp(state, sessions, equal);
}
BENCHMARK(BM_Folder1000SmallBesideSftpGetR)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ProviderDownload256MiB(benchmark::State& state) {
    Setup& s = setup();
    const auto items = s.provider->listItems(s.home / "big", true, nullptr);
    for (auto _ : state) {
        auto copies = s.provider->fetchLocalCopies(items, nullptr, {});
        state.PauseTiming();
        removeStagingFolders(copies);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProviderDownload256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainSftpDownload256MiB(benchmark::State& state) {
    const Setup& s = setup();
    for (auto _ : state) {
        const fs::path target = bench::makeTemporaryFolder(StandardPaths::temporaryDirectory(), "skerro-sftp-big");
        plainSftp("get -p \"" + (s.home / "big" / "blob").string() + "\" \"" + (target / "blob").string() + "\"\n");
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainSftpDownload256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
