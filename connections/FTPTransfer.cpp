// Downloads and uploads of FTPFileProvider. Downloads fetch file after file over one kept login
// (FTPSession), and list the folders they walk over it too; uploads run curl, which logs in once per
// run, so their files travel in batches of up to 64 files or 256 MiB. Folders are walked here, one
// listing per folder.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "connections/FTPFileProvider.h"
#include "connections/FTPSession.h"
#include "connections/RemoteListing.h"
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

// One file of a download, written by the session's transfer straight into its staging file, which is
// made exclusively (never through a link) when the first bytes or the end arrive. A file stops one
// byte past its listed size, so a server that streams more than it listed never fills the staging
// volume (often RAM); files of unknown size share half the staging volume's free space.
class StagedFile {
public:
    StagedFile(std::filesystem::path local, std::int64_t listedSize, std::int64_t& unknownBudget)
        : local_(std::move(local)), listedSize_(listedSize), unknownBudget_(unknownBudget) {}
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile() {
        if (output_ >= 0) close(output_);
    }

    // False stops the transfer; the reason is failure().
    bool receive(const char* data, std::int64_t length) {
        if (!openOutput()) return false;
        const bool known = listedSize_ >= 0;
        // One byte past the listed size is kept, so the size check after the transfer tells a grown file.
        const std::int64_t room = known ? listedSize_ + 1 - written_ : unknownBudget_ + 1;
        const std::int64_t taken = std::min(length, std::max<std::int64_t>(room, 0));
        for (std::int64_t done = 0; done < taken;) {
            const ssize_t sent = ::write(output_, data + done, static_cast<std::size_t>(taken - done));
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0) return fail(DuvaneError::fromErrno(local_, errno));
            done += sent;
        }
        written_ += taken;
        if (!known) unknownBudget_ -= taken;
        if (known && written_ > listedSize_) return fail(DuvaneError::sourceChanged(local_));
        if (!known && unknownBudget_ < 0) return fail(DuvaneError::noSpace(local_));
        return true;
    }

    // Nothing of the file arrived yet, so it may be fetched again.
    bool untouched() const { return output_ < 0 && written_ == 0 && !failure_; }
    const std::optional<DuvaneError>& failure() const { return failure_; }

    // After a transfer that succeeded: an empty file is made now, and the copy must have the listed size.
    void finish(const FileItem& item) {
        if (!openOutput()) throw *failure_;
        close(std::exchange(output_, -1));
        struct stat status {};
        if (lstat(local_.c_str(), &status) != 0)
            throw std::system_error(errno, std::generic_category(), local_.string());
        if (!S_ISREG(status.st_mode)) throw DuvaneError::invalidName(item.name);
        if (item.size >= 0 && status.st_size != item.size) throw DuvaneError::sourceChanged(local_.string());
    }

private:
    bool openOutput() {
        if (output_ >= 0) return true;
        if (failure_) return false;
        output_ = open(local_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return output_ >= 0 || fail(DuvaneError::fromErrno(local_, errno));
    }

    bool fail(DuvaneError error) {
        if (!failure_) failure_ = std::move(error);
        if (output_ >= 0) close(std::exchange(output_, -1));
        return false;
    }

    std::filesystem::path local_;
    std::int64_t listedSize_ = -1;
    std::int64_t& unknownBudget_;
    std::int64_t written_ = 0;
    int output_ = -1;
    std::optional<DuvaneError> failure_;
};

// Failures that tell of the connection rather than of the file (a server that closed the kept
// connection answers the next command with 421, or not at all): the file is fetched once more on a
// new connection.
bool lostConnection(int code) {
    switch (code) {
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_COULDNT_SET_TYPE:
        case CURLE_PARTIAL_FILE:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_QUOTE_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_COULDNT_CONNECT: return true;
        default: return false;
    }
}

// One fetch over a download's kept login, once more on a new connection when the kept one was lost
// before anything arrived. `throwIfStopped` throws the receiver's own reason to stop, which is then
// why the transfer failed; curl's failure is thrown otherwise.
void fetchOverKeptLogin(FTPSession& session, const std::string& url, const FTPSession::Receiver& receive,
                        OperationControl* control, FTPSession::Answer what, const std::function<bool()>& nothingArrived,
                        const std::function<void()>& throwIfStopped) {
    FTPSession::Result result = session.fetch(url, receive, control, what);
    if (result.code != CURLE_OK && result.keptConnection && nothingArrived() && lostConnection(result.code))
        result = session.fetch(url, receive, control, what, true);
    throwIfStopped();
    if (result.code != CURLE_OK) throw curlFailure(result.code);
}

}  // namespace

