#include "engine/RemoteTransferJobs.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/IncompleteFetch.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/ProviderCapabilities.h"
#include "core/StagingFolders.h"
#include "engine/LocalTransferRequest.h"
#include "engine/QueueJob.h"
#include "engine/RemoteTransferState.h"
#include "engine/TransferSupport.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/Log.h"

namespace skerro {

namespace fs = std::filesystem;

ProtectedUpload* protectingSFTP(FileProvider* provider) {
    return provider != nullptr ? provider->protectedUpload() : nullptr;
}

namespace {

fs::path folderOf(const std::vector<FileItem>& items, const FileProvider& provider) {
    if (items.empty()) return provider.rootURL();
    const fs::path parent = items.front().url.parent_path();
    return parent.empty() ? fs::path("/") : parent;
}

// The events of a provider drive one job's progress; the callbacks may come from any thread the
// provider uses, one at a time.
class ProgressBox {
public:
    ProgressBox(JobContext& context, TransferProgress start)
        : context_(context), start_(start), state_(std::move(start), monotonicSeconds()) {}

    void currentFile(const std::string& name) {
        std::lock_guard guard(lock_);
        state_.progress.currentFile = name;
        context_.report(state_.progress);
    }
    void apply(const RemoteFileEvent& event) {
        std::lock_guard guard(lock_);
        state_.apply(event, monotonicSeconds());
        context_.report(state_.progress);
    }
    // Counting and bytes from the start again, for a second pass over items the first one did not
    // finish; with the totals of an upload when given.
    void restart(const std::optional<FileCount>& count = std::nullopt) {
        std::lock_guard guard(lock_);
        state_ = RemoteTransferState(start_, monotonicSeconds());
        if (count) {
            state_.progress.totalFiles = count->files;
            state_.progress.totalBytes = count->bytes;
            state_.progress.phase = TransferProgress::Phase::running;
        }
        context_.report(state_.progress);
    }
    void begin(const FileCount& count) {
        std::lock_guard guard(lock_);
        state_.progress.totalFiles = count.files;
        state_.progress.totalBytes = count.bytes;
        state_.progress.phase = TransferProgress::Phase::running;
        state_.restartClock(monotonicSeconds());
        context_.report(state_.progress);
    }
    std::int64_t finishedFiles() {
        std::lock_guard guard(lock_);
        return state_.finishedFiles;
    }
    // The counts so far, to go back to when a call fails: the files it reported go again and are
    // reported again then.
    struct Mark {
        std::int64_t doneFiles = 0;
        std::int64_t doneBytes = 0;
        std::int64_t finishedFiles = 0;
    };
    Mark mark() {
        std::lock_guard guard(lock_);
        return {state_.progress.doneFiles, state_.progress.doneBytes, state_.finishedFiles};
    }
    // Back to `mark`, with the files and bytes of copies the failed call left in place added. The
    // speed and estimate of the failed call no longer hold; the elapsed time goes on.
    void rollBack(const Mark& mark, const FileCount& kept = {}) {
        std::lock_guard guard(lock_);
        state_.progress.doneFiles = mark.doneFiles + kept.files;
        state_.progress.doneBytes = mark.doneBytes + kept.bytes;
        state_.finishedFiles = mark.finishedFiles + kept.files;
        state_.meter.reset(state_.progress.doneBytes, monotonicSeconds());
        state_.progress.bytesPerSecond = state_.meter.bytesPerSecond();
        state_.progress.remainingSeconds = std::nullopt;
        context_.report(state_.progress);
    }

private:
    JobContext& context_;
    TransferProgress start_;
    std::mutex lock_;
    RemoteTransferState state_;
};

const Log transferLog("RemoteTransferJobs");

// The error of the one call over the whole selection, kept while its items go again one by one: that
// pass saves what it can and tells which items fail, but must not hide why the first call failed.
class WholeCallError {
public:
    // Kept under `where` (the selection's folder as the provider shows it), mapped as a step's error is.
    void keep(const std::string& where, const std::exception_ptr& error) {
        where_ = where;
        error_ = DuvaneError::fromErrno(where, error);
    }
    explicit operator bool() const { return error_ != nullptr; }

