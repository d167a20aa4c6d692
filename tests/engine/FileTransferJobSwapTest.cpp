// Another user who owns a folder's parent moves the folder away between a check and the act, and
// puts a link to a folder of their choice in its place. Whatever the moment, a job never writes,
// renames, creates or changes anything behind that link: every act goes through the folder it
// holds. Where a check still follows the swap, the item is refused and the job goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "TransferTestSupport.h"
#include "support/FailureFacts.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using TestPoint = FileTransferJob::TestPoint;
using ErrorKind = DuvaneError::Kind;

namespace {

constexpr ErrorKind changed = ErrorKind::sourceChanged;
constexpr ErrorKind destinationChanged = ErrorKind::destinationChanged;

// What a user does between our check and our act: the folder goes to "<name>.moved" and a link to
// `outside` takes its place.
void swapForLink(const fs::path& folder, const fs::path& outside) {
    fs::rename(folder, folder.string() + ".moved");
    fs::create_directory_symlink(outside, folder);
}

// Every entry under `folder`, the folder itself included: name, mode, size and modification time.
// Equal before and after means nothing there was written, created, removed or changed.
std::string snapshotOf(const fs::path& folder) {
    std::vector<std::string> entries;
    const auto describe = [&](const fs::path& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return;
        entries.push_back(path.lexically_relative(folder).string() + " " + std::to_string(status.st_mode) + " " +
                          std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                          std::to_string(status.st_mtim.tv_nsec));
    };
    describe(folder);
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        describe(it->path());
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries) text += entry + "\n";
    return text;
}

// Every entry under `folder` by name, folders ending in "/".
std::string namesUnder(const fs::path& folder) {
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        entries.push_back(it->path().lexically_relative(folder).string() + (it->is_directory() ? "/" : ""));
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries) text += entry + "\n";
    return text;
}

bool anyFileHolds(const fs::path& folder, const std::string& bytes) {
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && readFile(it->path()) == bytes) return true;
    return false;
}

class FileTransferJobSwapTest : public TransferJobTest {};

}  // namespace

TEST_F(FileTransferJobSwapTest, ACopyNeverActsBehindAFolderSwappedForALink) {
    struct Case {
        const char* what;
        TestPoint point;
        const char* item;     // the item whose step the swap comes at (its source's name)
        const char* swapped;  // relative to the case's root
        std::vector<std::pair<std::string, ErrorKind>> failures;  // source relative to src, kind
        const char* movedFolder;  // what the swapped folder holds afterwards, wherever it went
        bool lastArrives = true;  // "z", after the swapped folder: a changed source folder stops there
    };
    for (const Case& c : std::initializer_list<Case>{
             // The temporary goes into the folder that was moved; publishing sees the folder gone
             // from its place and refuses, and the temporary is removed again.
             {"a file's temporary",
              TestPoint::beforeWritingTemporary,
              "f",
              "dst/top/sub",
              {{"top/sub/f", destinationChanged}, {"top/sub", destinationChanged}},
              ""},
             // The folder is made in the folder that was moved; the creation then sees that and is
             // left to the recovery check.
             {"a folder inside",
              TestPoint::beforeCreatingFolder,
              "deeper",
              "dst/top/sub",
              {{"top/sub/deeper", destinationChanged}, {"top/sub", destinationChanged}},
              "deeper/\n"},
             // Too late for any check: the rename still happens in the folder that was moved.
             {"the publishing rename",
              TestPoint::beforeCommitRename,
              "f",
              "dst/top/sub",
              {{"top/sub", destinationChanged}},
              "f\n"},
             // Too late for any check: the attributes go to the folder that was moved.
             {"the folder's attributes", TestPoint::beforeFolderAttributes, "sub", "dst/top/sub", {}, "f\n"},
             // The source side: the file is read from the folder that was moved, then refused; the
             // folder above it changed with the swap, so its copy stops as well.
             {"the source's folder",
              TestPoint::beforeWritingTemporary,
              "f",
              "src/top/sub",
              {{"top/sub/f", changed}, {"top/sub", changed}, {"top", changed}},
              "f\n",
              false},
         }) {
        TempTree cases{{"src/top/a", "a"}, {"src/top/sub/f", "f"},         {"src/top/z", "z"},
                       {"dst/", ""},       {"outside/f", "outside's own"}, {"outside/shell", "#!/bin/sh\n"}};
        if (std::string(c.item) == "deeper") fs::create_directory(cases.path("src/top/sub/deeper"));
        ASSERT_EQ(::chmod(cases.path("src/top/sub").c_str(), 0777), 0) << c.what;
        ASSERT_EQ(::chmod(cases.path("outside").c_str(), 0700), 0) << c.what;
        ASSERT_EQ(::chmod(cases.path("outside/shell").c_str(), 0755), 0) << c.what;
        const std::string outsideBefore = snapshotOf(cases.path("outside"));
        int swaps = 0;
        FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord& record) {
            if (point != c.point || record.source.filename() != c.item || swaps++ > 0) return;
            swapForLink(cases.path(c.swapped), cases.path("outside"));
        });
        FileTransferJob::Options o = options();
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        o.store = &caseStore;
        TransferResult result = run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o));
        FileTransferJob::setTestHookForTesting(nullptr);

        ASSERT_EQ(swaps, 1) << c.what << ": the hook was reached";
        EXPECT_EQ(snapshotOf(cases.path("outside")), outsideBefore) << c.what << ": nothing behind the link changed";
        std::vector<FailureFacts> expected;
        for (const auto& [item, kind] : c.failures) expected.push_back({cases.path("src/" + item).string(), kind});
        EXPECT_EQ(factsOf(result.failures), expected) << c.what;
        EXPECT_EQ(cases.read("dst/top/a"), "a") << c.what << ": the job went on";
        EXPECT_EQ(cases.exists("dst/top/z") ? cases.read("dst/top/z") : "(none)", c.lastArrives ? "z" : "(none)")
            << c.what << ": the job went on as far as it may";
        const std::string moved = cases.path(c.swapped).string() + ".moved";
        if (std::string(c.swapped).starts_with("dst")) {
            EXPECT_EQ(namesUnder(moved), c.movedFolder) << c.what;
        }
        if (c.point == TestPoint::beforeFolderAttributes) {
            EXPECT_EQ(SafeFileIdentity::capture(moved)->mode & 07777, 0777u) << c.what << ": given to the held folder";
        }
        EXPECT_FALSE(anyFileHolds(cases.path("dst"), "outside's own"))
            << c.what << ": nothing was read behind the link";
    }
}

