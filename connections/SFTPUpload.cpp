// Uploads of SFTPFileProvider. While protected copies are on, nothing on the server is overwritten:
// files go into a hidden staging folder beside their targets, are optionally read back and compared,
// and get their final names by "ln", which fails for a name that exists.
#include <sys/stat.h>

#include <algorithm>

#include "connections/SFTPFileProvider.h"
#include "core/Checksum.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/StagingFolders.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/SafeFileIdentity.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

// The selected items are at depth 0, so an entry 64 folders below one of them still passes and one
// at depth 65 is refused.
constexpr int uploadDepthLimit = 64;
// Files and folders both count, over the whole selection of one upload call: the 100,001st entry
// ends the upload, after earlier batches may already have been placed.
constexpr int uploadItemLimit = 100'000;

std::string existingTargetMessage() { return localized("VavoZorev: existing remote file was not overwritten."); }

// The root is a special case so that "/" and "a" give "/a" and not "//a". The result is also the
// key of the listing cache, so a folder's path must be built the same way each time.
std::string uploadChildPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "/srv/a.txt" gives "/srv", and "/a.txt" gives "/", since an empty string would not be a usable
// folder.
std::string uploadParentPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The state of one upload call, passed by reference down the recursion. `protect` is set once
// before the walk, so just one of the two lists fills during an upload.
struct SFTPFileProvider::UploadState {
    int count = 0;
    std::vector<PublishItem> protectedList;
    std::vector<PublishItem> plainList;
    // The size of what is queued and not yet sent. It and the command text count go back to zero
    // with each batch, unlike `count`, which runs on.
    std::int64_t pendingBytes = 0;
    std::size_t pendingCommandBytes = 0;
    // Remote folder path to its entries by name, as listed when the upload first reached that
    // folder. Files sent since are not added, so two selected files with the same name both get
    // queued; in a protected upload the second one then meets the first at the link step.
    std::map<std::string, std::map<std::string, FileItem>> cache;
    bool verify = false;
    bool protect = false;
    OperationControl* control = nullptr;
    SkipHandler onSkip;
    SkipHandler onPublished;
    ItemHandler onItem;
    EventHandler onEvent;
};

void SFTPFileProvider::upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                              OperationControl* control, const ItemHandler& onItem) {
    upload(files, folder, control, onItem, EventHandler{});
}

// No skip handler is passed, so with the policy's backup on an existing target file ends the
// upload with an error.
void SFTPFileProvider::upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                              OperationControl* control, const ItemHandler& onItem, const EventHandler& onEvent) {
    upload(files, folder, SafeCopyPolicy::current(), false, control, SkipHandler{}, onItem, onEvent);
}

void SFTPFileProvider::upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                              const SafeCopyPolicy& policy, bool allowOverwrite, OperationControl* control,
                              const SkipHandler& onSkip, const ItemHandler& onItem, const EventHandler& onEvent,
                              const SkipHandler& onPublished) {
    // Existing files are kept just when backup is on and overwriting was not allowed: backup on
    // with `allowOverwrite` true gives a plain upload that replaces them.
    upload(files, folder, Options{policy.verify, policy.backup && !allowOverwrite}, control, onSkip, onItem, onEvent,
           onPublished);
}

void SFTPFileProvider::upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                              Options options, OperationControl* control, const PathHandler& onKept,
                              const ItemHandler& onItem, const EventHandler& onEvent, const PathHandler& onPublished) {
    requireWritable();
    UploadState state;
    state.verify = options.verify;
    state.protect = options.keepExisting;
    state.control = control;
    state.onSkip = onKept;
    state.onPublished = onPublished;
    state.onItem = onItem;
    state.onEvent = onEvent;
    // The walk sends batches on its own at folder boundaries and at the size limits. An exception
    // drops what is still queued, but batches already sent stay on the server.
    for (const std::filesystem::path& file : files) uploadItem(state, file, folder.string(), 0);
    // Sends the files left below the limits after the last item; without it a small selection of
    // plain files would never leave the queue.
    flushLists(state);
}

// Lists a folder once per upload and answers from the cache afterwards. The returned reference
// stays valid while other folders are added, because inserting into a std::map does not move its
// elements.
const std::map<std::string, FileItem>& SFTPFileProvider::remoteEntries(UploadState& state, const std::string& folder) {
    auto found = state.cache.find(folder);
    if (found != state.cache.end()) return found->second;
    std::map<std::string, FileItem> entries;
    // Hidden entries are listed too, or a target such as ".profile" would look free.
    for (FileItem& item : listItems(folder, true, state.control)) entries.emplace(item.name, std::move(item));
    return state.cache.emplace(folder, std::move(entries)).first->second;
}

