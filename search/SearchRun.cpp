#include "search/SearchRun.h"

#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "platform/Dispatch.h"
#include "platform/SpotlightIndex.h"

namespace skerro {

bool SearchRun::usesIndex(const SearchCriteria& criteria, const Options& options) {
    return !options.provider && options.preferIndex && SpotlightSearch::isUsable(criteria);
}

std::shared_ptr<SearchRun> SearchRun::start(const SearchCriteria& criteria, Options options, Events events) {
    std::shared_ptr<SearchEngine> engine = SearchEngine::prepare(criteria);
    const bool index = usesIndex(criteria, options);
    auto run = std::make_shared<SearchRun>(std::move(engine), std::move(options), std::move(events));
    if (!index) {
        run->walk(Fallback::noIndex, false);
        return run;
    }
    run->spotlight_ = std::make_shared<SpotlightSearch>(criteria);
    std::shared_ptr<const SpotlightIndex> source =
        run->options_.index ? run->options_.index() : std::make_shared<const SpotlightIndex>();
    // The time-out holds the run weakly: a run that ended (and was let go) is not kept for a minute.
    Dispatch::global().asyncAfter(run->options_.indexTimeoutSeconds, [weak = std::weak_ptr<SearchRun>(run)] {
        if (auto alive = weak.lock()) alive->indexTimedOut();
    });
    Dispatch::global(QualityOfService::userInitiated).async([run, source] { run->askIndex(source); });
    return run;
}

SearchRun::SearchRun(std::shared_ptr<SearchEngine> engine, Options options, Events events)
    : engine_(std::move(engine)), options_(std::move(options)), events_(std::move(events)) {}

void SearchRun::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    if (spotlight_) spotlight_->cancel();
    engine_->control()->cancel();
}

bool SearchRun::asksIndex() const {
    std::lock_guard lock(mutex_);
    return spotlight_ && !walking_;
}

std::optional<long> SearchRun::indexCutAt() const {
    if (spotlight_ && spotlight_->cut()) return static_cast<long>(SpotlightIndex::Limits{}.mostResults);
    return std::nullopt;
}

void SearchRun::askIndex(std::shared_ptr<const SpotlightIndex> index) {
    SpotlightSearch& spotlight = *spotlight_;
    const bool running = spotlight.indexRunning(*index);
    const bool covered = running && spotlight.covers(*index);
    // The time-out took the run over while the check was still asking.
    if (!spotlight.settleCheck()) return;
    if (!running) {
        {
            std::lock_guard lock(mutex_);
            indexNotRunning_ = true;
        }
        walk(Fallback::indexNotRunning, true);
        return;
    }
    if (!covered) {
        // No index holds these folders (or none answers): they are walked instead.
        walk(Fallback::noIndex, true);
        return;
    }
    const std::vector<std::filesystem::path> paths = spotlight.run(*index, [this](long count) {
        if (events_.indexCount) events_.indexCount(count);
    });
    if (events_.checkingIndexMatches) events_.checkingIndexMatches();
    const long accepted = spotlight.recheck(paths, *engine_, [this](std::vector<SearchHit> hits, double fraction) {
        if (events_.indexHits) events_.indexHits(std::move(hits), fraction);
    });
    const bool cancelled = spotlight.cancelled();
    // An empty answer for a removable or mounted volume is not trusted: the index may not hold it.
    if (accepted == 0 && !cancelled && SpotlightSearch::hasVolumeRoot(spotlight.roots())) {
        walk(Fallback::notInIndex, true);
        return;
    }
    Outcome outcome;
    // A failed query ends the run as stopped rather than as a search without matches.
    outcome.finished = !cancelled && !spotlight.failed();
    outcome.checked = static_cast<long>(paths.size());
    outcome.indexRun = true;
    outcome.indexCutAt = indexCutAt();
    finish(outcome);
}

void SearchRun::indexTimedOut() {
    // An index that does not answer in time is given up. A query then ends as stopped; a coverage
    // check still waiting (a bus that never answers) leaves the run to a walk, since nothing else
    // would end it.
    const bool checking = spotlight_->settleCheck();
    spotlight_->cancel();
    if (checking) walk(Fallback::noIndex, true);
}

void SearchRun::walk(Fallback reason, bool fromIndex) {
    bool begins = false;
    {
        std::lock_guard lock(mutex_);
        if (walking_) return;
        begins = !cancelled_;
        walking_ = begins;
    }
    if (!begins) {
        // Stopped before the walk began: it never begins.
        Outcome stopped;
        stopped.indexRun = fromIndex;
        finish(stopped);
        return;
    }
    if (fromIndex && events_.walkStarting) {
        events_.walkStarting(reason, [self = shared_from_this()] { self->beginWalk(); });
        return;
    }
    beginWalk();
}

void SearchRun::beginWalk() {
    bool cancelled = false;
    {
        std::lock_guard lock(mutex_);
        cancelled = cancelled_;
    }
    if (cancelled) {
        Outcome stopped;
        stopped.indexRun = spotlight_ != nullptr;
        finish(stopped);
        return;
    }
    engine_->onBatch = [this](std::vector<SearchHit> hits) {
        if (events_.hits) events_.hits(std::move(hits));
    };
    engine_->onProgress = [this](const std::string& folder, long scanned) {
        if (events_.progress) events_.progress(folder, scanned, engine_->progressFraction());
    };
    Dispatch::global(QualityOfService::userInitiated).async([self = shared_from_this()] {
        SearchEngine& engine = *self->engine_;
        Outcome outcome;
        outcome.finished = self->options_.provider ? engine.runRemote(*self->options_.provider) : engine.runLocal();
        outcome.checked = engine.scanned();
        outcome.unreadable = engine.unreadableFolders();
        outcome.unreadableCount = engine.unreadableCount();
        self->finish(outcome);
    });
}

void SearchRun::finish(const Outcome& outcome) {
    Outcome ended = outcome;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        ended.indexNotRunning = indexNotRunning_;
    }
    if (events_.finished) events_.finished(ended);
}

}  // namespace skerro
