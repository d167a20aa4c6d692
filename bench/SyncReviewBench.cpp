// The review table's work on every keystroke and every changed action, over 100,000 compared entries
// (a quarter equal): the filter without and with a search text (case-insensitive in the user's locale),
// the summary of the status line, and one action set on every row. The goal: each well under the 100 ms
// a user notices between keystrokes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sync/SyncReview.h"

using namespace skerro;

namespace {

constexpr int entryCount = 100000;

SyncReview::Session& session() {
    static SyncReview::Session* made = [] {
        auto* value = new SyncReview::Session;
        value->entries.reserve(entryCount);
        for (int index = 0; index < entryCount; ++index) {
            SyncEntry entry;
            entry.relativePath = "Folder " + std::to_string(index / 100) + "/Photo " + std::to_string(index) + ".jpg";
            entry.leftSize = 4096 + index;
            if (index % 4 == 0) {
                entry.rightSize = entry.leftSize;
                entry.state = SyncEntry::State::equal;
            } else {
                entry.state = SyncEntry::State::onlyLeft;
                entry.action = SyncEntry::Action::copyToRight;
            }
            value->entries.push_back(std::move(entry));
        }
        SyncOptions options;
        options.studioMode = SyncMode::oneway;
        options.direction = SyncOptions::Direction::leftToRight;
        value->reviewedOptions = options;
        value->refilter(true, "");
        return value;
    }();
    return *made;
}

void BM_FilterWithoutSearch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SyncReview::filterRows(session().entries, false, ""));
    state.counters["entries"] = entryCount;
}
BENCHMARK(BM_FilterWithoutSearch)->Unit(benchmark::kMillisecond);

void BM_FilterWithSearch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SyncReview::filterRows(session().entries, true, "PHOTO 9"));
}
BENCHMARK(BM_FilterWithSearch)->Unit(benchmark::kMillisecond);

void BM_Summary(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SyncReview::summarize(session().entries));
}
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);

void BM_ActionOnEveryRow(benchmark::State& state) {
    std::vector<int> rows(session().visible.size());
    for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = static_cast<int>(row);
    const SyncOptions options = *session().reviewedOptions;
    for (auto _ : state) {
        session().applyAction(SyncEntry::Action::none, rows, options);
        session().applyAction(SyncEntry::Action::copyToRight, rows, options);
    }
}
BENCHMARK(BM_ActionOnEveryRow)->Unit(benchmark::kMillisecond);

}  // namespace
