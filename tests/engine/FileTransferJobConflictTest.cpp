// Conflicts, the error prompt's answers, and how failures and skips are recorded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "TransferTestSupport.h"
#include "core/DuvaneError.h"
#include "support/FailureFacts.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;

using FileTransferJobConflictTest = TransferJobTest;

namespace {

// Access and modification time get the same whole second, so the date comparisons in these tests
// have no nanoseconds in them. AT_SYMLINK_NOFOLLOW dates a link itself, not its target. A failed
// ASSERT returns from this helper only; the calling test carries on.
void setModified(const fs::path& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

// The handler answers overwrite, yet the job has to refuse, because the item in the way is a
// folder. One run thus checks both the fields handed to the handler and the failure that follows
// its answer.
TEST_F(FileTransferJobConflictTest, TheRequestDescribesBothItems) {
    tree.build({{"src/file", "12345"}, {"dst/file/", ""}});
    setModified(tree.path("src/file"), 1000);
    setModified(tree.path("dst/file"), 2000);
    auto job = makeJob(Kind::copy, {tree.path("src/file")}, tree.path("dst"));
    std::optional<ConflictRequest> seen;
    contextOf(*job).conflictHandler = [&](const ConflictRequest& request) {
        // The request is copied out because the checks on it run after the job has returned, when
        // the handler's reference can no longer be relied on.
        seen = request;
        return ConflictAnswer{ConflictResolution::overwrite, false};
    };
    TransferResult result = run(*job);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->source, tree.path("src/file"));
    EXPECT_EQ(seen->destination, tree.path("dst/file"));
    EXPECT_EQ(seen->sourceSize, 5);
    EXPECT_EQ(seen->sourceDate, dateFromSecondsSince1970(1000));
    EXPECT_EQ(seen->destinationDate, dateFromSecondsSince1970(2000));
    EXPECT_FALSE(seen->sourceIsDirectory);
    EXPECT_TRUE(seen->destinationIsDirectory);
    EXPECT_TRUE(seen->vavoZorevEnabled);
    // A folder is never overwritten by a file.
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(factsOf(result.failures[0]),
              (FailureFacts{tree.path("src/file").string(), DuvaneError::Kind::destinationExists}));
    EXPECT_EQ(result.failures[0].message, DuvaneError::destinationExists(tree.path("dst/file").string()).description())
        << "the folder at the target is the item that exists";
    EXPECT_TRUE(tree.exists("dst/file/"));
}

// Three sources meet three existing files. The first answer is skip with the apply-to-all flag
// set, so one question settles three items: asked is 1 while skipped is 3.
TEST_F(FileTransferJobConflictTest, ApplyToAllIsRememberedExceptForCancel) {
    tree.build({{"src/a", "new a"},
                {"src/b", "new b"},
                {"src/c", "new c"},
                {"dst/a", "old"},
                {"dst/b", "old"},
                {"dst/c", "old"}});
    auto job = makeJob(Kind::copy, {tree.path("src/a"), tree.path("src/b"), tree.path("src/c")}, tree.path("dst"));
    int asked = 0;
    contextOf(*job).conflictHandler = [&](const ConflictRequest&) {
        ++asked;
        return ConflictAnswer{ConflictResolution::skip, true};
    };
    TransferResult result = run(*job);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(result.skipped, 3);
    EXPECT_EQ(FileTransferJobTestAccess::stickyConflict(*job), ConflictResolution::skip);

    // The remembered answer belongs to a job, so a second job starts without one. The first job
    // skipped everything, so dst/a and dst/b still exist and this job meets a conflict on its
    // first file.
    auto cancelling = makeJob(Kind::copy, {tree.path("src/a"), tree.path("src/b")}, tree.path("dst"));
    contextOf(*cancelling).conflictHandler = [&](const ConflictRequest&) {
        return ConflictAnswer{ConflictResolution::cancel, true};
    };
    result = run(*cancelling);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    // The flag was true in this answer too. Cancel ends the job without becoming its standing
    // answer, and no failure is recorded for it.
    EXPECT_EQ(FileTransferJobTestAccess::stickyConflict(*cancelling), std::nullopt);
    EXPECT_EQ(tree.read("dst/a"), "old");
    EXPECT_EQ(tree.read("dst/b"), "old");
}

TEST_F(FileTransferJobConflictTest, OverwriteOlderReplacesOnlyWithANewerSource) {
    struct Case {
        const char* what;
        time_t source;
        time_t destination;
        bool overwrites;
    };
    // The source must be strictly newer. Dates of 1000 against 1000 count as not newer, so the
    // file is skipped and the old contents stay.
    for (const Case& c : std::initializer_list<Case>{
             {"newer source", 2000, 1000, true},
             {"older source", 1000, 2000, false},
             {"equal dates", 1000, 1000, false},
         }) {
        TempTree cases{{"src/file", "new"}, {"dst/file", "old"}};
        setModified(cases.path("src/file"), c.source);
        setModified(cases.path("dst/file"), c.destination);
        auto job = makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"));
        contextOf(*job).conflictHandler = [&](const ConflictRequest&) {
            return ConflictAnswer{ConflictResolution::overwriteOlder, false};
        };
        TransferResult result = run(*job);
        EXPECT_TRUE(result.failures.empty()) << c.what;
        EXPECT_EQ(cases.read("dst/file"), c.overwrites ? "new" : "old") << c.what;
        EXPECT_EQ(result.skipped, c.overwrites ? 0 : 1) << c.what;
    }
}

TEST_F(FileTransferJobConflictTest, RenameTakesTheFirstFreeNumberedName) {
    // The lengths sit at the 255-byte limit. 248 + 4 for ".txt" is 252, and " (2)" would make 256,
    // so the stem loses one byte: 247 + 4 + 4 = 255. A stem of 251 has to shrink to the same 247.
    // With two-byte characters, 125 of them are 250 bytes; 124 would give 248 + 8 = 256, so 123
    // remain and the name has 254 bytes.
    const std::string a247(247, 'a'), a248(248, 'a'), a251(251, 'a');
    const std::string e = "\xC3\xA9";  // é, two bytes
    std::string e123;
    for (int i = 0; i < 123; ++i) e123 += e;
    const std::string e125 = e123 + e + e;
    struct Case {
        const char* what;
        std::vector<std::string> existing;
        std::string source;
        std::string expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"plain name", {"Report.txt"}, "Report.txt", "Report (2).txt"},
             {"numbered name", {"Report (2).txt", "Report (3).txt"}, "Report (2).txt", "Report (4).txt"},
             {"the number is stripped first", {"Report (3).txt"}, "Report (3).txt", "Report (2).txt"},
             {"no extension", {"notes", "notes (2)"}, "notes", "notes (3)"},
             {"hidden name", {".profile"}, ".profile", ".profile (2)"},
             {"not a copy number", {"Report (x).txt"}, "Report (x).txt", "Report (x) (2).txt"},
             // Long names are shortened to fit 255 bytes, never cut inside a character.
             {"252 bytes", {a248 + ".txt"}, a248 + ".txt", a247 + " (2).txt"},
             {"255 bytes, (2) taken", {a251 + ".txt", a247 + " (2).txt"}, a251 + ".txt", a247 + " (3).txt"},
             {"two-byte characters", {e125 + ".txt"}, e125 + ".txt", e123 + " (2).txt"},
         }) {
        TempTree cases{{"src/", ""}, {"dst/", ""}};
        cases.file("src/" + c.source, "new");
        for (const std::string& name : c.existing) cases.file("dst/" + name, "old " + name);
        auto job = makeJob(Kind::copy, {cases.path("src/" + c.source)}, cases.path("dst"));
        contextOf(*job).conflictHandler = [&](const ConflictRequest&) {
            return ConflictAnswer{ConflictResolution::rename, false};
        };
        TransferResult result = run(*job);
        EXPECT_TRUE(result.failures.empty()) << c.what;
        EXPECT_EQ(cases.read("dst/" + c.expected), "new") << c.what;
        // Renaming must leave the files that were there alone. Each was filled with its own name,
        // so one overwritten by mistake, or swapped with another, would show.
        for (const std::string& name : c.existing) {
            if (name != c.expected) {
                EXPECT_EQ(cases.read("dst/" + name), "old " + name) << c.what << ": " << name;
            }
        }
    }
}

