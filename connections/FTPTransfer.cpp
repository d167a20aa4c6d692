// Downloads and uploads of FTPFileProvider. Each curl run logs in once, so files travel in batches
// of up to 64 files or 256 MiB; folders are walked here, one listing per folder.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "connections/FTPFileProvider.h"
#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/StagingFolders.h"
#include "engine/SafeCopyPolicy.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

constexpr int depthLimit = 64;
constexpr std::size_t itemLimit = 100'000;

std::string limitMessage() { return localized("Remote directory limit exceeded."); }

std::string childPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

void countItem(std::size_t& count, int depth) {
    if (++count > itemLimit || depth > depthLimit) throw DuvaneError::unsupported(limitMessage());
}

}  // namespace

struct FTPFileProvider::UploadState {
    struct Entry {
        std::filesystem::path source;
        std::string target;
        std::int64_t size = 0;
    };
    std::size_t count = 0;
    std::vector<Entry> batch;
    std::int64_t batchBytes = 0;
    std::map<std::string, std::map<std::string, FileItem>> cache;
    OperationControl* control = nullptr;
    ItemHandler onItem;
    EventHandler onEvent;
};

// ---- Downloads -------------------------------------------------------------------------------------------------

std::vector<std::filesystem::path> FTPFileProvider::fetchLocalCopies(const std::vector<FileItem>& items,
                                                                     OperationControl* control,
                                                                     const ItemHandler& onItem) {
    return fetchLocalCopies(items, control, onItem, EventHandler{});
}

std::vector<std::filesystem::path> FTPFileProvider::fetchLocalCopies(const std::vector<FileItem>& items,
                                                                     OperationControl* control,
                                                                     const ItemHandler& onItem,
                                                                     const EventHandler& onEvent) {
    return downloadIntoStaging(items, [&](const std::filesystem::path& staging) {
        std::size_t count = 0;
        download(items, staging, 0, control, count, onItem, onEvent);
    });
}

void FTPFileProvider::download(const std::vector<FileItem>& items, const std::filesystem::path& into, int depth,
                               OperationControl* control, std::size_t& count, const ItemHandler& onItem,
                               const EventHandler& onEvent) {
    DownloadBatch batch;
    std::int64_t batchBytes = 0;
    DownloadBatch folders;
    for (const FileItem& item : items) {
        if (control != nullptr) control->checkpoint();
        countItem(count, depth);
        if (!isValidFileName(item.name) || item.isSymlink) throw DuvaneError::invalidName(item.name);
        if (item.isSpecialFile) throw DuvaneError::unsupportedType(item.url.string());
        const std::filesystem::path local = into / item.name;
        if (item.isDirectory) {
            if (onItem) onItem(item.name);
            if (mkdir(local.c_str(), 0700) != 0)
                throw std::system_error(errno, std::generic_category(), local.string());
            folders.emplace_back(item, local);
            continue;
        }
        // A name waiting in this batch counts as existing too: curl would write both into one file.
        const bool pending =
            std::any_of(batch.begin(), batch.end(), [&](const auto& entry) { return entry.second == local; });
        struct stat status {};
        if (pending || lstat(local.c_str(), &status) == 0) throw DuvaneError::destinationExists(local.string());
        batch.emplace_back(item, local);
        batchBytes += std::max<std::int64_t>(item.size, 0);
        if (batch.size() >= batchFileLimit || batchBytes > downloadBatchByteLimit) {
            downloadBatch(batch, control, onItem, onEvent);
            batch.clear();
            batchBytes = 0;
        }
    }
    if (!batch.empty()) downloadBatch(batch, control, onItem, onEvent);
    for (const auto& [folder, local] : folders)
        download(listItems(folder.url, true, control), local, depth + 1, control, count, onItem, onEvent);
}

void FTPFileProvider::downloadBatch(const DownloadBatch& batch, OperationControl* control, const ItemHandler& onItem,
                                    const EventHandler& onEvent) {
    if (control != nullptr) control->checkpoint();
    if (onEvent)
        for (const auto& [item, local] : batch)
            onEvent({RemoteFileEvent::Kind::started, item.name, std::max<std::int64_t>(item.size, 0)});
    if (onItem) onItem(batch.front().first.name);
    std::vector<std::string> operation;
    for (const auto& [item, local] : batch)
        operation.insert(operation.end(), {"-o", local.string(), ftpURL(item.url.string(), false)});
    runCurl(operation, control, true);
    for (const auto& [item, local] : batch) {
        struct stat status {};
        if (lstat(local.c_str(), &status) != 0) {
            // curl writes nothing for an empty remote file that vanished; a missing copy is a changed source.
            if (errno != ENOENT) throw std::system_error(errno, std::generic_category(), local.string());
            if (item.size >= 0) throw DuvaneError::general(localized("The source changed or the copy is incomplete."));
        } else if (!S_ISREG(status.st_mode)) {
            throw DuvaneError::invalidName(item.name);
        } else if (item.size >= 0 && status.st_size != item.size) {
            throw DuvaneError::general(localized("The source changed or the copy is incomplete."));
        }
        if (onEvent) onEvent({RemoteFileEvent::Kind::finished, item.name, std::max<std::int64_t>(item.size, 0)});
    }
}

