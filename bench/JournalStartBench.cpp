// The protected copy of one small file with history on, started in a fresh store object (as in a
// freshly started program: no cached index), once with an empty journal and once with 100,000
// finished records in it. The goal: the full journal costs at most twice the empty one, because a
// start reads the unfinished records only (the index file beside the journal), never every record.
//
// The reference reads the whole journal at each start, as starts did before the index file.
//
// The finished records are written straight into the journal in the set-up; one protected operation
// then reads them all once, which leaves the index file as every later operation finds it. The data
// lives under $SKERRO_BENCH_DIR, else /var/tmp (a real disk, not tmpfs), and is removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

constexpr int finishedRecords = 100000;

const fs::path& benchRoot() {
    // Never destroyed, so the clean-up at exit can still read it.
    static const fs::path* root = new fs::path([] {
        fs::path made = bench::makeTemporaryFolder(bench::diskBase(), "skerro-journal-bench");
        // The lock file of protected operations lives under the data folder: keep it in here.
        ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
        fs::create_directories(made / "src");
        std::uint64_t seed = 0x2545F4914F6CDD1DULL;
        bench::writePseudoRandomFile(made / "src" / "one.bin", 64 * 1024, seed);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(benchRoot(), ignored);
        });
        std::fprintf(stderr, "journal bench folder: %s\n", made.c_str());
        return made;
    }());
    return *root;
}

void writeRecordFile(const fs::path& journal, const SafeCopyRecord& record) {
    const fs::path file = journal / (record.idText() + ".json");
    const std::string bytes = record.encoded();
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror(file.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// A store whose journal holds `records` finished records like those a large copy leaves, with its
// index file in place.
fs::path storeWith(int records) {
    const fs::path root = benchRoot() / ("store-" + std::to_string(records)) / "SafeCopy";
    if (fs::exists(root)) return root;
    SafeCopyStore store(root);
    store.prepare();
    const fs::path source = benchRoot() / "src" / "one.bin";
    const std::optional<SafeFileIdentity> identity = SafeFileIdentity::capture(source);
    const Uuid operation = Uuid::random();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < records; ++i) {
        const std::string name = "/home/user/Photos/2024/holiday/IMG_" + std::to_string(100000 + i) + ".jpg";
        SafeCopyRecord record =
            SafeCopyRecord::make(SafeCopyRecord::Kind::copy, operation, name,
                                 "/media/backup/Photos/2024/holiday/IMG_" + std::to_string(100000 + i) + ".jpg");
        record.verificationEnabled = true;
        record.backupEnabled = true;
        record.sourceIdentity = identity;
        record.temporaryIdentity = identity;
        record.temporary = "/media/backup/Photos/2024/holiday/" + record.partName();
        record.digest = std::string(64, 'a');
        record.setState(SafeCopyRecord::State::completed);
        writeRecordFile(store.journalFolder(), record);
    }
    ::sync();
    const auto written = std::chrono::steady_clock::now();
    {
        auto held = protectedOperationLock().acquire();
        store.pendingEntries();
    }
    const auto indexed = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%d records written and flushed in %.2f s; the index built from them once in %.2f s\n",
                 records, std::chrono::duration<double>(written - start).count(),
                 std::chrono::duration<double>(indexed - written).count());
    return root;
}

// `withoutIndex` removes the index file before each round: the whole journal is read, as it was
// before the index file existed (the yardstick of what the index saves).
void copyOneFile(benchmark::State& state, bool withoutIndex) {
    const fs::path root = storeWith(static_cast<int>(state.range(0)));
    const fs::path source = benchRoot() / "src" / "one.bin";
    const fs::path destination = benchRoot() / "dst";
    const SafeCopyPolicy policy{true, true, true, SafeCopyPolicy::gibibyte};
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        fs::create_directories(destination);
        if (withoutIndex) fs::remove(root / "Journal.index", ignored);
        ::sync();
        state.ResumeTiming();

        SafeCopyStore store(root);  // no cache: as the first operation of a freshly started program
        FileTransferJob::Options options;
        options.policy = policy;
        options.store = &store;
        FileTransferJob job(FileTransferJob::Kind::copy, {source}, destination, std::make_shared<OperationControl>(),
                            options);
        JobContext context(job.control());
        TransferResult result = job.run(context);
        if (!result.failures.empty()) state.SkipWithError(result.failures.front().message.c_str());
    }
}

void BM_OneFileCopyInAFreshStore(benchmark::State& state) { copyOneFile(state, false); }
BENCHMARK(BM_OneFileCopyInAFreshStore)
    ->ArgName("finishedRecords")
    ->Arg(0)
    ->Arg(finishedRecords)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(50);

void BM_Reference_WithoutTheIndexFile(benchmark::State& state) { copyOneFile(state, true); }
BENCHMARK(BM_Reference_WithoutTheIndexFile)
    ->ArgName("finishedRecords")
    ->Arg(finishedRecords)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
