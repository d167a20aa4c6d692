// Whole trees: a copied folder is merged or created through the journal, its children copied in name
// order while the folders are watched for changes; a folder that cannot move in one rename has its
// children moved one by one and each emptied source folder removed afterwards, bottom-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "TransferTestSupport.h"
#include "core/DuvaneError.h"
#include "core/ProcessRunner.h"
#include "engine/FileSystemSupport.h"
#include "engine/ProtectedOperationLock.h"
#include "support/FailureFacts.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestEnvironment.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using TestPoint = FileTransferJob::TestPoint;
using ErrorKind = DuvaneError::Kind;

namespace {

constexpr ErrorKind sourceChangedKind = ErrorKind::sourceChanged;
constexpr ErrorKind destinationChangedKind = ErrorKind::destinationChanged;
// A fixed message of its own: the error has no kind to tell it apart.
const std::string tooDeep = "Folder nesting is too deep.";
// A name that is not valid UTF-8: it must travel as the bytes it is.
const std::string oddName = "odd-\xff\xfe";

// Every entry under `folder`, relative and sorted; folders end in "/", links read "name -> target".
std::string listingOf(const fs::path& folder) {
    // The iterator does not descend into links to folders by default, so such a link is one entry
    // and nothing behind it is listed. The order in which a folder yields its entries is
    // unspecified, so they are collected first and sorted below; without that, two equal trees
    // could give different texts.
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string entry = it->path().lexically_relative(folder).string();
        // The link check has to come first: is_directory follows links, so a link to a folder
        // would otherwise be listed as a folder and its target text lost.
        if (it->is_symlink())
            entry += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entry += "/";
        entries.push_back(entry);
    }
    // Strings compare byte by byte as unsigned values, so "a/" comes before "a/inner" and a name
    // with the byte 0xff sorts after ASCII names that share its beginning. The expected listings
    // in the tests are written in this order.
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries) text += entry + "\n";
    return text;
}

// Mode bits and modification time, the attributes a created folder takes from its source.
std::pair<unsigned, std::int64_t> attributesOf(const fs::path& path) {
    // The mask drops the file type bits and keeps permissions with the setuid, setgid and sticky
    // bits, so results compare with plain octal numbers such as 0705. Fractions of a second are
    // dropped, so two dates within the same second count as equal here.
    const struct stat status = lstatOf(path);
    return {status.st_mode & 07777u, static_cast<std::int64_t>(status.st_mtim.tv_sec)};
}

// A chain of folders named "n", `levels` deep under `top` (top itself is the first level), with a
// file in each of the last two unless `withFiles` is false.
void buildChain(const fs::path& top, int levels, bool withFiles = true) {
    // An ASSERT in here leaves only this helper, not the test that called it. Only the parents of
    // the top folder are created freely; the chain itself must not exist yet, since mkdir fails on
    // a folder that is already there.
    fs::create_directories(top.parent_path());
    fs::path folder = top;
    for (int level = 0; level < levels; ++level) {
        if (level > 0) folder /= "n";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << level;
        // Levels count from 0 at the top. With 513 levels the folders are 0 to 512, and the files
        // go into 511 and 512, reading "level 511" and "level 512". That puts one file on each
        // side of the depth limit the tests look for, and the text tells which level a file came
        // from.
        if (withFiles && level >= levels - 2) writeFile(folder / "f", "level " + std::to_string(level));
    }
}

// Level 0 is the top itself, and each further level adds one "/n". The deepest folder of a chain
// built with 513 levels is therefore level 512, not 513.
fs::path chainPath(const fs::path& top, int level) {
    fs::path folder = top;
    for (int i = 0; i < level; ++i) folder /= "n";
    return folder;
}

// A journal write as the tests below look at it.
struct Write {
    // Kind and state are joined by a colon, as in "createDirectory:completed", so a whole run can
    // be compared with a plain list of strings.
    std::string kindAndState;
    fs::path source;
};

// Keeps a log of the journal writes a run makes, filled by a hook and read back through writes(),
// states() and count(). Tests that set a hook of their own do not use this log; they count or
// collect what they need themselves, or load the records from the store.
class FileTransferJobTreeTest : public TransferJobTest {
protected:
    void SetUp() override {
        TransferJobTest::SetUp();
        // The hook captures the fixture, so it must not be called once the fixture is gone. It
        // takes the same lock as the readers, so a write reported from another thread cannot
        // disturb a reader. The log keeps the order in which the hook is called, which the move
        // tests rely on.
        SafeCopyStore::setAfterWriteHookForTesting([this](const SafeCopyRecord& record) {
            std::lock_guard guard(writesMutex_);
            writes_.push_back({record.kind + ":" + record.state, record.source});
        });
    }

    std::vector<Write> writes() {
        // Hands out a copy made under the lock, so a caller can loop over it at leisure while the
        // hook may still append. Indexes from one copy should not be mixed with another taken
        // later.
        std::lock_guard guard(writesMutex_);
        return writes_;
    }
    std::vector<std::string> states() {
        std::vector<std::string> result;
        for (const Write& write : writes()) result.push_back(write.kindAndState);
        return result;
    }
    std::size_t count(const std::string& kindAndState) {
        // One snapshot is kept in a variable because states() builds a new vector on each call,
        // and the begin and end of two different vectors would not form a range.
        const std::vector<std::string> all = states();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), kindAndState));
    }

private:
    std::mutex writesMutex_;
    std::vector<Write> writes_;
};

}  // namespace

// ---- Copy ----

TEST_F(FileTransferJobTreeTest, CopiesATreeInNameOrderWithLinksAsLinksAndTheCreatedFoldersAttributes) {
    // The folder "elsewhere" lies beside the copied tree and is reached only through the link made
    // below, so a copy that followed the link would show up as extra entries in the destination.
    tree.build({{"src/top/b", "bee"},
                {"src/top/a/inner", "in"},
                {"src/top/empty/", ""},
                {"src/top/" + oddName + "/x", "ex"},
                {"src/elsewhere/file", "not to be copied"},
                {"dst/", ""}});
    tree.symlink("src/top/to-folder", "../elsewhere");
    // Modes 0750 and 0705 differ from each other and from the usual 0755 of a new folder, so
    // matching modes at the destination must have come from the right source folder.
    ASSERT_EQ(::chmod(tree.path("src/top/a").c_str(), 0750), 0);
    ASSERT_EQ(::chmod(tree.path("src/top").c_str(), 0705), 0);
    // The dates are set after the tree is complete, since adding an entry to a folder changes its
    // modification time. A date well in the past cannot be mistaken for the moment the copy was
    // made.
    for (const char* folder : {"src/top/a", "src/top/empty", "src/top"}) tree.setModified(folder, 1500000000);
    const std::string before = listingOf(tree.path("src/top"));

    auto log = std::make_shared<JobFileLog>();
    auto job = makeJob(Kind::copy, {tree.path("src/top")}, tree.path("dst"));
    job->fileLog = log;
    TransferResult result = run(*job);
    // The message is evaluated only when the assertion fails, so reading the first failure is fine
    // here although the list is empty on success. The same form is used in the tests below.
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;

    EXPECT_EQ(listingOf(tree.path("dst/top")), before);
    // The source listing is also checked against fixed text; comparing the two listings alone
    // would pass if the source had been built wrongly.
    EXPECT_EQ(before, "a/\na/inner\nb\nempty/\n" + oddName + "/\n" + oddName + "/x\nto-folder -> ../elsewhere\n");
    EXPECT_EQ(tree.read("dst/top/" + oddName + "/x"), "ex");
    EXPECT_TRUE(fs::is_symlink(tree.path("dst/top/to-folder"))) << "a link to a folder is copied as a link";
    EXPECT_EQ(listingOf(tree.path("src/elsewhere")), "file\n") << "the link's target is untouched";
    for (const char* folder : {"top", "top/a", "top/empty"}) {
        EXPECT_EQ(attributesOf(tree.path(std::string("dst/") + folder)),
                  attributesOf(tree.path(std::string("src/") + folder)))
            << folder;
    }

    // Children go in byte order of their names, the odd name included.
    std::vector<std::string> done;
    // The finished entries name source paths, and the four files and links are the ones expected.
    // Folders do not appear, which is why "empty" is absent from the list although it is copied. A
    // whole folder is worked through before its next sibling, so "a/inner" comes before "b".
    for (const JobFileLog::Entry& entry : log->entries())
        if (entry.state == JobFileLog::State::done) done.push_back(entry.path);
    const fs::path top = tree.path("src/top");
    EXPECT_EQ(done, (Strings{(top / "a/inner").string(), (top / "b").string(), (top / oddName / "x").string(),
                             (top / "to-folder").string()}));
    // The four folders are top, a, empty and the odd-named one, each with one write before and one
    // after it is made. The four processed files are inner, b, x and the link, so a link counts as
    // a file here.
    EXPECT_EQ(count("createDirectory:commitPending"), 4u);
    EXPECT_EQ(count("createDirectory:completed"), 4u);
    EXPECT_EQ(result.processedFiles, 4);
    EXPECT_EQ(result.successfulSources, (std::set<fs::path>{tree.path("src/top")}));
    EXPECT_TRUE(workingNames(tree.path("dst/top")).empty());
}

