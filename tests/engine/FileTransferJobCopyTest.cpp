// The protected copy of one file or link and its publication: what reaches the disk and the journal,
// and that every proof really stops the step when what it checks does not hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

#include "TransferTestSupport.h"
#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "engine/LargeFileCopy.h"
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

using FileTransferJobCopyTest = TransferJobTest;

namespace {

// The two contents differ in text and in length, 50026 bytes here and 70024 in the one below, so a
// test can tell from the bytes which file it is looking at. The 70024 bytes also matter where a 32
// KiB limit has to be exceeded.
const std::string oldBytes = "the destination as it was " + std::string(50000, 'o');
const std::string newBytes = "the source being copied " + std::string(70000, 'n');

// Changes one byte in place: same size, same file, different contents.
void flipFirstByte(const fs::path& file) {
    // The file is opened for writing without O_TRUNC and written with pwrite, so its size and
    // inode stay the same. A comparison of sizes would not notice the change; the contents have to
    // be read again.
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << file;
    char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, 0), 1);
    // Exclusive or with 0x20 changes whatever byte is there: the 't' (0x74) that starts newBytes
    // becomes 'T' (0x54). A second call would restore the byte, so flip an even number of times
    // and the file is whole again.
    byte = static_cast<char>(byte ^ 0x20);
    ASSERT_EQ(::pwrite(fd, &byte, 1, 0), 1);
    ::close(fd);
}

// Gives the expected digest of a string by way of a scratch file in the given tree. The file is
// removed again, so later listings of the tree are not disturbed; an item already named
// digest-input at the tree's root would be lost.
std::string sha256(const std::string& bytes, const TempTree& tree) {
    const fs::path file = tree.path("digest-input");
    writeFile(file, bytes);
    std::string digest = Checksum::sha256OfFile(file);
    fs::remove(file);
    return digest;
}

// "path: message" of each failure, one a line.
std::string failuresText(const TransferResult& result) {
    std::string text;
    for (const TransferFailure& failure : result.failures) text += failure.path + ": " + failure.message + "\n";
    return text;
}

// What `body` returned, run in a forked child by `runner`; the child's exit status when it did not get
// that far.
std::string outputOfChild(const std::function<int(const std::function<int()>&)>& runner,
                          const std::function<std::string()>& body) {
    // The pipe is needed because a forked child's memory, including the result of its job, is gone
    // when it ends. The parent reads after the runner has returned, so the text has to fit into
    // the pipe's buffer; a longer one would leave the child waiting in write.
    int fds[2];
    if (::pipe(fds) != 0) return "(no pipe)";
    const int status = runner([&] {
        ::close(fds[0]);
        const std::string text = body();
        // A short write counts as a failure too, so the parent never takes half a text for the
        // whole of it.
        return ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // read returns 0 only when no write end is open any more, which is why the parent closes its
    // own copy first. Without that close this loop would wait forever.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    // An exit status other than 0 is put into the returned text. Callers compare the text with an
    // expected one, so a child that failed during its set-up makes the comparison fail with its
    // status in the message.
    return status == 0 ? text : "(the child ended with " + std::to_string(status) + ") " + text;
}

}  // namespace

// Follows one plain copy from the source's metadata to the finished record. The source gets a
// mode, an attribute and dates that a newly created file would not have by chance, so finding them
// on the copy means they were carried over.
TEST_F(FileTransferJobCopyTest, CopiesContentsAndMetadataThroughAVerifiedTemporary) {
    tree.build({{"src/file", newBytes}, {"dst/", ""}});
    ASSERT_EQ(::chmod(tree.path("src/file").c_str(), 0640), 0);
    // Not every file system accepts user attributes. The result is remembered and the attribute is
    // checked on the copy only if it could be set on the source.
    const bool attributes = ::setxattr(tree.path("src/file").c_str(), "user.note", "kept", 4, 0) == 0;
    // The second entry is the modification time, the one checked below. Its 987654321 nanoseconds
    // would be lost by a copy that keeps whole seconds or microseconds.
    const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("src/file").c_str(), times, 0), 0);

    auto job = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"));
    TransferResult result = run(*job);
    // The message after the assertion is evaluated only when the assertion fails, so failures[0]
    // is not touched while the list is empty.
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;

    EXPECT_EQ(tree.read("dst/file"), newBytes);
    struct stat copied {};
    ASSERT_EQ(::lstat(tree.path("dst/file").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, 0640u);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(copied.st_mtim.tv_nsec, 987654321);
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(tree.path("dst/file").c_str(), "user.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    EXPECT_TRUE(workingNames(tree.path("dst")).empty());
    EXPECT_EQ(tree.read("src/file"), newBytes);

    EXPECT_EQ(written(), (Strings{"copy:copying", "copy:commitPending", "copy:completed"}));
    SafeCopyRecord record = onlyRecord();
    EXPECT_EQ(record.operationID, job->operationID());
    EXPECT_EQ(record.digest, sha256(newBytes, tree));
    EXPECT_EQ(record.verificationEnabled, true);
    // The temporary's name comes from the record and its folder is the destination's own.
    // Publication by rename depends on that, since a rename cannot cross file systems.
    EXPECT_EQ(record.temporary, tree.path("dst") / record.partName());
    ASSERT_TRUE(record.temporaryIdentity);
    // A rename keeps the inode. The published file being the node noted for the temporary shows
    // that the bytes that were verified are the ones now at the destination, not a second copy of
    // them.
    EXPECT_TRUE(SafeFileIdentity::capture(tree.path("dst/file"))->sameNode(*record.temporaryIdentity))
        << "the verified temporary itself was renamed into place";
}

TEST_F(FileTransferJobCopyTest, WhatIsVerifiedWithVerificationOff) {
    // The policy is changed before the job is made and applies to the regular files. Links are
    // verified regardless, as their digests show.
    policy.verify = false;
    tree.build({{"src/file", "plain"},
                {"src/empty", ""},
                {"src/link -> file", ""},
                {"src/dangling -> ../nowhere", ""},
                {"dst/", ""}});
    auto job = makeJob(
        Kind::copy, {tree.path("src/file"), tree.path("src/empty"), tree.path("src/link"), tree.path("src/dangling")},
        tree.path("dst"));
    TransferResult result = run(*job);
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;
    EXPECT_EQ(tree.read("dst/file"), "plain");
    EXPECT_EQ(tree.read("dst/empty"), "");
    EXPECT_EQ(fs::read_symlink(tree.path("dst/link")), "file");
    EXPECT_EQ(fs::read_symlink(tree.path("dst/dangling")), "../nowhere");

    // Records are looked up by the name of their source, so the order in which the store returns
    // them does not matter.
    std::map<std::string, std::optional<std::string>> digests;
    for (const SafeCopyRecord& record : store.loadRecords()) digests[record.source.filename().string()] = record.digest;
    EXPECT_EQ(digests["file"], std::nullopt) << "a plain copy without verification has no digest";
    EXPECT_EQ(digests["empty"], std::nullopt);
    // A link's digest is "link:" followed by its target text as stored. Nothing behind the link is
    // read, so the dangling one gets a digest in the same way.
    EXPECT_EQ(digests["link"], "link:file") << "a link is always verified";
    EXPECT_EQ(digests["dangling"], "link:../nowhere");
}

// Block edges and the large-file road (hashing beside the copy, the flush beside the verification):
// a digest taken while copying that missed or mixed up a block fails the re-digest of the copy.
TEST_F(FileTransferJobCopyTest, TheStreamedDigestHoldsAtEverySize) {
    const std::int64_t mebibyte = 1024 * 1024;
    for (std::int64_t size : {std::int64_t{1}, mebibyte - 1, mebibyte, mebibyte + 1, 9 * mebibyte + 13}) {
        TempTree cases{{"dst/", ""}};
        std::string bytes(static_cast<std::size_t>(size), '\0');
        // A generator with a fixed start gives the same bytes in every run. They do not repeat
        // from one block to the next in a simple way, so a block left out or put in the wrong
        // place changes the digest. The top eight bits are used because the low bits of such a
        // generator repeat after a short period.
        std::uint32_t state = 12345;
        for (char& byte : bytes) {
            state = state * 1103515245 + 12345;
            byte = static_cast<char>(state >> 24);
        }
        cases.file("src/file", bytes);
        forgetWritten();
        auto job = makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"));
        // Without cloning the bytes have to be read and written, which is what this test is about;
        // a clone would share the source's blocks and bypass the streamed digest.
        job->allowCloning = false;
        TransferResult result = run(*job);
        ASSERT_TRUE(result.failures.empty()) << size << ": " << result.failures[0].message;
        EXPECT_EQ(cases.read("dst/file"), bytes) << size;
        EXPECT_EQ(job->progress().doneBytes, size) << size;
        EXPECT_EQ(written(), (Strings{"copy:copying", "copy:commitPending", "copy:completed"})) << size;
    }
}

TEST_F(FileTransferJobCopyTest, AnEmptyFileHasTheDigestOfEmptyInput) {
    tree.build({{"src/empty", ""}, {"dst/", ""}});
    ASSERT_TRUE(run(*makeJob(Kind::copy, {tree.path("src/empty")}, tree.path("dst"))).failures.empty());
    // The digest is written out rather than computed with the same helper, so the code under test
    // and the expectation cannot be wrong in the same way.
    EXPECT_EQ(onlyRecord().digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(tree.read("dst/empty"), "");
}

TEST_F(FileTransferJobCopyTest, ACorruptedTemporaryFailsVerificationAndNothingIsPublished) {
    // Over an existing file, so the move takes the copy road as well.
    for (Kind kind : {Kind::copy, Kind::move}) {
        const std::string what = kind == Kind::copy ? "copy" : "move";
        TempTree cases{{"src/file", newBytes}, {"dst/file", oldBytes}};
        // The hook runs once the temporary is written and before it is read back. The flipped byte
        // leaves the size as it was, so the digest comparison is what has to find it.
        FileTransferJob::setTestHookForTesting([](TestPoint point, const SafeCopyRecord& record) {
            if (point == TestPoint::beforeVerification) flipFirstByte(*record.temporary);
        });
        forgetWritten();
        auto job = makeJob(kind, {cases.path("src/file")}, cases.path("dst"));
        contextOf(*job).conflictHandler = overwrite;
        TransferResult result = run(*job);
        // The hook is static and outlives the job. It is cleared before the assertions because a
        // failing ASSERT leaves the test at once.
        FileTransferJob::setTestHookForTesting(nullptr);

        ASSERT_EQ(result.failures.size(), 1u) << what;
        EXPECT_EQ(result.failures[0],
                  (TransferFailure{cases.path("src/file").string(), "SafeCopy verification failed."}))
            << what;
        // The full listing is compared, so a leftover of any name in either folder fails the test,
        // not just one that looks like a working name.
        EXPECT_EQ(cases.listing(), "dst/\ndst/file\nsrc/\nsrc/file\n") << what << ": no temporary left";
        EXPECT_EQ(cases.read("dst/file"), oldBytes) << what;
        EXPECT_EQ(cases.read("src/file"), newBytes) << what;
        // The record goes from copying straight to failed. commitPending is missing because the
        // job must not announce a publication before the copy has passed verification.
        EXPECT_EQ(written(), (Strings{what + ":copying", what + ":failed"})) << what;
        EXPECT_EQ(job->progress().doneBytes, 0) << what << ": the file's bytes are taken back";
    }
}

TEST_F(FileTransferJobCopyTest, ASourceChangedBeforeItIsOpenedIsRefusedBeforeAnyByteIsWritten) {
    tree.build({{"src/file", newBytes}, {"dst/", ""}});
    // The hook runs when the copying state has been stored and the source is not open yet. The new
    // contents are nine bytes longer, so the change is visible in the size even if both writes
    // fall within the same clock tick.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.state == "copying") writeFile(tree.path("src/file"), newBytes + " and more");
    });
    auto job = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"));
    TransferResult result = run(*job);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::sourceChanged) << result.failures[0].message;
    // The whole tree is searched for the working-name prefix, which also covers the source folder.
    EXPECT_EQ(tree.listing().find(".skerro-"), std::string::npos);
    EXPECT_FALSE(tree.exists("dst/file"));
    EXPECT_EQ(onlyRecord().state, "failed");
    EXPECT_EQ(job->progress().doneBytes, 0);
}