// Two named pipes fail as unsupported types and a regular file follows them. The row with skip
// asks twice, skipAll asks once but still records two failures, and cancel stops before the
// regular file and records none.
TEST_F(FileTransferJobConflictTest, AnswersOfTheErrorPrompt) {
    struct Case {
        const char* what;
        std::vector<ErrorAnswer> answers;  // in the order the prompt is asked
        int asked;
        std::size_t failures;
        bool cancelled;
        Strings copied;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"skip each", {ErrorAnswer::skip, ErrorAnswer::skip}, 2, 2, false, {"c"}},
             {"skip all asks once", {ErrorAnswer::skipAll}, 1, 2, false, {"c"}},
             {"cancel ends at once", {ErrorAnswer::cancel}, 1, 0, true, {}},
         }) {
        TempTree cases{{"src/c", "fine"}, {"dst/", ""}};
        ASSERT_EQ(::mkfifo(cases.path("src/a").c_str(), 0644), 0);
        ASSERT_EQ(::mkfifo(cases.path("src/b").c_str(), 0644), 0);
        auto job =
            makeJob(Kind::copy, {cases.path("src/a"), cases.path("src/b"), cases.path("src/c")}, cases.path("dst"));
        int asked = 0;
        contextOf(*job).errorHandler = [&](const std::exception_ptr& error, const fs::path&) {
            EXPECT_EQ(errorFacts(error).kind, DuvaneError::Kind::unsupportedType)
                << c.what << ": " << errorDescription(error);
            // The counter picks the next scripted answer. at() throws if the prompt is asked more
            // often than the row has answers, so an extra question cannot read past the list.
            return c.answers.at(static_cast<std::size_t>(asked++));
        };
        // The context is held by reference across the run because skipsAllErrors is read from it
        // afterwards.
        JobContext& context = contextOf(*job);
        TransferResult result = job->run(context);
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(result.failures.size(), c.failures) << c.what;
        EXPECT_EQ(result.cancelled, c.cancelled) << c.what;
        EXPECT_EQ(cases.exists("dst/c"), !c.copied.empty()) << c.what;
        EXPECT_EQ(context.skipsAllErrors(), c.answers.front() == ErrorAnswer::skipAll) << c.what;
    }
}

