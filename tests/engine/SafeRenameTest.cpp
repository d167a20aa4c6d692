/*
 * Checks that a rename without replacement and a swap of two entries either happen completely or
 * leave the tree as it was. The first tests run against the real file system and look at error
 * codes and the resulting listing. The last one forks a child for each case, installs a system
 * call filter there that makes renameat2 fail with a chosen errno, and passes the resulting
 * message back through a file. The filter cannot be removed, so it must be installed in the child
 * and not in the test process.
 */
#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>

#include "core/DuvaneError.h"
#include "engine/SafeRename.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using skerro::test::TempTree;

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_AARCH64;
#else
// Zero marks a processor without a known audit value; refuseRenameat2 then returns false and the
// test is skipped.
constexpr std::uint32_t auditArch = 0;
#endif

// Makes every renameat2 of this process fail with `error`, as on a file system that knows neither
// flag; every other call goes through. Only for a forked child: the filter stays until it exits.
bool refuseRenameat2(int error) {
    if (auditArch == 0) return false;
    // System call numbers differ between architectures, so the program compares the architecture
    // first and allows the call if it is another one. Then it loads the call number: on
    // SYS_renameat2 it falls through to the errno result, otherwise it jumps over that one
    // instruction to the final allow. The jump counts are relative to the next instruction, so
    // inserting or removing a statement means recounting them. The errno travels in the low 16
    // bits of the result.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, auditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // Without the no-new-privileges flag the kernel refuses a filter from an unprivileged process,
    // so the flag must be set first; && stops if that fails.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// What a call threw: the user's message of a DuvaneError, "errno N" of a system error.
std::string outcomeOf(const std::function<void()>& call) {
    // The handlers run from specific to general: std::system_error derives from std::exception, so
    // placed after it the errno would be lost in the "other: " text.
    try {
        call();
    } catch (const DuvaneError& error) {
        return error.description();
    } catch (const std::system_error& error) {
        return "errno " + std::to_string(error.code().value());
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no error";
}

}  // namespace

TEST(SafeRenameTest, ExclusiveRenameNeverReplacesAnything) {
    TempTree tree{{"a", "new"}, {"b", "old"}, {"folder/", ""}, {"link -> b", ""}, {"dangling -> nowhere", ""}};
    // The dangling link matters as much as the rest: its target is missing, but the name is taken,
    // so a check that followed links would wrongly see a free destination.
    for (const char* existing : {"b", "folder", "link", "dangling"}) {
        try {
            renameExclusive(tree.path("a"), tree.path(existing));
            ADD_FAILURE() << "replaced " << existing;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EEXIST) << existing;
        }
    }
    EXPECT_EQ(tree.listing(), "a\nb\ndangling -> nowhere\nfolder/\nlink -> b\n");
    EXPECT_EQ(tree.read("b"), "old");

    renameExclusive(tree.path("a"), tree.path("folder/a"));
    EXPECT_FALSE(tree.exists("a"));
    EXPECT_EQ(tree.read("folder/a"), "new");
}

TEST(SafeRenameTest, FolderIntoItselfIsAnOrdinaryErrorNotAFileSystemLimit) {
    TempTree tree{{"folder/", ""}};
    try {
        // The kernel itself answers EINVAL for moving a folder below itself, the same code a file
        // system gives for an unknown flag. The caller has to see the plain system error here.
        renameExclusive(tree.path("folder"), tree.path("folder/inside"));
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EINVAL);
    }
}

TEST(SafeRenameTest, ExchangeSwapsTwoEntriesAtomically) {
    TempTree tree{{"a", "first"}, {"b/", ""}, {"b/inner", "second"}};
    exchangeEntries(tree.path("a"), tree.path("b"));
    EXPECT_EQ(tree.read("b"), "first");
    EXPECT_EQ(tree.read("a/inner"), "second");
    // A swap needs both entries to exist; the failed attempt must leave the result of the first
    // swap in place.
    EXPECT_THROW(exchangeEntries(tree.path("a"), tree.path("missing")), std::system_error);
    EXPECT_EQ(tree.read("b"), "first");
}