// A source changed, or a copy cut short or touched, at each later point of the copy is refused right
// there: the trace of path checks ("check"), journal writes and the verification hook ("verify") shows
// how far the item got, and nothing is published or left behind.
TEST_F(FileTransferJobCopyTest, ASourceOrCopyChangedLaterIsRefusedWhereItIsChecked) {
    // The three moments are reached in different ways: copied by the progress report that has the
    // full byte count, verifying by the test hook, and publishing by the third path check.
    enum class When { copied, verifying, publishing };
    // A new file renamed over the source: another item, whatever the clock's resolution.
    const auto replaceSource = [](const fs::path& source, const fs::path&) {
        // The replacement has the same bytes and size, so its digest would match. What gives it
        // away is that it is another file.
        writeFile(source.string() + ".new", newBytes);
        fs::rename(source.string() + ".new", source);
    };
    // Cuts the temporary from 70024 bytes to 1000. In the unverified row no digest is taken, so
    // the shorter length has to be noticed by itself.
    const auto cutCopyShort = [](const fs::path&, const fs::path& temporary) {
        ASSERT_EQ(::truncate(temporary.c_str(), 1000), 0);
    };
    // Only the mode changes and the contents still match their digest, so verification has to look
    // at the temporary's metadata as well.
    const auto changeCopysMode = [](const fs::path&, const fs::path& temporary) {
        ASSERT_EQ(::chmod(temporary.c_str(), 0604), 0);
    };
    struct Case {
        const char* what;
        bool verify;
        When when;
        std::function<void(const fs::path& source, const fs::path& temporary)> change;
        std::string trace;
    };
    for (const Case& c : std::vector<Case>{
             {"source replaced once copied", true, When::copied, replaceSource, "check check copying failed"},
             {"source replaced once copied, unverified", false, When::copied, replaceSource,
              "check check copying failed"},
             {"copy cut short", true, When::copied, cutCopyShort, "check check copying failed"},
             {"copy cut short, unverified", false, When::copied, cutCopyShort, "check check copying failed"},
             {"source replaced during verification", true, When::verifying, replaceSource,
              "check check copying verify failed"},
             {"copy's mode changed during verification", true, When::verifying, changeCopysMode,
              "check check copying verify failed"},
             {"source replaced before publication", true, When::publishing, replaceSource,
              "check check copying verify check failed"},
             {"source replaced before publication, unverified", false, When::publishing, replaceSource,
              "check check copying check failed"},
         }) {
        TempTree cases{{"src/file", newBytes}, {"dst/", ""}};
        const fs::path source = cases.path("src/file");
        const fs::path folder = cases.path("dst");
        // The progress handler and the path check are not given a record, so the temporary is
        // found by listing the folder. The path is empty unless there is exactly one working name.
        const auto temporaryIn = [&] {
            std::vector<std::string> names = workingNames(folder);
            return names.size() == 1 ? folder / names[0] : fs::path();
        };
        std::string trace;
        int checks = 0;
        FileTransferJob::Options o = options();
        o.policy->verify = c.verify;
        o.reviewedPathCheck = [&] {
            trace += "check ";
            // Two checks run before the copying state in each of the rows; the third comes just
            // before publication. The change is made inside that third check, after its word was
            // added to the trace, so a row for publishing ends in "check failed".
            if (++checks == 3 && c.when == When::publishing) c.change(source, temporaryIn());
        };
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) { trace += record.state + " "; });
        FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord& record) {
            if (point != TestPoint::beforeVerification) return;
            trace += "verify ";
            if (c.when == When::verifying) c.change(source, *record.temporary);
        });
        auto job = makeJob(Kind::copy, {source}, folder, o);
        job->allowCloning = false;
        // An interval of 0 keeps reports from being held back. Otherwise the one report with all
        // 70024 bytes done, which triggers the change, might not arrive.
        job->reportInterval = 0;
        bool changed = false;
        contextOf(*job).progressHandler = [&](const TransferProgress& progress) {
            // Waits for the report that the last byte was copied and then acts once. The flag is
            // set before the change so that a further report with the same count does not repeat
            // it.
            if (c.when != When::copied || changed || progress.message != "Copying" ||
                progress.doneBytes != static_cast<std::int64_t>(newBytes.size()))
                return;
            changed = true;
            c.change(source, temporaryIn());
        };
        TransferResult result = run(*job);
        // Both hooks hold references to this iteration's trace and case. They have to be removed
        // before those go out of scope, and before an assertion can end the test.
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);
        FileTransferJob::setTestHookForTesting(nullptr);

        ASSERT_EQ(result.failures.size(), 1u) << c.what;
        EXPECT_EQ(factsOf(result.failures[0]), (FailureFacts{source.string(), ErrorKind::sourceChanged})) << c.what;
        // Each step appended its word and a space, hence the space added to the expected text. A
        // step too many or too few fails here even when the final error is the right one.
        EXPECT_EQ(trace, c.trace + " ") << c.what;
        EXPECT_TRUE(fs::is_empty(folder)) << c.what << ": nothing published, no temporary left";
        EXPECT_EQ(job->progress().doneBytes, 0) << c.what;
    }
}