TEST_F(FileTransferJobTreeTest, MergesIntoAnExistingFolderAskingOnlyForFiles) {
    tree.build({{"src/top/same.txt", "new"},
                {"src/top/fresh.txt", "fresh"},
                {"src/top/sub/inner", "inner"},
                {"dst/top/same.txt", "old"},
                {"dst/top/mine", "mine"},
                {"dst/top/sub/keep", "keep"}});
    // The existing folders get modes unlike those of the freshly built source folders, so a merge
    // that copied the source's attributes over them would be noticed.
    ASSERT_EQ(::chmod(tree.path("dst/top").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(tree.path("dst/top/sub").c_str(), 0751), 0);
    tree.setModified("src/top", 1400000000);
    std::vector<ConflictRequest> asked;
    auto job = makeJob(Kind::copy, {tree.path("src/top")}, tree.path("dst"));
    // Three names exist on both sides: top, top/sub and top/same.txt. The single request expected
    // below shows that two folders of the same name merge without a question. The answer is not
    // marked to be remembered, so a second clash would bring a second request.
    contextOf(*job).conflictHandler = [&](const ConflictRequest& request) {
        asked.push_back(request);
        return ConflictAnswer{ConflictResolution::skip, false};
    };
    TransferResult result = run(*job);

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].destination, tree.path("dst/top/same.txt"));
    EXPECT_EQ(listingOf(tree.path("dst/top")), "fresh.txt\nmine\nsame.txt\nsub/\nsub/inner\nsub/keep\n");
    EXPECT_EQ(tree.read("dst/top/same.txt"), "old");
    EXPECT_EQ(tree.read("dst/top/sub/inner"), "inner");
    EXPECT_EQ(attributesOf(tree.path("dst/top")).first, 0711u) << "a merged folder keeps its own attributes";
    EXPECT_EQ(attributesOf(tree.path("dst/top/sub")).first, 0751u);
    EXPECT_EQ(count("createDirectory:commitPending"), 0u) << "nothing is created for folders that exist";
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.skipped, 1);
    EXPECT_TRUE(result.successfulSources.empty()) << "a skip inside the folder keeps it from the successful sources";
}

TEST_F(FileTransferJobTreeTest, AFolderOntoAFileIsAConflictThatOnlyARenameOrASkipAnswers) {
    // One row for each answer, with the state it must leave. Whatever the answer, the file "top"
    // at the destination keeps its content, which is checked outside the table.
    struct Case {
        ConflictResolution answer;
        std::string listing;  // of dst afterwards
        std::size_t failures;
        std::int64_t skipped;
    };
    // Overwrite does not put a folder in place of a file: it ends as one failure and nothing is
    // written. Rename puts the whole folder beside the file as "top (2)". Skip leaves the
    // destination alone and is counted as skipped, not as a failure.
    for (const Case& c : std::initializer_list<Case>{
             {ConflictResolution::overwrite, "top\n", 1, 0},
             {ConflictResolution::rename, "top\ntop (2)/\ntop (2)/inside\n", 0, 0},
             {ConflictResolution::skip, "top\n", 0, 1},
         }) {
        // A fresh tree for each row, since the folder "top (2)" left by the rename answer would
        // otherwise still be in the listing of the next row.
        TempTree cases{{"src/top/inside", "in"}, {"dst/top", "a file"}};
        std::vector<ConflictRequest> asked;
        auto job = makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"));
        contextOf(*job).conflictHandler = [&](const ConflictRequest& request) {
            asked.push_back(request);
            return ConflictAnswer{c.answer, false};
        };
        TransferResult result = run(*job);
        const std::string what = "answer " + std::to_string(static_cast<int>(c.answer));
        ASSERT_EQ(asked.size(), 1u) << what;
        EXPECT_TRUE(asked[0].sourceIsDirectory) << what;
        EXPECT_FALSE(asked[0].destinationIsDirectory) << what;
        EXPECT_EQ(listingOf(cases.path("dst")), c.listing) << what;
        EXPECT_EQ(cases.read("dst/top"), "a file") << what;
        // Asserted rather than expected, because the first failure is read just below and must
        // exist.
        ASSERT_EQ(result.failures.size(), c.failures) << what;
        if (c.failures > 0) {
            // The failure is filed under the source folder, the item the job was working on, while
            // its message names the destination path that is in the way.
            EXPECT_EQ(factsOf(result.failures[0]),
                      (FailureFacts{cases.path("src/top").string(), ErrorKind::destinationExists}))
                << what;
            EXPECT_EQ(result.failures[0].message,
                      DuvaneError::destinationExists(cases.path("dst/top").string()).description())
                << what << ": the file at the target is the item that exists";
        }
        EXPECT_EQ(result.skipped, c.skipped) << what;
    }
}

TEST_F(FileTransferJobTreeTest, AFolderThatChangesWhileItIsCopiedIsReportedAndIsNeverMoreOpenThanItsSource) {
    // Each row changes the source folder at a chosen moment in the copy of one child. The moment
    // decides how far the copy gets before the change is seen, and so what the destination holds.
    struct Case {
        const char* what;
        const char* during;      // the child whose copy the change happens in
        TestPoint at;            // where in that child's copy
        bool adds;               // adds a file, else removes "a", copied already
        const char* dstListing;  // what arrived
    };
    // Children go in the order a, m, z. When "new" appears during the copy of "a", that child
    // still arrives but m and z do not. When "a" is removed just before z is renamed into place,
    // all three arrive, and the change is found after the last child. Both rows end in one
    // failure, for the folder and not for a child.
    for (const Case& c : std::initializer_list<Case>{
             {"a file added during the first child", "a", TestPoint::beforeVerification, true, "a\n"},
             // Right before its rename: "a" is published by then, whether the files went one by
             // one or together.
             {"a file removed during the last child", "z", TestPoint::beforeCommitRename, false, "a\nm\nz\n"},
         }) {
        TempTree cases{{"src/top/a", "a"}, {"src/top/m", "m"}, {"src/top/z", "z"}, {"dst/", ""}};
        // The owner has no write permission in 0501, so the two possible ends can be told apart: a
        // finished folder would have 0501, and an unfinished one has 0501 with 0700 added, which
        // is 0701. Neither is a usual default mode.
        ASSERT_EQ(::chmod(cases.path("src/top").c_str(), 0501), 0);
        cases.setModified("src/top", 1500000000);
        // The hook is called for other files and other points too, so both the point and the file
        // name are checked before the source is changed.
        FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord& record) {
            if (point != c.at || record.source.filename() != c.during) return;
            if (c.adds)
                writeFile(cases.path("src/top/new"), "arrived during the copy");
            else
                fs::remove(cases.path("src/top/a"));
        });
        FileTransferJob::Options o = options();
        // Each row has a journal of its own inside its own tree, so records of one row cannot
        // affect the next. The options hold only the address, so the store must live until the run
        // has ended.
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        o.store = &caseStore;
        TransferResult result = run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o));
        // The hook refers to the row and to the tree by reference, so it is cleared before either
        // goes out of scope.
        FileTransferJob::setTestHookForTesting(nullptr);

        ASSERT_EQ(result.failures.size(), 1u) << c.what << ::testing::PrintToString(result.failures);
        EXPECT_EQ(factsOf(result.failures[0]), (FailureFacts{cases.path("src/top").string(), sourceChangedKind}))
            << c.what;
        EXPECT_EQ(listingOf(cases.path("dst/top")), c.dstListing) << c.what;
        const auto [mode, seconds] = attributesOf(cases.path("dst/top"));
        EXPECT_EQ(mode, 0701u) << c.what << ": the source's mode with the owner's bits";
        EXPECT_NE(seconds, 1500000000) << c.what << ": the source's date is not given";
        EXPECT_TRUE(result.successfulSources.empty()) << c.what;
    }
}