TEST(SafeRenameTest, AFileSystemThatRefusesTheFlagsGetsAClearErrorAndNothingMoves) {
    struct Case {
        const char* what;
        int error;
        std::function<void(const TempTree&)> call;
        std::function<std::string(const TempTree&)> expected;
    };
    const auto noReplace = [](const TempTree& tree, const char* to) {
        return "The file system of “" + tree.path(to).string() +
               "” cannot rename without replacing; the item was left as it was.";
    };
    const auto noSwap = [](const TempTree& tree) {
        return "The file system of “" + tree.path("b").string() +
               "” cannot swap two items in one step; the items were left as they were.";
    };
    // Rows pair a forced errno with the exact text expected. Onto an existing item the message is
    // still about the file system, since with renameat2 refused no EEXIST comes back. The last row
    // forces the same EINVAL as the first, yet must end as "errno" plus the number, because the
    // paths themselves explain the failure.
    for (const Case& c : std::initializer_list<Case>{
             {"exclusive onto an existing item, EINVAL", EINVAL,
              [](const TempTree& t) { renameExclusive(t.path("a"), t.path("b")); },
              [&](const TempTree& t) { return noReplace(t, "b"); }},
             {"exclusive to a free name, EINVAL", EINVAL,
              [](const TempTree& t) { renameExclusive(t.path("a"), t.path("free")); },
              [&](const TempTree& t) { return noReplace(t, "free"); }},
             {"exclusive to a free name, ENOSYS", ENOSYS,
              [](const TempTree& t) { renameExclusive(t.path("a"), t.path("free")); },
              [&](const TempTree& t) { return noReplace(t, "free"); }},
             {"exclusive onto an existing item, ENOTSUP", ENOTSUP,
              [](const TempTree& t) { renameExclusive(t.path("a"), t.path("b")); },
              [&](const TempTree& t) { return noReplace(t, "b"); }},
             {"swap, EINVAL", EINVAL, [](const TempTree& t) { exchangeEntries(t.path("a"), t.path("b")); },
              [&](const TempTree& t) { return noSwap(t); }},
             {"swap, ENOSYS", ENOSYS, [](const TempTree& t) { exchangeEntries(t.path("a"), t.path("b")); },
              [&](const TempTree& t) { return noSwap(t); }},
             {"swap, ENOTSUP", ENOTSUP, [](const TempTree& t) { exchangeEntries(t.path("a"), t.path("b")); },
              [&](const TempTree& t) { return noSwap(t); }},
             // EINVAL for a folder into itself stays the ordinary error it is.
             {"folder into itself, EINVAL", EINVAL,
              [](const TempTree& t) { renameExclusive(t.path("folder"), t.path("folder/inside")); },
              [](const TempTree&) { return std::string("errno ") + std::to_string(EINVAL); }},
         }) {
        TempTree tree{{"a", "new"}, {"b", "old"}, {"folder/", ""}, {"folder/c", "c"}};
        // The outcome goes to a separate tree, as a file written into the first one would change
        // the listing compared below.
        TempTree report;
        const std::string before = tree.listing();
        // The child has its own copy of memory, so neither a string nor a failed expectation set
        // there would reach the parent; the file and the exit status carry the result. Status 2
        // means that the filter could not be installed, which skips the test instead of failing
        // it.
        int status = test::runInChild([&] {
            if (!refuseRenameat2(c.error)) return 2;
            test::writeFile(report.path("outcome"), outcomeOf([&] { c.call(tree); }));
            return 0;
        });
        if (status == 2) SKERRO_SKIP_WITHOUT_FIXTURE("seccomp", "a seccomp filter cannot be installed here");
        ASSERT_EQ(status, 0) << c.what;
        EXPECT_EQ(report.read("outcome"), c.expected(tree)) << c.what;
        EXPECT_EQ(tree.listing(), before) << c.what << ": nothing moved";
        // The existence check turns a lost file into a readable mismatch, "(missing)" against
        // "new", before any read is tried.
        EXPECT_EQ(tree.exists("a") ? tree.read("a") : "(missing)", "new") << c.what;
        EXPECT_EQ(tree.exists("b") ? tree.read("b") : "(missing)", "old") << c.what << ": nothing replaced";
    }
}
