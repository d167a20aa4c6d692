#include "search/SearchEngine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/DuvaneError.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "search/ContentMatching.h"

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

// The entries of a folder, "." and ".." left out, and the folder's device and inode. Throws the system
// error when the folder cannot be opened or read.
std::vector<Entry> listNames(const fs::path& folder, bool followLink, std::pair<dev_t, ino_t>& identity) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    int fd = ::open(folder.c_str(), flags);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), folder.string());
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), folder.string());
    }
    identity = {status.st_dev, status.st_ino};
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), folder.string());
    }
    std::vector<Entry> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.push_back({std::string(name), entry->d_type});
        errno = 0;
    }
    int error = errno;
    ::closedir(dir);
    if (error != 0) throw std::system_error(error, std::generic_category(), folder.string());
    return names;
}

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
    std::u32string scalars = decodeUTF8(nfdNormalized(text));
    std::u32string folded;
    folded.reserve(scalars.size());
    for (char32_t c : scalars) {
        if (u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) continue;
        folded.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    }
    return encodeUTF8(folded);
}

SearchEngine::SearchEngine(SearchCriteria criteria) : criteria_(std::move(criteria)) {}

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
    try {
        for (std::size_t i = 0; i < criteria_.roots.size(); ++i) {
            rootIndex_ = static_cast<long>(i);
            level0_ = {0, 1};
            level1_ = {0, 0};
            scanFolder(criteria_.roots[i], 0);
            if (hitCount_ >= criteria_.maxResults) break;
        }
    } catch (const DuvaneError& error) {
        if (!error.isCancelled()) failure_ = std::current_exception();
        completed = false;
    } catch (const std::exception&) {
        failure_ = std::current_exception();
        completed = false;
    }
    flushHits(true);
    return completed;
}

int SearchEngine::listingWidth(const FileProvider& provider) {
    std::optional<ServerConnectionProfile> profile = provider.connectionProfile();
    return profile && profile->kind == "sftp" ? 6 : 1;
}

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

void SearchEngine::scanFolder(const fs::path& folder, int depth) {
    std::vector<std::pair<dev_t, ino_t>> path;
    scanFolder(folder, depth, path);
}

void SearchEngine::scanFolder(const fs::path& folder, int depth, std::vector<std::pair<dev_t, ino_t>>& path) {
    control_->checkpoint();
    std::vector<Entry> names;
    std::pair<dev_t, ino_t> identity;
    try {
        // A root may be a link the user chose; below it links are never entered, even if swapped in.
        names = listNames(folder, depth == 0, identity);
    } catch (const std::system_error&) {
        // Only a root that cannot be listed ends the run; a subfolder the user may not read is passed
        // over and reported.
        if (depth == 0) std::rethrow_exception(DuvaneError::fromErrno(folder, std::current_exception()));
        noteUnreadable(folder, std::current_exception());
        return;
    }
    // A bind mount can show a folder inside itself: never walk into a folder already on the path.
    if (std::find(path.begin(), path.end(), identity) != path.end()) return;
    path.push_back(identity);
    sortForDisplay(names);
    const long count = static_cast<long>(names.size());
    if (depth == 0) {
        level0_ = {0, std::max(count, 1L)};
        level1_ = {0, 0};
    } else if (depth == 1) {
        level1_ = {0, count};
    }
    const int depthBound = std::min(criteria_.maxDepth.value_or(maxWalkDepth), maxWalkDepth);
    for (long i = 0; i < count; ++i) {
        control_->checkpoint();
        if (depth == 0) {
            level0_.index = i;
            level1_ = {0, 0};
        } else if (depth == 1) {
            level1_.index = i;
        }
        if (hitCount_ >= criteria_.maxResults) break;
        const std::string& name = names[static_cast<std::size_t>(i)].name;
        const unsigned char type = names[static_cast<std::size_t>(i)].type;
        if (!criteria_.includeHidden && name.front() == '.') continue;
        fs::path url = folder / name;
        if (++scanned_ % 500 == 0) onProgress(folder.string(), scanned_);
        // An entry the folder says is no folder and whose name fails is neither a hit nor entered:
        // it is passed over without reading its facts, which dominates a name search.
        if (type != DT_DIR && type != DT_UNKNOWN && !matchesName(name, true)) continue;
        std::optional<FileItem> item = FileItem::fromLocalPath(url);
        if (!item) continue;
        if (!criteria_.includeHidden && item->isHidden) continue;
        if (matches(*item, true)) {
            if (std::optional<std::string> excerpt = contentExcerpt(*item)) {
                std::optional<std::string> shown;
                if (!excerpt->empty()) shown = std::move(*excerpt);
                addHit(SearchHit{*item, std::move(shown)});
            }
        }
        bool enters = item->isDirectory && !item->isSymlink && (!item->isPackage || criteria_.searchInsidePackages) &&
                      criteria_.recursive && depth < depthBound;
        if (enters) scanFolder(url, depth + 1, path);
    }
    path.pop_back();
}

bool SearchEngine::matchesName(const std::string& name, bool checkKeywords) const {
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
    const bool isFolder = item.isDirectory && !item.isPackage;
    if (isFolder ? !criteria_.includeFolders : !criteria_.includeFiles) return false;
    if (!matchesName(item.name, checkKeywords)) return false;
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

std::optional<std::string> SearchEngine::contentExcerpt(const FileItem& item) {
    if (criteria_.contentText.empty()) return std::string();
    if (item.isDirectory || item.size > criteria_.contentSizeLimit) return std::nullopt;
    const Regex* matcher = contentRegex_ ? &*contentRegex_ : foldedContentText_ ? &*foldedContentText_ : nullptr;
    try {
        return findTextInFile(item.url, criteria_.contentText, criteria_.contentCaseSensitive, matcher, control_.get(),
                              criteria_.contentSizeLimit);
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