TEST_F(FileTransferJobTreeTest, ASourceFolderThatVanishesAsItIsCreatedIsReported) {
    tree.build({{"src/top/file", "f"}, {"src/top/gone/", ""}, {"dst/", ""}});
    // The change is made between the journal's announcement and the creation of the folder. "gone"
    // is empty, so a plain remove is enough. By then "file", which sorts earlier, has had its
    // turn, which is why it is expected at the destination although the parent is reported as
    // changed.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.kind == "createDirectory" && record.state == "commitPending" && record.source.filename() == "gone")
            fs::remove(record.source);
    });
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/top")}, tree.path("dst")));
    // The folder itself, then its parent, whose listing changed.
    EXPECT_EQ(factsOf(result.failures),
              (std::vector<FailureFacts>{{tree.path("src/top/gone").string(), sourceChangedKind},
                                         {tree.path("src/top").string(), sourceChangedKind}}));
    EXPECT_EQ(tree.read("dst/top/file"), "f");
    EXPECT_TRUE(result.successfulSources.empty());
}

TEST_F(FileTransferJobTreeTest, ADestinationFolderThatVanishesOrIsReplacedAsItIsCreatedIsReported) {
    // Both rows make the folder just created disappear; the second also puts a file at the same
    // path. The outcome must be the same failure, so a mere check that something exists at the
    // path would not do.
    for (const bool replaced : {false, true}) {
        const std::string what = replaced ? "replaced by a file" : "removed";
        TempTree cases{{"src/top/file", "f"}, {"src/top/sub/inner", "in"}, {"dst/", ""}};
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            // At the "completed" write the folder has been made but nothing has been copied into
            // it yet. That matters because fs::remove deletes only an empty folder and throws on a
            // full one.
            if (record.kind != "createDirectory" || record.state != "completed" || record.source.filename() != "sub")
                return;
            fs::remove(record.destination);
            if (replaced) writeFile(record.destination, "somebody else's");
        });
        FileTransferJob::Options o = options();
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        o.store = &caseStore;
        TransferResult result = run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o));
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);

        // Only the folder "sub" is reported. Its parent is not, because the source tree did not
        // change, and the file copied before it stays.
        EXPECT_EQ(factsOf(result.failures),
                  (std::vector<FailureFacts>{{cases.path("src/top/sub").string(), destinationChangedKind}}))
            << what;
        EXPECT_EQ(listingOf(cases.path("dst/top")), replaced ? "file\nsub\n" : "file\n") << what;
        EXPECT_EQ(cases.read("dst/top/file"), "f") << what;
        if (replaced) {
            EXPECT_EQ(cases.read("dst/top/sub"), "somebody else's") << what << ": the intruder is left alone";
        }
        EXPECT_TRUE(result.successfulSources.empty()) << what;
    }
}

// A created folder takes its source's mode and date once every child arrived or was skipped as the
// user chose, and otherwise (a child failed) the source's mode with the owner's bits; a folder that
// was merged into keeps its own, however well its children went.
TEST_F(FileTransferJobTreeTest, OnlyACreatedFolderWhoseChildrenAllArrivedOrWereSkippedTakesTheSourcesAttributes) {
    // The three flags choose how the destination folder comes about and what goes wrong with its
    // children; the last four fields say how the run and the folder must end.
    struct Case {
        const char* what;
        bool merged;  // dst/top exists (mode 0711) before the copy
        bool pipe;    // the source also holds a named pipe, which cannot be copied
        bool clash;   // a file "a" appears in dst/top as it is created, and its conflict is skipped
        std::size_t failures;
        std::int64_t skipped;
        unsigned mode;     // of dst/top afterwards
        bool sourcesDate;  // dst/top has its source's date afterwards
    };
    // The source folder has mode 0505. After a skip the created folder gets exactly 0505 and the
    // source's date. After a failed child it gets 0505 with 0700 added, which is 0705, and no
    // date. The merged folder stays at the 0711 it had, even though no child failed or was
    // skipped.
    for (const Case& c : std::initializer_list<Case>{
             {"a child skipped at its conflict", false, false, true, 0, 1, 0505u, true},
             {"a child that fails", false, true, false, 1, 0, 0705u, false},
             {"a merged folder whose children all arrive", true, false, false, 0, 0, 0711u, false},
         }) {
        TempTree cases{{"src/top/a", "a"}, {"src/top/b", "b"}, {"dst/", ""}};
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(cases.path("src/top/pipe").c_str(), 0644), 0) << c.what;
        }
        if (c.merged) {
            fs::create_directory(cases.path("dst/top"));
            ASSERT_EQ(::chmod(cases.path("dst/top").c_str(), 0711), 0) << c.what;
        }
        ASSERT_EQ(::chmod(cases.path("src/top").c_str(), 0505), 0) << c.what;
        // Set after the pipe is made, since a new entry would move the folder's modification time
        // away from this value.
        cases.setModified("src/top", 1500000000);
        // The clashing file has to appear after the job has created the folder. Had it been there
        // from the start, the folder would have existed too, and the row would test a merge
        // instead of a created folder.
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            if (c.clash && record.kind == "createDirectory" && record.state == "completed")
                writeFile(record.destination / "a", "already there");
        });
        FileTransferJob::Options o = options();
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        o.store = &caseStore;
        auto job = makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o);
        contextOf(*job).conflictHandler = [](const ConflictRequest&) {
            return ConflictAnswer{ConflictResolution::skip, false};
        };
        TransferResult result = run(*job);
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);

        EXPECT_EQ(result.failures.size(), c.failures) << c.what;
        EXPECT_EQ(result.skipped, c.skipped) << c.what;
        EXPECT_EQ(cases.read("dst/top/b"), "b") << c.what;
        const auto [mode, seconds] = attributesOf(cases.path("dst/top"));
        EXPECT_EQ(mode, c.mode) << c.what;
        // Compares two truth values, so a row fails both when the date is missing where it is due
        // and when it is given where it is not.
        EXPECT_EQ(seconds == 1500000000, c.sourcesDate) << c.what << ": the source's date";
    }
}