void SFTPFileProvider::uploadItem(UploadState& state, const std::filesystem::path& source, const std::string& folder,
                                  int depth) {
    if (state.control != nullptr) state.control->checkpoint();
    ++state.count;
    // Local symlinks are refused rather than followed, so the walk cannot leave the selected tree
    // or run in a circle.
    if (state.count > uploadItemLimit || depth > uploadDepthLimit || entryIsSymlink(source))
        throw DuvaneError::invalidName(source.string());
    requireDownloadedCloudFile(source);
    const std::string name = source.filename().string();
    if (state.onItem) state.onItem(name);
    const std::string target = uploadChildPath(folder, name);
    std::optional<FileItem> existing;
    {
        const std::map<std::string, FileItem>& entries = remoteEntries(state, folder);
        auto found = entries.find(name);
        if (found != entries.end()) existing = found->second;
    }
    // Refused in both modes: writing through a remote link would change whatever it points to,
    // somewhere other than the path shown.
    if (existing && existing->isSymlink) throw DuvaneError::invalidName(target);
    if (entryIsDirectory(source)) {
        // A protected batch has one staging folder, placed beside its first target, so a batch
        // must hold files of one remote folder only. With "/srv/a.txt" queued, it is published
        // before anything of "/srv/docs" is queued.
        flushLists(state);
        if (existing && !existing->isDirectory) throw DuvaneError::destinationExists(target);
        if (!existing) {
            const ProcessRunner::Output output = runBatch({"mkdir " + quoteSFTPPath(target)}, state.control);
            if (output.status != 0) std::rethrow_exception(checkBatchOutput(output));
            // A folder just made is known to be empty, which saves a listing session when its
            // first child looks it up.
            state.cache[target] = {};
        }
        // The names are collected first, so the directory is closed again before the recursion;
        // otherwise a deep tree would hold one open directory per level.
        std::vector<std::filesystem::path> children;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(source))
            children.push_back(entry.path());
        for (const std::filesystem::path& child : children) uploadItem(state, child, target, depth + 1);
        // The files of this folder must go out before the walk returns to the parent, whose next
        // files belong to another batch.
        flushLists(state);
        return;
    }
    if (existing && existing->isDirectory) throw DuvaneError::destinationExists(target);
    struct stat status {};
    // lstat does not follow links, so a source replaced by a symlink since the check above is
    // caught here, along with pipes, sockets and devices.
    const bool statted = lstat(source.c_str(), &status) == 0;
    if (!statted || !S_ISREG(status.st_mode)) throw DuvaneError::invalidName(source.string());
    const std::int64_t size = status.st_size;
    if (state.protect) {
        // The early check, from the cached listing, which spares sending a file that would not be
        // published. A target that appears later is caught by the link step in publishProtected.
        if (existing) {
            if (!state.onSkip) throw DuvaneError::general(existingTargetMessage());
            state.onSkip(target);
            if (state.onEvent) state.onEvent({RemoteFileEvent::Kind::skipped, name, size});
            return;
        }
        state.protectedList.push_back({source, target, size});
    } else {
        if (state.onEvent) state.onEvent({RemoteFileEvent::Kind::started, name, size});
        state.plainList.push_back({source, target, size});
    }
    state.pendingBytes += size;
    // Twice the command text per file at most: the put, and for protected uploads the link.
    state.pendingCommandBytes += 2 * (source.native().size() + target.size()) + 32;
    // Tested after the file is queued, so the file that crosses a limit goes with the batch it
    // closes: 200,000,000 bytes and then 100,000,000 make 300,000,000, and both are sent together.
    // For the command text, a 30-byte source and a 20-byte target count 2 * 50 + 32 = 132 bytes.
    if (state.pendingCommandBytes > sessionCommandBytes || state.pendingBytes > batchByteLimit) flushLists(state);
}

// Does nothing when both lists are empty, so callers may flush at any boundary. The list is
// swapped out before the run, so a batch that throws is not queued a second time.
void SFTPFileProvider::flushLists(UploadState& state) {
    if (!state.protectedList.empty()) {
        std::vector<PublishItem> items;
        items.swap(state.protectedList);
        state.pendingBytes = 0;
        state.pendingCommandBytes = 0;
        publishProtected(state, items);
    }
    if (!state.plainList.empty()) flushPlain(state);
}

