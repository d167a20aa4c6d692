// Packages: a folder a caller hands over with its "package-v1:" digest is copied as one verified
// unit through a hidden temporary folder, published like one file, and a displaced package is backed
// up into the vault first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "TransferTestSupport.h"
#include "core/DuvaneError.h"
#include "engine/PackageDigest.h"
#include "support/FailureFacts.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using ErrorKind = DuvaneError::Kind;

namespace {

// Runs copy jobs whose sources are whole folders, each given with a digest, and compares the disk,
// the journal states, the progress and the result. buildPackage makes a folder, packageJob digests
// it and makes the job, and a test then answers a conflict or changes the disk before or during
// the run. The order matters: a digest describes the source at the moment packageJob is called, so
// a later edit counts as a change. Loops over cases in the fixture's tree clear its folders at the
// end of each pass, and some clear the store too.
class FileTransferJobPackageTest : public TransferJobTest {
protected:
    // A package of files, a subfolder, an executable, a link and a name that is not valid UTF-8.
    void buildPackage(const std::string& relative, const std::string& flavour) {
        // The flavour goes into the content of each regular file, so packages with the same names
        // differ in their digests. "new" and "old" have the same length, so those two differ by
        // content and not by file size.
        tree.build({{relative + "/Contents/Info", "info " + flavour},
                    {relative + "/Contents/Resources/picture", std::string(70000, 'p') + flavour},
                    {relative + "/odd-\xff", "odd " + flavour},
                    {relative + "/Contents/current -> Info", ""}});
        // An ASSERT in a helper returns from the helper alone; the calling test would go on with
        // its next line.
        ASSERT_EQ(::chmod(tree.path(relative + "/Contents/Info").c_str(), 0755), 0);
    }

    // A copy job whose sources are packages with their digests as they are now.
    std::unique_ptr<FileTransferJob> packageJob(std::vector<fs::path> sources, const fs::path& destination) {
        FileTransferJob::Options o = options();
        // The digests are taken when the job is made, not when it runs, and before std::move below
        // gives the paths away. Each is keyed by the very path that goes into the source list.
        for (const fs::path& source : sources) o.requiredSourceDigests[source] = packageDigest(source).digest;
        return makeJob(Kind::copy, std::move(sources), destination, o);
    }
};

}  // namespace

// The plain case, with a free target: disk, journal, progress, file log and result have to agree
// about one package.
TEST_F(FileTransferJobPackageTest, CopiesAPackageAsOneVerifiedUnit) {
    buildPackage("src/Pack", "new");
    tree.build({{"dst/", ""}});
    // Taken before the run, so the copy is compared with the source as it was then.
    const PackageDigest source = packageDigest(tree.path("src/Pack"));
    auto log = std::make_shared<JobFileLog>();
    auto job = packageJob({tree.path("src/Pack")}, tree.path("dst"));
    job->fileLog = log;
    TransferResult result = run(*job);
    // gtest evaluates the streamed message when the check fails, so failures[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;

    EXPECT_EQ(packageDigest(tree.path("dst/Pack")).digest, source.digest);
    // read_symlink gives the link's own text, so this holds if the link arrived as a link with its
    // relative target kept, not resolved to a path in the source.
    EXPECT_EQ(fs::read_symlink(tree.path("dst/Pack/Contents/current")), "Info");
    EXPECT_TRUE(workingNames(tree.path("dst")).empty());
    // With nothing to displace, the states go from ready straight to commitPending; the backup
    // states and destinationCommitted belong to the overwrite case further down.
    EXPECT_EQ(written(), (Strings{"copyPackage:copying", "copyPackage:verifying", "copyPackage:ready",
                                  "copyPackage:commitPending", "copyPackage:completed"}));
    const SafeCopyRecord record = onlyRecord();
    EXPECT_EQ(record.digest, source.digest);
    EXPECT_EQ(record.backup, std::nullopt);
    // The finished record still names the temporary, a direct child of the destination folder
    // under the name the record gives with partName().
    EXPECT_EQ(record.temporary, tree.path("dst") / record.partName());
    // The package holds three regular files, a link and two subfolders, yet processedFiles and
    // totalFiles both say 1. The bytes are still those of the whole package, as packageDigest
    // counted them.
    EXPECT_EQ(result.processedFiles, 1) << "a package counts as one file";
    EXPECT_EQ(job->progress().totalFiles, 1);
    EXPECT_EQ(job->progress().totalBytes, source.bytes);
    EXPECT_EQ(job->progress().doneBytes, source.bytes);
    // The expected id is copied from the entry itself, so the comparison is about path, size and
    // state.
    EXPECT_EQ(log->entries().back(), (JobFileLog::Entry{log->entries().back().id, tree.path("src/Pack").string(),
                                                        source.bytes, JobFileLog::State::done}));
    EXPECT_EQ(result.successfulSources, (std::set<fs::path>{tree.path("src/Pack")}));
}