// A reviewed copy of a folder only ever creates the one empty folder the user looked at.
TEST_F(FileTransferJobTreeTest, AReviewedFolderCopyCreatesOnlyTheEmptyFolderThatWasReviewed) {
    // The one thing that differs between rows. The two target changes are made before the target
    // is captured for review, so those runs meet exactly what was reviewed; the child arrives only
    // during the run.
    enum class Change { none, targetIsAFolder, targetIsAFileRenamedAround, childArrives };
    struct Case {
        const char* what;
        Change change;
        std::optional<ErrorKind> failure;  // recorded for the job's destination; none when the copy succeeds
        std::string dstListing;
        Strings journal;
    };
    // A folder at the target would be merged into by an ordinary copy, but here it is a failure
    // and nothing is journalled. The file at the target may be answered with rename, yet no "top
    // (2)" appears. When a child arrives late, the folder has already been made: both writes are
    // there, the empty folder stays, and the run still fails.
    for (const Case& c : std::initializer_list<Case>{
             {"as reviewed",
              Change::none,
              std::nullopt,
              "top/\n",
              {"createDirectory:commitPending", "createDirectory:completed"}},
             {"a reviewed folder at the target", Change::targetIsAFolder, destinationChangedKind, "top/\n", {}},
             {"a reviewed file at the target, answered with rename",
              Change::targetIsAFileRenamedAround,
              sourceChangedKind,
              "top\n",
              {}},
             {"a child arriving as the folder is created",
              Change::childArrives,
              sourceChangedKind,
              "top/\n",
              {"createDirectory:commitPending", "createDirectory:completed"}},
         }) {
        TempTree cases{{"src/top/", ""}, {"dst/", ""}};
        ASSERT_EQ(::chmod(cases.path("src/top").c_str(), 0705), 0) << c.what;
        cases.setModified("src/top", 1500000000);
        if (c.change == Change::targetIsAFolder) fs::create_directory(cases.path("dst/top"));
        if (c.change == Change::targetIsAFileRenamedAround) writeFile(cases.path("dst/top"), "a file");
        Strings journal;
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            journal.push_back(record.kind + ":" + record.state);
            if (c.change == Change::childArrives && record.state == "commitPending")
                writeFile(cases.path("src/top/late"), "arrived as the folder was made");
        });
        FileTransferJob::Options o = options();
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        o.store = &caseStore;
        o.enforceReviewedTarget = true;
        // Both identities are taken before the run starts. Where nothing exists at the target, the
        // captured target is empty, and that is the row which succeeds. A reviewed target that
        // does exist is refused even though it has not changed since.
        o.reviewedSource = SafeFileIdentity::capture(cases.path("src/top"));
        o.reviewedTarget = SafeFileIdentity::capture(cases.path("dst/top"));
        auto job = makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o);
        int asked = 0;
        contextOf(*job).conflictHandler = [&](const ConflictRequest&) {
            ++asked;
            return ConflictAnswer{ConflictResolution::rename, false};
        };
        TransferResult result = run(*job);
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);

        if (!c.failure) {
            EXPECT_TRUE(result.failures.empty()) << c.what << ": " << result.failures.at(0).message;
            EXPECT_EQ(attributesOf(cases.path("dst/top")), attributesOf(cases.path("src/top"))) << c.what;
        } else {
            // In a reviewed copy the failure is filed under the destination folder of the job,
            // unlike the failures in the tests above, which name the source item.
            EXPECT_EQ(factsOf(result.failures), (std::vector<FailureFacts>{{cases.path("dst").string(), *c.failure}}))
                << c.what;
        }
        EXPECT_EQ(listingOf(cases.path("dst")), c.dstListing) << c.what;
        EXPECT_EQ(journal, c.journal) << c.what;
        // Only the file at the target leads to a question. The existing folder is refused without
        // one.
        EXPECT_EQ(asked, c.change == Change::targetIsAFileRenamedAround ? 1 : 0) << c.what;
    }
}

TEST_F(FileTransferJobTreeTest, CopiesDownTo511LevelsAndReportsTheFolderBelow) {
    // The folders are levels 0 to 512, one more than can be copied. The destination is expected to
    // end with level 511 and its file, and the single failure names level 512 in the source.
    buildChain(tree.path("src/top"), 513);
    fs::create_directory(tree.path("dst"));
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/top")}, tree.path("dst")));

    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], (TransferFailure{chainPath(tree.path("src/top"), 512).string(), tooDeep}));
    EXPECT_EQ(readFile(chainPath(tree.path("dst/top"), 511) / "f"), "level 511") << "depth 511 is still copied";
    EXPECT_FALSE(fs::exists(chainPath(tree.path("dst/top"), 512)));
    EXPECT_TRUE(result.successfulSources.empty());
}