// Opening a named pipe for reading normally blocks until a writer appears. No writer ever comes
// here, so a job that opened it that way would hang instead of reporting the changed source.
TEST_F(FileTransferJobCopyTest, ANamedPipeSwappedInForTheSourceIsRefusedWithoutWaitingOnIt) {
    tree.build({{"src/file", newBytes}, {"dst/", ""}});
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.state != "copying") return;
        fs::remove(tree.path("src/file"));
        ASSERT_EQ(::mkfifo(tree.path("src/file").c_str(), 0644), 0);
    });
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst")));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::sourceChanged) << result.failures[0].message;
    EXPECT_EQ(onlyRecord().state, "failed");
    EXPECT_TRUE(workingNames(tree.path("dst")).empty());
}

TEST_F(FileTransferJobCopyTest, AnItemAtTheTemporaryNameIsNeverOverwritten) {
    tree.build({{"src/file", newBytes}, {"dst/", ""}});
    fs::path planted;
    // The record already names the temporary while the file itself does not exist yet. The hook
    // uses that gap to put a foreign file at exactly that path.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.state != "copying") return;
        planted = *record.temporary;
        writeFile(planted, "someone else's file");
    });
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst")));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::destinationExists) << result.failures[0].message;
    // The temporary has to be created exclusively, so the planted file leads to file_exists
    // instead of being truncated. Its contents are checked below because the clean-up must not
    // delete it either.
    EXPECT_EQ(result.failures[0].code, std::errc::file_exists);
    EXPECT_EQ(result.failures[0].message, DuvaneError::destinationExists(planted.string()).description());
    EXPECT_EQ(readFile(planted), "someone else's file");
    EXPECT_FALSE(tree.exists("dst/file"));
    EXPECT_EQ(onlyRecord().state, "recoveryRequired") << "an item is left at the temporary name";
}

// A system call of the copy that fails names the path it failed on: the source when it cannot be
// opened, the temporary when it cannot be created or written. The record ends "failed" and nothing is
// left behind. Each job runs in a child: as another user, with a file size limit, or onto a full volume.
TEST_F(FileTransferJobCopyTest, AFailingSystemCallNamesThePathItFailedOn) {
    using Runner = std::function<int(const std::function<int()>&)>;
    const Runner asNobody = [](const std::function<int()>& body) { return runUnprivileged(body); };
    // Limits files to 32 KiB, less than half of the 70024 bytes to copy. SIGXFSZ is ignored
    // because its default action kills the process; ignored, the write fails with an error the job
    // can report. The limit is set in the child so that the test process keeps its own. Status 102
    // marks a failed set-up.
    const Runner withSizeLimit = [](const std::function<int()>& body) {
        return runInChild([&] {
            const struct rlimit limit { 32 * 1024, 32 * 1024 };
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return 102;
            return body();
        });
    };
    const Runner asRoot = [](const std::function<int()>& body) { return runInChild(body); };
    enum class Named { source, temporary };
    struct Case {
        const char* what;
        bool needsRoot;
        bool smallVolume;  // the destination folder is a 32 KiB volume of its own
        std::function<void(TempTree&)> prepare;
        Runner runner;
        Named named;
        std::function<std::string(const fs::path&)> message;
    };
    const auto denied = [](const fs::path& path) { return "Access denied: " + path.string(); };
    // The failing call decides which path the message names. Opening the source names the source;
    // creating or writing the copy names the temporary. The full-volume message names neither, so
    // its function ignores the path it is given.
    const std::vector<Case> table{
        {"unreadable source", true, false, [](TempTree& t) { ASSERT_EQ(::chmod(t.path("src/file").c_str(), 0600), 0); },
         asNobody, Named::source, denied},
        {"read-only destination folder", true, false,
         [](TempTree& t) { ASSERT_EQ(::chmod(t.path("dst").c_str(), 0555), 0); }, asNobody, Named::temporary, denied},
        {"write beyond the file size limit", false, false, [](TempTree&) {}, withSizeLimit, Named::temporary,
         [](const fs::path& path) { return path.string() + ": File too large"; }},
        {"write onto a full volume", true, true, [](TempTree&) {}, asRoot, Named::temporary,
         [](const fs::path&) { return std::string("Not enough free space on the destination volume."); }},
    };
    if (canDropPrivileges()) openLockFileToEveryone();
    int ran = 0;
    for (const Case& c : table) {
        // Rows that need root are passed over for an ordinary user, while the row with the file
        // size limit still runs.
        if (c.needsRoot && !canDropPrivileges()) continue;
        TempTree cases{{"src/file", newBytes}, {"dst/", ""}, {"open/", ""}};
        // The small volume covers the empty dst folder. The mount is declared after the tree, so
        // it is destroyed before the tree that contains its mount point.
        const std::optional<TestMount> mount =
            c.smallVolume ? TestMount::tmpfs(cases.path("dst"), "size=32k") : std::nullopt;
        if (c.smallVolume && !mount) continue;
        // The modes are set after mounting, so that they apply to the mounted volume's root, and
        // before prepare, which takes the write permission away again in one row. The open folder
        // holds the child's journal, which another user must be able to write.
        ASSERT_EQ(::chmod(cases.path("dst").c_str(), 0777), 0);
        ASSERT_EQ(::chmod(cases.path("open").c_str(), 0777), 0);
        c.prepare(cases);
        ++ran;
        const fs::path source = cases.path("src/file");
        // The store is created inside the child, so that its files are made by the user the job
        // runs as. Only the failure text comes back through the pipe; the journal is read from
        // disk afterwards.
        const std::string output = outputOfChild(c.runner, [&] {
            SafeCopyStore ownStore(cases.path("open/SafeCopy"));
            FileTransferJob::Options o = options();
            o.store = &ownStore;
            auto job = makeJob(Kind::copy, {source}, cases.path("dst"), o);
            job->allowCloning = false;
            return failuresText(run(*job));
        });

        std::vector<SafeCopyRecord> records = SafeCopyStore(cases.path("open/SafeCopy")).loadRecords();
        ASSERT_EQ(records.size(), 1u) << c.what << ": " << output;
        const SafeCopyRecord& record = records[0];
        ASSERT_TRUE(record.temporary) << c.what;
        // The temporary's name is not known beforehand, so the expected message is built from the
        // path in the stored record.
        const std::string message = c.message(c.named == Named::source ? source : *record.temporary);
        // The failure's path is the source in each row, even where the message names the
        // temporary: the first says which item failed, the second where.
        EXPECT_EQ(output, source.string() + ": " + message + "\n") << c.what;
        EXPECT_EQ(record.state, "failed") << c.what;
        EXPECT_EQ(record.note, message) << c.what;
        EXPECT_TRUE(fs::is_empty(cases.path("dst"))) << c.what << ": nothing is left behind";
        EXPECT_TRUE(cases.read("src/file") == newBytes) << c.what;
    }
    if (ran == 0) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root for most cases");
}

