// F4 on the largest file the internal editor takes: 16 Mi lines of one letter ("a\n" times 16777216,
// just under 32 MiB), made once under $SKERRO_BENCH_DIR (else /var/tmp) and removed at exit, warm
// cache. Timed from openInEditor to an editable window (the text in, the Save button on); the
// window itself shows at once. Counters: "windowMs" (until the window is on screen), "addedMiB" (the
// peak resident memory the open adds). Goal: at most 2 s and 400 MiB. A second file of the same size
// in lines of 80 characters shows what ordinary text costs.
//
// BM_EditorShortLinesSave: the same file opened, one line edited deep inside, and saved (through the
// protected save, into the file's own folder); timed is the save. Counters, in MiB: "openPeak" and
// "openResident" (the peak while opening and the resident memory after), "savePeak" (the peak while
// saving), "saveAdds" (that peak above the resident memory right before the save), "saveResident" (after
// the save). Goal: a save adds at most the file's size (32 MiB) and gives back what it took
// (saveResident about openResident). Peaks are the kernel's high-water mark, reset before each phase.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QThread>

#include "BenchSupport.h"
#include "platform/Dispatch.h"
#include "platform/Startup.h"
#include "platform/ui/QtMainQueue.h"
#include "settings/ui/ToolWindowController.h"
#include "viewers/EditorDocument.h"
#include "viewers/ui/EditorWindowController.h"
#include "viewers/ui/EditorWindowTestAccess.h"

namespace fs = std::filesystem;
using namespace skerro;

namespace {

const fs::path& dataFolder() {
    static const fs::path folder = bench::makeTemporaryFolder(bench::diskBase(), "skerro-editor-bench");
    return folder;
}

// A file of `line` repeated up to just under the editor's limit.
fs::path textFile(const std::string& name, const std::string& line) {
    const fs::path path = dataFolder() / name;
    if (fs::exists(path)) return path;
    std::string block;
    while (block.size() + line.size() <= (std::size_t(1) << 20)) block += line;
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) std::exit(1);
    std::int64_t written = 0;
    while (written + static_cast<std::int64_t>(block.size()) <= EditorDocument::sizeLimit) {
        if (::write(descriptor, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::exit(1);
        written += static_cast<std::int64_t>(block.size());
    }
    ::close(descriptor);
    bench::runTool({"/usr/bin/cat", path.string()}, true);
    std::fprintf(stderr, "editor bench file: %s (%lld bytes)\n", path.c_str(), static_cast<long long>(written));
    return path;
}

EditorWindowController* openEditor() {
    for (const auto& window : ToolWindowController::openWindows())
        if (auto* editor = dynamic_cast<EditorWindowController*>(window.get())) return editor;
    return nullptr;
}

void pump() {
    Dispatch::main().drain();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void openToEditable(benchmark::State& state, const fs::path& file) {
    for (auto _ : state) {
        const double before = bench::currentResidentMiB();
        const auto started = std::chrono::steady_clock::now();
        openInEditor(file);
        EditorWindowController* editor = openEditor();
        if (editor == nullptr) {
            state.SkipWithError("no editor window");
            return;
        }
        const double windowMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        while (editor->isLoading() || !EditorWindowTestAccess::saveButton(*editor)->isEnabled()) {
            pump();
            QThread::msleep(1);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        state.counters["windowMs"] = windowMs;
        state.counters["addedMiB"] = bench::peakResidentMiB() - before;
        editor->window()->close();
        for (int round = 0; round < 50; ++round) pump();
    }
}

void BM_EditorShortLines(benchmark::State& state) { openToEditable(state, textFile("short-lines.txt", "a\n")); }

// Starts a new peak at the resident memory of now; false where the kernel does not let it.
bool resetPeak() {
    FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (!file) return false;
    const bool written = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && written;
}

// The peak resident memory since the last resetPeak, in MiB.
double peakSinceResetMiB() {
    double peak = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %lf kB", &peak) == 1) break;
        std::fclose(status);
    }
    return peak / 1024.0;
}

void BM_EditorShortLinesSave(benchmark::State& state) {
    const fs::path file = textFile("short-lines-save.txt", "a\n");
    for (auto _ : state) {
        if (!resetPeak()) {
            state.SkipWithError("the peak memory cannot be reset (/proc/self/clear_refs)");
            return;
        }
        openInEditor(file);
        EditorWindowController* editor = openEditor();
        if (editor == nullptr) {
            state.SkipWithError("no editor window");
            return;
        }
        while (editor->isLoading() || !EditorWindowTestAccess::saveButton(*editor)->isEnabled()) {
            pump();
            QThread::msleep(1);
        }
        for (int round = 0; round < 50; ++round) pump();
        state.counters["openPeak"] = peakSinceResetMiB();
        const double openResident = bench::currentResidentMiB();
        state.counters["openResident"] = openResident;

        EditorWindowTestAccess::placeCursor(*editor, 2 * 10000000);
        EditorWindowTestAccess::linesView(*editor)->insertText(QStringLiteral("edited"));
        const double beforeSave = bench::currentResidentMiB();
        resetPeak();
        const auto started = std::chrono::steady_clock::now();
        if (!editor->save()) {
            state.SkipWithError("the save failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        state.counters["savePeak"] = peakSinceResetMiB();
        state.counters["saveAdds"] = peakSinceResetMiB() - beforeSave;
        state.counters["saveResident"] = bench::currentResidentMiB();
        editor->window()->close();
        for (int round = 0; round < 50; ++round) pump();
    }
}

void BM_EditorTextLines(benchmark::State& state) {
    openToEditable(state, textFile("text-lines.txt", std::string(79, 'x') + "\n"));
}

}  // namespace

// The ordinary text first: the peak memory counter only rises.
BENCHMARK(BM_EditorTextLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EditorShortLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EditorShortLinesSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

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