TEST_F(FileTransferJobTreeTest, AnUnreadableFolderIsReportedAndItsSiblingsAreCopied) {
    // Root is needed to switch to another user, and the switch is needed because root can read a
    // folder whatever its mode, so mode 0 would not stop the copy.
    if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to run the job as another user");
    tree.build({{"src/top/a", "a"}, {"src/top/locked/secret", "s"}, {"src/top/z", "z"}, {"dst/", ""}, {"open/", ""}});
    ASSERT_EQ(::chmod(tree.path("src/top/locked").c_str(), 0), 0);
    // The job runs as a user who owns none of these folders, so both the destination and the
    // folder for its journal are opened to everyone.
    ASSERT_EQ(::chmod(tree.path("dst").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(tree.path("open").c_str(), 0777), 0);
    // The program's lock file, which this test process may have made already, and a journal of the
    // unprivileged user's own.
    openLockFileToEveryone();
    // The outcome comes back as a number instead of through test expectations, with details
    // printed to stderr. A wrong failure count is returned as 10 plus the count, so 10 means none
    // and 12 means two, and it cannot be confused with the codes 2 and 3.
    const int status = runUnprivileged([&] {
        SafeCopyStore ownStore(tree.path("open/SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &ownStore;
        TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/top")}, tree.path("dst"), o));
        if (result.failures.size() != 1) {
            for (const TransferFailure& failure : result.failures)
                std::fprintf(stderr, "failure: %s: %s\n", failure.path.c_str(), failure.message.c_str());
            return 10 + static_cast<int>(result.failures.size());
        }
        const fs::path locked = tree.path("src/top/locked");
        if (factsOf(result.failures[0]) !=
                FailureFacts{locked.string(), ErrorKind::permissionDenied, errnoCode(EACCES)} ||
            result.failures[0].message != DuvaneError::permissionDenied(locked.string()).description())
            return 2;
        // "a" sorts before "locked" and "z" after it, so finding both shows that the job also went
        // on past the folder it could not read.
        if (!SafeFileIdentity::capture(tree.path("dst/top/a")) || !SafeFileIdentity::capture(tree.path("dst/top/z")))
            return 3;
        return 0;
    });
    EXPECT_EQ(status, 0) << "1x: number of failures, 2: wrong failure, 3: a sibling is missing";
}

// One item whose destination cannot be looked at fails alone, through the error prompt, naming the
// entry; the job goes on with the next item.
TEST_F(FileTransferJobTreeTest, ADestinationEntryTheJobCannotLookAtFailsAloneAndTheJobGoesOn) {
    if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to run the job as another user");
    tree.build({{"src/docs/a", "a"}, {"src/other/b", "b"}, {"dst/docs/", ""}, {"open/", ""}});
    // dst/docs can be listed but not searched: what is in it cannot be looked at.
    ASSERT_EQ(::chmod(tree.path("dst/docs").c_str(), 0666), 0);
    // The folders above the closed one stay open to everyone, so the user can still create
    // dst/other and write the journal. Only entries inside dst/docs are out of reach.
    ASSERT_EQ(::chmod(tree.path("dst").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(tree.path("open").c_str(), 0777), 0);
    openLockFileToEveryone();
    const int status = runUnprivileged([&] {
        SafeCopyStore ownStore(tree.path("open/SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &ownStore;
        auto job = makeJob(Kind::copy, {tree.path("src/docs"), tree.path("src/other")}, tree.path("dst"), o);
        std::vector<std::string> asked;
        // Records what the prompt is asked about. The item handed to it is the source file, while
        // the message checked below names the destination entry that could not be looked at.
        contextOf(*job).errorHandler = [&](const std::exception_ptr&, const fs::path& item) {
            asked.push_back(item.string());
            return ErrorAnswer::skip;
        };
        TransferResult result = run(*job);
        const fs::path entry = tree.path("dst/docs/a");
        if (factsOf(result.failures) != std::vector<FailureFacts>{{tree.path("src/docs/a").string(),
                                                                   ErrorKind::permissionDenied, errnoCode(EACCES)}} ||
            result.failures[0].message != DuvaneError::permissionDenied(entry.string()).description()) {
            for (const TransferFailure& failure : result.failures)
                std::fprintf(stderr, "failure: %s: %s\n", failure.path.c_str(), failure.message.c_str());
            return 1;
        }
        if (asked != std::vector<std::string>{tree.path("src/docs/a").string()}) return 2;
        if (readFile(tree.path("dst/other/b")) != "b") return 3;
        // The first source had a failed child and is left out; the second is complete and is
        // listed although the same run had a failure.
        if (result.successfulSources != std::set<fs::path>{tree.path("src/other")}) return 4;
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: wrong failures, 2: the prompt was not asked for the item, 3: other not copied, "
                            "4: wrong successful sources";
}

namespace {

// A chain of `levels` folders with names of `nameLength` bytes inside `base`, made by descriptor so
// its path can outgrow PATH_MAX, with the file "deep" holding "deep" at the bottom.
void makeLongChain(const fs::path& base, int levels, std::size_t nameLength) {
    // Each folder is made and opened relative to the one above, so a single call handles one name
    // of 200 bytes and never the whole path. No more than two folders are open at once, however
    // deep the chain goes.
    const std::string name(nameLength, 'n');
    int current = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(current, 0) << base;
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(::mkdirat(current, name.c_str(), 0755), 0) << level;
        const int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        // The folder above is closed before this check, so leaving here does not keep a descriptor
        // open. The descriptor of the new folder then takes its place for the next level.
        ASSERT_GE(next, 0) << level;
        current = next;
    }
    const int file = ::openat(current, "deep", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(current);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
}

// The bottom file of such a chain, read by descriptor; "(missing)" when the chain is not all there.
std::string readLongChain(const fs::path& base, int levels, std::size_t nameLength) {
    // Walks down in the same way as the chain was made. A failed open leaves a negative
    // descriptor, which ends the loop and is reported as missing. O_NOFOLLOW makes a link in place
    // of a folder or of the file count as missing too.
    const std::string name(nameLength, 'n');
    int current = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && current >= 0; ++level) {
        const int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    if (current < 0) return "(missing)";
    const int file = ::openat(current, "deep", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(current);
    if (file < 0) return "(missing)";
    char buffer[16] = {};
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    ::close(file);
    // Only the bytes that were read go into the result, so an empty file gives an empty string,
    // which differs from both of the texts for errors.
    return got < 0 ? "(unreadable)" : std::string(buffer, static_cast<std::size_t>(got));
}

}  // namespace

TEST_F(FileTransferJobTreeTest, ATreeWhosePathsOutgrowTheSystemsLimitIsCopiedThroughItsFolders) {
    // A path with 22 levels is at least 22 * 201 = 4422 bytes, more than the 4096 of PATH_MAX on
    // Linux, while a name of 200 bytes is still within the usual limit of 255. The length of the
    // whole path is therefore the only obstacle.
    constexpr int levels = 22;
    constexpr std::size_t nameLength = 200;  // 22 levels of 201 bytes: paths over 4,400 bytes
    tree.build({{"src/long/", ""}, {"src/other/b", "b"}, {"dst/", ""}});
    makeLongChain(tree.path("src/long"), levels, nameLength);
    // The second source has short paths and comes after the long one, so it shows that the job is
    // still able to work normally afterwards.
    auto job = makeJob(Kind::copy, {tree.path("src/long"), tree.path("src/other")}, tree.path("dst"));
    TransferResult result = run(*job);

    EXPECT_TRUE(result.failures.empty()) << result.failures.at(0).path.size()
                                         << " bytes: " << result.failures.at(0).message.substr(0, 200);
    EXPECT_EQ(readLongChain(tree.path("dst/long"), levels, nameLength), "deep");
    EXPECT_EQ(readFile(tree.path("dst/other/b")), "b");
    EXPECT_EQ(result.processedFiles, 2);
    // Both chains are removed starting from an open folder, because a path to their lower levels
    // is too long for a system call that takes it whole.
    for (const char* top : {"src", "dst"}) {
        const int folder = ::open(tree.path(top).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0) << top;
        removeItemTree(folder, "long", tree.path(top) / "long");
        ::close(folder);
    }
}

namespace {

// Runs a tool (absolute path) in `folder`; its standard output, or a line saying how it failed.
std::string toolOutput(const std::string& tool, const std::vector<std::string>& arguments,
                       const std::optional<fs::path>& folder = std::nullopt) {
    // A failed tool gives a text in parentheses instead of an exception. The tools that set
    // something print nothing on success, so a caller can simply compare their result with an
    // empty string.
    const ProcessRunner::Output output = ProcessRunner::run(tool, arguments, folder);
    if (output.status != 0)
        return "(" + tool + " ended with " + std::to_string(output.status) + ": " + output.stderr + ")";
    return output.stdout;
}

bool haveTools(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (::access(tool, X_OK) != 0) return false;
    return true;
}

}  // namespace

// What `cp -a` keeps, the copy keeps: owners of files, folders and links; extended attributes and
// the file capabilities that a change of owner clears; folders' access and default ACLs; holes; the
// access and modification times of everything, the access time as the source had it before the
// copy read it. Hard links inside a tree are copied file by file (not compared here).
TEST_F(FileTransferJobTreeTest, ACopiedTreeKeepsWhatCpArchiveKeeps) {
    if (::geteuid() != 0) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to give items other owners and capabilities");
    const char* setcap = "/usr/sbin/setcap";
    const char* setfacl = "/usr/bin/setfacl";
    const char* getfacl = "/usr/bin/getfacl";
    const char* getfattr = "/usr/bin/getfattr";
    const char* cp = "/usr/bin/cp";
    const char* du = "/usr/bin/du";
    if (!haveTools({setcap, setfacl, getfacl, getfattr, cp, du}))
        SKERRO_SKIP_WITHOUT_FIXTURE("setcap, setfacl, getfacl, getfattr",
                                    "needs setcap (libcap2-bin), setfacl and getfacl (acl), getfattr (attr)");

    tree.build({{"src/tree/", ""},
                {"src/tree/cap", "a program"},
                {"src/tree/sub/", ""},
                {"src/tree/sub/f", "shared"},
                {"src/tree/link -> cap", ""},
                {"dst/", ""}});
    const fs::path top = tree.path("src/tree");
    writeFile(top / "sparse", "");
    // The file is 8 MiB long but consists of a hole until the 4096 bytes are written at offset 1
    // MiB. This leaves holes on both sides of the data, so a copy has to keep the position of the
    // data as well as the total size.
    ASSERT_EQ(::truncate((top / "sparse").c_str(), 8 * 1024 * 1024), 0);
    {
        const int fd = ::open((top / "sparse").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string data(4096, 'd');
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 1024 * 1024), 4096);
        ::close(fd);
    }
    ASSERT_EQ(::chmod(top.c_str(), 0750), 0);
    ASSERT_EQ(::chmod((top / "cap").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((top / "sub").c_str(), 0700), 0);
    for (const char* item : {".", "cap", "sparse", "sub/f"})
        ASSERT_EQ(::chown((top / item).c_str(), 1234, 2345), 0) << item;
    // Owner and group are the other way round for "sub", so a copy that gave every item the same
    // owner, or mixed up the two numbers, would not match. The link needs lchown, since chown
    // would change the file it points to.
    ASSERT_EQ(::chown((top / "sub").c_str(), 2345, 1234), 0);
    ASSERT_EQ(::lchown((top / "link").c_str(), 1234, 2345), 0);
    // After the owner: a change of owner clears capabilities.
    const std::string capabilitySet = toolOutput(setcap, {"cap_net_bind_service+ep", (top / "cap").string()});
    ASSERT_EQ(capabilitySet, "");
    ASSERT_EQ(::setxattr((top / "cap").c_str(), "user.note", "kept", 4, 0), 0);
    ASSERT_EQ(::setxattr(top.c_str(), "user.folder", "kept too", 8, 0), 0);
    // Each call returns an empty text when it succeeds, so the joined text is empty only if all
    // four did. Anything else is taken as a file system without ACLs, and the test is skipped with
    // the tool's own message.
    const std::string aclSet = toolOutput(setfacl, {"-m", "u:65534:rx", top.string()}) +
                               toolOutput(setfacl, {"-d", "-m", "u:65534:rwx", top.string()}) +
                               toolOutput(setfacl, {"-d", "-m", "g:65534:rx", (top / "sub").string()}) +
                               toolOutput(setfacl, {"-m", "u:65534:rw", (top / "sub/f").string()});
    if (!aclSet.empty()) SKERRO_SKIP_WITHOUT_FIXTURE("ACLs", std::string("no ACLs on this file system: ") + aclSet);

    // Access times older than the modification times: any read sets them anew (relatime).
    const std::vector<std::string> items = {"cap", "link", "sparse", "sub/f", "sub", "."};
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The position in the list is added to the seconds: "cap" gets 1000000000 and "." gets
        // 1000000005. A time taken from the wrong item is thus visible, and the 111 and 222
        // nanoseconds show whether fractions survive. This comes after all other preparation,
        // which would have changed some of the times.
        const struct timespec times[2] = {{1000000000 + static_cast<time_t>(i), 111},
                                          {1100000000 + static_cast<time_t>(i), 222}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (top / items[i]).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << items[i];
    }
    std::map<std::string, struct stat> before;
    // Reading the status does not touch the access time, so these are the values from before the
    // copy.
    for (const std::string& item : items) before[item] = lstatOf(top / item);

    TransferResult result = run(*makeJob(Kind::copy, {top}, tree.path("dst")));
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].path << ": " << result.failures[0].message;
    const fs::path copy = tree.path("dst/tree");
    // The access times of the copy are checked before any tool is run on it, as a tool that reads
    // its folders could set them anew.
    for (const std::string& item : items) {
        const struct stat copied = lstatOf(copy / item);
        EXPECT_EQ(copied.st_atim.tv_sec, before[item].st_atim.tv_sec) << item << ": the access time the source had";
        EXPECT_EQ(copied.st_atim.tv_nsec, before[item].st_atim.tv_nsec) << item;
    }

    // cp -a of the same tree as it was: the copy just now read it, which set its access times.
    for (const std::string& item : items) {
        // utimensat sets both times in one call, so the modification time is written again with
        // the value it had.
        const struct timespec times[2] = {before[item].st_atim, before[item].st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (top / item).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << item;
    }
    fs::create_directory(tree.path("archive"));
    // archive/tree does not exist yet, so cp gives the copy that name. If it existed, cp would put
    // the tree inside it as archive/tree/tree and the comparison would look in the wrong place.
    ASSERT_EQ(toolOutput(cp, {"-a", top.string(), tree.path("archive/tree").string()}), "");
    const fs::path archived = tree.path("archive/tree");

    for (const std::string& item : items) {
        SCOPED_TRACE(item);
        const struct stat ours = lstatOf(copy / item);
        const struct stat theirs = lstatOf(archived / item);
        EXPECT_EQ(ours.st_mode, theirs.st_mode);
        EXPECT_EQ(ours.st_uid, theirs.st_uid);
        EXPECT_EQ(ours.st_gid, theirs.st_gid);
        EXPECT_EQ(ours.st_size, theirs.st_size);
        EXPECT_EQ(ours.st_atim.tv_sec, theirs.st_atim.tv_sec);
        EXPECT_EQ(ours.st_atim.tv_nsec, theirs.st_atim.tv_nsec);
        EXPECT_EQ(ours.st_mtim.tv_sec, theirs.st_mtim.tv_sec);
        EXPECT_EQ(ours.st_mtim.tv_nsec, theirs.st_mtim.tv_nsec);
        if (S_ISREG(ours.st_mode)) {
            // For the sparse file this is the check for holes. st_blocks counts units of 512
            // bytes: the 4096 bytes of data need about 8, while a file with its holes filled in
            // would need about 16384 at the same st_size.
            EXPECT_EQ(ours.st_blocks, theirs.st_blocks) << "room taken on disk";
        }
        // The tool runs inside each tree with a relative name because it prints that name, and
        // full paths would make the outputs differ. "-m -" includes attributes outside the user
        // namespace, such as capabilities, and "-h" looks at a link itself.
        const std::vector<std::string> attributes = {"-h", "-d", "-m", "-", "-e", "hex", item};
        EXPECT_EQ(toolOutput(getfattr, attributes, copy), toolOutput(getfattr, attributes, archived));
        // A link has no ACL of its own, and getfacl would report on the file it points to, which
        // is compared under its own name.
        if (!S_ISLNK(ours.st_mode)) {
            EXPECT_EQ(toolOutput(getfacl, {"-n", item}, copy), toolOutput(getfacl, {"-n", item}, archived));
        }
    }
    // What the comparison must have seen, so it is not two copies that lost the same things.
    EXPECT_NE(toolOutput(getfattr, {"-d", "-m", "-", "cap"}, copy).find("security.capability"), std::string::npos);
    EXPECT_NE(toolOutput(getfacl, {"-n", "."}, copy).find("default:user:65534:rwx"), std::string::npos);
    EXPECT_NE(toolOutput(getfacl, {"-n", "sub"}, copy).find("default:group:65534:r-x"), std::string::npos);
    EXPECT_NE(toolOutput(getfacl, {"-n", "sub/f"}, copy).find("user:65534:rw-"), std::string::npos);
    EXPECT_EQ(lstatOf(copy / "link").st_uid, 1234u);
    // The total for the tree in bytes also includes the room taken by the folders, which the
    // comparison for regular files above leaves out.
    EXPECT_EQ(toolOutput(du, {"-s", "-B1", "."}, copy), toolOutput(du, {"-s", "-B1", "."}, archived));
}

// ---- Move ----

TEST_F(FileTransferJobTreeTest, AcrossFileSystemsATreeMovesFileByFileAndItsFoldersGoBottomUpAfterwards) {
    // A rename cannot cross file systems, so a second one is needed to make the job copy each file
    // and then remove its source.
    if (!onAnotherFileSystem("/dev/shm", tree.root()))
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    TempTree other = TempTree::under("/dev/shm");
    other.build({{"top/b", "bee"},
                 {"top/a/inner", "in"},
                 {"top/a/deeper/x", "ex"},
                 {"top/empty/", ""},
                 {"top/" + oddName + "/y", "why"}});
    other.symlink("top/link", "a/inner");
    ASSERT_EQ(::chmod(other.path("top/a").c_str(), 0750), 0);
    // Set after the files and the link have been made, because each new entry changes the date of
    // its folder.
    for (const char* folder : {"top/a/deeper", "top/a", "top/empty", "top"}) other.setModified(folder, 1500000000);
    const std::string before = listingOf(other.path("top"));
    std::map<std::string, std::pair<unsigned, std::int64_t>> folderAttributes;
    // Saved before the run, since the source folders no longer exist when the copies are compared.
    for (const char* folder : {"top", "top/a", "top/a/deeper", "top/empty"})
        folderAttributes[folder] = attributesOf(other.path(folder));
    policy.verify = false;  // a move verifies anyway

    tree.build({{"dst/", ""}});
    TransferResult result = run(*makeJob(Kind::move, {other.path("top")}, tree.path("dst")));
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;

    EXPECT_EQ(other.listing(), "") << "every source folder is gone, the top one too";
    EXPECT_EQ(listingOf(tree.path("dst/top")), before);
    EXPECT_EQ(tree.read("dst/top/" + oddName + "/y"), "why");
    for (const auto& [folder, attributes] : folderAttributes)
        EXPECT_EQ(attributesOf(tree.path("dst/" + folder)), attributes) << folder;
    // The five are b, inner, x, y and the link. The five removals counted further down are the
    // folders top, a, deeper, empty and the odd-named one.
    EXPECT_EQ(result.processedFiles, 5);
    EXPECT_EQ(result.successfulSources, (std::set<fs::path>{other.path("top")}));

    // A folder is removed only after every file below it was verified, published and removed, and
    // after the folders below it.
    const std::vector<Write> all = writes();
    std::size_t removals = 0;
    // For each removal, the writes after it are searched for anything below that folder. The added
    // "/" keeps the folder's own "completed" write from matching, and also a neighbour whose name
    // merely begins the same way.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].kindAndState != "removeEmptyDirectory:sourceRemovalPending") continue;
        ++removals;
        const std::string folder = all[i].source.string() + "/";
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_FALSE(all[j].source.string().starts_with(folder))
                << all[j].kindAndState << " of " << all[j].source << " after the removal of " << folder;
        }
    }
    EXPECT_EQ(removals, 5u);
    EXPECT_EQ(count("removeEmptyDirectory:completed"), 5u);
    EXPECT_EQ(count("move:sourceRemoved"), 5u);
    for (const SafeCopyRecord& record : store.loadRecords()) {
        if (record.kind == "move") {
            // Verification was switched off in the policy above, so a digest in every move record
            // shows that the move computed one regardless.
            EXPECT_TRUE(record.digest) << record.source;
        }
    }
}

TEST_F(FileTransferJobTreeTest, OntoAnExistingFolderOfTheSameFileSystemTheChildrenMoveAndTheEmptiedFolderGoes) {
    tree.build({{"src/top/a", "a"}, {"src/top/sub/b", "b"}, {"dst/top/own", "own"}, {"dst/top/sub/own2", "own2"}});
    // An inode number stays the same through a rename, while a copied file would get a new one.
    // Comparing it afterwards tells which of the two happened.
    const std::uint64_t inode = SafeFileIdentity::capture(tree.path("src/top/a"))->inode;
    auto job = makeJob(Kind::move, {tree.path("src/top")}, tree.path("dst"));
    TransferResult result = run(*job);
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;

    EXPECT_FALSE(tree.exists("src/top"));
    EXPECT_EQ(listingOf(tree.path("dst/top")), "a\nown\nsub/\nsub/b\nsub/own2\n");
    EXPECT_EQ(SafeFileIdentity::capture(tree.path("dst/top/a"))->inode, inode) << "moved by one rename";
    // "a" moves by one rename, then "sub" is entered because it exists on both sides, and "b"
    // moves by another. Only then do the removals follow, "sub" before "top". The indexes 4 and 6
    // below are the first writes of those two removals.
    EXPECT_EQ(states(), (Strings{"nativeMove:commitPending", "nativeMove:completed", "nativeMove:commitPending",
                                 "nativeMove:completed", "removeEmptyDirectory:sourceRemovalPending",
                                 "removeEmptyDirectory:completed", "removeEmptyDirectory:sourceRemovalPending",
                                 "removeEmptyDirectory:completed"}));
    const std::vector<Write> all = writes();
    EXPECT_EQ(all[4].source, tree.path("src/top/sub"));
    EXPECT_EQ(all[6].source, tree.path("src/top"));
    // Starts as an empty record. If the journal held no matching removal, the destination and the
    // operation ID would not match below, and the test would fail there.
    SafeCopyRecord removal;
    for (const SafeCopyRecord& record : store.loadRecords())
        if (record.kind == "removeEmptyDirectory" && record.source == tree.path("src/top")) removal = record;
    EXPECT_EQ(removal.destination, tree.path("dst/top"));
    EXPECT_EQ(removal.operationID, job->operationID());
    EXPECT_TRUE(removal.sourceIdentity);
    EXPECT_FALSE(removal.verificationEnabled);
    EXPECT_FALSE(removal.backupEnabled);
    EXPECT_EQ(result.processedFiles, 2);
}

TEST_F(FileTransferJobTreeTest, WhatCannotBeMovedStaysWithEveryFolderAboveIt) {
    tree.build({{"src/top/go", "go"}, {"src/top/keep/clash", "new"}, {"dst/top/keep/clash", "old"}});
    // The test gives no answer to conflicts of its own, and the clash ends as a skip. "go" has its
    // turn first and has moved by then, so the source is left with only what could not go.
    TransferResult result = run(*makeJob(Kind::move, {tree.path("src/top")}, tree.path("dst")));
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(tree.read("src/top/keep/clash"), "new");
    EXPECT_EQ(tree.read("dst/top/keep/clash"), "old");
    EXPECT_EQ(tree.read("dst/top/go"), "go");
    EXPECT_EQ(listingOf(tree.path("src/top")), "keep/\nkeep/clash\n");
    // Neither "keep" nor "top" may even be announced for removal: a folder with something left in
    // it is held back before the journal is written, and the same goes for the folders above it.
    EXPECT_EQ(count("removeEmptyDirectory:sourceRemovalPending"), 0u);
    EXPECT_TRUE(result.successfulSources.empty());
}

TEST_F(FileTransferJobTreeTest, AFolderThatGainsAFileBeforeItsRemovalStaysAndIsLeftForRecovery) {
    tree.build({{"src/top/a", "a"}, {"dst/top/", ""}});
    // The file arrives between the announcement in the journal and the removal itself, so an
    // earlier check for emptiness could not have seen it. The removal then fails because the
    // system does not remove a folder with entries in it.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.kind == "removeEmptyDirectory" && record.state == "sourceRemovalPending")
            writeFile(tree.path("src/top/late"), "arrived late");
    });
    TransferResult result = run(*makeJob(Kind::move, {tree.path("src/top")}, tree.path("dst")));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(factsOf(result.failures[0]),
              (FailureFacts{tree.path("src/top").string(), ErrorKind::general, errnoCode(ENOTEMPTY)}));
    EXPECT_EQ(tree.read("src/top/late"), "arrived late");
    // The file had already moved and stays moved. Only the removal of the source folder is open,
    // and its record keeps the path and the system's error text in its note.
    EXPECT_EQ(tree.read("dst/top/a"), "a");
    SafeCopyRecord removal;
    for (const SafeCopyRecord& record : store.loadRecords())
        if (record.kind == "removeEmptyDirectory") removal = record;
    EXPECT_EQ(removal.state, "recoveryRequired");
    EXPECT_EQ(removal.note, tree.path("src/top").string() + ": Directory not empty");
}

// A move whose emptied source folder could not be removed leaves its record to the recovery check,
// which settles it once it can act: the folder goes while it is still the empty one the move left
// and stays when something arrived in it, and the record is closed either way, so later work in
// that folder is not refused.
TEST_F(FileTransferJobTreeTest, TheRecoveryCheckSettlesAnEmptiedFolderThatCouldNotBeRemoved) {
    // Both rows make the removal of the emptied folder fail during the move. They differ in what
    // the later check can do: remove the folder, or keep it because it has content.
    struct Case {
        const char* what;
        bool readOnly;  // else a file arrives
        std::string outcome;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"the volume was read-only once", true, "reconciled / The emptied source folder was removed."},
             {"a file arrived", false,
              "reconciled / The source folder was kept: it is no longer the empty folder the move left."},
         }) {
        SCOPED_TRACE(c.what);
        TempTree cases{{"volume/", ""}, {"dst/", ""}, {"more", "more"}};
        // The folder gets a file system of its own, which can be made read-only without affecting
        // the destination or the journal. The test files are written after mounting, since the
        // mount hides whatever was in the folder before.
        auto mount = TestMount::tmpfs(cases.path("volume"));
        if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
        fs::create_directory(cases.path("volume/top"));
        writeFile(cases.path("volume/top/a"), "a");
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            if (record.kind != "removeEmptyDirectory" || record.state != "sourceRemovalPending") return;
            if (c.readOnly) {
                // Switching at this moment lets the file itself leave the volume first, so the
                // emptied folder is the only thing that cannot be removed.
                EXPECT_TRUE(mount->setReadOnly(true));
            } else {
                writeFile(cases.path("volume/top/late"), "arrived late");
            }
        });
        const TransferResult result = run(*makeJob(Kind::move, {cases.path("volume/top")}, cases.path("dst")));
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);
        EXPECT_FALSE(result.failures.empty());
        if (c.readOnly) {
            // The volume must be writable again before the check is asked to settle the record;
            // otherwise it could not remove the folder either.
            ASSERT_TRUE(mount->setReadOnly(false));
        }
        EXPECT_EQ(readFile(cases.path("dst/top/a")), "a");

        std::optional<SafeCopyRecord> removal;
        // The record is copied out of the list of pending entries, so it remains usable after that
        // list is gone.
        for (const SafeCopyStore::PendingEntry& entry : store.pendingEntries())
            if (entry.record.kind == "removeEmptyDirectory") removal = entry.record;
        ASSERT_TRUE(removal);
        EXPECT_EQ(removal->state, "recoveryRequired");
        const SafeCopyRecord settled = store.reconcile(*removal);
        EXPECT_EQ(settled.state + " / " + settled.note.value_or(""), c.outcome);
        EXPECT_EQ(fs::exists(cases.path("volume/top")), !c.readOnly);
        // Both rows share the journal of the fixture, so the first must leave nothing pending for
        // the second to find.
        EXPECT_TRUE(store.pendingEntries().empty());
        // In the first row the source folder is gone, so the later copy goes into its parent; in
        // the second it was kept and is used itself. Either way the copy works where the unsettled
        // record had been.
        const fs::path into = c.readOnly ? cases.path("volume") : cases.path("volume/top");
        const TransferResult again = run(*makeJob(Kind::copy, {cases.path("more")}, into));
        EXPECT_TRUE(again.failures.empty()) << "later work in the folder goes ahead";
        EXPECT_EQ(readFile(into / "more"), "more");
    }
}

