#include "search/ProcessorShare.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "search/SearchEngine.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using test::TempTree;

// The readers follow the cores this process may use, never the machine's: an affinity of three cores on
// a larger machine gives three, a quota caps them (a fraction rounding up), and the count stays within
// one and sixteen.
TEST(ProcessorShareTest, ReadersFollowTheUsableCores) {
    struct Case {
        int allowedCores;
        std::optional<double> quotaCores;
        int readers;
    };
    for (const Case& c : std::initializer_list<Case>{
             {3, std::nullopt, 3},
             {1, std::nullopt, 1},
             {0, std::nullopt, 1},
             {8, 2.0, 2},
             {8, 1.5, 2},
             {8, 0.2, 1},
             {2, 6.0, 2},
             {64, std::nullopt, 16},
         }) {
        const ProcessorShare share{c.allowedCores, c.quotaCores};
        EXPECT_EQ(SearchEngine::contentReadersFor(share), c.readers)
            << c.allowedCores << " cores, quota " << c.quotaCores.value_or(-1);
    }
}

// Quotas are read along the process's groups and their parents, the tightest winning, in both cgroup
// versions; "max", -1, a missing file and text that is not a number set none.
TEST(ProcessorShareTest, ReadsTheTightestCgroupQuota) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> files;
        const char* membership;
        std::optional<double> quota;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"v2 own group", {{"app/job/cpu.max", "150000 100000\n"}}, "0::/app/job\n", 1.5},
             {"v2 parent tighter",
              {{"app/job/cpu.max", "400000 100000\n"}, {"app/cpu.max", "200000 100000\n"}},
              "0::/app/job\n",
              2.0},
             {"v2 unlimited", {{"app/job/cpu.max", "max 100000\n"}}, "0::/app/job\n", std::nullopt},
             {"v2 not a number", {{"app/job/cpu.max", "lots 100000\n"}}, "0::/app/job\n", std::nullopt},
             {"v2 no file", {}, "0::/app/job\n", std::nullopt},
             {"v1 joint mount",
              {{"cpu,cpuacct/box/cpu.cfs_quota_us", "300000\n"}, {"cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"}},
              "4:memory:/box\n3:cpu,cpuacct:/box\n",
              3.0},
             {"v1 unlimited",
              {{"cpu/box/cpu.cfs_quota_us", "-1\n"}, {"cpu/box/cpu.cfs_period_us", "100000\n"}},
              "1:cpu:/box\n",
              std::nullopt},
             {"v1 only other controllers",
              {{"memory/box/cpu.cfs_quota_us", "100000\n"}, {"memory/box/cpu.cfs_period_us", "100000\n"}},
              "4:memory:/box\n",
              std::nullopt},
             {"hybrid, quota in v1",
              {{"cpu/cpu.cfs_quota_us", "50000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
              "1:cpu:/\n0::/user.slice\n",
              0.5},
         }) {
        TempTree tree;
        for (const auto& [path, text] : c.files) tree.file(path, text);
        EXPECT_EQ(ProcessorShare::cgroupQuotaCores(c.membership, tree.root()), c.quota) << c.name;
    }
}

}  // namespace
}  // namespace skerro
