// Downloads and uploads of FTPFileProvider. Each curl run logs in once, so files travel in batches
// of up to 64 files or 256 MiB; folders are walked here, one listing per folder.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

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

constexpr int transferDepthLimit = 64;
constexpr std::size_t transferItemLimit = 100'000;

std::string transferLimitMessage() { return localized("Remote directory limit exceeded."); }

std::string transferChildPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

void countItem(std::size_t& count, int depth) {
    if (++count > transferItemLimit || depth > transferDepthLimit)
        throw DuvaneError::unsupported(transferLimitMessage());
}

// curl writes each file of a batch into a named pipe of a private folder, and this reader puts the
// bytes into the staging file itself. A file stops one byte past its listed size, so a server that
// streams more than it listed never fills the staging volume (often RAM); files of unknown size share
// half the staging volume's free space. A stopped file's pipe is closed: curl's next write fails and
// it goes on with the next file. A pipe is only closed early once curl opened it, as curl's open of a
// pipe nobody reads would wait for ever.
class BoundedReceiver {
public:
    BoundedReceiver(const std::vector<std::pair<std::filesystem::path, std::int64_t>>& targets,
                    const std::filesystem::path& stagingVolume)
        : folder_(makeStagingFolder()) {
        try {
            struct statvfs volume {};
            if (statvfs(stagingVolume.c_str(), &volume) == 0)
                unknownBudget_ =
                    static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize) / 2;
            wake_ = eventfd(0, EFD_CLOEXEC);
            if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
            for (const auto& [local, size] : targets) {
                Stream stream;
                stream.pipe = folder_ / std::to_string(streams_.size());
                stream.local = local;
                stream.listedSize = size;
                if (mkfifo(stream.pipe.c_str(), 0600) != 0)
                    throw std::system_error(errno, std::generic_category(), stream.pipe.string());
                stream.input = open(stream.pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (stream.input < 0) throw std::system_error(errno, std::generic_category(), stream.pipe.string());
                streams_.push_back(std::move(stream));
            }
            reader_ = std::thread([this] { readLoop(); });
        } catch (...) {
            release();
            throw;
        }
    }
    BoundedReceiver(const BoundedReceiver&) = delete;
    BoundedReceiver& operator=(const BoundedReceiver&) = delete;
    ~BoundedReceiver() {
        finish();
        release();
    }

    const std::filesystem::path& pipe(std::size_t index) const { return streams_[index].pipe; }

    // Called once curl has ended: takes what is left in the pipes and waits for the reader.
    void finish() {
        if (!reader_.joinable()) return;
        const std::uint64_t one = 1;
        while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        reader_.join();
    }

    // The first file stopped or not written, after finish.
    const std::optional<DuvaneError>& failure() const { return failure_; }

private:
    struct Stream {
        std::filesystem::path pipe;
        std::filesystem::path local;
        std::int64_t listedSize = -1;
        std::int64_t written = 0;
        int input = -1;
        int output = -1;
    };

    void release() {
        for (Stream& stream : streams_) closeStream(stream);
        if (wake_ >= 0) close(wake_);
        wake_ = -1;
        removeStagingFolder(folder_);
    }

    static void closeStream(Stream& stream) {
        if (stream.input >= 0) close(stream.input);
        if (stream.output >= 0) close(stream.output);
        stream.input = stream.output = -1;
    }

    void fail(Stream& stream, DuvaneError error) {
        if (!failure_) failure_ = std::move(error);
        closeStream(stream);
    }