// Merging into an existing folder gives it none of the source folder's attributes; a destination
// folder replaced while the children moved keeps the emptied source folder where it is.
TEST_F(FileTransferJobTreeTest, AMergeMoveKeepsTheExistingFoldersAttributesAndStopsWhenItIsReplaced) {
    for (const bool replaced : {false, true}) {
        const std::string what = replaced ? "destination replaced after the last child" : "destination left alone";
        TempTree cases{{"src/top/a", "a"}, {"src/top/sub/b", "b"}, {"dst/top/own", "own"}};
        ASSERT_EQ(::chmod(cases.path("src/top").c_str(), 0705), 0) << what;
        ASSERT_EQ(::chmod(cases.path("dst/top").c_str(), 0711), 0) << what;
        cases.setModified("src/top", 1500000000);
        std::size_t removals = 0;
        // The "sub" folder is the last child and does not exist at the destination, so it moves
        // whole by one rename. Its "completed" write is therefore the moment after the last child
        // and before the removal of the source folder.
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            if (record.kind == "removeEmptyDirectory") ++removals;
            if (replaced && record.kind == "nativeMove" && record.state == "completed" &&
                record.source.filename() == "sub") {
                // The new folder has the same path as the old one but is a different folder, so
                // only a comparison of identity can notice the exchange. The old one keeps what
                // was moved, under the name "earlier".
                fs::rename(cases.path("dst/top"), cases.path("dst/earlier"));
                fs::create_directory(cases.path("dst/top"));
            }
        });
        FileTransferJob::Options o = options();
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        o.store = &caseStore;
        TransferResult result = run(*makeJob(Kind::move, {cases.path("src/top")}, cases.path("dst"), o));
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);

        if (replaced) {
            EXPECT_EQ(factsOf(result.failures),
                      (std::vector<FailureFacts>{{cases.path("src/top").string(), destinationChangedKind}}))
                << what;
            EXPECT_TRUE(cases.exists("src/top")) << what << ": the emptied source folder stays";
            EXPECT_EQ(listingOf(cases.path("dst/earlier")), "a\nown\nsub/\nsub/b\n") << what;
            EXPECT_EQ(listingOf(cases.path("dst/top")), "") << what;
            // The exchange is noticed before the removal is announced, so the journal has no
            // record of it to recover.
            EXPECT_EQ(removals, 0u) << what;
            EXPECT_TRUE(result.successfulSources.empty()) << what;
        } else {
            EXPECT_TRUE(result.failures.empty()) << what << ": " << result.failures.at(0).message;
            EXPECT_FALSE(cases.exists("src/top")) << what;
            EXPECT_EQ(listingOf(cases.path("dst/top")), "a\nown\nsub/\nsub/b\n") << what;
            const auto [mode, seconds] = attributesOf(cases.path("dst/top"));
            EXPECT_EQ(mode, 0711u) << what << ": a merged folder keeps its own mode";
            EXPECT_NE(seconds, 1500000000) << what << ": and its own date";
        }
    }
}