// Each case turns one of the three switches off and leaves the other two on, so the refusal can be
// put down to that switch.
TEST_F(FileTransferJobPackageTest, IsRefusedUnlessEverySafeguardIsOn) {
    struct Case {
        const char* what;
        SafeCopyPolicy policy;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"verification off", {false, true, true, SafeCopyPolicy::gibibyte}},
             {"backups off", {true, false, true, SafeCopyPolicy::gibibyte}},
             {"history off", {true, true, false, SafeCopyPolicy::gibibyte}},
         }) {
        // A tree and a store for each case allow the full listing below to be compared, with no
        // records of an earlier case in it.
        TempTree cases{{"src/Pack/file", "f"}, {"dst/", ""}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.policy = c.policy;
        o.store = &caseStore;
        // The digest fits the source, so a changed source cannot be the reason for the refusal.
        o.requiredSourceDigests[cases.path("src/Pack")] = packageDigest(cases.path("src/Pack")).digest;
        TransferResult result = run(*makeJob(Kind::copy, {cases.path("src/Pack")}, cases.path("dst"), o));
        ASSERT_EQ(result.failures.size(), 1u) << c.what;
        EXPECT_EQ(factsOf(result.failures[0]),
                  (FailureFacts{cases.path("src/Pack").string(), ErrorKind::unsupportedType}))
            << c.what;
        EXPECT_EQ(cases.listing(),
                  "SafeCopy/\nSafeCopy/Journal.index\nSafeCopy/Journal/\nSafeCopy/Vault/\ndst/\nsrc/\nsrc/Pack/\nsrc/"
                  "Pack/file\n")
            << c.what << ": nothing is written";
    }
}

