#include "platform/VolumeLabelWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Dispatch.h"
#include "platform/FolderNames.h"

namespace skerro {

namespace {

// Never a throwing call: the look runs in a callback of the main queue.
bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

VolumeLabelWatcher::VolumeLabelWatcher(std::function<void()> handler, std::filesystem::path labelFolder,
                                       DirectoryWatcher::Timing timing)
    : handler_(std::move(handler)), labelFolder_(std::move(labelFolder)), timing_(timing) {
    startWatching();
    labels_ = readLabels(labelFolder_).value_or(Labels{});
}

VolumeLabelWatcher::~VolumeLabelWatcher() { *alive_ = false; }

void VolumeLabelWatcher::startWatching() {
    if (watcher_) return;
    std::weak_ptr<bool> alive = alive_;
    watcher_ = DirectoryWatcher::make(
        labelFolder_,
        [this, alive] {
            if (auto living = alive.lock(); living && *living) refresh();
        },
        timing_);
}

void VolumeLabelWatcher::refresh() {
    std::optional<Labels> labels = readLabels(labelFolder_);
    if (!labels) return;
    if (watcher_ && !isFolder(labelFolder_)) {
        // The folder went (udev removes it with the last labelled device); the watcher is let go of
        // outside its own callback, and the next look watches a folder made anew.
        std::weak_ptr<bool> alive = alive_;
        Dispatch::main().async([this, alive] {
            if (auto living = alive.lock(); living && *living && !isFolder(labelFolder_)) watcher_.reset();
        });
    } else {
        startWatching();
    }
    if (*labels == labels_) return;
    labels_ = std::move(*labels);
    if (handler_) handler_();
}

std::optional<VolumeLabelWatcher::Labels> VolumeLabelWatcher::readLabels(const std::filesystem::path& folder) {
    Labels labels;
    // A listing that failed half way is no news: its missing links would read as labels gone.
    const bool listed = forEachFolderName(folder, mostLabels, [&](int folderDescriptor, const std::string& name) {
        char target[4096];
        const ssize_t length = ::readlinkat(folderDescriptor, name.c_str(), target, sizeof target);
        labels[name] = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
    });
    if (!listed) return std::nullopt;
    return labels;
}

}  // namespace skerro