TEST_F(FileTransferJobTreeTest, AMergeMoveStopsAtTheFolderBelow511Levels) {
    // The same chain waits at the destination, so every level merges instead of moving in one rename.
    buildChain(tree.path("src/top"), 513);
    // The destination chain holds no files, so the files of the source cannot clash with anything
    // and the depth is the only reason for a failure.
    buildChain(tree.path("dst/top"), 513, false);
    TransferResult result = run(*makeJob(Kind::move, {tree.path("src/top")}, tree.path("dst")));

    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], (TransferFailure{chainPath(tree.path("src/top"), 512).string(), tooDeep}));
    EXPECT_EQ(readFile(chainPath(tree.path("dst/top"), 511) / "f"), "level 511") << "depth 511 is still moved";
    EXPECT_EQ(readFile(chainPath(tree.path("src/top"), 512) / "f"), "level 512") << "the folder below stays";
    // The destination has a folder at level 512, but nothing may be moved into it. Checking for
    // the file, not the folder, is what shows that the move stopped above.
    EXPECT_FALSE(fs::exists(chainPath(tree.path("dst/top"), 512) / "f"));
    EXPECT_EQ(count("removeEmptyDirectory:sourceRemovalPending"), 0u) << "every folder above it stays too";
    EXPECT_TRUE(result.successfulSources.empty());
}