TEST_F(FileTransferJobPackageTest, AnExistingPackageIsOneConflictAnsweredAsForOneFile) {
    struct Case {
        ConflictResolution answer;
        const char* what;
        std::string newAt;  // where the new package ends up ("" when nowhere)
        std::vector<std::string> states;
    };
    // Overwriting takes the longest path: backupPending and backupVerified come before
    // commitPending, so the old package is verified in the vault before the target is replaced.
    // Renaming displaces nothing and has no backup states, and the two answers that end in a skip
    // journal nothing.
    for (const Case& c : std::initializer_list<Case>{
             {ConflictResolution::overwrite,
              "overwrite",
              "dst/Pack",
              {"copyPackage:copying", "copyPackage:verifying", "copyPackage:ready", "copyPackage:backupPending",
               "copyPackage:backupVerified", "copyPackage:commitPending", "copyPackage:destinationCommitted",
               "copyPackage:completed"}},
             {ConflictResolution::rename,
              "rename",
              "dst/Pack (2)",
              {"copyPackage:copying", "copyPackage:verifying", "copyPackage:ready", "copyPackage:commitPending",
               "copyPackage:completed"}},
             {ConflictResolution::skip, "skip", "", {}},
             {ConflictResolution::overwriteOlder, "overwrite older, the source being older", "", {}},
         }) {
        tree.build({{"src/", ""}, {"dst/", ""}});
        buildPackage("src/Pack", "new");
        buildPackage("dst/Pack", "old");
        const fs::file_time_type older = fs::file_time_type::clock::now() - std::chrono::hours(24);
        // Set after buildPackage, because adding entries to a folder renews its modification time.
        // With the source a day older than the target, overwriteOlder comes out as a skip.
        fs::last_write_time(tree.path("src/Pack"), older);
        const PackageDigest oldPackage = packageDigest(tree.path("dst/Pack"));
        const PackageDigest newPackage = packageDigest(tree.path("src/Pack"));
        // Drops the states noted so far, so that written() below lists this pass alone.
        forgetWritten();

        std::vector<ConflictRequest> asked;
        auto job = packageJob({tree.path("src/Pack")}, tree.path("dst"));
        contextOf(*job).conflictHandler = [&](const ConflictRequest& request) {
            asked.push_back(request);
            return ConflictAnswer{c.answer, false};
        };
        TransferResult result = run(*job);
        EXPECT_TRUE(result.failures.empty()) << c.what << ": " << result.failures.at(0).message;
        // Stops the test when the count is wrong, because the lines below index asked[0].
        ASSERT_EQ(asked.size(), 1u) << c.what;
        EXPECT_FALSE(asked[0].sourceIsDirectory) << c.what << ": shown as single items";
        EXPECT_FALSE(asked[0].destinationIsDirectory) << c.what;
        EXPECT_EQ(asked[0].sourceSize, newPackage.bytes) << c.what;
        EXPECT_EQ(asked[0].destinationSize, oldPackage.bytes) << c.what;
        EXPECT_TRUE(asked[0].vavoZorevEnabled) << c.what;

        EXPECT_EQ(written(), c.states) << c.what;
        if (!c.newAt.empty()) {
            EXPECT_EQ(packageDigest(tree.path(c.newAt)).digest, newPackage.digest) << c.what;
        }
        // After a rename or a skip the old package must still be in place, unchanged. After an
        // overwrite dst/Pack is the new one, which the check above has covered.
        if (c.newAt != "dst/Pack") {
            EXPECT_EQ(packageDigest(tree.path("dst/Pack")).digest, oldPackage.digest) << c.what;
        }
        if (c.answer == ConflictResolution::overwrite) {
            // Overwrite is the first case, so the first record in the store is its own.
            const SafeCopyRecord record = store.loadRecords().front();
            ASSERT_TRUE(record.backup) << c.what;
            EXPECT_EQ(packageDigest(*record.backup).digest, oldPackage.digest)
                << c.what << ": the old one is in the vault";
        }
        // An empty newAt means the package went nowhere, which counts as one skip. A rename gives
        // 0, since the package did arrive.
        EXPECT_EQ(result.skipped, c.newAt.empty() ? 1 : 0) << c.what;
        EXPECT_TRUE(workingNames(tree.path("dst")).empty()) << c.what;
        // Without this the next pass would find what this one left, such as "Pack (2)" after the
        // rename.
        for (const char* folder : {"src", "dst"}) fs::remove_all(tree.path(folder));
    }
}

TEST_F(FileTransferJobPackageTest, ApplyToAllIsNotRememberedAndCancelStopsAtOnce) {
    buildPackage("src/One", "1");
    buildPackage("src/Two", "2");
    buildPackage("dst/One", "old 1");
    buildPackage("dst/Two", "old 2");
    int asked = 0;
    auto job = packageJob({tree.path("src/One"), tree.path("src/Two")}, tree.path("dst"));
    contextOf(*job).conflictHandler = [&](const ConflictRequest&) {
        ++asked;
        // The true asks for the answer to hold for the rest of the job. For packages it does not:
        // the handler is called again for src/Two, so asked reaches 2.
        return ConflictAnswer{ConflictResolution::skip, true};
    };
    TransferResult result = run(*job);
    EXPECT_EQ(asked, 2) << "each package is asked on its own";
    EXPECT_EQ(result.skipped, 2);

    // The skips changed nothing on disk, so the same four packages serve again. The new job needs
    // its own handler.
    job = packageJob({tree.path("src/One"), tree.path("src/Two")}, tree.path("dst"));
    asked = 0;
    contextOf(*job).conflictHandler = [&](const ConflictRequest&) {
        ++asked;
        return ConflictAnswer{ConflictResolution::cancel, false};
    };
    result = run(*job);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    // Cancelling at src/One ends the run before src/Two is asked about.
    EXPECT_EQ(asked, 1);
    // written() is not cleared between the two runs, so its being empty covers the skipped
    // packages as well as the cancelled one.
    EXPECT_TRUE(written().empty()) << "nothing is journalled before the answer";
}

