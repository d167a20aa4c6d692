#include "search/SearchEngine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/DuvaneError.h"
#include "core/LocalListing.h"
#include "engine/OpenDescriptor.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "search/ContentMatching.h"
#include "search/ProcessorShare.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

DuvaneError invalidPattern(const RegexError& error) {
    return DuvaneError::general(localizedFormat("Invalid regular expression: %@", {std::string(error.what())}));
}

std::u32string trimmedBlanks(std::u32string scalars) {
    auto blank = [](char32_t c) { return c == U'\t' || isSpaceSeparator(c); };
    while (!scalars.empty() && blank(scalars.back())) scalars.pop_back();
    std::size_t start = 0;
    while (start < scalars.size() && blank(scalars[start])) ++start;
    return scalars.substr(start);
}

// One entry of a folder: its name and its type as the folder gives it (DT_UNKNOWN where it gives none).
struct Entry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// A folder's listing, read from a descriptor open on it (its own copy of it, so the descriptor stays
// open after the listing).
struct FolderListing {
    DIR* dir = nullptr;

    FolderListing(int folderDescriptor, const fs::path& folder) {
        int fd = ::fcntl(folderDescriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), folder.string());
        dir = ::fdopendir(fd);
        if (dir == nullptr) {
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), folder.string());
        }
    }
    ~FolderListing() { ::closedir(dir); }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Hands every entry but "." and ".." to `take(name, type)`. Throws the system error when the folder
    // cannot be read.
    template <typename Take>
    void read(const fs::path& folder, Take&& take) {
        const bool typesUnknown = SearchEngine::testSeams().entryTypesUnknown;
        errno = 0;
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))))
                take(std::string_view(name), typesUnknown ? static_cast<unsigned char>(DT_UNKNOWN) : entry->d_type);
            errno = 0;
        }
        if (errno != 0) throw std::system_error(errno, std::generic_category(), folder.string());
    }
};

void sortForDisplay(std::vector<Entry>& names) {
    std::vector<std::pair<std::string, Entry>> keyed;
    keyed.reserve(names.size());
    for (auto& entry : names) keyed.emplace_back(localizedStandardSortKey(entry.name), std::move(entry));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.name) < std::tie(b.first, b.second.name);
    });
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

}  // namespace

std::string SearchEngine::foldedForKeywords(std::string_view text) {
    // ASCII is its own normal form, has no marks and folds A-Z to a-z: most names skip the tables.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded(text);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    std::u32string scalars = decodeUTF8(nfdNormalized(text));
    std::u32string folded;
    folded.reserve(scalars.size());
    for (char32_t c : scalars) {
        if (u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) continue;
        folded.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    }
    return encodeUTF8(folded);
}

// A folder of the walk: where it was found (the folder above and its name there) and what it was when
// the walk opened it (device and inode). Whatever lies below it is opened from a descriptor of this very
// folder, never by a path, whose folders another user could swap for links while the walk goes on.
// Its descriptor is held while the run holds fewer than mostHeldFolders (a root's always); a folder
// without one is opened again from the nearest folder above it that has one (see reopen).
struct SearchEngine::WalkFolder {
    std::shared_ptr<const WalkFolder> parent;  // none for a root
    std::string name;                          // in the parent; a root's is its path
    std::pair<dev_t, ino_t> identity;
    int depth = 0;
    // Set when made and never changed after: readers use it while the walk goes on.
    OpenDescriptor descriptor;
    std::atomic<int>& heldCount;  // the run's folders held at the moment

    WalkFolder(std::shared_ptr<const WalkFolder> above, std::string folderName, std::pair<dev_t, ino_t> listed,
               int level, OpenDescriptor held, std::atomic<int>& count)
        : parent(std::move(above)),
          name(std::move(folderName)),
          identity(listed),
          depth(level),
          descriptor(std::move(held)),
          heldCount(count) {
        if (descriptor) ++heldCount;
    }
    ~WalkFolder() {
        if (descriptor) --heldCount;
    }
    WalkFolder(const WalkFolder&) = delete;
    WalkFolder& operator=(const WalkFolder&) = delete;