// One file system seen through two mount points: the same device, yet rename refuses to cross them.
// The folder then moves as a merge, each item taking the copy road in turn.
TEST_F(FileTransferJobTreeTest, AFolderWhoseRenameCrossesMountPointsMovesAsAMerge) {
    tree.build({{"volume/src/top/a", "a"}, {"volume/src/top/sub/b", "b"}, {"volume/dst/", ""}, {"view/", ""}});
    // After the bind mount, "view" shows the contents of volume/dst. The move is given the path
    // through "view", and the result is read through volume/dst, so both must lead to the same
    // files.
    auto mount = TestMount::bind(tree.path("volume/dst"), tree.path("view"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    TransferResult result = run(*makeJob(Kind::move, {tree.path("volume/src/top")}, tree.path("view")));
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;
    EXPECT_FALSE(tree.exists("volume/src/top"));
    EXPECT_EQ(listingOf(tree.path("volume/dst/top")), "a\nsub/\nsub/b\n");
    EXPECT_EQ(count("nativeMove:failed"), 4u) << "top, a, sub and b were each tried in one rename first";
    // The two moves are the files a and b, each copied after its rename was refused. The two
    // folders are not copied as items but merged, and their sources are removed once they are
    // empty.
    EXPECT_EQ(count("move:completed"), 2u);
    EXPECT_EQ(count("removeEmptyDirectory:completed"), 2u);
    EXPECT_EQ(result.successfulSources, (std::set<fs::path>{tree.path("volume/src/top")}));
}