TEST_F(FileTransferJobPackageTest, ASourceChangedAfterItsDigestWasTakenIsRefusedBeforeAnythingIsWritten) {
    buildPackage("src/Pack", "new");
    tree.build({{"dst/", ""}});
    auto job = packageJob({tree.path("src/Pack")}, tree.path("dst"));
    // packageJob has already taken the digest, so this edit comes after it. Passing 0755 again
    // keeps the mode that buildPackage set.
    writeFile(tree.path("src/Pack/Contents/Info"), "edited after the review", 0755);
    TransferResult result = run(*job);
    EXPECT_EQ(factsOf(result.failures),
              (std::vector<FailureFacts>{{tree.path("src/Pack").string(), ErrorKind::sourceChanged}}));
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(tree.listing().find("dst/Pack"), std::string::npos);
    EXPECT_TRUE(workingNames(tree.path("dst")).empty());
}

// What no longer holds when the package copy begins is recorded for the package before anything is
// journalled or copied.
TEST_F(FileTransferJobPackageTest, WhatNoLongerHoldsAtTheStartIsRecordedAndNothingIsWritten) {
    // targetIsAFile and reviewedPackageEdited prepare the disk before the run; the other three
    // change it during the run, from inside reviewedPathCheck.
    enum class Setup {
        targetIsAFile,
        sourceBecomesAFile,
        sourceVanishes,
        reviewedEmptyTargetTaken,
        reviewedPackageEdited
    };
    struct Case {
        const char* what;
        Setup setup;
        ErrorKind kind;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a file at the target", Setup::targetIsAFile, ErrorKind::destinationExists},
             {"the package replaced by a file after the review", Setup::sourceBecomesAFile, ErrorKind::unsupportedType},
             {"the package gone after the review", Setup::sourceVanishes, ErrorKind::unsupportedType},
             {"a file at the target reviewed as empty", Setup::reviewedEmptyTargetTaken, ErrorKind::destinationChanged},
             {"the reviewed package at the target edited since its digest", Setup::reviewedPackageEdited,
              ErrorKind::destinationChanged},
         }) {
        tree.build({{"dst/", ""}});
        buildPackage("src/Pack", "new");
        const fs::path source = tree.path("src/Pack");
        const fs::path target = tree.path("dst/Pack");
        if (c.setup == Setup::targetIsAFile) writeFile(target, "a file");
        if (c.setup == Setup::reviewedPackageEdited) buildPackage("dst/Pack", "old");

        FileTransferJob::Options o = options();
        o.requiredSourceDigests[source] = packageDigest(source).digest;
        // In the empty-target setup nothing is at the target yet, so its capture has no value and
        // the file that arrives later contradicts the review. targetIsAFile enforces no review,
        // which is why a file in the way gives destinationExists there and destinationChanged
        // here.
        if (c.setup == Setup::reviewedEmptyTargetTaken || c.setup == Setup::reviewedPackageEdited) {
            o.enforceReviewedTarget = true;
            o.reviewedSource = SafeFileIdentity::capture(source);
            o.reviewedTarget = SafeFileIdentity::capture(target);
        }
        if (c.setup == Setup::reviewedPackageEdited) {
            // Has to come before the edit below, or the digest would already describe the edited
            // package and nothing would differ.
            o.reviewedPackageTargetDigest = packageDigest(target).digest;
            // Deep inside: the package folder itself keeps the identity that was reviewed.
            writeFile(target / "Contents/Info", "edited since the review", 0755);
        }
        // The first check runs as the source is taken up, the second as its package copy begins.
        int checks = 0;
        o.reviewedPathCheck = [&] {
            ++checks;
            // A source replaced or removed at check 1 is refused before check 2 is reached, so
            // checks ends at 1. The file at the reviewed target is written during check 2 and must
            // still be noticed after it.
            if (checks == 1 && c.setup == Setup::sourceBecomesAFile) {
                fs::remove_all(source);
                writeFile(source, "a file now");
            }
            if (checks == 1 && c.setup == Setup::sourceVanishes) fs::remove_all(source);
            if (checks == 2 && c.setup == Setup::reviewedEmptyTargetTaken)
                writeFile(target, "arrived after the review");
        };
        forgetWritten();
        TransferResult result = run(*makeJob(Kind::copy, {source}, tree.path("dst"), o));

        EXPECT_EQ(factsOf(result.failures), (std::vector<FailureFacts>{{source.string(), c.kind}})) << c.what;
        // EXPECT_EQ above does not stop the test, so an empty list has to be ruled out before
        // indexing.
        if (c.setup == Setup::targetIsAFile && !result.failures.empty()) {
            EXPECT_EQ(result.failures[0].message, DuvaneError::destinationExists(target.string()).description())
                << c.what << ": the target is the item that exists";
        }
        const bool sourceRefused = c.setup == Setup::sourceBecomesAFile || c.setup == Setup::sourceVanishes;
        EXPECT_EQ(checks, sourceRefused ? 1 : 2) << c.what << ": a source that is no package is refused first";
        EXPECT_TRUE(written().empty()) << c.what << ": nothing is journalled";
        EXPECT_TRUE(workingNames(tree.path("dst")).empty()) << c.what;
        if (c.setup == Setup::targetIsAFile) {
            EXPECT_EQ(readFile(target), "a file") << c.what;
        }
        if (c.setup == Setup::reviewedPackageEdited) {
            EXPECT_EQ(readFile(target / "Contents/Info"), "edited since the review") << c.what;
        }
        // The store's folder goes as well, so no record of this pass reaches the next one.
        for (const char* folder : {"src", "dst", "SafeCopy"}) fs::remove_all(tree.path(folder));
    }
}