// Set-user-ID and set-group-ID go along only where the copy keeps the owner, respectively the group:
// a copy someone else made must not run with the rights of the one who owned the source.
TEST_F(FileTransferJobCopyTest, SetIdBitsStayOnlyWhereTheCopyKeepsTheOwnerOrTheGroup) {
    if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to own files as someone else");
    using Runner = std::function<int(const std::function<int()>&)>;
    const Runner asNobody = [](const std::function<int()>& body) { return runUnprivileged(body); };
    const Runner asRoot = [](const std::function<int()>& body) { return runInChild(body); };
    struct Case {
        const char* what;
        bool folder;
        uid_t owner;
        gid_t group;
        mode_t mode;
        Runner runner;
        mode_t expected;
    };
    openLockFileToEveryone();
    // 06755 holds both set-ID bits, 04000 for the user and 02000 for the group. Nobody copying a
    // file of root's cannot keep owner or group and ends with 0755. If the file's group is 65534,
    // nobody's own, the group bit stays: 02755. Root can give the copy its old owner and group, so
    // both bits stay. Folders follow the same rule with the group bit alone.
    for (const Case& c : std::initializer_list<Case>{
             {"root's file copied by nobody", false, 0, 0, 06755, asNobody, 0755},
             {"a file of root and nobody's group copied by nobody", false, 0, 65534, 06755, asNobody, 02755},
             {"root's file copied by root", false, 0, 0, 06755, asRoot, 06755},
             {"nobody's file copied by root", false, 65534, 65534, 06755, asRoot, 06755},
             {"root's folder copied by nobody", true, 0, 0, 02775, asNobody, 0775},
             {"a folder of root and nobody's group copied by nobody", true, 0, 65534, 02775, asNobody, 02775},
         }) {
        TempTree cases{{"src/", ""}, {"dst/", ""}, {"open/", ""}};
        const fs::path source = cases.path("src/item");
        if (c.folder)
            fs::create_directory(source);
        else
            writeFile(source, "#!/bin/sh\necho run as its owner\n");
        // The owner has to be set before the mode: Linux clears the set-ID bits of an executable
        // file when its owner changes, so the other order would test a source without them.
        ASSERT_EQ(::chown(source.c_str(), c.owner, c.group), 0) << c.what;
        ASSERT_EQ(::chmod(source.c_str(), c.mode), 0) << c.what;
        ASSERT_EQ(::chmod(cases.path("dst").c_str(), 0777), 0) << c.what;
        ASSERT_EQ(::chmod(cases.path("open").c_str(), 0777), 0) << c.what;
        // The job runs with the rights of the row's user, which decide whether owner and group can
        // be kept. An empty output means that the child ended well and no item failed; losing a
        // bit is not an error.
        const std::string output = outputOfChild(c.runner, [&] {
            SafeCopyStore ownStore(cases.path("open/SafeCopy"));
            FileTransferJob::Options o = options();
            o.store = &ownStore;
            return failuresText(run(*makeJob(Kind::copy, {source}, cases.path("dst"), o)));
        });
        EXPECT_EQ(output, "") << c.what;
        const std::optional<SafeFileIdentity> copy = SafeFileIdentity::capture(cases.path("dst/item"));
        ASSERT_TRUE(copy) << c.what;
        EXPECT_EQ(copy->mode & 07777, c.expected) << c.what;
    }
}

// A large file is verified chunk by chunk on several threads against the chunks hashed while it
// was written, in the same pass as its whole SHA-256: a copy that arrived whole keeps the whole
// file's SHA-256 in its record (also when it ends on a chunk's edge), and one byte changed in any
// chunk of the temporary (the first, a middle one, the short last one, a full last one) fails the
// verification.
TEST_F(FileTransferJobCopyTest, ALargeFileIsVerifiedChunkByChunkAndAnyChangedChunkFailsIt) {
    constexpr std::int64_t mebibyte = 1024 * 1024;
    struct Case {
        const char* what;
        std::int64_t size;
        std::optional<std::int64_t> flipAt;
    };
    // The offsets are chosen by position: 5 is near the start, 13 MiB + 7 lies well inside, 20 MiB
    // + 12000 falls into the last 12345 bytes, and 16 MiB - 1 is the very last byte of its file.
    for (const Case& c : std::initializer_list<Case>{
             {"whole", 20 * mebibyte + 12345, std::nullopt},
             {"whole, ending on a chunk's edge", 16 * mebibyte, std::nullopt},
             {"a byte changed in the first chunk", 20 * mebibyte + 12345, 5},
             {"a byte changed in a middle chunk", 20 * mebibyte + 12345, 13 * mebibyte + 7},
             {"a byte changed in the short last chunk", 20 * mebibyte + 12345, 20 * mebibyte + 12000},
             {"a byte changed in a full last chunk", 16 * mebibyte, 16 * mebibyte - 1},
         }) {
        std::string bytes(static_cast<std::size_t>(c.size), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        TempTree cases{{"dst/", ""}};
        cases.file("src/big", bytes);
        // The byte is changed in place after the copy has been written, so size and inode stay the
        // same. For the rows without an offset the hook does nothing.
        FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord& record) {
            if (point != TestPoint::beforeVerification || !c.flipAt) return;
            const int fd = ::open(record.temporary->c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            char byte = 0;
            ASSERT_EQ(::pread(fd, &byte, 1, *c.flipAt), 1);
            byte = static_cast<char>(byte ^ 0x20);
            ASSERT_EQ(::pwrite(fd, &byte, 1, *c.flipAt), 1);
            ::close(fd);
        });
        // Each case has its own journal inside its own tree, so loadRecords returns this copy's
        // record alone.
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        auto job = makeJob(Kind::copy, {cases.path("src/big")}, cases.path("dst"), o);
        job->allowCloning = false;
        const TransferResult result = run(*job);
        FileTransferJob::setTestHookForTesting(nullptr);

        if (!c.flipAt) {
            EXPECT_TRUE(result.failures.empty()) << c.what;
            EXPECT_EQ(cases.read("dst/big"), bytes) << c.what;
            const std::vector<SafeCopyRecord> records = caseStore.loadRecords();
            ASSERT_EQ(records.size(), 1u) << c.what;
            // The chunks serve the comparison, but the record must hold the ordinary digest of the
            // whole file. It is compared with one computed from the source separately.
            EXPECT_EQ(records.front().digest, SafeCopyStore::digest(cases.path("src/big"))) << c.what;
        } else {
            ASSERT_EQ(result.failures.size(), 1u) << c.what;
            EXPECT_EQ(result.failures[0].message, "SafeCopy verification failed.") << c.what;
            EXPECT_FALSE(cases.exists("dst/big")) << c.what;
            EXPECT_TRUE(workingNames(cases.path("dst")).empty()) << c.what;
        }
    }
}

