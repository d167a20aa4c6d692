/*
 * Finds application bundles below given folders, measures each one and records its size with a
 * stamp that later tells whether the size may be reused. scanApplications works in two passes:
 * discovery over all folders, then one measuring pass over the sorted list, so the total is known
 * before the first progress call. A folder or bundle that fails adds to the issue count and the
 * scan goes on; cancelling returns what was gathered so far.
 */
#include "panels/ApplicationSizes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/FileActions.h"
#include "platform/StandardPaths.h"

namespace skerro::ApplicationSizes {

namespace fs = std::filesystem;

std::atomic<bool> startupApplicationScanRunning{false};

namespace {

std::mutex clockMutex;
std::function<Date()> installedClock;
std::function<void(const fs::path&)> measuredHook;  // guarded by clockMutex

bool cancelled(OperationControl* control) { return control != nullptr && control->isCancelled(); }

// Network file systems by their statfs magic numbers: NFS, SMB, CIFS, SMB2, Coda, AFS, Ceph, 9P.
bool isNetworkVolume(const fs::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return false;  // locality not reported: considered local
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x6969UL:
        case 0x517BUL:
        case 0xFF534D42UL:
        case 0xFE534D42UL:
        case 0x73757245UL:
        case 0x5346414FUL:
        case 0x00C36400UL:
        case 0x01021997UL: return true;
        default: return false;
    }
}

// State of one scan: collectApplications may run for several folders, then measureFound runs once
// over everything they found.
class Scan {
public:
    Scan(OperationControl* control) : control_(control) {}

    // Goes down through plain folders and stops at a bundle, so a bundle inside another is not
    // found. lstat reports a link as a link, so linked folders are not entered and cannot form a
    // loop. A folder beyond the deepest level counts as one issue and is not opened.
    void collectApplications(const fs::path& folder, int depth) {
        if (cancelled(control_)) return;
        if (depth > deepestDiscoveryLevel) {
            ++result.issues;
            return;
        }
        DIR* stream = ::opendir(folder.c_str());
        if (stream == nullptr) {
            ++result.issues;
            return;
        }
        // Names are read in full and the stream closed before any recursion, so a scan has only
        // one directory stream open here at a time.
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(stream)) {
            const std::string name = entry->d_name;
            if (name.empty() || name.front() == '.') continue;  // hidden, "." and ".."
            names.push_back(name);
        }
        ::closedir(stream);
        for (const std::string& name : names) {
            if (cancelled(control_)) return;
            const fs::path child = folder / name;
            struct stat status {};
            if (::lstat(child.c_str(), &status) != 0) {
                ++result.issues;
                continue;
            }
            if (!S_ISDIR(status.st_mode) || isNetworkVolume(child)) continue;
            if (isApplicationBundleName(name)) {
                if (!folderStamp(child)) {
                    ++result.issues;
                    continue;
                }
                // Overlapping start folders reach the same bundle twice; its normalised path lets
                // it in once.
                if (seen_.insert(standardizedPath(child)).second) found_.push_back(child);
            } else if (folderStamp(child)) {
                collectApplications(child, depth + 1);
            }
        }
    }