    // Opens this folder again, from the nearest folder above it that `known` gives an open descriptor
    // of (a root always has one), one name at a time, never through a link, and each step only while it
    // is the very folder the walk listed there. Invalid when a step fails or finds another folder: the
    // folder has moved or gone since, and is passed over.
    template <typename Known>
    OpenDescriptor reopen(Known&& known) const {
        std::vector<const WalkFolder*> steps;
        const WalkFolder* start = this;
        int startDescriptor = known(*start);
        while (startDescriptor < 0 && start->parent) {
            steps.push_back(start);
            start = start->parent.get();
            startDescriptor = known(*start);
        }
        if (startDescriptor < 0) return OpenDescriptor();
        OpenDescriptor current;
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            const int from = current ? current.get() : startDescriptor;
            OpenDescriptor next(::openat(from, (*step)->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat status {};
            if (!next || ::fstat(next.get(), &status) != 0 ||
                std::pair<dev_t, ino_t>{status.st_dev, status.st_ino} != (*step)->identity)
                return OpenDescriptor();
            current = std::move(next);
        }
        return current;
    }
};

// The folder a reader last opened again for the files waiting in it, kept open while the next of them
// are read, which mostly lie in the same folder.
struct SearchEngine::ReopenedFolder {
    std::shared_ptr<const WalkFolder> folder;
    OpenDescriptor descriptor;  // invalid when it could not be opened again
};

namespace {

// The most folders a run holds open at once: a deep walk or files spread one to a folder would
// otherwise hold a descriptor for every folder on the path or in the window, and the process has only
// so many. The folders past it are opened again from the nearest one held when they are needed.
constexpr int mostHeldFolders = 64;
// The walk keeps a folder it does not hold open while it walks a subfolder only this near the root;
// below, the folder is opened again once the subfolder is done.
constexpr int mostOpenOnPath = 32;

}  // namespace

// The workers of one local run that read and match files' content. Tests are taken in the order they
// were queued, and handed back in that order, each once it is done.
struct SearchEngine::ContentTest {
    FileItem item;
    bool readsFacts = false;                   // item holds only its path and name until the worker reads the rest
    std::shared_ptr<const WalkFolder> folder;  // the folder listing it
    std::optional<std::string> excerpt;
    std::exception_ptr error;  // not searched: unreadable for the matcher, or the run was cancelled
    bool done = false;
};

class SearchEngine::ContentReaders {
public:
    using Test = ContentTest;

    // The window is wide: results leave in the walk's order, so a file whose reader the system puts
    // aside on a busy core holds back every later one, and the window must hold more small files than
    // the other readers get through while that reader waits for its turn (tens of milliseconds when
    // other programs keep the cores busy), or they stand idle meanwhile. A test holds an entry and its
    // excerpt, well under a kilobyte, so a few thousand cost a few megabytes at most.
    ContentReaders(SearchEngine& engine, int workers)
        : engine_(engine), window_(static_cast<std::size_t>(workers) * 2048) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    ~ContentReaders() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // Whether as many tests wait or run as may: the walk then makes room before it goes on, so that
    // it never runs far ahead of the reading.
    bool full() const {
        std::lock_guard lock(mutex_);
        return order_.size() >= window_;
    }
    // Called by the walk when full: until the oldest test is done it reads the files no worker has
    // taken yet itself, rather than sleep while its core could read, then waits for that test. It
    // stops reading once there is room, so it goes back to queueing before the workers run dry. The
    // workers wake it only then: a switch of threads for every file read costs more than many a
    // file's reading.
    void makeRoom() {
        ReopenedFolder last;
        std::unique_lock lock(mutex_);
        while (!waiting_.empty() && !order_.front()->done) {
            std::shared_ptr<Test> test = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            perform(*test, last);
            lock.lock();
            test->done = true;
        }
        walkWaits_ = true;
        finished_.wait(lock, [this] { return order_.empty() || order_.front()->done; });
        walkWaits_ = false;
    }
    void queue(FileItem item, bool readsFacts, std::shared_ptr<const WalkFolder> folder) {
        auto test = std::make_shared<Test>();
        test->item = std::move(item);
        test->readsFacts = readsFacts;
        test->folder = std::move(folder);
        {
            std::lock_guard lock(mutex_);
            order_.push_back(test);
            waiting_.push_back(test);
        }
        queued_.notify_one();
    }
    // The oldest test if it is done (with `wait`, once it is done); none when none is queued or, without
    // `wait`, the oldest is still under way.
    std::shared_ptr<Test> takeOldest(bool wait) {
        std::unique_lock lock(mutex_);
        if (wait) {
            walkWaits_ = true;
            finished_.wait(lock, [this] { return order_.empty() || order_.front()->done; });
            walkWaits_ = false;
        }
        if (order_.empty() || !order_.front()->done) return nullptr;
        std::shared_ptr<Test> test = std::move(order_.front());
        order_.pop_front();
        return test;
    }

private:
    void perform(Test& test, ReopenedFolder& last) {
        try {
            // Once the run is cancelled no further file is opened; a paused run holds here.
            engine_.control_->checkpoint();
            if (testSeams().beforeOpen) testSeams().beforeOpen(test.item.url);
            // A folder moved or gone since its listing: its files are no hits, as files gone would be.
            const int folder = descriptorFor(test.folder, last);
            if (folder >= 0 && test.readsFacts) {
                test.excerpt = engine_.readFactsAndMatchContent(test.item, folder);
            } else if (folder >= 0) {
                if (engine_.onContentRead) engine_.onContentRead(test.item.url);
                test.excerpt = engine_.matchContentIn(test.item, folder);
            }
        } catch (...) {
            test.error = std::current_exception();
        }
        test.folder.reset();
    }