// A large file changed while it is copied (right after a block of it was read and hashed, before that
// block reaches the temporary) never arrives, whichever way its bytes are written: the kernel's copy
// takes the changed bytes and fails the verification against what was hashed, the buffers' copy holds
// what was hashed and fails the source's re-check. Nothing is left at either name.
TEST_F(FileTransferJobCopyTest, ALargeFileChangedWhileItIsCopiedNeverArrives) {
    constexpr std::int64_t mebibyte = 1024 * 1024;
    for (const LargeFileCopy::Writing writing :
         {LargeFileCopy::Writing::fromBuffers, LargeFileCopy::Writing::inKernel}) {
        const char* what = writing == LargeFileCopy::Writing::inKernel ? "in the kernel" : "from the buffers";
        TempTree cases{{"dst/", ""}};
        // The file is a single repeated letter, so the seven bytes written below are sure to
        // differ from what they replace. The size stays the same.
        cases.file("src/big", std::string(static_cast<std::size_t>(20 * mebibyte + 12345), 'o'));
        int changes = 0;
        LargeFileCopy::setWritingForTesting(writing);
        LargeFileCopy::setAfterReadHookForTesting([&](std::int64_t offset, std::size_t) {
            // The hook reports where a block starts, and the change waits for the block at exactly
            // 9 MiB. The blocks read must therefore begin at that offset at some point; the count
            // of changes checked below proves that they did.
            if (offset != 9 * mebibyte) return;
            const int fd = ::open(cases.path("src/big").c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << what;
            ASSERT_EQ(::pwrite(fd, "changed", 7, offset + 100), 7) << what;
            ::close(fd);
            ++changes;
        });
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        auto job = makeJob(Kind::copy, {cases.path("src/big")}, cases.path("dst"), o);
        job->allowCloning = false;
        const TransferResult result = run(*job);
        LargeFileCopy::setAfterReadHookForTesting(nullptr);
        // The way of writing is a setting of the class and not of the job, so it is put back to
        // inKernel before the assertions. Later tests would otherwise run with the setting of the
        // last case.
        LargeFileCopy::setWritingForTesting(LargeFileCopy::Writing::inKernel);

        EXPECT_EQ(changes, 1) << what;
        ASSERT_EQ(result.failures.size(), 1u) << what;
        // Either refusal is right, since it depends on the way of writing whether the changed
        // bytes reached the temporary. What counts is that the copy is refused and nothing
        // remains.
        EXPECT_TRUE(result.failures[0].kind == DuvaneError::Kind::sourceChanged ||
                    result.failures[0].message == "SafeCopy verification failed.")
            << what << ": " << result.failures[0].message;
        EXPECT_FALSE(cases.exists("dst/big")) << what;
        EXPECT_TRUE(workingNames(cases.path("dst")).empty()) << what;
    }
}

// The handler cancels at the first report that shows copied bytes. The file has 8 MiB and reports
// are not held back, so the job is stopped with a temporary on disk that has to be cleaned up.
TEST_F(FileTransferJobCopyTest, CancellingWhileCopyingLeavesNoTemporary) {
    tree.build({{"src/big", std::string(8 * 1024 * 1024, 'b')}, {"dst/", ""}});
    auto job = makeJob(Kind::copy, {tree.path("src/big")}, tree.path("dst"));
    job->reportInterval = 0;
    job->allowCloning = false;
    bool sawTemporary = false;
    contextOf(*job).progressHandler = [&](const TransferProgress& progress) {
        if (progress.message == "Copying" && progress.doneBytes > 0 && !control->isCancelled()) {
            // Noted before the cancel. Without it the empty folder at the end would prove nothing,
            // as there might never have been a temporary.
            sawTemporary = !workingNames(tree.path("dst")).empty();
            control->cancel();
        }
    };
    TransferResult result = run(*job);
    EXPECT_TRUE(sawTemporary);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(workingNames(tree.path("dst")).empty());
    EXPECT_FALSE(tree.exists("dst/big"));
    // The destination was not touched and no backup was made, so the record can close as cancelled
    // and needs no recovery. The partial bytes are taken out of the progress as well.
    EXPECT_EQ(onlyRecord().state, "cancelled");
    EXPECT_EQ(job->progress().doneBytes, 0);
    EXPECT_EQ(job->progress().phase, TransferProgress::Phase::cancelled);
}

// An overwritten item leaves one of two proofs in the record. With backups on, its contents go to
// the vault with their digest, which adds the states backupPending and backupVerified. With
// backups off, the digest of the displaced item is stored instead and the vault stays empty.
TEST_F(FileTransferJobCopyTest, OverwritingBacksTheOldItemUpOrFingerprintsIt) {
    for (bool backup : {true, false}) {
        TempTree cases{{"src/file", newBytes}, {"dst/file", oldBytes}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        o.policy->backup = backup;
        forgetWritten();
        auto job = makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"), o);
        contextOf(*job).conflictHandler = overwrite;
        TransferResult result = run(*job);
        ASSERT_TRUE(result.failures.empty()) << backup << ": " << result.failures[0].message;
        EXPECT_EQ(cases.read("dst/file"), newBytes) << backup;
        EXPECT_TRUE(workingNames(cases.path("dst")).empty()) << backup << ": the displaced item is deleted";

        std::vector<SafeCopyRecord> records = caseStore.loadRecords();
        ASSERT_EQ(records.size(), 1u);
        const SafeCopyRecord& record = records[0];
        if (backup) {
            EXPECT_EQ(written(), (Strings{"copy:copying", "copy:backupPending", "copy:backupVerified",
                                          "copy:commitPending", "copy:destinationCommitted", "copy:completed"}));
            ASSERT_TRUE(record.backup);
            EXPECT_EQ(readFile(*record.backup), oldBytes);
            EXPECT_EQ(record.backupDigest, sha256(oldBytes, cases));
            EXPECT_EQ(record.displacedDigest, std::nullopt);
        } else {
            EXPECT_EQ(written(),
                      (Strings{"copy:copying", "copy:commitPending", "copy:destinationCommitted", "copy:completed"}));
            EXPECT_EQ(record.backup, std::nullopt);
            EXPECT_EQ(record.displacedDigest, sha256(oldBytes, cases));
            EXPECT_TRUE(fs::is_empty(caseStore.vaultFolder()));
        }
    }
}

// The old item may be deleted only while it still matches its backup or its fingerprint. Here it
// is edited between the swap and that comparison, so deleting it would lose the edit.
TEST_F(FileTransferJobCopyTest, ADisplacedItemEditedAfterTheSwapIsKept) {
    for (bool backup : {true, false}) {
        TempTree cases{{"src/file", newBytes}, {"dst/file", oldBytes}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        o.policy->backup = backup;
        fs::path displaced;
        FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord& record) {
            if (point != TestPoint::afterDisplacingSwap) return;
            // After the swap the record's temporary path holds the old destination, and the new
            // file is already in place. That is why the late edit goes to the temporary path.
            displaced = *record.temporary;
            writeFile(displaced, oldBytes + " with the user's late edit");
        });
        auto job = makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"), o);
        contextOf(*job).conflictHandler = overwrite;
        TransferResult result = run(*job);
        FileTransferJob::setTestHookForTesting(nullptr);

        ASSERT_EQ(result.failures.size(), 1u) << backup;
        EXPECT_EQ(result.failures[0].message, "The displaced destination differs from its backup.") << backup;
        // The publication is not undone: the new file stays at the destination, the edited old one
        // stays under the working name, and the record asks for recovery because both exist.
        EXPECT_EQ(cases.read("dst/file"), newBytes) << backup;
        EXPECT_EQ(readFile(displaced), oldBytes + " with the user's late edit") << backup << ": the edit is kept";
        std::vector<SafeCopyRecord> records = caseStore.loadRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].state, "recoveryRequired") << backup;
    }
}

