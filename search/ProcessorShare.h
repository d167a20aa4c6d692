#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace skerro {

// How much processor this process may use: the cores the scheduler lets it run on and the CPU time its
// cgroups allow, in cores. Other processes' load is not part of it: the scheduler shares a busy core
// between every runnable thread, so a thread fewer only gives our work a smaller share of it.
struct ProcessorShare {
    int allowedCores = 1;
    std::optional<double> quotaCores;  // none when no cgroup limits the CPU time

    // The share of the running process: sched_getaffinity, and the quota of /proc/self/cgroup's groups
    // under /sys/fs/cgroup.
    static ProcessorShare current();

    // The cores' worth of work that may run at once: the allowed cores, fewer when the quota is lower
    // (a fraction of a core rounds up), at least one.
    int usableCores() const;

    // The tightest quota along the process's cgroups and their parents, read from a cgroup membership
    // list (the text of /proc/self/cgroup) and the root the hierarchies are mounted under: cgroup v2's
    // cpu.max ("max 100000", "150000 100000"), or v1's cpu.cfs_quota_us over cpu.cfs_period_us. None
    // when no group on the way sets one or nothing can be read.
    static std::optional<double> cgroupQuotaCores(std::string_view membership, const std::filesystem::path& root);
};

}  // namespace skerro