    void measureFound(const ScanProgress& progress) {
        std::sort(found_.begin(), found_.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        result.total = static_cast<std::int64_t>(found_.size());
        if (progress) progress(0, result.total, result.issues);
        for (const fs::path& bundle : found_) {
            if (cancelled(control_)) return;
            // The stamp is taken before measuring and again afterwards; a size is kept only when
            // both agree, so a bundle replaced meanwhile counts as an issue.
            const std::optional<std::string> stampA = folderStamp(bundle);
            std::optional<Date> modified;
            struct stat status {};
            if (::lstat(bundle.c_str(), &status) == 0)
                modified = Date(std::chrono::duration_cast<Date::duration>(
                    std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
            std::optional<SizeMeasurement> measured;
            if (stampA) {
                try {
                    measured = FileActions::measureSize(bundle, control_);
                } catch (...) {
                    measured.reset();
                }
                // Copied under the lock and called outside it, so the hook may itself call now()
                // or the setters. It runs before the second stamp is taken.
                std::function<void(const fs::path&)> hook;
                {
                    std::lock_guard lock(clockMutex);
                    hook = measuredHook;
                }
                if (hook) hook(bundle);
            }
            // A cancelled measurement may be partial, so it is neither stored nor counted.
            if (cancelled(control_)) return;
            const std::optional<std::string> stampB = folderStamp(bundle);
            if (stampA && stampB && *stampA == *stampB && measured && measured->issues == 0 && modified) {
                result.entries[standardizedPath(bundle)] =
                    ApplicationSizeEntry{measured->bytes, modified, now(), stampB};
            } else {
                ++result.issues;
            }
            // Counts failures as well, so it reaches the total unless the scan is cancelled.
            ++result.completed;
            if (progress) progress(result.completed, result.total, result.issues);
        }
    }

    StartupApplicationScan result;

private:
    OperationControl* control_;
    std::set<std::string> seen_;
    std::vector<fs::path> found_;
};

}  // namespace

// Joins device, inode and status change time, as in "2049:77:1000:5" for 1000 seconds and 5
// nanoseconds. Links, non-folders and unreadable paths give no stamp.
std::optional<std::string> folderStamp(const fs::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    // dev_t is 64 bits on Linux: written unsigned so large device numbers stay distinct.
    return std::to_string(static_cast<std::uint64_t>(status.st_dev)) + ":" +
           std::to_string(static_cast<std::uint64_t>(status.st_ino)) + ":" +
           std::to_string(static_cast<std::int64_t>(status.st_ctim.tv_sec)) + ":" +
           std::to_string(static_cast<std::int64_t>(status.st_ctim.tv_nsec));
}

bool isApplicationBundleItem(const FileItem& item) {
    return item.isDirectory && !item.isParentLink && !item.isSymlink && isApplicationBundleName(item.name);
}

// Works on the text only and resolves no links: "/a/./b/../c/" becomes "/a/c/" and then loses its
// slash, while "/" alone is kept.
std::string standardizedPath(const fs::path& path) {
    std::string text = fs::absolute(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// An age below zero, as after the clock was set back, refuses the entry, and an age of exactly
// reuseSeconds is already too old. A missing stamp on either side refuses it too.
bool isReusable(const ApplicationSizeEntry& entry, const FileItem& item, Date now,
                const std::optional<std::string>& currentStamp) {
    if (!entry.bytes || *entry.bytes < 0) return false;
    if (entry.modified != item.modified) return false;
    const double age = std::chrono::duration<double>(now - entry.checkedAt).count();
    if (age < 0 || age >= reuseSeconds) return false;
    return entry.stamp && currentStamp && *entry.stamp == *currentStamp;
}

// The installed clock runs with the mutex held, so it must not call now() or the setters, which
// would lock the same mutex again. An empty function brings back the system clock.
Date now() {
    std::lock_guard lock(clockMutex);
    return installedClock ? installedClock() : std::chrono::system_clock::now();
}

void setClockForTesting(std::function<Date()> clock) {
    std::lock_guard lock(clockMutex);
    installedClock = std::move(clock);
}

void setScanMeasuredHookForTesting(std::function<void(const fs::path& bundle)> hook) {
    std::lock_guard lock(clockMutex);
    measuredHook = std::move(hook);
}

StartupApplicationScan scanApplications(const std::vector<fs::path>& folders, OperationControl* control,
                                        const ScanProgress& progress) {
    Scan scan(control);
    for (const fs::path& folder : folders) {
        // The result is a member of scan, so returning it without std::move would copy all its
        // entries.
        if (cancelled(control)) return std::move(scan.result);
        if (!folderStamp(folder)) {
            ++scan.result.issues;
            continue;
        }
        scan.collectApplications(folder, 0);
    }
    scan.measureFound(progress);
    return std::move(scan.result);
}

// Folders that do not exist are dropped here, as scanApplications would count each of them as an
// issue.
std::vector<fs::path> defaultApplicationFolders() {
    std::vector<fs::path> folders;
    for (const fs::path& folder :
         {fs::path("/Applications"), fs::path("/System/Applications"), StandardPaths::home() / "Applications"}) {
        if (folderStamp(folder)) folders.push_back(folder);
    }
    return folders;
}

}  // namespace skerro::ApplicationSizes