    // The item-by-item pass could not run (something other than a cancel escaped it): the first error
    // is what the job fails with, the later one goes to the log.
    [[noreturn]] void rethrowInsteadOf(const std::exception_ptr& later) const {
        transferLog.error("The item-by-item pass after a failed whole transfer stopped: %@",
                          {LogArg::privateValue(errorDescription(later))});
        std::rethrow_exception(error_);
    }

    // After the pass, with the failures it recorded: the first error leads them unless one of them has
    // its kind and code (the items tell it then). A pass that recorded none got every item through: the
    // first error is only logged.
    void addTo(std::vector<TransferFailure>& passFailures) const {
        if (!error_) return;
        TransferFailure first = TransferFailure::of(where_, error_);
        if (passFailures.empty()) {
            transferLog.notice("The whole transfer failed, each item arrived on its own: %@",
                               {LogArg::privateValue(first.message)});
            return;
        }
        const bool told = std::any_of(passFailures.begin(), passFailures.end(), [&](const TransferFailure& failure) {
            return failure.kind == first.kind && failure.code == first.code;
        });
        if (!told) passFailures.insert(passFailures.begin(), std::move(first));
    }

private:
    std::string where_;
    std::exception_ptr error_;
};

// The local copies of the items that arrived, in item order: the whole selection in one call, and
// when that call fails (not by a cancel) each item again as a step of its own, with the call's error
// kept in `wholeCall`. After a call that got some items through, only the others go again. On a
// cancel the copies already made are removed before the cancellation goes on. The progress counts
// each file once: what a failed call reported is taken back, as its files go again.
std::vector<fs::path> fetchCopies(JobContext& context, FileProvider& provider, const std::vector<FileItem>& items,
                                  const FileProvider::ItemHandler& onItem, const FileProvider::EventHandler& onEvent,
                                  ProgressBox& box, WholeCallError& wholeCall) {
    // Per item: its copy from the whole call, or none (the item goes again on its own).
    std::vector<fs::path> arrived(items.size());
    // Where the progress stood before the whole call, set when that call failed.
    std::optional<ProgressBox::Mark> before;
    if (items.size() > 1) {
        const ProgressBox::Mark mark = box.mark();
        try {
            return provider.fetchLocalCopies(items, &context.control(), onItem, onEvent);
        } catch (const IncompleteFetch& incomplete) {
            if (incomplete.copies().size() == items.size()) {
                arrived = incomplete.copies();
            } else {
                std::vector<fs::path> stray = incomplete.copies();
                std::erase(stray, fs::path());
                removeStagingFolders(stray);
                wholeCall.keep(provider.displayPath(folderOf(items, provider)), std::current_exception());
            }
        } catch (...) {
            if (isCancellation(std::current_exception())) throw;
            wholeCall.keep(provider.displayPath(folderOf(items, provider)), std::current_exception());
        }
        before = mark;
    }
    std::vector<fs::path> copies;
    try {
        if (before && onEvent) {
            // The files the failed call reported go again; only the copies it left in place stay counted.
            std::vector<fs::path> kept = arrived;
            std::erase(kept, fs::path());
            box.rollBack(*before, countFilesAndBytes(kept, &context.control()));
        }
        for (std::size_t index = 0; index < items.size(); ++index) {
            const FileItem& item = items[index];
            if (!arrived[index].empty()) {
                copies.push_back(arrived[index]);
                arrived[index].clear();
                continue;
            }
            context.control().checkpoint();
            context.perform(provider.displayPath(item.url), [&] {
                const ProgressBox::Mark attempt = box.mark();
                std::vector<fs::path> one;
                try {
                    one = provider.fetchLocalCopies({item}, &context.control(), onItem, onEvent);
                } catch (...) {
                    if (onEvent) box.rollBack(attempt);
                    throw;
                }
                copies.insert(copies.end(), one.begin(), one.end());
            });
        }
    } catch (...) {
        std::erase(arrived, fs::path());
        removeStagingFolders(arrived);
        removeStagingFolders(copies);
        if (wholeCall && !isCancellation(std::current_exception()))
            wholeCall.rethrowInsteadOf(std::current_exception());
        throw;
    }
    return copies;
}

// A failure of the local move names a staged copy, in a hidden folder of ours the user never chose:
// it is told under the server item the copy came from (the staged copy carries the item's name).
void namedAsServerItem(TransferFailure& failure, const std::vector<fs::path>& copies,
                       const std::vector<FileItem>& items, const FileProvider& provider) {
    for (const fs::path& copy : copies) {
        const std::string staged = copy.native();
        if (failure.path != staged && failure.path.rfind(staged + "/", 0) != 0) continue;
        const auto item = std::find_if(items.begin(), items.end(),
                                       [&](const FileItem& candidate) { return candidate.name == copy.filename(); });
        if (item == items.end()) return;
        const std::string below = failure.path.substr(staged.size());
        const std::string shown =
            provider.displayPath(below.empty() ? item->url : fs::path(item->url.native() + below));
        for (std::size_t at = failure.message.find(staged); at != std::string::npos;
             at = failure.message.find(staged, at + shown.size()))
            failure.message.replace(at, staged.size(), shown);
        failure.path = shown;
        return;
    }
}

TransferResult cancelledWith(const JobContext& context, const WholeCallError& wholeCall) {
    TransferResult result;
    result.cancelled = true;
    result.failures = context.failures();
    wholeCall.addTo(result.failures);
    return result;
}

}  // namespace

TransferResult RemoteDownloadJob::run(JobContext& context) {
    const Request& request = request_;
    TransferProgress start = QueueJob::startingProgress(request.title);
    start.phase = TransferProgress::Phase::running;
    start.sourceDirectory = request.source->displayPath(folderOf(request.items, *request.source));
    start.destinationDirectory = request.destination.native();
    ProgressBox box(context, start);
    context.report(start);
    std::vector<fs::path> copies;
    WholeCallError wholeCall;
    // A server's login kept for the whole job: the item-by-item pass after a failed whole call, and
    // the files of each call, go over the login the first call made.
    const std::shared_ptr<void> held = request.source->holdConnections();
    try {
        copies = fetchCopies(
            context, *request.source, request.items, [&](const std::string& name) { box.currentFile(name); },
            [&](const RemoteFileEvent& event) { box.apply(event); }, box, wholeCall);
    } catch (...) {
        if (!isCancellation(std::current_exception())) throw;
        return cancelledWith(context, wholeCall);
    }
    std::vector<TransferFailure> fetchFailures = context.failures();
    wholeCall.addTo(fetchFailures);
    if (copies.empty()) {
        TransferResult result;
        result.failures = fetchFailures;
        return result;
    }

    LocalTransferRequest move;
    move.kind = FileTransferJob::Kind::move;  // the staged copies are consumed
    move.sources = copies;
    move.destinationDirectory = request.destination;
    if (request.items.size() == 1) move.renameSingleTo = request.renameSingleTo;
    move.title = localized("Move");
    TransferResult result;
    try {
        result = runLocalTransfer(move, context, context.queueJobID);
    } catch (...) {
        // A move that could not even report its result: the staged copies it left go with it.
        removeStagingFolders(copies);
        throw;
    }
    // What the move left behind (an item it could not place or skipped) is of no use once the job
    // ends: it goes now, not when the program quits.
    removeStagingFolders(copies);
    for (TransferFailure& failure : result.failures) namedAsServerItem(failure, copies, request.items, *request.source);
    result.failures.insert(result.failures.begin(), fetchFailures.begin(), fetchFailures.end());
    return result;
}

TransferResult RemoteUploadJob::run(JobContext& context) {
    const Request& request = request_;
    TransferProgress start = QueueJob::startingProgress(request.title);
    start.sourceDirectory = request.source->displayPath(folderOf(request.items, *request.source));
    start.destinationDirectory = request.target->displayPath(request.destination);
    ProgressBox box(context, start);
    context.report(start);
    OperationControl* control = &context.control();
    std::mutex keptLock;
    std::vector<TransferFailure> kept;  // existing files a protected upload did not replace
    std::int64_t keptCount = 0;
    std::vector<fs::path> local;
    TransferResult result;
    // The errors of the two whole calls, staging and sending, and where the failures of sending begin.
    WholeCallError wholeFetch;
    WholeCallError wholeSend;
    const std::shared_ptr<void> held = request.source->holdConnections();
    std::optional<std::size_t> sendingFailuresFrom;
    try {
        local = fetchCopies(
            context, *request.source, request.items, [](const std::string&) {}, {}, box, wholeFetch);
        sendingFailuresFrom = context.failures().size();
        const bool staged = !request.source->isLocal();
        // The staged copies go however the sending ends.
        const struct Unstager {
            const std::vector<fs::path>& copies;
            bool staged;
            ~Unstager() {
                if (staged) removeStagingFolders(copies);
            }
        } unstager{local, staged};
        const FileCount count = countFilesAndBytes(local, control);
        box.begin(count);
        ProtectedUpload* protectedUpload = protectingSFTP(request.target.get());
        SafeCopyPolicy policy = request.policy;
        if (protectedUpload != nullptr) {
            // Protection asked for at confirmation or switched on since.
            const SafeCopyPolicy now = SafeCopyPolicy::current();
            policy.verify = request.policy.verify || now.verify;
            policy.backup = request.policy.backup || now.backup;
            policy.history = request.policy.history || now.history;
        }
        const auto onEvent = [&](const RemoteFileEvent& event) { box.apply(event); };
        // Targets a protected upload published, and the existing ones it kept (each reported once).
        std::set<std::string> published;
        std::set<std::string> keptTargets;
        std::int64_t publishedBefore = 0;  // found again by a later pass
        const auto send = [&](const std::vector<fs::path>& files) {
            if (protectedUpload == nullptr) {
                request.target->upload(
                    files, request.destination, control, [](const std::string&) {}, onEvent);
                return;
            }
            protectedUpload->upload(
                files, request.destination,
                ProtectedUpload::Options{policy.verify, policy.backup && !request.allowUnprotectedOverwrite}, control,
                [&](const std::string& remotePath) {
                    std::lock_guard guard(keptLock);
                    // What an earlier pass published is ours (done), not a file that was there.
                    if (published.count(remotePath) != 0) {
                        ++publishedBefore;
                        return;
                    }
                    if (!keptTargets.insert(remotePath).second) return;
                    ++keptCount;
                    kept.emplace_back(remotePath, localized("VavoZorev: existing remote file was not overwritten."),
                                      DuvaneError::Kind::destinationExists);
                },
                [](const std::string&) {}, onEvent,
                [&](const std::string& remotePath) {
                    std::lock_guard guard(keptLock);
                    published.insert(remotePath);
                });
        };
        // The whole selection goes in one call, batched as the server likes. When that call fails the
        // items go again one by one, each a step of its own: a plain upload replaces what the failed
        // call left; a protected one finds it and, knowing it published it, does not report it kept.
        bool sent = false;
        if (local.size() > 1) {
            try {
                send(local);
                sent = true;
            } catch (...) {
                if (isCancellation(std::current_exception())) throw;
                wholeSend.keep(request.target->displayPath(request.destination), std::current_exception());
            }
            if (!sent) box.restart(count);
        }
        if (!sent) {
            try {
                for (const fs::path& file : local) {
                    control->checkpoint();
                    context.perform(request.target->displayPath(request.destination / file.filename()),
                                    [&] { send({file}); });
                }
            } catch (...) {
                if (wholeSend && !isCancellation(std::current_exception()))
                    wholeSend.rethrowInsteadOf(std::current_exception());
                throw;
            }
        }
        std::lock_guard guard(keptLock);
        result.processedFiles = box.finishedFiles() + publishedBefore;
    } catch (...) {
        if (!isCancellation(std::current_exception())) throw;
        result.cancelled = true;
    }
    std::lock_guard guard(keptLock);
    result.skipped = keptCount;
    const std::vector<TransferFailure>& recorded = context.failures();
    const std::size_t split = std::min(sendingFailuresFrom.value_or(recorded.size()), recorded.size());
    std::vector<TransferFailure> staging(recorded.begin(), recorded.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<TransferFailure> sending(recorded.begin() + static_cast<std::ptrdiff_t>(split), recorded.end());
    wholeFetch.addTo(staging);
    wholeSend.addTo(sending);
    result.failures = std::move(staging);
    result.failures.insert(result.failures.end(), sending.begin(), sending.end());
    result.failures.insert(result.failures.end(), kept.begin(), kept.end());
    return result;
}

}  // namespace skerro
