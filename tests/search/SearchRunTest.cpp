#include "search/SearchRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/SpotlightIndex.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// An index for the run: its service runs or not, it covers the roots or not, answers its coverage
// check at once or only when the run's time-out cancels it, and gives a fixed list of paths.
class SearchRunIndex final : public SpotlightIndex {
public:
    SearchRunIndex(bool covers, bool answersLate, std::vector<fs::path> paths, bool running = true)
        : covers_(covers), answersLate_(answersLate), paths_(std::move(paths)), running_(running) {}

    bool isRunning(Cancellation*) const override { return running_; }

    bool covers(const std::vector<fs::path>&, Cancellation* cancellation) const override {
        if (!answersLate_) return covers_;
        // Bounded: a run that never cancels fails the test instead of hanging it.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(cancellation && cancellation->isCancelled()) && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
    }
    std::vector<fs::path> run(const Query&, Cancellation&, const std::function<void(long)>& onCount,
                              bool*) const override {
        if (onCount) onCount(static_cast<long>(paths_.size()));
        return paths_;
    }

private:
    bool covers_;
    bool answersLate_;
    std::vector<fs::path> paths_;
    bool running_;
};

// What a run told, in order, from whichever thread; an event after `finished` is a fault.
struct SearchRunRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> hits;  // names
    std::vector<SearchRun::Fallback> walks;
    std::optional<SearchRun::Outcome> outcome;
    int finishes = 0;
    int afterFinish = 0;

    SearchRun::Events events() {
        SearchRun::Events events;
        const auto note = [this](const std::vector<SearchHit>& batch) {
            std::lock_guard lock(mutex);
            if (finishes > 0) ++afterFinish;
            for (const SearchHit& hit : batch) hits.push_back(hit.item.name);
        };
        events.indexHits = [note](std::vector<SearchHit> batch, double) { note(batch); };
        events.hits = [note](std::vector<SearchHit> batch) { note(batch); };
        events.walkStarting = [this](SearchRun::Fallback reason, const std::function<void()>& begin) {
            {
                std::lock_guard lock(mutex);
                if (finishes > 0) ++afterFinish;
                walks.push_back(reason);
            }
            begin();
        };
        events.progress = [this](const std::string&, long, double) {
            std::lock_guard lock(mutex);
            if (finishes > 0) ++afterFinish;
        };
        events.finished = [this](const SearchRun::Outcome& ended) {
            std::lock_guard lock(mutex);
            ++finishes;
            outcome = ended;
            changed.notify_all();
        };
        return events;
    }

    bool waitForEnd() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return finishes > 0; });
    }
    std::vector<std::string> sortedHits() {
        std::lock_guard lock(mutex);
        std::vector<std::string> sorted = hits;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

SearchCriteria reportsIn(const fs::path& root) {
    SearchCriteria criteria;
    criteria.roots = {root};
    criteria.namePattern = "report*";
    return criteria;
}

// The index answers when it covers the folders, in time, and has hits; otherwise the folders are
// walked, and either way the hits are the criteria's and the run ends once, last.
TEST(SearchRunTest, TheIndexAnswersOrTheFoldersAreWalked) {
    TempTree tree({{"report-1.txt", "a"}, {"report-2.md", "b"}, {"notes.txt", "c"}, {"sub/"}, {"sub/report-3", "d"}});
    const std::vector<fs::path> indexed = {tree.path("report-1.txt"), tree.path("notes.txt"),
                                           tree.path("sub/report-3")};
    struct Case {
        const char* what;
        bool preferIndex;
        bool covers;
        bool answersLate;
        bool indexRun;
        std::vector<SearchRun::Fallback> walks;
        std::vector<std::string> hits;
        bool running = true;
    };
    const std::vector<std::string> walked = {"report-1.txt", "report-2.md", "report-3"};
    for (const Case& c : std::initializer_list<Case>{
             {"no index wanted", false, true, false, false, {}, walked},
             {"an index that covers the folders", true, true, false, true, {}, {"report-1.txt", "report-3"}},
             {"an index that does not cover them", true, false, false, false, {SearchRun::Fallback::noIndex}, walked},
             {"an index whose check outlasts the time-out",
              true,
              true,
              true,
              false,
              {SearchRun::Fallback::noIndex},
              walked},
             // Its service is never started: the folders are walked, and the run says why.
             {"an index whose service is not running",
              true,
              true,
              false,
              false,
              {SearchRun::Fallback::indexNotRunning},
              walked,
              false},
         }) {
        SCOPED_TRACE(c.what);
        SearchRunRecord record;
        SearchRun::Options options;
        options.preferIndex = c.preferIndex;
        options.index = [&] { return std::make_shared<SearchRunIndex>(c.covers, c.answersLate, indexed, c.running); };
        options.indexTimeoutSeconds = 0.2;
        ASSERT_EQ(SearchRun::usesIndex(reportsIn(tree.root()), options), c.preferIndex);
        std::shared_ptr<SearchRun> run = SearchRun::start(reportsIn(tree.root()), options, record.events());
        ASSERT_TRUE(record.waitForEnd());
        ASSERT_TRUE(Dispatch::waitUntilIdle(30));
        EXPECT_EQ(record.sortedHits(), c.hits);
        EXPECT_EQ(record.walks, c.walks);
        EXPECT_EQ(record.finishes, 1);
        EXPECT_EQ(record.afterFinish, 0);
        EXPECT_TRUE(record.outcome->finished);
        EXPECT_EQ(record.outcome->indexRun, c.indexRun);
        EXPECT_EQ(record.outcome->indexNotRunning, !c.running);
        if (c.indexRun) {
            EXPECT_EQ(record.outcome->checked, 3);
        }
    }
}

// A cancel in the middle of a content search stops the walk and its content workers: the run ends
// as not finished, short of the hits a whole run has, and tells nothing after its end.
TEST(SearchRunTest, ACancelInTheMiddleStopsEveryWorker) {
    TempTree tree;
    constexpr int folders = 4;
    constexpr int filesEach = 300;
    for (int folder = 0; folder < folders; ++folder)
        for (int file = 0; file < filesEach; ++file)
            tree.file("d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt", "a needle in here");
    SearchCriteria criteria;
    criteria.roots = {tree.root()};
    criteria.namePattern = "*";
    criteria.contentText = "needle";

    SearchRunRecord record;
    SearchRun::Events events = record.events();
    // The first batch holds the run until the test has cancelled it.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool firstBatch = false;
    bool cancelled = false;
    events.hits = [&, note = events.hits](std::vector<SearchHit> batch) {
        note(std::move(batch));
        std::unique_lock lock(gateMutex);
        firstBatch = true;
        gateChanged.notify_all();
        gateChanged.wait_for(lock, std::chrono::seconds(30), [&] { return cancelled; });
    };
    SearchRun::Options options;
    options.preferIndex = false;
    std::shared_ptr<SearchRun> run = SearchRun::start(criteria, options, std::move(events));
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(30), [&] { return firstBatch; }));
    }
    run->cancel();
    {
        std::lock_guard lock(gateMutex);
        cancelled = true;
        gateChanged.notify_all();
    }
    ASSERT_TRUE(record.waitForEnd());
    ASSERT_TRUE(Dispatch::waitUntilIdle(30));
    EXPECT_FALSE(record.outcome->finished);
    EXPECT_LT(record.sortedHits().size(), static_cast<std::size_t>(folders * filesEach));
    EXPECT_EQ(record.finishes, 1);
    EXPECT_EQ(record.afterFinish, 0);
}

// A run cancelled while it still asks the index never walks: it ends as a stopped index run.
TEST(SearchRunTest, ARunCancelledBeforeItsWalkNeverWalks) {
    TempTree tree({{"report-1.txt", "a"}});
    SearchRunRecord record;
    SearchRun::Options options;
    std::shared_ptr<SearchRunIndex> index = std::make_shared<SearchRunIndex>(true, true, std::vector<fs::path>{});
    options.index = [index] { return index; };
    options.indexTimeoutSeconds = 60;
    std::shared_ptr<SearchRun> run = SearchRun::start(reportsIn(tree.root()), options, record.events());
    EXPECT_TRUE(run->asksIndex());
    run->cancel();
    ASSERT_TRUE(record.waitForEnd());
    ASSERT_TRUE(Dispatch::waitUntilIdle(30));
    EXPECT_TRUE(record.walks.empty());
    EXPECT_TRUE(record.hits.empty());
    EXPECT_FALSE(record.outcome->finished);
    EXPECT_TRUE(record.outcome->indexRun);
    EXPECT_EQ(record.finishes, 1);
}

}  // namespace
}  // namespace skerro