// Puts the files straight onto their targets, replacing existing ones. The finished events wait
// for the whole run: after a failure none is sent, even though files before the failing one may
// have arrived.
void SFTPFileProvider::flushPlain(UploadState& state) {
    std::vector<PublishItem> items;
    items.swap(state.plainList);
    state.pendingBytes = 0;
    state.pendingCommandBytes = 0;
    if (state.control != nullptr) state.control->checkpoint();
    std::vector<std::string> commands;
    for (const PublishItem& item : items)
        commands.push_back("put -p " + quoteSFTPPath(item.source.string()) + " " + quoteSFTPPath(item.target));
    const ProcessRunner::Output output = runBatch(commands, state.control);
    if (output.status != 0) std::rethrow_exception(checkBatchOutput(output));
    if (state.onEvent)
        for (const PublishItem& item : items)
            state.onEvent({RemoteFileEvent::Kind::finished, item.source.filename().string(), item.size});
}

// Sends one batch in steps: record the sources, stage, read back if asked, link to the final
// names, remove the staging folder. `items` must not be empty and must share one remote folder.
void SFTPFileProvider::publishProtected(UploadState& state, const std::vector<PublishItem>& items) {
    const std::size_t n = items.size();
    const std::string folder = uploadParentPath(items.front().target);
    // Beside the targets because a hard link cannot cross file systems. The random part keeps
    // uploads running at the same time apart.
    const std::string staging = uploadChildPath(folder, ".skerro-upload-" + Uuid::random().uuidString());
    const std::string stagingQuoted = quoteSFTPPath(staging);
    std::vector<std::string> staged;
    std::vector<std::string> targets;
    for (std::size_t k = 0; k < n; ++k) {
        staged.push_back(quoteSFTPPath(staging + "/p" + std::to_string(k)));
        // quoteSFTPPath throws for names it cannot quote, so a bad target fails here, before
        // anything exists on the server.
        targets.push_back(quoteSFTPPath(items[k].target));
    }
    // The leading "-" lets sftp go on after a failed command, so files that never arrived do not
    // stop the rest. The rmdir comes last since it needs an empty folder. Exceptions are swallowed
    // so that they don't replace the upload's own error.
    auto removeStaging = [&](OperationControl* control) {
        std::vector<std::string> commands;
        for (const std::string& path : staged) commands.push_back("-rm " + path);
        commands.push_back("-rmdir " + stagingQuoted);
        try {
            runBatch(commands, control);
        } catch (...) {
        }
    };
    auto name = [&](std::size_t k) { return items[k].source.filename().string(); };
    bool stagingRemoved = false;
    try {
        std::vector<std::optional<SafeFileIdentity>> identities;
        std::vector<std::string> digests;
        for (const PublishItem& item : items) {
            if (state.control != nullptr) state.control->checkpoint();
            // Taken before the digest and before sending, so the later comparison covers a change
            // during either.
            identities.push_back(SafeFileIdentity::capture(item.source));
            if (state.verify) digests.push_back(Checksum::sha256OfFile(item.source, state.control));
        }
        // The folder is closed to other accounts before the first file arrives. These commands
        // have no "-", so a failed mkdir ends the session before any put.
        std::vector<std::string> commands{"mkdir " + stagingQuoted, "chmod 700 " + stagingQuoted};
        for (std::size_t k = 0; k < n; ++k)
            commands.push_back("put -p " + quoteSFTPPath(items[k].source.string()) + " " + staged[k]);

        // sftp echoes a command as it starts it, so the echo of one put means the put before it is
        // done. The second echo finds `echoedPuts` at 1 and reports file 0 as transferred, then
        // file 1 as started.
        std::size_t echoedPuts = 0;
        std::size_t reported = 0;
        // `reported` only moves forward, so a file is reported as transferred once, however often
        // this is called.
        auto reportTransferred = [&](std::size_t upTo) {
            for (; reported < std::min(upTo, n); ++reported)
                if (state.onEvent)
                    state.onEvent({RemoteFileEvent::Kind::transferred, name(reported), items[reported].size});
        };
        if (state.onEvent) state.onEvent({RemoteFileEvent::Kind::started, name(0), items[0].size});
        const ProcessRunner::Output sent = runBatch(commands, state.control, [&](const std::string& line) {
            const std::optional<std::string> command = echoedCommand(line);
            if (!command || command->rfind("put ", 0) != 0) return;
            reportTransferred(echoedPuts);
            if (echoedPuts < n && state.onEvent)
                state.onEvent({RemoteFileEvent::Kind::started, name(echoedPuts), items[echoedPuts].size});
            ++echoedPuts;
        });
        if (sent.status != 0) std::rethrow_exception(checkBatchOutput(sent));
        // No echo follows the last put; the zero status stands in for it.
        reportTransferred(n);
        if (testSeams().duringUpload) testSeams().duringUpload();

        // Fetches the staged copies back and compares them with the digests taken before sending,
        // while the final names are still untouched.
        if (state.verify) {
            const std::filesystem::path readBack = makeStagingFolder();
            try {
                std::vector<std::string> gets;
                for (std::size_t k = 0; k < n; ++k)
                    gets.push_back("get " + staged[k] + " " +
                                   quoteSFTPPath((readBack / ("p" + std::to_string(k))).string()));
                const ProcessRunner::Output read = runBatch(gets, state.control);
                if (read.status != 0) std::rethrow_exception(checkBatchOutput(read));
                for (std::size_t k = 0; k < n; ++k) {
                    const std::optional<SafeFileIdentity> now = SafeFileIdentity::capture(items[k].source);
                    // A source that changed, vanished or had no identity fails as a differing copy
                    // does. One such file ends the batch before any of it is published.
                    if (!identities[k] || !now || !(*now == *identities[k]) ||
                        Checksum::sha256OfFile(readBack / ("p" + std::to_string(k)), state.control) != digests[k])
                        throw DuvaneError::sourceChanged(items[k].source.string());
                }
            } catch (...) {
                removeStagingFolder(readBack);
                throw;
            }
            removeStagingFolder(readBack);
        }

        if (testSeams().beforePublish) testSeams().beforePublish();
        // Indexes into `items` still to be linked, in order. Each pass either ends the loop or
        // removes at least one, so it finishes.
        std::vector<std::size_t> pending(n);
        for (std::size_t k = 0; k < n; ++k) pending[k] = k;
        while (!pending.empty()) {
            if (state.control != nullptr) state.control->checkpoint();
            std::vector<std::string> links;
            for (std::size_t k : pending) links.push_back("ln " + staged[k] + " " + targets[k]);
            // The session stops at the first link that fails, so the last echoed link is the
            // failing one and those before it succeeded.
            std::size_t echoedLinks = 0;
            const ProcessRunner::Output linked = runBatch(links, state.control, [&](const std::string& line) {
                const std::optional<std::string> command = echoedCommand(line);
                if (command && command->rfind("ln ", 0) == 0) ++echoedLinks;
            });
            const auto published = [&](std::size_t k) {
                if (state.onPublished) state.onPublished(items[k].target);
                if (state.onEvent) state.onEvent({RemoteFileEvent::Kind::finished, name(k), 0});
            };
            if (linked.status == 0) {
                for (std::size_t k : pending) published(k);
                break;
            }
            // Without an echoed link the failure cannot be pinned on a file, so it counts against
            // the whole batch.
            if (echoedLinks == 0 || echoedLinks > pending.size()) std::rethrow_exception(checkBatchOutput(linked));
            // With 0, 1, 2, 3 pending and two links echoed, file 0 was published and file 1
            // failed; the next pass starts with 2 and 3. The published ones are reported before
            // anything below can throw, so the caller knows what was placed.
            for (std::size_t i = 0; i + 1 < echoedLinks; ++i) published(pending[i]);
            const std::size_t failed = pending[echoedLinks - 1];
            bool exists = false;
            // Listed afresh, since the cached listing is older than the transfer. If the name is
            // there, the link failed on an existing target and the file can be skipped; if not,
            // the cause is something else and the run's error is thrown.
            for (const FileItem& entry : listItems(folder, true, state.control))
                exists = exists || entry.name == lastComponent(items[failed].target);
            if (!exists) std::rethrow_exception(checkBatchOutput(linked));
            if (!state.onSkip) throw DuvaneError::general(existingTargetMessage());
            state.onSkip(items[failed].target);
            if (state.onEvent) state.onEvent({RemoteFileEvent::Kind::skipped, name(failed), 0});
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(echoedLinks));
        }
        // The published files survive this: the staged name and the target are two links to the
        // same file, and removing one leaves the other.
        removeStaging(state.control);
        stagingRemoved = true;
    } catch (...) {
        // Cleaning up cannot be cancelled: it also runs after the user cancelled.
        if (!stagingRemoved) removeStaging(nullptr);
        throw;
    }
}

}  // namespace skerro
