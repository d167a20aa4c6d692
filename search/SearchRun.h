#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "search/SearchCriteria.h"
#include "search/SearchEngine.h"
#include "search/SpotlightSearch.h"

namespace skerro {

class FileProvider;
class SpotlightIndex;

// One search of the find-files window from its start to its end, on the global pool. A local search
// the desktop's index can answer asks the index first (whether its service runs, its coverage, its
// paths, then every path checked again against the whole criteria); an index whose service is not
// running (it is never started), that covers none of the folders, that has not
// answered its coverage check within the time-out, or that finds nothing on a removable or mounted
// volume is given up and the folders are walked instead. Anything else is walked at once: local
// folders directly, a server's through its provider.
//
// The events are told on the run's threads, never the caller's; `finished` is told exactly once, last
// (unless a walk is never begun, see walkStarting).
// cancel() stops the index query, the walk and every content worker; a cancelled run ends as not
// finished, and one cancelled before its walk began never walks.
class SearchRun : public std::enable_shared_from_this<SearchRun> {
public:
    // Why the index was given up for a walk.
    enum class Fallback { noIndex, notInIndex, indexNotRunning };

    struct Outcome {
        bool finished = false;  // the run reached its end (not stopped; the index query did not fail)
        long checked = 0;       // the index's paths checked, or the entries a walk looked at
        bool indexRun = false;  // the hits came from the index
        std::vector<SearchEngine::UnreadableFolder> unreadable;
        long unreadableCount = 0;
        // The index held more paths than one run reads: the list stops at this many.
        std::optional<long> indexCutAt;
        // The index's service was not running, so the folders were walked instead.
        bool indexNotRunning = false;
    };

    struct Events {
        std::function<void(long count)> indexCount;
        std::function<void()> checkingIndexMatches;
        std::function<void(std::vector<SearchHit> hits, double fraction)> indexHits;
        // The index is given up and the folders are walked instead: the walk begins when `begin` is
        // called (once, from any thread), so a caller shows the change before the walk's first hit.
        // A `begin` never called ends the run there, untold. Without this event the walk begins at once.
        std::function<void(Fallback reason, std::function<void()> begin)> walkStarting;
        std::function<void(std::vector<SearchHit> hits)> hits;
        std::function<void(const std::string& folder, long scanned, double fraction)> progress;
        std::function<void(const Outcome& outcome)> finished;
    };

    struct Options {
        bool preferIndex = true;
        // A server's folders are walked through it; none for local folders.
        std::shared_ptr<FileProvider> provider;
        // The index to ask; the desktop's when unset.
        std::function<std::shared_ptr<const SpotlightIndex>()> index;
        double indexTimeoutSeconds = SpotlightSearch::timeoutSeconds;
    };

    // Whether a run with these criteria and options asks the index first.
    static bool usesIndex(const SearchCriteria& criteria, const Options& options);
    // Throws DuvaneError when the criteria cannot be searched (a pattern that does not compile).
    static std::shared_ptr<SearchRun> start(const SearchCriteria& criteria, Options options, Events events);

    // From any thread.
    void cancel();
    // Whether the run still asks the index (it has not begun a walk).
    bool asksIndex() const;
    // The index's cut as far as the run got.
    std::optional<long> indexCutAt() const;

    SearchRun(std::shared_ptr<SearchEngine> engine, Options options, Events events);

private:
    void askIndex(std::shared_ptr<const SpotlightIndex> index);
    void indexTimedOut();
    void walk(Fallback reason, bool fromIndex);
    void beginWalk();
    void finish(const Outcome& outcome);

    const std::shared_ptr<SearchEngine> engine_;
    const Options options_;
    const Events events_;
    std::shared_ptr<SpotlightSearch> spotlight_;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    bool walking_ = false;
    bool finished_ = false;
    bool indexNotRunning_ = false;
};

}  // namespace skerro