    void work() {
        ReopenedFolder last;
        for (;;) {
            std::shared_ptr<Test> test;
            {
                std::unique_lock lock(mutex_);
                // An idle reader keeps no folder open, nor the folders above it alive.
                if (waiting_.empty() && last.folder) {
                    lock.unlock();
                    last = ReopenedFolder();
                    lock.lock();
                }
                queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
                if (stopping_) return;
                test = std::move(waiting_.front());
                waiting_.pop_front();
            }
            perform(*test, last);
            bool wake = false;
            {
                std::lock_guard lock(mutex_);
                test->done = true;
                wake = walkWaits_ && order_.front()->done;
            }
            if (wake) finished_.notify_all();
        }
    }

    SearchEngine& engine_;
    const std::size_t window_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Test>> order_;    // every test not yet taken back, oldest first
    std::deque<std::shared_ptr<Test>> waiting_;  // those no worker has taken yet
    bool walkWaits_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

SearchEngine::SearchEngine(SearchCriteria criteria) : criteria_(std::move(criteria)) {}

SearchEngine::~SearchEngine() = default;

int SearchEngine::defaultContentReaders() { return contentReadersFor(ProcessorShare::current()); }

int SearchEngine::contentReadersFor(const ProcessorShare& share) {
    // One reader per usable core, whatever else runs: a loaded core is shared between all runnable
    // threads, so fewer readers would only leave the search a smaller share of it. The walking thread
    // mostly waits on the disk and helps read when it is ahead, so it takes no core of its own.
    return std::clamp(share.usableCores(), 1, 16);
}

std::unique_ptr<SearchEngine> SearchEngine::prepare(SearchCriteria criteria) {
    std::unique_ptr<SearchEngine> engine(new SearchEngine(std::move(criteria)));
    const SearchCriteria& c = engine->criteria_;
    for (const auto& keyword : c.keywords) {
        std::string folded = foldedForKeywords(encodeUTF8(trimmedBlanks(decodeUTF8(keyword))));
        if (!folded.empty()) engine->keywords_.push_back(std::move(folded));
    }
    try {
        if (c.nameMode == SearchCriteria::NameMode::regex) {
            engine->nameRegex_.emplace(c.namePattern, Regex::Options{.caseInsensitive = true});
        } else {
            engine->nameMask_.emplace(c.namePattern.empty() ? std::string("*") : c.namePattern);
        }
        if (c.contentRegex && !c.contentText.empty())
            engine->contentRegex_.emplace(c.contentText, Regex::Options{.caseInsensitive = !c.contentCaseSensitive});
        if (!c.contentRegex && !c.contentText.empty() && !c.contentCaseSensitive)
            engine->foldedContentText_.emplace(c.contentText, Regex::Options{.caseInsensitive = true, .literal = true});
    } catch (const RegexError& error) {
        throw invalidPattern(error);
    }
    return engine;
}

void SearchEngine::noteUnreadable(const fs::path& folder, const std::exception_ptr& error) {
    ++unreadableCount_;
    if (unreadable_.size() >= mostUnreadableKept) return;
    const std::exception_ptr mapped = DuvaneError::fromErrno(folder, error);
    const ErrorFacts facts = errorFacts(mapped);
    unreadable_.push_back({folder, facts.kind, facts.code, errorDescription(mapped)});
}

bool SearchEngine::runLocal() {
    bool completed = true;
    unreadable_.clear();
    unreadableCount_ = 0;
    if (!criteria_.contentText.empty())
        readers_ =
            std::make_unique<ContentReaders>(*this, contentReaders > 0 ? contentReaders : defaultContentReaders());
    try {
        for (std::size_t i = 0; i < criteria_.roots.size(); ++i) {
            rootIndex_ = static_cast<long>(i);
            level0_ = {0, 1};
            level1_ = {0, 0};
            std::vector<std::pair<dev_t, ino_t>> path;
            walkFolder(nullptr, AT_FDCWD, criteria_.roots[i], criteria_.roots[i].string(), 0, path, false, nullptr);
            // A later root that cannot be listed ends the run: this one's hits are handed over first.
            if (readers_) deliverContentResults(true);
            if (hitCount_ >= criteria_.maxResults) break;
        }
    } catch (const DuvaneError& error) {
        if (!error.isCancelled()) failure_ = std::current_exception();
        completed = false;
    } catch (const std::exception&) {
        failure_ = std::current_exception();
        completed = false;
    }
    // Stops the workers: after a cancel none opens another file.
    readers_.reset();
    flushHits(true);
    return completed;
}

void SearchEngine::queueContentTest(FileItem item, bool readsFacts, std::shared_ptr<const WalkFolder> folder) {
    deliverContentResults(false);
    if (readers_->full()) {
        readers_->makeRoom();
        deliverContentResults(false);
    }
    readers_->queue(std::move(item), readsFacts, std::move(folder));
}

void SearchEngine::deliverContentResults(bool all) {
    while (std::shared_ptr<ContentTest> test = readers_->takeOldest(all)) deliverContentResult(*test);
}

void SearchEngine::deliverContentResult(ContentTest& test) {
    if (test.error) {
        try {
            std::rethrow_exception(test.error);
        } catch (const DuvaneError& error) {
            if (error.isCancelled()) throw;
            // A file whose content could not be searched is listed with the folders that could not be.
            noteUnreadable(test.item.url, test.error);
            return;
        }
    }
    // The walk may have gone past the last hit wanted while earlier files were being read.
    if (!test.excerpt || hitCount_ >= criteria_.maxResults) return;
    std::optional<std::string> shown;
    if (!test.excerpt->empty()) shown = std::move(*test.excerpt);
    addHit(SearchHit{std::move(test.item), std::move(shown)});
}

int SearchEngine::listingWidth(const FileProvider& provider) { return std::max(provider.simultaneousListings(), 1); }

bool SearchEngine::runRemote(FileProvider& provider) {
    struct Queued {
        fs::path folder;
        int depth = 0;
    };
    std::vector<Queued> queue;
    remoteFraction_ = std::nullopt;
    unreadable_.clear();
    unreadableCount_ = 0;
    for (const fs::path& root : criteria_.roots) queue.push_back({root, 0});
    const int width = listingWidth(provider);
    const int depthBound = std::min(criteria_.maxDepth.value_or(maxRemoteDepth), maxRemoteDepth);
    long done = 0;
    bool firstPass = true;
    auto end = [&](bool completed) {
        flushHits(true);
        return completed;
    };
    // Waits while paused; false once cancelled.
    auto proceed = [&] {
        try {
            control_->checkpoint();
            return true;
        } catch (const DuvaneError&) {
            return false;
        }
    };
    while (!queue.empty()) {
        if (!proceed()) return end(false);
        // Listings only: every slot is written by the one worker that took its folder.
        std::vector<std::optional<std::vector<FileItem>>> listed(queue.size());
        std::vector<std::exception_ptr> failed(queue.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (;;) {
                if (control_->isCancelled()) return;
                const std::size_t index = next.fetch_add(1);
                if (index >= queue.size()) return;
                try {
                    listed[index] = provider.listItems(queue[index].folder, criteria_.includeHidden, control_.get());
                } catch (...) {
                    failed[index] = std::current_exception();
                }
            }
        };
        const std::size_t workers = std::min(static_cast<std::size_t>(width), queue.size());
        if (workers <= 1) {
            work();
        } else {
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
            for (std::thread& thread : threads) thread.join();
        }
        if (!proceed()) return end(false);
        // Only a root that cannot be listed ends the run; a folder below one is passed over and reported.
        for (std::size_t i = 0; i < queue.size(); ++i) {
            if (!failed[i]) continue;
            if (firstPass) {
                failure_ = DuvaneError::fromErrno(queue[i].folder, failed[i]);
                return end(false);
            }
            noteUnreadable(queue[i].folder, failed[i]);
        }
        std::vector<Queued> nextPass;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            if (listed[i]) {
                for (const FileItem& item : *listed[i]) {
                    if (item.isParentLink || item.name == "." || item.name == "..") continue;
                    if (hitCount_ >= criteria_.maxResults) return end(true);
                    if (!criteria_.includeHidden && (item.isHidden || item.name.starts_with('.'))) continue;
                    ++scanned_;
                    // A provider's files are never read here, so a content text finds nothing.
                    if (criteria_.contentText.empty() && matches(item, true)) addHit(SearchHit{item, std::nullopt});
                    bool enters = item.isDirectory && !item.isSymlink &&
                                  (!item.isPackage || criteria_.searchInsidePackages) && criteria_.recursive &&
                                  queue[i].depth < depthBound;
                    if (enters) nextPass.push_back({item.url, queue[i].depth + 1});
                }
            }
            const double handled = static_cast<double>(done + static_cast<long>(i) + 1);
            const double waiting = static_cast<double>(queue.size() - i - 1 + nextPass.size());
            remoteFraction_ = handled / (handled + waiting);
            onProgress(provider.displayPath(queue[i].folder), scanned_);
        }
        done += static_cast<long>(queue.size());
        queue = std::move(nextPass);
        firstPass = false;
    }
    return end(true);
}

SearchEngine::TestSeams& SearchEngine::testSeams() {
    static TestSeams seams;
    return seams;
}

void SearchEngine::walkFolder(const std::shared_ptr<const WalkFolder>& parent, int parentDescriptor,
                              const fs::path& folder, const std::string& name, int depth,
                              std::vector<std::pair<dev_t, ino_t>>& path, bool typeFromFolder,
                              OpenDescriptor* releaseParent) {
    control_->checkpoint();
    const int depthBound = std::min(criteria_.maxDepth.value_or(maxWalkDepth), maxWalkDepth);
    const bool entersFolders = criteria_.recursive && depth < depthBound;
    std::vector<Entry> names;
    long count = 0;
    long passedOver = 0;
    OpenDescriptor own;
    std::pair<dev_t, ino_t> identity;
    try {
        if (depth > 0 && testSeams().beforeOpen) testSeams().beforeOpen(folder);
        // A root may be a link the user chose; below it every folder is opened inside the one listed
        // above it, and a link is never entered, even if swapped in.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (depth == 0 ? 0 : O_NOFOLLOW);
        own.reset(::openat(parentDescriptor, name.c_str(), flags));
        struct stat status {};
        if (!own || ::fstat(own.get(), &status) != 0)
            throw std::system_error(errno, std::generic_category(), folder.string());
        identity = {status.st_dev, status.st_ino};
        // An entry the folder says is no folder and whose name fails is neither a hit nor entered, and a
        // folder whose name fails is only entered: neither needs its facts read nor a place in the
        // display order, which is most of a name search's work. An entry of unknown type is read.
        FolderListing(own.get(), folder).read(folder, [&](std::string_view entry, unsigned char type) {
            ++count;
            if (!criteria_.includeHidden && entry.front() == '.') return;
            const bool kept = type == DT_UNKNOWN || (type == DT_DIR && entersFolders) || matchesName(entry, true);
            if (kept) {
                names.push_back({std::string(entry), type});
            } else {
                ++passedOver;
            }
        });
    } catch (const std::system_error& error) {
        // Only a root that cannot be listed ends the run; a subfolder the user may not read is passed
        // over and reported. A folder entered on the word of its parent's listing that is gone by now
        // is passed over silently, as one whose facts could no longer be read.
        if (depth == 0) std::rethrow_exception(DuvaneError::fromErrno(folder, std::current_exception()));
        if (typeFromFolder && error.code() == std::errc::no_such_file_or_directory) return;
        noteUnreadable(folder, std::current_exception());
        return;
    }
    // The parent is opened again once this folder is done, if it was not held.
    if (releaseParent != nullptr) {
        releaseParent->reset();
        walkDescriptors_[static_cast<std::size_t>(depth - 1)] = -1;
    }
    // A bind mount can show a folder inside itself: never walk into a folder already on the path.
    if (std::find(path.begin(), path.end(), identity) != path.end()) return;
    const bool holds = depth == 0 || heldFolders_.load() < mostHeldFolders;
    const auto here = std::make_shared<const WalkFolder>(parent, name, identity, depth,
                                                         holds ? std::move(own) : OpenDescriptor(), heldFolders_);
    if (walkDescriptors_.size() <= static_cast<std::size_t>(depth))
        walkDescriptors_.resize(static_cast<std::size_t>(depth) + 1, -1);
    // The descriptor everything in this folder is opened from: the held one, else the walk's own.
    auto descriptor = [&] { return here->descriptor ? here->descriptor.get() : own.get(); };
    walkDescriptors_[static_cast<std::size_t>(depth)] = descriptor();
    path.push_back(identity);
    struct Leave {
        std::vector<std::pair<dev_t, ino_t>>& path;
        std::vector<int>& trail;  // deeper folders may grow it meanwhile: kept by index
        std::size_t depth;
        ~Leave() {
            path.pop_back();
            trail[depth] = -1;
        }
    } leave{path, walkDescriptors_, static_cast<std::size_t>(depth)};
    // Opened again, when next needed, after a subfolder's walk it was given up for; false when it can no
    // longer be reached as the folder listed (moved or gone since): the rest of it is passed over.
    auto reachable = [&] {
        if (descriptor() >= 0) return true;
        own = here->reopen([this](const WalkFolder& folder) {
            return folder.descriptor ? folder.descriptor.get()
                                     : walkDescriptors_[static_cast<std::size_t>(folder.depth)];
        });
        walkDescriptors_[static_cast<std::size_t>(depth)] = own.get();
        return static_cast<bool>(own);
    };
    // Deep below the root a folder not held is given up while a subfolder is walked, so the walk's
    // descriptors stay few at any depth.
    auto enter = [&](const fs::path& url, const std::string& entry, bool fromFolderWord) {
        OpenDescriptor* release = !here->descriptor && depth >= mostOpenOnPath ? &own : nullptr;
        walkFolder(here, descriptor(), url, entry, depth + 1, path, fromFolderWord, release);
    };
    for (long i = 0; i < passedOver; ++i) {
        if (++scanned_ % 500 == 0) onProgress(folder.string(), scanned_);
    }
    sortForDisplay(names);
    const long kept = static_cast<long>(names.size());
    if (depth == 0) {
        level0_ = {0, std::max(count, 1L)};
        level1_ = {0, 0};
    } else if (depth == 1) {
        level1_ = {0, count};
    }
    // Progress counts every entry of the first two levels; the entries kept stand for them all.
    auto reached = [&](long index) {
        if (depth == 0) {
            level0_.index = index;
            level1_ = {0, 0};
        } else if (depth == 1) {
            level1_.index = index;
        }
    };
    bool cut = false;
    long lastReached = -1;
    for (long i = 0; i < kept; ++i) {
        control_->checkpoint();
        lastReached = kept == count ? i : i * count / kept;
        reached(lastReached);
        if (hitCount_ >= criteria_.maxResults) {
            cut = true;
            break;
        }
        Entry& entry = names[static_cast<std::size_t>(i)];
        fs::path url = folder / entry.name;
        if (++scanned_ % 500 == 0) onProgress(folder.string(), scanned_);
        // A folder (never a link: the listing says what the entry itself is) that cannot be a hit is
        // entered without reading its facts.
        if (entry.type == DT_DIR && !(criteria_.includeFolders && matchesName(entry.name, true))) {
            if (!entersFolders) continue;
            if (!reachable()) break;
            enter(url, entry.name, true);
            continue;
        }
        // A regular file (so the listing says; never a link) of a content search: the worker that reads
        // it takes its facts from the descriptor it opens, sparing the walk a stat of every file.
        if (entry.type == DT_REG && readers_) {
            if (criteria_.includeFiles)
                queueContentTest(FileItem{.url = std::move(url), .name = std::move(entry.name)}, true, here);
            continue;
        }
        if (!reachable()) break;
        std::optional<FileItem> item = makeLocalFileItem(descriptor(), entry.name, url);
        if (!item) continue;
        if (!criteria_.includeHidden && item->isHidden) continue;
        const bool candidate = matches(*item, true);
        if (candidate && readers_) {
            // The content is read on a worker; the hit, if any, is handed over in its turn.
            if (!item->isDirectory && item->size <= criteria_.contentSizeLimit) queueContentTest(*item, false, here);
        } else if (candidate) {
            if (std::optional<std::string> excerpt = contentExcerpt(*item)) {
                std::optional<std::string> shown;
                if (!excerpt->empty()) shown = std::move(*excerpt);
                addHit(SearchHit{*item, std::move(shown)});
            }
        }
        bool enters = item->isDirectory && !item->isSymlink && (!item->isPackage || criteria_.searchInsidePackages) &&
                      entersFolders;
        if (enters) enter(url, entry.name, false);
    }
    if (!cut && lastReached != count - 1) reached(count - 1);
}

bool SearchEngine::matchesName(std::string_view name, bool checkKeywords) const {
    if (nameMask_ && !nameMask_->matches(name)) return false;
    if (checkKeywords && !keywords_.empty()) {
        std::string folded = foldedForKeywords(name);
        bool found = std::any_of(keywords_.begin(), keywords_.end(),
                                 [&](const std::string& keyword) { return folded.find(keyword) != std::string::npos; });
        if (!found) return false;
    }
    if (nameRegex_) {
        try {
            if (!nameRegex_->matches(name)) return false;
        } catch (const RegexError&) {
            return false;  // too much work for this name counts as no match
        }
    }
    return true;
}

bool SearchEngine::matches(const FileItem& item, bool checkKeywords) const {
    return matchesName(item.name, checkKeywords) && matchesFacts(item);
}

bool SearchEngine::matchesFacts(const FileItem& item) const {
    const bool isFolder = item.isDirectory && !item.isPackage;
    if (isFolder ? !criteria_.includeFolders : !criteria_.includeFiles) return false;
    if (item.isDirectory) {
        if (criteria_.minSize || criteria_.maxSize || !criteria_.contentText.empty()) return false;
    } else {
        if (criteria_.minSize && item.size < *criteria_.minSize) return false;
        if (criteria_.maxSize && item.size > *criteria_.maxSize) return false;
    }
    if (criteria_.modifiedAfter && item.modified.value_or(Date::min()) < *criteria_.modifiedAfter) return false;
    if (criteria_.modifiedBefore && item.modified.value_or(Date::max()) > *criteria_.modifiedBefore) return false;
    return true;
}

const Regex* SearchEngine::contentMatcher() const {
    return contentRegex_ ? &*contentRegex_ : foldedContentText_ ? &*foldedContentText_ : nullptr;
}

std::optional<std::string> SearchEngine::matchContent(const FileItem& item) const {
    return findTextInFile(item.url, criteria_.contentText, criteria_.contentCaseSensitive, contentMatcher(),
                          control_.get(), criteria_.contentSizeLimit);
}

std::optional<std::string> SearchEngine::readFactsAndMatchContent(FileItem& item, int folder) const {
    // Not following a link: the listing said the entry is a regular file, and the entry swapped for a
    // link since is not read, as the walk never reads through one it was not shown. Without blocking,
    // so a pipe swapped in cannot hold the worker.
    const OpenDescriptor fd(
        ::openat(folder, item.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    // Gone or not readable since it was listed: no hit, as when its facts could not be read.
    if (!fd) return std::nullopt;
    mode_t mode = 0;
    std::optional<FileItem> facts = makeLocalFileItem(fd.get(), std::move(item.url), std::move(item.name), mode);
    if (!facts) return std::nullopt;
    item = std::move(*facts);
    if (!matchesFacts(item) || !S_ISREG(mode) || item.size > criteria_.contentSizeLimit) return std::nullopt;
    if (onContentRead) onContentRead(item.url);
    return findTextInOpenFile(fd.get(), static_cast<std::uint64_t>(std::max<std::int64_t>(item.size, 0)), item.url,
                              criteria_.contentText, criteria_.contentCaseSensitive, contentMatcher(), control_.get());
}

std::optional<std::string> SearchEngine::matchContentIn(const FileItem& item, int folder) const {
    // A link the listing showed is read through, as the user sees it; anything else only while it is
    // still no link. Without blocking, and then only a regular file, as findTextInFile reads.
    const int follows = item.isSymlink ? 0 : O_NOFOLLOW;
    const OpenDescriptor fd(
        ::openat(folder, item.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | follows));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > criteria_.contentSizeLimit)
        return std::nullopt;
    return findTextInOpenFile(fd.get(), static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)), item.url,
                              criteria_.contentText, criteria_.contentCaseSensitive, contentMatcher(), control_.get());
}