    bool openOutput(Stream& stream) {
        if (stream.output >= 0) return true;
        stream.output = open(stream.local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (stream.output >= 0) return true;
        fail(stream, DuvaneError::fromErrno(stream.local, errno));
        return false;
    }

    void consume(Stream& stream, const char* data, std::int64_t length) {
        if (!openOutput(stream)) return;
        const bool known = stream.listedSize >= 0;
        // One byte past the listed size is kept, so the size check after the run tells a grown file.
        const std::int64_t room = known ? stream.listedSize + 1 - stream.written : unknownBudget_ + 1;
        const std::int64_t taken = std::min(length, std::max<std::int64_t>(room, 0));
        for (std::int64_t done = 0; done < taken;) {
            const ssize_t sent = write(stream.output, data + done, static_cast<std::size_t>(taken - done));
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0) return fail(stream, DuvaneError::fromErrno(stream.local, errno));
            done += sent;
        }
        stream.written += taken;
        if (!known) unknownBudget_ -= taken;
        if (known && stream.written > stream.listedSize) return fail(stream, DuvaneError::sourceChanged(stream.local));
        if (!known && unknownBudget_ < 0) return fail(stream, DuvaneError::noSpace(stream.local));
    }

    // Reads what the pipe holds now; at its end (curl closed it) an empty file is still made.
    void drain(Stream& stream) {
        std::vector<char> buffer(64 * 1024);
        while (stream.input >= 0) {
            const ssize_t got = read(stream.input, buffer.data(), buffer.size());
            if (got > 0) {
                consume(stream, buffer.data(), got);
            } else if (got == 0) {
                if (openOutput(stream)) closeStream(stream);
            } else if (errno == EAGAIN) {
                return;
            } else if (errno != EINTR) {
                fail(stream, DuvaneError::fromErrno(stream.pipe, errno));
            }
        }
    }

    // Linux reports no hang-up on a pipe no writer has opened yet, so a pipe without events at the
    // end is one curl never opened: its file was not sent, and no file is made.
    void readLoop() {
        bool ending = false;
        while (true) {
            std::vector<pollfd> waiting{{wake_, POLLIN, 0}};
            std::vector<Stream*> owners{nullptr};
            for (Stream& stream : streams_)
                if (stream.input >= 0) {
                    waiting.push_back({stream.input, POLLIN, 0});
                    owners.push_back(&stream);
                }
            if (ending) waiting.erase(waiting.begin()), owners.erase(owners.begin());
            if (waiting.empty()) break;
            const int ready = poll(waiting.data(), waiting.size(), ending ? 0 : -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                if (waiting[i].revents == 0) continue;
                if (owners[i] == nullptr)
                    ending = true;
                else
                    drain(*owners[i]);
            }
        }
        for (Stream& stream : streams_) closeStream(stream);
    }

    std::filesystem::path folder_;
    std::vector<Stream> streams_;
    std::int64_t unknownBudget_ = 0;
    int wake_ = -1;
    std::optional<DuvaneError> failure_;
    std::thread reader_;
};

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
    std::vector<std::pair<std::filesystem::path, std::int64_t>> targets;
    for (const auto& [item, local] : batch) targets.emplace_back(local, item.size);
    BoundedReceiver receiver(targets, batch.front().second.parent_path());
    std::vector<std::string> operation;
    for (std::size_t i = 0; i < batch.size(); ++i)
        operation.insert(operation.end(),
                         {"-o", receiver.pipe(i).string(), ftpURL(batch[i].first.url.string(), false)});
    try {
        runCurl(operation, control, true);
    } catch (const DuvaneError& error) {
        receiver.finish();
        // A stopped file is why curl failed; a cancellation stays one.
        if (receiver.failure() && !error.isCancelled()) throw *receiver.failure();
        throw;
    }
    receiver.finish();
    if (receiver.failure()) throw *receiver.failure();
    for (const auto& [item, local] : batch) {
        struct stat status {};
        if (lstat(local.c_str(), &status) != 0) {
            // curl writes nothing for an empty remote file that vanished; a missing copy is a changed source.
            if (errno != ENOENT) throw std::system_error(errno, std::generic_category(), local.string());
            if (item.size >= 0) throw DuvaneError::sourceChanged(local.string());
        } else if (!S_ISREG(status.st_mode)) {
            throw DuvaneError::invalidName(item.name);
        } else if (item.size >= 0 && status.st_size != item.size) {
            throw DuvaneError::sourceChanged(local.string());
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
    const std::string target = transferChildPath(folder, name);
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
