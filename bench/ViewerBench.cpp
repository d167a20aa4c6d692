// The viewer against the plain tools, side by side in one run (warm cache; run with
// --benchmark_repetitions=5 for the min and median):
// - a 1 GiB text file and a 10 GiB file (sparse behind a 32 MiB text head): the viewer's first
//   painted screen (read, decode, line index, layout and paint of Text mode) against
//   `head -c 33554432 FILE | grep -c WORD` (goal: at most 3 times), and the find bar reaching a word
//   near the end of the 32 MiB against `grep -c -F` over them (goal: at most 2 times); the memory the
//   viewer adds is reported as a counter (goal: at most 160 MiB);
// - a 1 GiB database with a 10-million-row table: the table list and the first page against one
//   `sqlite3 -readonly` process running ".tables" and "SELECT * FROM t LIMIT 201" (goal: at most 2
//   times, adding at most 16 MiB), and how deep a page still reads within the progress budget.
// - a 2 GiB text file: the viewer's first painted screen, the first part of the text shown while the
//   rest is still read (goals: at most 0.1 s, adding at most 64 MiB when it shows);
// The data sets are made once under $SKERRO_BENCH_DIR (else /var/tmp) and removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>

#include "BenchSupport.h"
#include "core/DuvaneError.h"
#include "platform/Dispatch.h"
#include "platform/Startup.h"
#include "platform/ui/QtMainQueue.h"
#include "viewers/SQLiteListerReader.h"
#include "viewers/ViewerFile.h"
#include "viewers/ui/ViewerTextView.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

const std::string word = "zanzibarquokka";

fs::path& dataFolder() {
    static fs::path folder = bench::makeTemporaryFolder(bench::diskBase(), "skerro-viewer-bench");
    return folder;
}

// Lines of words, the rare word once near the end of the first 32 MiB.
void writeText(int descriptor, std::int64_t size) {
    std::string block;
    for (int line = 0; block.size() < (1 << 20); ++line)
        block += "line " + std::to_string(line) + " of ordinary words that repeat for a while\n";
    block.resize(1 << 20);
    block.back() = '\n';
    for (std::int64_t written = 0; written < size; written += static_cast<std::int64_t>(block.size())) {
        std::string chunk = block;
        if (written == ViewerFile::textLimit - (1 << 20)) chunk.replace(chunk.size() - 4096, word.size(), word);
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size - written, chunk.size()));
        if (::pwrite(descriptor, chunk.data(), length, written) != static_cast<ssize_t>(length)) std::exit(1);
    }
}

const fs::path& textFile(bool sparse, std::int64_t size = 1LL << 30) {
    static fs::path paths[3];
    fs::path& path = paths[sparse ? 1 : size == (1LL << 30) ? 0 : 2];
    if (path.empty()) {
        path = dataFolder() / (sparse ? "ten-gib.txt" : "dense-" + std::to_string(size) + ".txt");
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (descriptor < 0) std::exit(1);
        if (sparse) {
            writeText(descriptor, ViewerFile::textLimit);
            if (::ftruncate(descriptor, 10LL << 30) != 0) std::exit(1);
        } else {
            writeText(descriptor, size);
        }
        ::close(descriptor);
        bench::runTool({"/usr/bin/cat", path.string()}, true);  // warm the cache
    }
    return path;
}

// `head -c 33554432 FILE | grep <options> WORD`, two processes joined by a pipe.
void headGrep(const fs::path& file, const char* options) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) std::exit(1);
    const pid_t head = ::fork();
    if (head == 0) {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execl("/usr/bin/head", "head", "-c", "33554432", file.c_str(), nullptr);
        ::_exit(127);
    }
    const pid_t grep = ::fork();
    if (grep == 0) {
        ::dup2(pipeEnds[0], 0);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl("/usr/bin/grep", "grep", options, word.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    int status = 0;
    ::waitpid(head, &status, 0);
    ::waitpid(grep, &status, 0);
}

void waitForLoad(ViewerTextView& view) {
    QEventLoop loop;
    QObject::connect(&view, &ViewerTextView::loaded, &loop, &QEventLoop::quit);
    if (view.isLoading()) loop.exec();
}

void BM_ViewerFirstScreen(benchmark::State& state) {
    const fs::path& file = textFile(state.range(0) == 10);
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(file));
    double added = 0;
    for (auto _ : state) {
        const double before = bench::currentResidentMiB();
        auto* view = new ViewerTextView;
        view->resize(900, 640);
        view->show();
        view->load(file, TextEncoding::utf8, size);
        waitForLoad(*view);
        benchmark::DoNotOptimize(view->grab());
        added = std::max(added, bench::currentResidentMiB() - before);
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
    state.counters["addedMiB"] = added;
}

// From load() to the first painted screen, whatever part of the text it shows.
void BM_ViewerFirstPage2GiB(benchmark::State& state) {
    const fs::path& file = textFile(false, 2LL << 30);
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(file));
    double added = 0;
    for (auto _ : state) {
        const double before = bench::currentResidentMiB();
        auto* view = new ViewerTextView;
        view->resize(900, 640);
        view->show();
        view->load(file, TextEncoding::utf8, size);
        Dispatch::main().runUntil([&] { return !view->isLoading() || view->text()->lineCount() > 1; }, 60);
        benchmark::DoNotOptimize(view->grab());
        added = std::max(added, bench::currentResidentMiB() - before);
        state.PauseTiming();
        waitForLoad(*view);
        delete view;
        state.ResumeTiming();
    }
    state.counters["addedMiB"] = added;
}

