#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "platform/Clock.h"

namespace skerro {

class OperationControl;

// One measured application bundle.
struct ApplicationSizeEntry {
    std::optional<std::int64_t> bytes;  // none when the measurement was not trustworthy
    std::optional<Date> modified;       // the bundle folder's modification date as it was listed
    Date checkedAt;                     // when the measurement finished
    std::optional<std::string> stamp;   // the folder stamp taken after the measurement
};

// The result of the scan of the system's application folders at start-up.
struct StartupApplicationScan {
    std::map<std::string, ApplicationSizeEntry> entries;  // by the bundle's lexically normal absolute path
    std::int64_t completed = 0;                           // applications processed
    std::int64_t total = 0;                               // applications found
    std::int64_t issues = 0;                              // problems counted
};

// Sizes of application bundles and folders, apart from the panel that shows them.
namespace ApplicationSizes {

// A measurement is reused for less than this many seconds.
inline constexpr double reuseSeconds = 120;
// A reload that keeps the cache drops it whole beyond this many entries.
inline constexpr std::size_t maximumCachedEntries = 2048;
// Folders below a given folder the start-up scan looks into.
inline constexpr int deepestDiscoveryLevel = 63;

// True from just before the start-up scan runs until just before its entries are installed: panels
// then schedule no application measurement and a reload keeps the installed entries.
extern std::atomic<bool> startupApplicationScanRunning;

// The folder's identity and last status change as "device:inode:ctime-seconds:ctime-nanoseconds",
// from lstat; none when the status cannot be read or the item is not a folder (a link has none).
// Any entry added, removed or renamed directly inside, or the folder replaced, changes it.
std::optional<std::string> folderStamp(const std::filesystem::path& folder);

// A folder (not a link, not the parent entry) whose name ends in ".app" in any letter case.
bool isApplicationBundleItem(const FileItem& item);

// The path text entries are filed under: absolute and lexically normal, no trailing slash.
std::string standardizedPath(const std::filesystem::path& path);

// Whether a measurement may stand for the item now: a size, the same modification date (both
// absent counts as equal), measured less than 120 seconds ago (and not in the future), and the
// entry's stamp equal to the folder's current one.
bool isReusable(const ApplicationSizeEntry& entry, const FileItem& item, Date now,
                const std::optional<std::string>& currentStamp);

// The clock every size decision reads; tests install their own.
Date now();
void setClockForTesting(std::function<Date()> clock);
// Called by the start-up scan after it measured a bundle and before it checks the bundle's stamp
// again, so a test can change the bundle while it is measured.
void setScanMeasuredHookForTesting(std::function<void(const std::filesystem::path& bundle)> hook);

// Finds the application bundles in the folders (bundles are never entered, network volumes and
// links are skipped, at most 63 levels deep) and measures each one, recording only measurements
// whose stamp held still and that reported no issue. Runs on the caller's thread; `progress` is
// called there with (completed, total, issues) once the bundles are known and after each one. A
// cancelled control ends the scan with what it gathered so far. Never throws.
using ScanProgress = std::function<void(std::int64_t completed, std::int64_t total, std::int64_t issues)>;
StartupApplicationScan scanApplications(const std::vector<std::filesystem::path>& folders, OperationControl* control,
                                        const ScanProgress& progress = {});

// The folders the application shell scans at start-up on Linux: where desktop programs install
// their ".app"-style bundles does not exist here, so these are the usual application folders.
std::vector<std::filesystem::path> defaultApplicationFolders();

}  // namespace ApplicationSizes

}  // namespace skerro