TEST_F(FileTransferJobConflictTest, RetryAfterTheCauseIsGoneSucceedsWithNothingRecorded) {
    tree.build({{"dst/", ""}});
    ASSERT_EQ(::mkfifo(tree.path("src-fifo").c_str(), 0644), 0);
    auto job = makeJob(Kind::copy, {tree.path("src-fifo")}, tree.path("dst"));
    int asked = 0;
    // The handler puts a regular file at the pipe's path before it answers retry, so the second
    // attempt finds a different kind of item. The first error must leave no trace: no failure is
    // listed and the source counts as successful.
    contextOf(*job).errorHandler = [&](const std::exception_ptr&, const fs::path& item) {
        ++asked;
        fs::remove(item);
        writeFile(item, "a real file now");
        return ErrorAnswer::retry;
    };
    TransferResult result = run(*job);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.successfulSources, std::set<fs::path>{tree.path("src-fifo")});
    EXPECT_EQ(tree.read("dst/src-fifo"), "a real file now");
}

// The prompt wrapper is called directly with an action that throws EACCES, so nothing under
// /Applications is touched. Only the combination of a move and an application name gives the
// special failure, of kind general; the suffix is matched whatever its case, as ".APP" shows. A
// copy of an application and a move of a text file stay plain permission failures. The error code
// is kept in all three.
TEST_F(FileTransferJobConflictTest, APermissionRefusalOfAnApplicationMoveSaysItWasNotRetried) {
    FileTransferJob move(Kind::move, {}, tree.root(), control, options());
    FileTransferJob copy(Kind::copy, {}, tree.root(), control, options());
    const auto refused = [] { throw std::system_error(EACCES, std::generic_category(), "rename"); };
    EXPECT_FALSE(FileTransferJobTestAccess::performWithErrorPrompt(move, "/Applications/Tool.APP", refused));
    EXPECT_FALSE(FileTransferJobTestAccess::performWithErrorPrompt(copy, "/Applications/Tool.app", refused));
    EXPECT_FALSE(FileTransferJobTestAccess::performWithErrorPrompt(move, "/Applications/Tool.txt", refused));
    const std::error_code denied = errnoCode(EACCES);
    EXPECT_EQ(factsOf(move.result().failures),
              (std::vector<FailureFacts>{{"/Applications/Tool.APP", DuvaneError::Kind::general, denied},
                                         {"/Applications/Tool.txt", DuvaneError::Kind::permissionDenied, denied}}));
    EXPECT_EQ(factsOf(copy.result().failures),
              (std::vector<FailureFacts>{{"/Applications/Tool.app", DuvaneError::Kind::permissionDenied, denied}}));
    // The application's refusal is told apart by its fixed message, which the user reads word for word.
    ASSERT_EQ(move.result().failures.size(), 2u);
    EXPECT_EQ(move.result().failures[0].message,
              "The system denied moving this application: permission denied. The operation was not retried using "
              "another method.");
}