int SearchEngine::descriptorFor(const std::shared_ptr<const WalkFolder>& folder, ReopenedFolder& last) {
    if (folder->descriptor) return folder->descriptor.get();
    if (last.folder != folder) {
        last.descriptor = OpenDescriptor();
        last.descriptor =
            folder->reopen([](const WalkFolder& above) { return above.descriptor ? above.descriptor.get() : -1; });
        last.folder = folder;
    }
    return last.descriptor.get();
}

std::optional<std::string> SearchEngine::contentExcerpt(const FileItem& item) {
    if (criteria_.contentText.empty()) return std::string();
    if (item.isDirectory || item.size > criteria_.contentSizeLimit) return std::nullopt;
    try {
        return matchContent(item);
    } catch (const DuvaneError& error) {
        if (error.isCancelled()) throw;
        // A file whose content could not be searched is listed with the folders that could not be.
        noteUnreadable(item.url, std::current_exception());
        return std::nullopt;
    }
}

void SearchEngine::addHit(SearchHit hit) {
    ++hitCount_;
    pending_.push_back(std::move(hit));
    flushHits(false);
}

void SearchEngine::flushHits(bool force) {
    double now = monotonicSeconds();
    if (pending_.empty()) return;
    if (!force && pending_.size() < 200 && now - lastFlush_ <= 0.2) return;
    lastFlush_ = now;
    std::vector<SearchHit> batch;
    batch.reserve(pending_.capacity());
    batch.swap(pending_);
    onBatch(std::move(batch));
}

double SearchEngine::progressFraction() const {
    if (remoteFraction_) return std::min(*remoteFraction_, 1.0);
    double f1 = level1_.count > 0 ? static_cast<double>(level1_.index) / static_cast<double>(level1_.count) : 0;
    double c0 = static_cast<double>(std::max(level0_.count, 1L));
    double r = static_cast<double>(std::max<std::size_t>(criteria_.roots.size(), 1));
    double fraction = (static_cast<double>(rootIndex_) + (static_cast<double>(level0_.index) + f1) / c0) / r;
    return std::min(fraction, 1.0);
}

}  // namespace skerro
