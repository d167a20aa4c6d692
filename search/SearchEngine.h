#pragma once

#include <sys/types.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/WildcardMask.h"
#include "engine/OpenDescriptor.h"
#include "platform/Regex.h"
#include "search/SearchCriteria.h"

namespace skerro {

struct ProcessorShare;

// One search run over local folders: walks the roots, tests every entry against the criteria and
// hands the hits over in batches, in the walk's order. Runs on one background thread; with a content
// text, the files' content is read and matched on a few workers of the run's own (one per usable core),
// helped by the walking thread whenever the walk is far enough ahead, and the results are put back in
// the walk's order before they are handed over. Only `control` is shared with the caller.
class SearchEngine {
public:
    // Folder levels below a root that a walk enters at most, whatever the criteria ask.
    static constexpr int maxWalkDepth = 512;

    // Throws DuvaneError::general("Invalid regular expression: …") when a pattern does not compile.
    static std::unique_ptr<SearchEngine> prepare(SearchCriteria criteria);
    ~SearchEngine();

    const SearchCriteria& criteria() const { return criteria_; }
    const std::shared_ptr<OperationControl>& control() const { return control_; }

    // Set before the run; called on the run's thread.
    std::function<void(std::vector<SearchHit>)> onBatch = [](std::vector<SearchHit>) {};
    std::function<void(const std::string& folder, long scanned)> onProgress = [](const std::string&, long) {};
    // Called just before a file's content is read, on the thread reading it (a worker, or the walking
    // thread while every worker is busy); tests watch the reads with it.
    std::function<void(const std::filesystem::path& file)> onContentRead;
    // Workers reading content at the same time in a local run; 0 (the default) gives one per core this
    // process may use (its affinity and cgroup quota; other processes' load does not count), at least one.
    int contentReaders = 0;

    // Searches every root in order. False when cancelled or a root could not be listed (failure()
    // then holds the error); true when all was searched or maxResults was reached. Delivers every
    // pending hit before it returns. A folder below a root that cannot be listed is passed over and
    // reported in unreadableFolders().
    bool runLocal();
    std::exception_ptr failure() const { return failure_; }

    // Searches a provider's folders one level per pass, as many listings at once as the provider
    // serves (six on an SFTP server, one at a time elsewhere). Content is never read; with a content text nothing is a
    // hit. False when cancelled or a root could not be listed (failure() then holds the error); true when all was
    // searched or maxResults was reached. A folder below a root the provider cannot list is passed
    // over and reported in unreadableFolders(), as a local run reports its own.
    bool runRemote(FileProvider& provider);

    // A folder below a root that a run could not list, or a file whose content it could not search
    // (a regular expression that needed too much work for it): its path (the provider's for a
    // provider run), the error's kind and the system's or matcher's code (none when the provider gave
    // none), and its message.
    struct UnreadableFolder {
        std::filesystem::path folder;
        DuvaneError::Kind kind = DuvaneError::Kind::general;
        std::error_code code;
        std::string message;
    };
    // The most unreadable folders a run keeps; unreadableCount() counts them all.
    static constexpr std::size_t mostUnreadableKept = 100;
    const std::vector<UnreadableFolder>& unreadableFolders() const { return unreadable_; }
    long unreadableCount() const { return unreadableCount_; }
    // Folder levels below a root that a provider run enters at most.
    static constexpr int maxRemoteDepth = 64;
    // Listings of one provider run at the same time: what the provider serves at once, at least one.
    static int listingWidth(const FileProvider& provider);

    // The criteria test without content.
    bool matches(const FileItem& item, bool checkKeywords) const;
    // The part of it that needs only the name: masks, keywords (when asked) and the name expression.
    bool matchesName(std::string_view name, bool checkKeywords) const;
    // The rest of it: the kind of entry, its size and its dates.
    bool matchesFacts(const FileItem& item) const;
    // The content test of an item that matched: none means no hit, an empty text a hit without excerpt.
    std::optional<std::string> contentExcerpt(const FileItem& item);
    // The workers count that contentReaders = 0 gives on this machine, and the one it gives for a share
    // of the processor.
    static int defaultContentReaders();
    static int contentReadersFor(const ProcessorShare& share);

    void addHit(SearchHit hit);
    void flushHits(bool force);
    double progressFraction() const;

    long scanned() const { return scanned_; }
    long hitCount() const { return hitCount_; }
    const std::vector<std::string>& keywords() const { return keywords_; }