TEST_F(FileTransferJobConflictTest, SkippingMeasuresTheItemAndMeasuringRefusesDeepTrees) {
    tree.build({{"item/a", "123"}, {"item/sub/b", "4567"}, {"item/link -> a", ""}, {"item/empty/", ""}});
    FileTransferJob job(Kind::copy, {}, tree.root(), control, options());
    // The pair is bytes, then files. "123" and "4567" give 7 bytes; a, b and the link make 3
    // files. The link adds no bytes, and folders are not counted, which the empty folder's 0 and 0
    // confirms.
    EXPECT_EQ(FileTransferJobTestAccess::measure(job, tree.path("item"), 0),
              (std::pair<std::int64_t, std::int64_t>{7, 3}));
    EXPECT_EQ(FileTransferJobTestAccess::measure(job, tree.path("missing"), 0),
              (std::pair<std::int64_t, std::int64_t>{0, 1}));
    EXPECT_EQ(FileTransferJobTestAccess::measure(job, tree.path("item/empty"), 0),
              (std::pair<std::int64_t, std::int64_t>{0, 0}));
    // The job's own totals stay at 3 files and 7 bytes after the three calls. The missing item was
    // returned as one file but is not added to them.
    EXPECT_EQ(FileTransferJobTestAccess::measuredFiles(job), 3);
    EXPECT_EQ(FileTransferJobTestAccess::measuredBytes(job), 7);
    try {
        // The last argument is the depth. At 512 a folder is refused before its contents are
        // listed, while the plain file measured below at depth 600 is accepted, because it needs
        // no listing.
        FileTransferJobTestAccess::measure(job, tree.path("item"), 512);
        FAIL() << "a folder 512 levels down is not listed";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.description(), "Folder nesting is too deep.");
    }
    EXPECT_EQ(FileTransferJobTestAccess::measure(job, tree.path("item/a"), 600),
              (std::pair<std::int64_t, std::int64_t>{3, 1}));

    // A skipped item counts as done with its measured size: 7 bytes and 3 files, but one skipped
    // item. The missing path then adds one file, which takes doneFiles from 3 to 4.
    FileTransferJobTestAccess::skipExisting(job, tree.path("item"));
    EXPECT_EQ(job.result().skipped, 1);
    EXPECT_EQ(job.progress().doneBytes, 7);
    EXPECT_EQ(job.progress().doneFiles, 3);
    EXPECT_EQ(job.progress().skippedCount, 1);
    FileTransferJobTestAccess::skipExisting(job, tree.path("missing"));
    EXPECT_EQ(job.progress().doneFiles, 4);
}
