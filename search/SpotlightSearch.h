#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SpotlightIndex.h"
#include "platform/Volumes.h"
#include "search/SearchCriteria.h"

namespace skerro {

class SearchEngine;

// One search answered by the desktop's file index: the query made from the criteria, the run that
// collects the index's paths, and the re-check of every path against the whole criteria. The index
// only pre-selects; what it cannot express (name expressions, exclude masks, kinds, depth, hidden
// names) is decided by the re-check.
class SpotlightSearch {
public:
    // How long the index may take before the search is given up.
    static constexpr double timeoutSeconds = 60;

    explicit SpotlightSearch(const SearchCriteria& criteria);

    const SpotlightIndex::Query& query() const { return query_; }
    const std::vector<std::filesystem::path>& roots() const { return roots_; }

    // Whether the criteria are of a kind the index can answer: no hidden files, no case-sensitive
    // content, no content expression, every root an existing item on a local volume (a share or a
    // network mount is walked instead). The index must also cover the roots (asked when the run starts).
    static bool isUsable(const SearchCriteria& criteria);
    // The same with the volumes looked up in `mounts` (the kernel's table for the one above). A root
    // that no mount holds counts as local.
    static bool isUsable(const SearchCriteria& criteria, const std::vector<MountEntry>& mounts);
    // Whether any root lies on a removable or mounted volume (below /media, /run/media or /mnt), where
    // an index without hits is not trusted.
    static bool hasVolumeRoot(const std::vector<std::filesystem::path>& roots);

    // Stops the run from any thread; a run not yet started never asks the index.
    void cancel();
    bool cancelled() const { return cancelled_; }
    // Set by the run when the index could not be asked or the query failed.
    bool failed() const { return failed_; }

    // Settles how the search goes on after its coverage check, once: true for the first caller only.
    // The run calls it when the check returns, the time-out when it fires; whichever comes second
    // leaves the search alone, so a check that answers after the time-out took over changes nothing.
    bool settleCheck() { return !checkSettled_.exchange(true); }

    // Whether the index's service runs (asked without starting it); false when cancelled.
    bool indexRunning(const SpotlightIndex& index);
    // Whether the index answers and covers every root; false when cancelled.
    bool covers(const SpotlightIndex& index);
    // The index's paths; none when cancelled or failed. At most the index's bound of them: cut() then
    // tells the index held more.
    std::vector<std::filesystem::path> run(const SpotlightIndex& index, const std::function<void(long)>& onCount = {});
    bool cut() const { return cut_; }

    // The paths tested again with the engine (keywords left out: the index looked for them in names and
    // contents): each path once, hidden names dropped, folders below the roots' first level dropped
    // unless the search is recursive. Accepted hits go to `onBatch` with the fraction done, at more than
    // 199 hits or every 0.25 s and at the end. Returns the number of hits.
    long recheck(const std::vector<std::filesystem::path>& paths, SearchEngine& engine,
                 const std::function<void(std::vector<SearchHit>, double fraction)>& onBatch);

private:
    SpotlightIndex::Query query_;
    std::vector<std::filesystem::path> roots_;
    SpotlightIndex::Cancellation cancellation_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> cut_{false};
    std::atomic<bool> checkSettled_{false};
};

}  // namespace skerro