// ---- Uploads ---------------------------------------------------------------------------------------------------

void FTPFileProvider::upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                             OperationControl* control, const ItemHandler& onItem) {
    upload(files, folder, control, onItem, EventHandler{});
}

void FTPFileProvider::upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                             OperationControl* control, const ItemHandler& onItem, const EventHandler& onEvent) {
    upload(files, folder, SafeCopyPolicy::current(), control, onItem, onEvent);
}

void FTPFileProvider::upload(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                             const SafeCopyPolicy& policy, OperationControl* control, const ItemHandler& onItem,
                             const EventHandler& onEvent) {
    if (policy.backup) throw DuvaneError::general(localized("VavoZorev cannot protect remote uploads."));
    UploadState state;
    state.control = control;
    state.onItem = onItem;
    state.onEvent = onEvent;
    for (const std::filesystem::path& file : files) uploadItem(state, file, folder.string(), 0);
    flushUploadBatch(state);
}

const std::map<std::string, FileItem>& FTPFileProvider::remoteNames(UploadState& state, const std::string& folder) {
    auto found = state.cache.find(folder);
    if (found != state.cache.end()) return found->second;
    std::map<std::string, FileItem> entries;
    for (FileItem& item : listItems(folder, true, state.control)) entries.emplace(item.name, std::move(item));
    return state.cache.emplace(folder, std::move(entries)).first->second;
}

void FTPFileProvider::uploadItem(UploadState& state, const std::filesystem::path& source, const std::string& folder,
                                 int depth) {
    if (state.control != nullptr) state.control->checkpoint();
    countItem(state.count, depth);
    struct stat status {};
    if (lstat(source.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), source.string());
    if (S_ISLNK(status.st_mode)) throw DuvaneError::invalidName(source.string());
    requireDownloadedCloudFile(source);
    const std::string name = source.filename().string();
    if (state.onItem) state.onItem(name);
    std::optional<FileItem> existing;
    {
        const std::map<std::string, FileItem>& entries = remoteNames(state, folder);
        auto found = entries.find(name);
        if (found != entries.end()) existing = found->second;
    }
    if (existing && existing->isSymlink) throw DuvaneError::invalidName(source.string());
    const std::string target = childPath(folder, name);
    if (S_ISDIR(status.st_mode)) {
        flushUploadBatch(state);
        ftpURL(target, true);  // refuses a path no command may carry
        if (!existing) {
            runQuoteCommands({"MKD " + target}, state.control);
            state.cache[target] = {};
        } else if (!existing->isDirectory) {
            throw DuvaneError::destinationExists(target);
        }
        std::vector<std::filesystem::path> children;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(source))
            children.push_back(entry.path());
        for (const std::filesystem::path& child : children) uploadItem(state, child, target, depth + 1);
        flushUploadBatch(state);
        return;
    }
    if (existing && existing->isDirectory) throw DuvaneError::destinationExists(source.string());
    if (!S_ISREG(status.st_mode)) throw DuvaneError::invalidName(source.string());
    const std::int64_t size = status.st_size;
    if (state.onEvent) state.onEvent({RemoteFileEvent::Kind::started, name, size});
    state.batch.push_back({source, target, size});
    state.batchBytes += size;
    if (state.batch.size() >= batchFileLimit || state.batchBytes >= uploadBatchByteLimit) flushUploadBatch(state);
}

void FTPFileProvider::flushUploadBatch(UploadState& state) {
    if (state.batch.empty()) return;
    if (state.control != nullptr) state.control->checkpoint();
    std::vector<UploadState::Entry> entries;
    entries.swap(state.batch);
    state.batchBytes = 0;
    std::vector<std::string> operation;
    for (const UploadState::Entry& entry : entries)
        operation.insert(operation.end(), {"-T", entry.source.string(), ftpURL(entry.target, false)});
    runCurl(operation, state.control, true);
    if (state.onEvent)
        for (const UploadState::Entry& entry : entries)
            state.onEvent({RemoteFileEvent::Kind::finished, entry.source.filename().string(), entry.size});
}

}  // namespace skerro