// Once the vault holds a copy of the item about to be replaced, a failure before the commit leaves the
// record for recovery even though nothing else changed: the vault copy must not be forgotten.
TEST_F(FileTransferJobCopyTest, AFailureAfterTheBackupLeavesTheRecordForRecovery) {
    struct Case {
        const char* what;
        std::function<void(const SafeCopyRecord&)> atBackupVerified;
        std::optional<ErrorKind> failure;  // none when the job ends cancelled
        std::string note;                  // the record's, in the journal's words
    };
    // The row without an expected failure is the cancelled one. Both changes are made once
    // backupVerified is stored, which is before commitPending, so the destination has not been
    // replaced yet.
    for (const Case& c : std::vector<Case>{
             {"cancelled", [this](const SafeCopyRecord&) { control->cancel(); }, std::nullopt,
              "The operation was cancelled."},
             {"copy changed", [](const SafeCopyRecord& record) { writeFile(*record.temporary, newBytes + " changed"); },
              ErrorKind::destinationChanged, "The destination changed during the operation."},
         }) {
        TempTree cases{{"src/file", newBytes}, {"dst/file", oldBytes}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        // A control stays cancelled once cancel was called on it. The first case does that, so
        // each case gets a new one before its job is made; the handler reads the fixture's current
        // control when it runs.
        control = std::make_shared<OperationControl>();
        Strings states;
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            states.push_back(record.state);
            if (record.state == "backupVerified") c.atBackupVerified(record);
        });
        auto job = makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"), o);
        contextOf(*job).conflictHandler = overwrite;
        TransferResult result = run(*job);
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);

        EXPECT_EQ(result.cancelled, !c.failure) << c.what;
        if (!c.failure) {
            EXPECT_TRUE(result.failures.empty()) << c.what;
        } else {
            EXPECT_EQ(factsOf(result.failures),
                      (std::vector<FailureFacts>{{cases.path("src/file").string(), *c.failure}}))
                << c.what;
        }
        // There is no commitPending, so no publication was begun. Still the last state is
        // recoveryRequired and not failed, because the record is what leads to the copy in the
        // vault.
        EXPECT_EQ(states, (Strings{"copying", "backupPending", "backupVerified", "recoveryRequired"})) << c.what;
        std::vector<SafeCopyRecord> records = caseStore.loadRecords();
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].state, "recoveryRequired") << c.what;
        EXPECT_EQ(records[0].note, c.note) << c.what;
        EXPECT_TRUE(cases.read("dst/file") == oldBytes) << c.what << ": the destination is untouched";
        EXPECT_TRUE(workingNames(cases.path("dst")).empty()) << c.what << ": the temporary is removed";
        ASSERT_TRUE(records[0].backup) << c.what;
        EXPECT_TRUE(readFile(*records[0].backup) == oldBytes) << c.what << ": the vault copy is kept";
        EXPECT_EQ(records[0].backupDigest, sha256(oldBytes, cases)) << c.what;
        EXPECT_EQ(job->progress().doneBytes, 0) << c.what;
    }
}

TEST_F(FileTransferJobCopyTest, ADestinationCreatedAfterTheLastCheckIsNeverReplaced) {
    tree.build({{"src/file", newBytes}, {"dst/", ""}});
    fs::path temporary;
    FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord& record) {
        // This point lies after the job's own checks of the destination, so no check can see the
        // new file any more. The rename itself has to refuse an existing name, which gives
        // file_exists.
        if (point != TestPoint::beforeCommitRename) return;
        temporary = *record.temporary;
        writeFile(tree.path("dst/file"), "created by someone else");
    });
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst")));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::destinationExists) << result.failures[0].message;
    EXPECT_EQ(result.failures[0].code, std::errc::file_exists);
    EXPECT_EQ(result.failures[0].message, DuvaneError::destinationExists(tree.path("dst/file").string()).description());
    EXPECT_EQ(tree.read("dst/file"), "created by someone else");
    // The commit had been announced, so the finished copy is kept under its working name and the
    // record goes to recovery. Compare a change found before that point, where the temporary is
    // removed.
    EXPECT_EQ(readFile(temporary), newBytes) << "the verified copy waits for recovery";
    EXPECT_EQ(onlyRecord().state, "recoveryRequired");
}

// The user agreed to replace the file that was there when the question was asked. An edit made
// during the copy turns it into another one, so the answer no longer covers it.
TEST_F(FileTransferJobCopyTest, ADestinationChangedDuringTheCopyIsLeftAlone) {
    tree.build({{"src/file", newBytes}, {"dst/file", oldBytes}});
    FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord&) {
        if (point == TestPoint::beforeVerification) writeFile(tree.path("dst/file"), "edited meanwhile");
    });
    auto job = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"));
    contextOf(*job).conflictHandler = overwrite;
    TransferResult result = run(*job);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::destinationChanged) << result.failures[0].message;
    EXPECT_EQ(tree.read("dst/file"), "edited meanwhile");
    EXPECT_TRUE(workingNames(tree.path("dst")).empty());
    EXPECT_EQ(onlyRecord().state, "failed");
    // The change was found before anything was put into the vault, which is why the record may end
    // as failed.
    EXPECT_TRUE(fs::is_empty(store.vaultFolder()));
}

// Without verification there is no digest to prove anything, so publication leans on its identity
// checks alone: each of them still stops an item whose source, copy or destination changed.
TEST_F(FileTransferJobCopyTest, WithVerificationOffPublicationStillChecksEveryIdentity) {
    struct Case {
        const char* what;
        bool existing;        // overwrite an existing destination (backed up) rather than create it
        const char* atState;  // the journal write after which the change happens
        std::function<void(const TempTree&, const SafeCopyRecord&)> change;
        ErrorKind failure;
        std::string state;
        std::optional<std::string> destination;  // what the destination holds afterwards
        bool temporaryLeft;
    };
    constexpr ErrorKind destinationChanged = ErrorKind::destinationChanged;
    constexpr ErrorKind sourceChanged = ErrorKind::sourceChanged;
    const std::string created = "created by someone else";
    const std::string edited = oldBytes + " edited";
    const auto createDestination = [&](const TempTree& t, const SafeCopyRecord&) {
        writeFile(t.path("dst/file"), created);
    };
    const auto editDestination = [&](const TempTree& t, const SafeCopyRecord&) {
        writeFile(t.path("dst/file"), edited);
    };
    const auto growCopy = [](const TempTree&, const SafeCopyRecord& record) {
        writeFile(*record.temporary, newBytes + " grown");
    };
    const auto replaceSource = [](const TempTree& t, const SafeCopyRecord&) {
        writeFile(t.path("src/file.new"), newBytes);
        fs::rename(t.path("src/file.new"), t.path("src/file"));
    };
    // How far the journal got decides what is left. After copying, the record fails and the
    // temporary goes. After backupVerified, the temporary goes too, but the vault copy calls for
    // recovery. After commitPending, the temporary is kept for recovery, whether the source, the
    // copy or the destination changed.
    for (const Case& c : std::vector<Case>{
             {"destination created while copying", false, "copying", createDestination, destinationChanged, "failed",
              created, false},
             {"destination edited while copying", true, "copying", editDestination, destinationChanged, "failed",
              edited, false},
             {"copy changed after the backup", true, "backupVerified", growCopy, destinationChanged, "recoveryRequired",
              oldBytes, false},
             {"source replaced at the commit", false, "commitPending", replaceSource, sourceChanged, "recoveryRequired",
              std::nullopt, true},
             {"copy changed at the commit", false, "commitPending", growCopy, destinationChanged, "recoveryRequired",
              std::nullopt, true},
             {"destination edited at the commit", true, "commitPending", editDestination, destinationChanged,
              "recoveryRequired", edited, true},
         }) {
        TempTree cases{{"src/file", newBytes}, {"dst/", ""}};
        if (c.existing) writeFile(cases.path("dst/file"), oldBytes);
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        o.policy->verify = false;
        // The change is made directly after the named state was stored, so the job's next identity
        // check is the first that can see it.
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            if (record.state == c.atState) c.change(cases, record);
        });
        auto job = makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"), o);
        contextOf(*job).conflictHandler = overwrite;
        TransferResult result = run(*job);
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);

        EXPECT_EQ(factsOf(result.failures), (std::vector<FailureFacts>{{cases.path("src/file").string(), c.failure}}))
            << c.what;
        std::vector<SafeCopyRecord> records = caseStore.loadRecords();
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].state, c.state) << c.what;
        EXPECT_EQ(records[0].digest, std::nullopt) << c.what;
        if (c.destination)
            EXPECT_TRUE(cases.read("dst/file") == *c.destination) << c.what << ": the destination is as it was left";
        else
            EXPECT_FALSE(cases.exists("dst/file")) << c.what;
        EXPECT_EQ(workingNames(cases.path("dst")).size(), c.temporaryLeft ? 1u : 0u)
            << c.what << ": a temporary stays only once the commit was journalled";
        // This holds for the replaced source too, since its replacement was written with the same
        // bytes.
        EXPECT_TRUE(cases.read("src/file") == newBytes) << c.what;
    }
}