struct FTPFileProvider::DownloadState {
    OperationControl* control = nullptr;
    ItemHandler onItem;
    EventHandler onEvent;
    std::size_t count = 0;
    std::int64_t unknownBudget = 0;  // bytes the files of unknown size may still take
    std::unique_ptr<FTPSession> session;
};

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
        DownloadState state;
        state.control = control;
        state.onItem = onItem;
        state.onEvent = onEvent;
        struct statvfs volume {};
        if (statvfs(staging.c_str(), &volume) == 0)
            state.unknownBudget =
                static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize) / 2;
        // The session goes back to the kept ones however the download ends.
        const struct Returner {
            const FTPFileProvider& provider;
            DownloadState& state;
            ~Returner() { provider.returnSession(std::move(state.session)); }
        } returner{*this, state};
        download(state, items, staging, 0);
    });
}

void FTPFileProvider::download(DownloadState& state, const std::vector<FileItem>& items,
                               const std::filesystem::path& into, int depth) {
    std::vector<std::pair<FileItem, std::filesystem::path>> folders;
    for (const FileItem& item : items) {
        if (state.control != nullptr) state.control->checkpoint();
        countItem(state.count, depth);
        if (!isValidFileName(item.name) || item.isSymlink) throw DuvaneError::invalidName(item.name);
        // Named, as a link or a limit is: a download that meets one cannot go on by trying again.
        if (item.isSpecialFile)
            throw DuvaneError::unsupported(localizedFormat("Unsupported file type: %@", {displayPath(item.url)}));
        const std::filesystem::path local = into / item.name;
        if (item.isDirectory) {
            if (state.onItem) state.onItem(item.name);
            if (mkdir(local.c_str(), 0700) != 0)
                throw std::system_error(errno, std::generic_category(), local.string());
            folders.emplace_back(item, local);
            continue;
        }
        struct stat status {};
        if (lstat(local.c_str(), &status) == 0) throw DuvaneError::destinationExists(local.string());
        downloadFile(state, item, local);
    }
    for (const auto& [folder, local] : folders) download(state, listFolder(state, folder.url), local, depth + 1);
}

// The same two answers as listItems, LIST (or MLSD) and NLST, over the login that fetches the files rather than
// a curl run (and a login) each.
std::vector<FileItem> FTPFileProvider::listFolder(DownloadState& state, const std::filesystem::path& folder) {
    const std::string url = ftpURL(folder.string(), true);
    if (!state.session) state.session = takeSession();
    auto answer = [&](FTPSession::Answer what) {
        std::string text;
        bool tooLong = false;
        const FTPSession::Receiver receive = [&](const char* data, std::size_t length) {
            tooLong = static_cast<std::int64_t>(text.size() + length) > ProcessRunner::defaultOutputLimit;
            if (!tooLong) text.append(data, length);
            return !tooLong;
        };
        fetchOverKeptLogin(
            *state.session, url, receive, state.control, what, [&] { return text.empty(); },
            [&] {
                if (tooLong) throw DuvaneError::general(incompleteFTPListingMessage());
            });
        return text;
    };
    // MLSD only where the panel's listing found it, so a server without it is never asked here.
    if (machineListing_->load() == MachineListing::offered) {
        const std::string listing = answer(FTPSession::Answer::machineListing);
        const std::string names = answer(FTPSession::Answer::names);
        try {
            return checkedListing(listing, names, folder, true);
        } catch (const DuvaneError& error) {
            // As in listItems: MLSD in another order than NLST leaves the decision to LIST.
            if (error.kind() != DuvaneError::Kind::general) throw;
            return checkedListing(answer(FTPSession::Answer::listing), names, folder, false);
        }
    }
    const std::string listing = answer(FTPSession::Answer::listing);
    return checkedListing(listing, answer(FTPSession::Answer::names), folder, false);
}

void FTPFileProvider::downloadFile(DownloadState& state, const FileItem& item, const std::filesystem::path& local) {
    const std::string url = ftpURL(item.url.string(), false);
    if (state.onItem) state.onItem(item.name);
    if (state.onEvent) state.onEvent({RemoteFileEvent::Kind::started, item.name, std::max<std::int64_t>(item.size, 0)});
    if (!state.session) state.session = takeSession();
    if (testSeams().beforeFetch) testSeams().beforeFetch(item.url.string());
    StagedFile file(local, item.size, state.unknownBudget);
    const FTPSession::Receiver receive = [&file](const char* data, std::size_t length) {
        return file.receive(data, static_cast<std::int64_t>(length));
    };
    fetchOverKeptLogin(
        *state.session, url, receive, state.control, FTPSession::Answer::file, [&] { return file.untouched(); },
        [&] {
            if (file.failure()) throw *file.failure();
        });
    file.finish(item);
    if (state.onEvent)
        state.onEvent({RemoteFileEvent::Kind::finished, item.name, std::max<std::int64_t>(item.size, 0)});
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
