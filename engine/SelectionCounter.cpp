/*
 * Walks the selected items on a background queue and adds up files and bytes. The walk collects
 * into a batch of its own and takes the lock to add it to the shared totals, which readers may
 * poll at any time. Stopping only sets a flag that the walk checks at each entry.
 */
#include "engine/SelectionCounter.h"

#include <sys/stat.h>

#include "core/CloudFiles.h"
#include "engine/FileSystemSupport.h"
#include "platform/Dispatch.h"

namespace skerro {

namespace {

constexpr int maximumDepth = 512;
constexpr std::int64_t batchFiles = 256;

}  // namespace

std::shared_ptr<SelectionCounter> SelectionCounter::make() {
    // make_shared cannot reach the private constructor. The object must belong to a shared_ptr,
    // since start calls shared_from_this.
    return std::shared_ptr<SelectionCounter>(new SelectionCounter());
}

void SelectionCounter::start(std::vector<std::filesystem::path> sources) {
    {
        std::lock_guard guard(lock_);
        // Set before the work is queued, so a wait() right after start() does not return too
        // early.
        running_ = true;
    }
    // The captured pointer keeps the counter alive until the walk ends.
    Dispatch::global(QualityOfService::utility).async([self = shared_from_this(), sources = std::move(sources)] {
        Batch batch;
        for (const std::filesystem::path& source : sources) self->walk(source, 0, batch);
        std::lock_guard guard(self->lock_);
        // The remainder and `done_` change under one lock, so whoever sees done also sees the full
        // totals. For 600 readable files, 256 and 256 were published before and 88 are added here.
        self->bytes_ += batch.bytes;
        self->files_ += batch.files;
        self->done_ = true;
        self->running_ = false;
        self->finished_.notify_all();
    });
}

void SelectionCounter::stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
}

SelectionCounter::Totals SelectionCounter::totals() const {
    std::lock_guard guard(lock_);
    return {bytes_, files_, done_};
}

void SelectionCounter::wait() const {
    std::unique_lock guard(lock_);
    finished_.wait(guard, [this] { return !running_; });
}

bool SelectionCounter::isStopped() const {
    std::lock_guard guard(lock_);
    return stopped_;
}

void SelectionCounter::publish(Batch& batch) {
    std::lock_guard guard(lock_);
    bytes_ += batch.bytes;
    files_ += batch.files;
    batch = {};
}

void SelectionCounter::walk(const std::filesystem::path& path, int depth, Batch& batch) {
    if (isStopped()) return;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // An unreadable or vanished entry still counts as a file, with no bytes.
        batch.files += 1;
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        if (depth >= maximumDepth) return;
        std::vector<std::string> names;
        try {
            // A folder that cannot be listed adds nothing, and the walk goes on with the next
            // entry.
            names = folderEntryNames(path);
        } catch (...) {
        }
        for (const std::string& name : names) walk(path / name, depth + 1, batch);
        return;
    }
    if (S_ISREG(status.st_mode)) startCloudDownloadIfNeeded(path);
    batch.files += 1;
    if (!S_ISLNK(status.st_mode)) batch.bytes += status.st_size;
    if (batch.files >= batchFiles) publish(batch);
}

}  // namespace skerro