// The working copy replaced while it is verified is a change on the destination's side, and is
// reported as one, whether the file is copied alone or in a group with others.
TEST_F(FileTransferJobCopyTest, AWorkingCopyReplacedWhileVerifiedIsADestinationChange) {
    for (const bool grouped : {false, true}) {
        const std::string what = grouped ? "a small file in a group" : "a large file alone";
        // The 70024 bytes are meant to be copied alone and the twelve-byte text to go through a
        // group, so both ways of copying meet the same swap.
        const std::string bytes = grouped ? "a small file" : newBytes;
        TempTree cases{{"src/top/file", bytes}, {"dst/", ""}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        int replaced = 0;
        FileTransferJob::setTestHookForTesting([&](FileTransferJob::TestPoint point, const SafeCopyRecord& record) {
            // The order of the two conditions matters: the counter rises only at the verification
            // point. The first visit sees 0 and goes on, later ones return. The count must be 1 at
            // the end, so verification was reached exactly once.
            if (point != FileTransferJob::TestPoint::beforeVerification || replaced++ > 0) return;
            // The replacement has the same bytes, so a digest would match. Only the identity of
            // the file tells it from the copy the job wrote. It is made in the same tree so that
            // the rename stays on one file system.
            writeFile(cases.path("other"), bytes);
            fs::rename(cases.path("other"), *record.temporary);
        });
        TransferResult result = run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o));
        FileTransferJob::setTestHookForTesting(nullptr);

        ASSERT_EQ(replaced, 1) << what;
        ASSERT_FALSE(result.failures.empty()) << what;
        EXPECT_EQ(result.failures.front().kind, DuvaneError::Kind::destinationChanged)
            << what << ": " << result.failures.front().message;
        EXPECT_FALSE(cases.exists("dst/top/file")) << what;
    }
}