    // Case folded and accents removed, without a locale: how names and keywords are compared.
    static std::string foldedForKeywords(std::string_view text);

    // Process-wide seams for tests: the local walk takes every entry's type as unknown, as listings
    // of some file systems give it, so each entry's facts are read.
    struct TestSeams {
        bool entryTypesUnknown = false;
        // Called just before the walk opens a folder it listed, or a reader a listed file, with its path:
        // a test changes the tree there, between the listing and the opening.
        std::function<void(const std::filesystem::path& entry)> beforeOpen;
    };
    static TestSeams& testSeams();

private:
    explicit SearchEngine(SearchCriteria criteria);
    class ContentReaders;
    struct ContentTest;
    struct WalkFolder;
    struct ReopenedFolder;
    friend class ContentReaders;
    // An item that matched everything but its content: its content is read on a worker, and it is
    // handed over (or not) in its turn. With `readsFacts`, the item holds only its path and name (the
    // listing said it is a regular file whose name matched): the worker reads its facts from the file
    // it opens and tests them first.
    // `folder` is the listed folder the item's name is opened in.
    void queueContentTest(FileItem item, bool readsFacts, std::shared_ptr<const WalkFolder> folder);
    // Hands over the results of the content tests that are done, oldest first, up to the first that
    // is not; with `all`, waits for every one queued. Throws DuvaneError::cancelled() when a test
    // was cut short by the control.
    void deliverContentResults(bool all);
    void deliverContentResult(ContentTest& test);
    // The compiled pattern or folded text the content is searched with; none for a plain search.
    const Regex* contentMatcher() const;
    // findTextInFile with the run's matcher; thread-safe.
    std::optional<std::string> matchContent(const FileItem& item) const;
    // The test of an item queued with its facts unread: opens its name inside `folder` without following
    // a link, completes `item` from the open file and matches its content if its facts pass; thread-safe.
    std::optional<std::string> readFactsAndMatchContent(FileItem& item, int folder) const;
    // The test of an item whose facts the walk read: its name inside `folder`, read through only when
    // the listing showed a link; thread-safe.
    std::optional<std::string> matchContentIn(const FileItem& item, int folder) const;
    // A descriptor of the folder a queued test's file is opened in: its own when the run holds it, else
    // `last`, opened again for it unless `last` already is; -1 when it can no longer be reached.
    static int descriptorFor(const std::shared_ptr<const WalkFolder>& folder, ReopenedFolder& last);
    // Walks one folder: `name` inside `parent`, whose descriptor `parentDescriptor` is open, or a root by
    // its path. A root that cannot be listed throws its error; a deeper folder that cannot be listed is
    // skipped. Once open, it closes `releaseParent` when given, which its parent opens again after it.
    // `typeFromFolder`: entered on the word of its parent's listing, its facts never read. Throws
    // DuvaneError::cancelled() when cancelled.
    void walkFolder(const std::shared_ptr<const WalkFolder>& parent, int parentDescriptor,
                    const std::filesystem::path& folder, const std::string& name, int depth,
                    std::vector<std::pair<dev_t, ino_t>>& path, bool typeFromFolder, OpenDescriptor* releaseParent);
    void noteUnreadable(const std::filesystem::path& folder, const std::exception_ptr& error);

    struct Position {
        long index = 0;
        long count = 0;
    };

    SearchCriteria criteria_;
    std::shared_ptr<OperationControl> control_ = std::make_shared<OperationControl>();
    std::optional<WildcardMask> nameMask_;
    std::optional<Regex> nameRegex_;
    std::optional<Regex> contentRegex_;
    std::optional<Regex> foldedContentText_;  // plain content text ignoring case, compiled once per run
    std::vector<std::string> keywords_;
    std::vector<SearchHit> pending_;
    double lastFlush_ = 0;
    long scanned_ = 0;
    long hitCount_ = 0;
    long rootIndex_ = 0;
    Position level0_{0, 1};
    Position level1_{0, 0};
    std::optional<double> remoteFraction_;
    std::exception_ptr failure_;
    std::atomic<int> heldFolders_{0};  // folders of the walk whose descriptors the run holds at the moment
    // The descriptor the walk has open for each folder on its path, by depth; -1 while it has none.
    std::vector<int> walkDescriptors_;
    std::unique_ptr<ContentReaders> readers_;  // during a local run with a content text
    std::vector<UnreadableFolder> unreadable_;
    long unreadableCount_ = 0;
};

}  // namespace skerro