TEST_F(FileTransferJobSwapTest, AMoveNeverActsBehindAFolderSwappedForALink) {
    struct Case {
        const char* what;
        TestPoint point;
        const char* item;
        const char* swapped;
        ErrorKind failure;  // of src/top/sub/f
    };
    for (const Case& c : std::initializer_list<Case>{
             // Within one file system the file moves by one rename, into a folder merged into.
             {"the destination of a native move", TestPoint::beforeNativeRename, "f", "dst/top/sub",
              destinationChanged},
             {"the source of a native move", TestPoint::beforeNativeRename, "f", "src/top/sub", changed},
         }) {
        TempTree cases{{"src/top/sub/f", "f"}, {"dst/top/sub/", ""}, {"outside/f", "outside's own"}};
        const std::string outsideBefore = snapshotOf(cases.path("outside"));
        int swaps = 0;
        FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord& record) {
            if (point != c.point || record.source.filename() != c.item || swaps++ > 0) return;
            swapForLink(cases.path(c.swapped), cases.path("outside"));
        });
        FileTransferJob::Options o = options();
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        o.store = &caseStore;
        TransferResult result = run(*makeJob(Kind::move, {cases.path("src/top")}, cases.path("dst"), o));
        FileTransferJob::setTestHookForTesting(nullptr);

        ASSERT_EQ(swaps, 1) << c.what;
        EXPECT_EQ(snapshotOf(cases.path("outside")), outsideBefore) << c.what << ": nothing behind the link changed";
        EXPECT_EQ(factsOf(result.failures),
                  (std::vector<FailureFacts>{{cases.path("src/top/sub/f").string(), c.failure}}))
            << c.what;
        EXPECT_EQ(cases.read(std::string(c.swapped).starts_with("src") ? "src/top/sub.moved/f" : "src/top/sub/f"), "f")
            << c.what << ": the file stayed where it was";
        EXPECT_TRUE(cases.exists("src/top")) << c.what << ": so did every folder above it";
        std::vector<SafeCopyRecord> records = caseStore.loadRecords();
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].state, "recoveryRequired") << c.what << ": as every failed native move";
    }
}

// A package is copied into a hidden folder beside its target, in the job's destination; with that
// folder swapped for a link meanwhile, the copy is refused (its path no longer leads to it) and
// removed from where it was made.
TEST_F(FileTransferJobSwapTest, APackageCopyNeverPublishesBehindADestinationSwappedForALink) {
    tree.build({{"src/pkg/a", "a"}, {"src/pkg/inner/b", "b"}, {"dst/", ""}, {"outside/f", "outside's own"}});
    const std::string outsideBefore = snapshotOf(tree.path("outside"));
    bool swapped = false;
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (swapped || record.kind != "copyPackage" || record.state != "copying") return;
        swapped = true;
        swapForLink(tree.path("dst"), tree.path("outside"));
    });
    FileTransferJob::Options o = options();
    o.requiredSourceDigests = {{tree.path("src/pkg"), SafeCopyStore::digest(tree.path("src/pkg"))}};
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/pkg")}, tree.path("dst"), o));

    ASSERT_TRUE(swapped);
    EXPECT_EQ(snapshotOf(tree.path("outside")), outsideBefore);
    EXPECT_EQ(factsOf(result.failures), (std::vector<FailureFacts>{{tree.path("src/pkg").string(), changed}}));
    EXPECT_EQ(namesUnder(tree.path("dst.moved")), "") << "the hidden copy was removed from where it was made";
    EXPECT_EQ(onlyRecord().state, "failed");
}
