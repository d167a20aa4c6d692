/*
 * Decides whether files are cloud placeholders and waits for their content, asking a replaceable
 * backend for the facts. The backend sits behind a mutex and is handed out as a shared pointer, so
 * a routine keeps the one it started with even if another is installed meanwhile. The default
 * backend reports no placeholders, which makes the download routines return early.
 */
#include "core/CloudFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// Linux keeps every file's content on disk.
class LocalOnlyBackend final : public CloudFileBackend {
public:
    bool hasDatalessFlag(const fs::path&) override { return false; }
    // Leaves isUbiquitous false, so requireDownloadedCloudFile accepts whatever exists locally. A
    // missing path throws instead.
    CloudItemState itemState(const fs::path& path) override {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) throw std::system_error(errno, std::generic_category(), path.string());
        CloudItemState state;
        state.isRegularFile = S_ISREG(info.st_mode);
        return state;
    }
    void startDownloading(const fs::path&) override {}
    CloudDownloadState downloadState(const fs::path&) override { return {}; }
};

std::mutex backendMutex;
// Callers must hold backendMutex while they use the returned reference.
std::shared_ptr<CloudFileBackend>& installedBackend() {
    static std::shared_ptr<CloudFileBackend> backend = std::make_shared<LocalOnlyBackend>();
    return backend;
}

// Any doubt counts as "not a placeholder": a backend that throws, a failed lstat, or a symbolic
// link, which lstat does not follow. The flag alone is not enough; the item's state must confirm
// it.
bool isPlaceholderUsing(CloudFileBackend& backend, const fs::path& file) {
    // The backend is asked first: where nothing can be a placeholder (a local-only disk) no file is
    // looked at, which keeps a copy of many small files from one more stat per file.
    try {
        if (!backend.hasDatalessFlag(file)) return false;
    } catch (...) {
        return false;
    }
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    try {
        CloudItemState state = backend.itemState(file);
        return state.isUbiquitous && state.isRegularFile &&
               state.downloadingStatus == CloudDownloadingStatus::notDownloaded;
    } catch (...) {
        return false;
    }
}

// Polls are counted rather than timed, so the 60-second rule holds however long a poll takes.
constexpr double pollInterval = 0.2;
constexpr int idlePollsBeforeGivingUp = 300;  // 60 s of 0.2 s polls

}  // namespace

void CloudFileBackend::sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

std::shared_ptr<CloudFileBackend> CloudFileBackend::current() {
    std::lock_guard lock(backendMutex);
    return installedBackend();
}

void CloudFileBackend::setCurrent(std::shared_ptr<CloudFileBackend> backend) {
    std::lock_guard lock(backendMutex);
    // A null argument installs a new local-only backend, so the installed pointer is never null
    // and callers can dereference it unchecked.
    installedBackend() = backend ? std::move(backend) : std::make_shared<LocalOnlyBackend>();
}

bool isCloudPlaceholder(const fs::path& file) { return isPlaceholderUsing(*CloudFileBackend::current(), file); }

void requireDownloadedCloudFile(const fs::path& file) {
    struct stat info {};
    // Links pass before the backend is asked. If lstat itself fails, the code goes on to
    // itemState, whose error reaches the caller; this differs from isCloudPlaceholder, which
    // swallows errors.
    if (::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return;
    CloudItemState state = CloudFileBackend::current()->itemState(file);
    if (state.isUbiquitous && state.isRegularFile && state.downloadingStatus == CloudDownloadingStatus::notDownloaded)
        throw DuvaneError::unsupported(localized("Download the cloud file before starting this operation."));
}

void startCloudDownloadIfNeeded(const fs::path& file) {
    auto backend = CloudFileBackend::current();
    if (!isPlaceholderUsing(*backend, file)) return;
    try {
        backend->startDownloading(file);
    } catch (...) {
    }
}

void downloadCloudFiles(const std::vector<fs::path>& files, OperationControl* control) {
    auto backend = CloudFileBackend::current();
    std::vector<fs::path> placeholders;
    for (const fs::path& file : files)
        if (isPlaceholderUsing(*backend, file)) placeholders.push_back(file);
    if (placeholders.empty()) return;

    // All downloads are requested before the first wait, so later files can make progress while
    // the loop below waits for an earlier one. A refusal here ends the call at once.
    for (const fs::path& file : placeholders) backend->startDownloading(file);

    for (const fs::path& file : placeholders) {
        const std::string name = file.filename().string();
        int idlePolls = 0;
        for (;;) {
            if (control) control->checkpoint();
            CloudDownloadState state = backend->downloadState(file);
            // Checked before the status, so a reported error ends the wait whatever else the state
            // says. It also ends the whole call, leaving the remaining files unwaited for.
            if (state.downloadingError)
                throw DuvaneError::general(
                    localizedFormat("“%@” could not be downloaded from iCloud: %@", {name, *state.downloadingError}));
            // An unset status also ends the wait; only an explicit notDownloaded keeps polling.
            if (state.downloadingStatus != CloudDownloadingStatus::notDownloaded) break;
            // Only consecutive idle polls count: 299 idle polls followed by one that reports
            // downloading start again from 0. The 300th in a row throws before sleeping, after 299
            // pauses of 0.2 s, about 59.8 s.
            if (state.isDownloading) {
                idlePolls = 0;
            } else if (++idlePolls >= idlePollsBeforeGivingUp) {
                throw DuvaneError::general(localizedFormat(
                    "“%@” could not be downloaded from iCloud. Check the internet connection.", {name}));
            }
            backend->sleepFor(pollInterval);
        }
    }
}

}  // namespace skerro