// Disturbs the copy at one of two moments. An item the job did not make stays and the record asks
// for recovery; the job's own damaged copy is removed and the record ends as failed.
TEST_F(FileTransferJobPackageTest, FailuresLeaveNothingBehindOrARecordForRecovery) {
    struct Case {
        const char* what;
        const char* atState;   // the journal write after which the disk is changed
        bool occupyTemporary;  // else a file of the temporary copy is changed
        ErrorKind kind;
        const char* finalState;
        bool temporaryLeft;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"an item at the temporary name", "copying", true, ErrorKind::destinationExists, "recoveryRequired", true},
             {"a temporary copy changed before its verification", "verifying", false, ErrorKind::general, "failed",
              false},
         }) {
        tree.build({{"dst/", ""}});
        buildPackage("src/Pack", "new");
        forgetWritten();
        fs::path temporary;
        // The hook runs right after a record is written, which gives exact moments: at "copying"
        // the temporary has a name but is not yet made, at "verifying" it is filled but not yet
        // compared.
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            if (record.kind != "copyPackage" || record.state != c.atState) return;
            // Kept outside the hook, because the checks after the run need the path the job chose.
            temporary = *record.temporary;
            if (c.occupyTemporary)
                writeFile(temporary, "somebody else's");
            else
                writeFile(temporary / "Contents/Info", "damaged", 0755);
        });
        TransferResult result = run(*packageJob({tree.path("src/Pack")}, tree.path("dst")));
        // The hook is set on the class and refers to locals of this pass, so it is taken off
        // before an ASSERT can leave the test.
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);

        ASSERT_EQ(result.failures.size(), 1u) << c.what;
        EXPECT_EQ(factsOf(result.failures[0]), (FailureFacts{tree.path("src/Pack").string(), c.kind})) << c.what;
        // The item that exists is the temporary; a failed verification has no kind of its own and says so
        // in its fixed message.
        EXPECT_EQ(result.failures[0].message, c.occupyTemporary
                                                  ? DuvaneError::destinationExists(temporary.string()).description()
                                                  : "SafeCopy verification failed.")
            << c.what;
        // One record can be expected because the store's folder is removed after each pass.
        const SafeCopyRecord record = onlyRecord();
        EXPECT_EQ(record.state, c.finalState) << c.what;
        EXPECT_EQ(record.note, result.failures[0].message) << c.what;
        // capture has no value where nothing exists, so has_value() tells whether the temporary is
        // still there.
        EXPECT_EQ(SafeFileIdentity::capture(temporary).has_value(), c.temporaryLeft) << c.what;
        if (c.occupyTemporary) {
            EXPECT_EQ(readFile(temporary), "somebody else's") << c.what << ": the item is left alone";
        }
        EXPECT_FALSE(tree.exists("dst/Pack")) << c.what;
        for (const char* folder : {"src", "dst", "SafeCopy"}) fs::remove_all(tree.path(folder));
    }
}