// Root refused the right to give a file away (here: running without CAP_CHOWN) has the copy fail
// with the system's code, as cp -a tells root, rather than leave a copy with the wrong owner unsaid.
TEST_F(FileTransferJobCopyTest, AnOwnerRefusedToRootIsAnItemFailure) {
    if (::geteuid() != 0) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root");
    TempTree cases{{"src/file", "theirs"}, {"dst/", ""}};
    // Neither id is root's, so a copy made by root has to be given away to match its source, and
    // that is the call that will be refused.
    ASSERT_EQ(::lchown(cases.path("src/file").c_str(), 1234, 1235), 0);
    SafeCopyStore caseStore(cases.path("SafeCopy"));
    FileTransferJob::Options o = options();
    o.store = &caseStore;
    // The capability is dropped in a child, so the test process keeps it. The child reports
    // through its exit status, with a number of its own for each way to fail.
    const int status = runInChild([&] {
        // Version 3 of the interface passes the capabilities in two 32-bit parts, hence the array
        // of two. CAP_CHOWN is in the first. Only the effective set is reduced; the user id stays
        // 0, so the job still runs as root.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return 10;
        data[0].effective &= ~(1u << CAP_CHOWN);
        if (::syscall(SYS_capset, &header, data) != 0) return 11;
        const TransferResult result = run(*makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"), o));
        if (result.failures.size() != 1) return 1;
        // Two error codes are equal only if value and category agree, so the failure has to carry
        // EPERM in the generic category.
        if (result.failures.front().code != std::error_code(EPERM, std::generic_category())) return 2;
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: no single failure, 2: not EPERM, 10/11: capabilities not changed";
}

// A digest demanded by the caller is checked although verification is off. The first run demands
// the digest of other contents and must publish nothing; the second gets the right one for the
// same source and succeeds.
TEST_F(FileTransferJobCopyTest, ARequiredSourceDigestMustMatch) {
    tree.build({{"src/file", newBytes}, {"dst/", ""}, {"dst2/", ""}});
    FileTransferJob::Options o = options();
    o.policy->verify = false;
    o.requiredSourceDigests[tree.path("src/file")] = sha256("something else", tree);
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"), o));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].message, "SafeCopy verification failed.");
    EXPECT_EQ(tree.listing().find("dst/file"), std::string::npos);

    o.requiredSourceDigests[tree.path("src/file")] = sha256(newBytes, tree);
    // The second run has a destination folder of its own, so nothing the first run might have left
    // there can affect it.
    result = run(*makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst2"), o));
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(tree.read("dst2/file"), newBytes);
}

// Without history the journal still passes all its states, so an interrupted copy could be
// settled. What changes is the end: the completed record is removed, and the store is empty though
// three writes were seen.
TEST_F(FileTransferJobCopyTest, WithoutHistoryAFinishedRecordIsDiscarded) {
    policy.history = false;
    tree.build({{"src/file", newBytes}, {"dst/", ""}});
    ASSERT_TRUE(run(*makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"))).failures.empty());
    EXPECT_EQ(written(), (Strings{"copy:copying", "copy:commitPending", "copy:completed"}));
    EXPECT_TRUE(store.loadRecords().empty());
}

TEST_F(FileTransferJobCopyTest, CopiesOntoASecondFileSystem) {
    if (!onAnotherFileSystem("/dev/shm", tree.root()))
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    // The copy goes from the test's own tree to a folder on the other file system. Its temporary
    // has to be made on that side, because the rename that publishes it cannot cross over.
    TempTree other = TempTree::under("/dev/shm");
    tree.build({{"src/file", newBytes}});
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/file")}, other.root()));
    ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;
    EXPECT_EQ(other.read("file"), newBytes);
    EXPECT_TRUE(workingNames(other.root()).empty());
}

namespace {

constexpr std::int64_t mebibyte = 1024 * 1024;

// A file of `size` bytes holding data only in `extents` (offset, bytes; each byte the low bits of its
// offset), the rest holes.
void makeSparseFile(const fs::path& file, std::int64_t size,
                    const std::vector<std::pair<std::int64_t, std::int64_t>>& extents) {
    // Writing at an offset past the end leaves a hole before it, so only the listed extents take
    // up blocks. The values follow the offset, so an extent copied to the wrong place can show up
    // in the digest.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    for (const auto& [offset, bytes] : extents) {
        std::string data(static_cast<std::size_t>(bytes), '\0');
        for (std::int64_t i = 0; i < bytes; ++i)
            data[static_cast<std::size_t>(i)] = static_cast<char>((offset + i) & 0x7f);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
    }
    // Sets the final length after the extents are written, which adds the hole at the end. With no
    // extents the whole file is a hole. The size must reach the end of the last extent, or its
    // data would be cut off.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

std::int64_t allocatedBytes(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    // st_blocks counts units of 512 bytes whatever the file system's block size is.
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

}  // namespace

// Holes are kept: only the data extents are read, written and reserved, and the holes are hashed
// as the zeros they read as, so a large mostly empty file fits a small volume and its digest is the
// digest of its contents.
TEST_F(FileTransferJobCopyTest, HolesStayHolesAndAreHashedAsTheZerosTheyReadAs) {
    struct Case {
        const char* what;
        std::int64_t size;
        std::vector<std::pair<std::int64_t, std::int64_t>> extents;
        bool verify;
    };
    for (const Case& c : std::vector<Case>{
             {"4 KiB of data in 100 MiB", 100 * mebibyte, {{50 * mebibyte, 4096}}, true},
             {"data at both ends and in between",
              100 * mebibyte,
              {{0, 4096}, {30 * mebibyte, 8192}, {100 * mebibyte - 4096, 4096}},
              true},
             {"nothing but a hole", 100 * mebibyte, {}, true},
             {"a small file with a hole, unverified", 3 * mebibyte, {{0, 4096}, {2 * mebibyte, 4096}}, false},
         }) {
        SCOPED_TRACE(c.what);
        TempTree cases{{"src/", ""}, {"small/", ""}};
        // The volume holds 2 MiB, while the files read as 100 MiB or 3 MiB. A copy that wrote the
        // holes as zeros, or reserved the full size beforehand, would run out of space.
        auto mount = TestMount::tmpfs(cases.path("small"), "size=2m");
        if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
        makeSparseFile(cases.path("src/sparse"), c.size, c.extents);
        FileTransferJob::Options o = options();
        o.policy->verify = c.verify;
        // The journal lies beside the small volume and not on it, so its records do not use up the
        // room the copy is measured against.
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        o.store = &caseStore;
        auto job = makeJob(Kind::copy, {cases.path("src/sparse")}, cases.path("small"), o);
        TransferResult result = run(*job);
        ASSERT_TRUE(result.failures.empty()) << result.failures[0].message;

        const fs::path copy = cases.path("small/sparse");
        EXPECT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(c.size));
        std::int64_t data = 0;
        for (const auto& extent : c.extents) data += extent.second;
        // One extra block of 4096 bytes is allowed. For the first row that is 4096 + 4096 = 8192
        // bytes for a file of 100 MiB, and for the file without data at most 4096.
        EXPECT_LE(allocatedBytes(copy), data + 4096) << "the holes take no room";
        EXPECT_EQ(Checksum::sha256OfFile(copy), Checksum::sha256OfFile(cases.path("src/sparse")));
        if (c.verify) {
            const std::vector<SafeCopyRecord> records = caseStore.loadRecords();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].digest, Checksum::sha256OfFile(cases.path("src/sparse")))
                << "the streamed digest counts the holes as zeros";
        }
        // Progress counts the file's length, not the data moved. Otherwise the first row would
        // stop at 4096 of 104857600 bytes.
        EXPECT_EQ(job->progress().doneBytes, c.size) << "holes count as done";
    }
}

// A state whose journal write failed was not reached: when the journal fills up right before the
// commit point, the copy's clean-up still removes its verified temporary, and the record the journal
// keeps says that nothing was touched.
TEST_F(FileTransferJobCopyTest, AJournalThatFillsUpBeforeTheCommitLeavesNoTemporaryBehind) {
    tree.build({{"src/file", newBytes}, {"dst/", ""}, {"journal/", ""}});
    // The journal gets a volume of its own, so that it can be filled up while the destination
    // still has room for the copy.
    auto mount = TestMount::tmpfs(tree.path("journal"), "size=64k");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    SafeCopyStore smallStore(tree.path("journal/SafeCopy"));
    FileTransferJob::Options o = options();
    o.store = &smallStore;
    FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord&) {
        // At this point the copying state is stored and the temporary is complete. The next state
        // has no room, so the job fails between a good copy and its announcement.
        if (point == TestPoint::beforeVerification) fillFileSystem(tree.path("journal"));
    });
    TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"), o));
    FileTransferJob::setTestHookForTesting(nullptr);

    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].path, tree.path("src/file").string());
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::noSpace) << result.failures[0].message;
    EXPECT_EQ(result.failures[0].code, std::errc::no_space_on_device) << result.failures[0].message;
    EXPECT_TRUE(workingNames(tree.path("dst")).empty()) << "the verified temporary is removed";
    EXPECT_FALSE(tree.exists("dst/file"));
    EXPECT_EQ(written(), (Strings{"copy:copying"})) << "nothing after the first state could be stored";

    // The filler is removed first, since reconciling may have to store a new state and needs room
    // for it.
    fs::remove(tree.path("journal/filler"));
    const std::vector<SafeCopyRecord> records = smallStore.loadRecords();
    ASSERT_EQ(records.size(), 1u);
    // The job did fail, but that state could not be stored either. The record still says copying,
    // and reconcile has to settle it from what it finds on disk.
    EXPECT_EQ(records[0].state, "copying");
    const SafeCopyRecord settled = smallStore.reconcile(records[0]);
    EXPECT_EQ(settled.state, "reconciled");
    EXPECT_EQ(settled.note, "Source and destination unchanged; operation may be started again.");
}

// Files the kernel makes as they are read report a size of 0 or a page: they are read to their end
// and their copy is checked against what was read, never against the reported size. They cannot be
// moved, which is said before anything is written.
TEST_F(FileTransferJobCopyTest, FilesTheKernelMakesAsTheyAreReadAreCopiedAsRead) {
    tree.build({{"dst/", ""}});
    struct Case {
        fs::path source;
        bool stable;  // reads give the same bytes every time
    };
    std::vector<Case> cases;
    // Marked as stable are files that read the same twice in a row. The process's own status
    // changes between reads, so its copy cannot be compared with a later reading.
    for (const Case& c : {Case{"/proc/version", true}, Case{"/proc/self/status", false},
                          Case{"/sys/devices/system/cpu/online", true}, Case{"/sys/kernel/address_bits", true}})
        if (::access(c.source.c_str(), R_OK) == 0) cases.push_back(c);
    if (cases.empty()) SKERRO_SKIP_WITHOUT_FIXTURE("/proc and /sys", "no /proc or /sys here");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.string());
        const fs::path target = tree.path("dst") / c.source.filename();
        fs::remove(target);
        TransferResult result = run(*makeJob(Kind::copy, {c.source}, tree.path("dst")));
        EXPECT_TRUE(result.failures.empty()) << result.failures.at(0).message;
        const std::string copied = tree.read(("dst" / c.source.filename()).string());
        EXPECT_FALSE(copied.empty());
        if (c.stable) {
            EXPECT_EQ(copied, readFile(c.source));
        }
        const std::vector<SafeCopyRecord> records = store.loadRecords();
        ASSERT_FALSE(records.empty());
        // The store gains a record with each pass, so this relies on the newest coming first. The
        // expected digest is taken from the copy, which works for the file that changes between
        // reads as well.
        EXPECT_EQ(records.front().digest, sha256(copied, tree)) << "verified against what was read";
        EXPECT_TRUE(workingNames(tree.path("dst")).empty());
    }

    const fs::path source = cases.front().source;
    // The copy made above is taken away first. Otherwise the move would meet a conflict, and the
    // file's absence afterwards would not show that the move wrote nothing.
    fs::remove(tree.path("dst") / source.filename());
    TransferResult moved = run(*makeJob(Kind::move, {source}, tree.path("dst")));
    ASSERT_EQ(moved.failures.size(), 1u);
    EXPECT_EQ(moved.failures[0].message,
              "The system makes this file as it is read, so it can be copied but not moved: " + source.string());
    EXPECT_FALSE(fs::exists(tree.path("dst") / source.filename()));
    EXPECT_TRUE(workingNames(tree.path("dst")).empty());
}