void BM_HeadGrepCount(benchmark::State& state) {
    const fs::path& file = textFile(state.range(0) == 10);
    for (auto _ : state) headGrep(file, "-c");
}

void BM_ViewerFind(benchmark::State& state) {
    const fs::path& file = textFile(state.range(0) == 10);
    ViewerTextView view;
    view.resize(900, 640);
    view.show();
    view.load(file, TextEncoding::utf8, static_cast<std::int64_t>(fs::file_size(file)));
    waitForLoad(view);
    const QString needle = QString::fromStdString(word);
    for (auto _ : state) {
        view.select(0, 0);
        if (!view.find(needle, false, false)) state.SkipWithError("the word was not found");
        benchmark::DoNotOptimize(view.grab());
    }
}

void BM_GrepFixed(benchmark::State& state) {
    const fs::path& file = textFile(state.range(0) == 10);
    for (auto _ : state) headGrep(file, "-cF");
}

const fs::path& database() {
    static fs::path path;
    if (path.empty()) {
        path = dataFolder() / "ten-million.sqlite";
        bench::runTool({"/usr/bin/sqlite3", path.string(),
                        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                        "CREATE TABLE t(id INTEGER PRIMARY KEY, label TEXT, value REAL, data BLOB);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000) "
                        "INSERT INTO t SELECT i, 'row ' || i, i * 0.5, randomblob(70) FROM n;"},
                       true);
        bench::runTool({"/usr/bin/cat", path.string()}, true);
        std::fprintf(stderr, "database: %.0f MiB\n", static_cast<double>(fs::file_size(path)) / 1048576.0);
    }
    return path;
}

void BM_DatabaseFirstPage(benchmark::State& state) {
    const fs::path& file = database();
    double added = 0;
    for (auto _ : state) {
        const double before = bench::currentResidentMiB();
        const auto tables = SQLiteListerReader::tables(file);
        const auto page = SQLiteListerReader::rows(file, tables.at(0).name, 0);
        benchmark::DoNotOptimize(page);
        added = std::max(added, bench::currentResidentMiB() - before);
    }
    state.counters["addedMiB"] = added;
}

void BM_SQLiteCLI(benchmark::State& state) {
    const fs::path& file = database();
    for (auto _ : state)
        bench::runTool({"/usr/bin/sqlite3", "-readonly", file.string(), ".tables", "SELECT * FROM t LIMIT 201"}, true);
}

// The deepest offset (in steps of 100,000 rows) whose page still reads within the progress budget.
void BM_DatabaseDeepestPage(benchmark::State& state) {
    const fs::path& file = database();
    std::int64_t deepest = 0;
    for (auto _ : state) {
        deepest = 0;
        for (std::int64_t offset = 100000; offset <= 10000000; offset += 100000) {
            try {
                SQLiteListerReader::rows(file, "t", offset);
                deepest = offset;
            } catch (const DuvaneError&) {
                break;
            }
        }
    }
    state.counters["deepestRow"] = static_cast<double>(deepest);
}

}  // namespace

BENCHMARK(BM_ViewerFirstScreen)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewerFirstPage2GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_HeadGrepCount)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewerFind)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepFixed)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DatabaseFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SQLiteCLI)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DatabaseDeepestPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(dataFolder(), ignored);
    });
    prepareProcess();
    QApplication application(argc, argv);
    installQtMainQueue();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
