/*
 * Works out how many cores' worth of work the process may run, from the scheduler's affinity mask
 * and the cgroup CPU quotas. The membership text is split into lines, each relevant line picks a
 * mount and a reader for its cgroup version, and the walk from the group up to the mount keeps the
 * lowest quota found. Files that are absent or hold something unexpected count as no limit, so the
 * result then rests on the allowed cores alone.
 */
#include "search/ProcessorShare.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace skerro {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> firstLineOf(const fs::path& file) {
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line)) return std::nullopt;
    return line;
}

// The whole text must be a number once trailing blanks and newlines are gone, so "max" gives none,
// which the callers treat as no limit.
std::optional<long long> numberIn(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Both numbers must be above zero: this drops v1's -1 and also keeps a period of zero from being a
// divisor. 150000 over 100000 gives 1.5.
std::optional<double> quotaOf(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

// cgroup v2: "max 100000" is no limit, "150000 100000" one and a half cores.
std::optional<double> quotaInV2(const fs::path& group) {
    const auto line = firstLineOf(group / "cpu.max");
    if (!line) return std::nullopt;
    const std::size_t space = line->find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string_view text(*line);
    return quotaOf(numberIn(text.substr(0, space)), numberIn(text.substr(space + 1)));
}

// cgroup v1: a quota of -1 is no limit.
std::optional<double> quotaInV1(const fs::path& group) {
    const auto quota = firstLineOf(group / "cpu.cfs_quota_us");
    const auto period = firstLineOf(group / "cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    return quotaOf(numberIn(*quota), numberIn(*period));
}

// Compares whole list entries, so "cpuacct" or "cpuset" does not pass for "cpu". Without a comma,
// substr(0, npos) takes all that is left.
bool namesCPUController(std::string_view controllers) {
    while (!controllers.empty()) {
        const std::size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "cpu") return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

// The group and each parent up to the hierarchy's root: a parent's quota limits every group below it.
template <typename Read>
void walkUp(const fs::path& mount, std::string_view groupPath, Read read, std::optional<double>& tightest) {
    // The path in the membership list starts with "/", and joining an absolute path to `mount`
    // would discard `mount`; relative_path() removes that slash.
    fs::path group = fs::path(groupPath).relative_path();
    while (true) {
        if (const auto quota = read(mount / group); quota && (!tightest || *quota < *tightest)) tightest = quota;
        // The test comes after the read so that the mount itself is read too: "a/b" leads to reads
        // in "a/b", "a" and then the mount.
        if (group.empty()) break;
        group = group.parent_path();
    }
}

}  // namespace

std::optional<double> ProcessorShare::cgroupQuotaCores(std::string_view membership, const fs::path& root) {
    // Shared by all lines, so when v1 and v2 hierarchies are both listed the lowest quota of
    // either wins.
    std::optional<double> tightest;
    while (!membership.empty()) {
        const std::size_t end = membership.find('\n');
        const std::string_view line = membership.substr(0, end);
        membership.remove_prefix(end == std::string_view::npos ? membership.size() : end + 1);
        // "hierarchy-ID:controllers:path"; the path may itself hold colons.
        const std::size_t first = line.find(':');
        // Passes npos on when there is no first colon, so a line with fewer than two colons is
        // skipped by the single check below.
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view groupPath = line.substr(second + 1);
        // "0::/user.slice" is the v2 form: hierarchy 0 with an empty controller list.
        // "4:cpu,cpuacct:/jobs" goes to the v1 branch.
        if (line.substr(0, first) == "0" && controllers.empty()) {
            walkUp(root, groupPath, quotaInV2, tightest);
        } else if (namesCPUController(controllers)) {
            // A v1 hierarchy is mounted under its controller list ("cpu,cpuacct"), often linked as "cpu".
            for (const fs::path& mount : {root / std::string(controllers), root / "cpu"}) {
                std::error_code error;
                if (!fs::is_directory(mount, error)) continue;
                walkUp(mount, groupPath, quotaInV1, tightest);
                // The first mount that exists is enough, since the second name usually leads to
                // the same hierarchy.
                break;
            }
        }
    }
    return tightest;
}

ProcessorShare ProcessorShare::current() {
    ProcessorShare share;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The pid 0 asks for the calling thread's mask. The fallback, hardware_concurrency(), may
    // return 0, which usableCores() raises to 1.
    share.allowedCores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? CPU_COUNT(&allowed)
                             : static_cast<int>(std::thread::hardware_concurrency());
    std::ifstream membership("/proc/self/cgroup");
    // If the membership file cannot be opened the text is empty, and the quota stays unset.
    const std::string text{std::istreambuf_iterator<char>(membership), std::istreambuf_iterator<char>()};
    share.quotaCores = cgroupQuotaCores(text, "/sys/fs/cgroup");
    return share;
}

int ProcessorShare::usableCores() const {
    int cores = std::max(allowedCores, 1);
    // With 8 allowed cores a quota of 1.5 gives 2, and 0.5 gives 1; a quota above the allowed
    // cores changes nothing.
    if (quotaCores) cores = std::min(cores, static_cast<int>(std::ceil(*quotaCores)));
    return std::max(cores, 1);
}

}  // namespace skerro
