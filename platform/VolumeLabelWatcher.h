#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/DirectoryWatcher.h"

namespace skerro {

// Watches the file system labels of the block devices, so that a volume renamed while it is mounted
// shows its new name. The mount table carries no labels; udev keeps one link per labelled device in
// /dev/disk/by-label, named after the label and pointing at the device, and replaces the link when a
// label changes (udisks2 relabels through udev too, so this folder alone sees every rename).
//
// Main thread: the handler runs on the main queue once for every look that finds the labels changed
// (a link added, removed or pointing elsewhere); a burst of events is one look. The folder may be
// missing, as it is until the first labelled device appears: refresh() looks again and starts
// watching once it is there.
class VolumeLabelWatcher {
public:
    // Label (as the link is named, udev's escapes kept) to the link's target.
    using Labels = std::map<std::string, std::string>;

    explicit VolumeLabelWatcher(std::function<void()> handler, std::filesystem::path labelFolder = "/dev/disk/by-label",
                                DirectoryWatcher::Timing timing = {0.1, 1.0});
    ~VolumeLabelWatcher();
    VolumeLabelWatcher(const VolumeLabelWatcher&) = delete;
    VolumeLabelWatcher& operator=(const VolumeLabelWatcher&) = delete;

    // Reads the labels again (and starts watching a folder that has appeared); calls the handler when
    // they changed since the last look.
    void refresh();
    bool isWatching() const { return watcher_ != nullptr; }

    // The most links one look reads: far above the disks of any machine.
    static constexpr std::size_t mostLabels = 1024;
    // The links of `folder` among its first mostLabels entries; empty when the folder is not there,
    // none when it cannot be listed.
    static std::optional<Labels> readLabels(const std::filesystem::path& folder);

private:
    void startWatching();

    std::function<void()> handler_;
    std::filesystem::path labelFolder_;
    DirectoryWatcher::Timing timing_;
    Labels labels_;
    std::unique_ptr<DirectoryWatcher> watcher_;
    // Cleared at the end of life, so a look still queued never runs.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skerro
