/*
 * Runs the create and verify checksum commands on real files in a temporary tree, with a real
 * transfer queue. A command either turns the request down through the UI object at once or queues
 * a job; the test then pumps the main queue with waitForJobs() and looks at what the recording UI
 * received, what is on disk and what the job's result holds. Job errors take a separate path,
 * through the error presenter installed in SetUp(), which is shared state and is therefore removed
 * again in TearDown().
 */
#include "search/ChecksumCommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/Checksum.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/ProcessRunner.h"
#include "engine/QueueJob.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "platform/Dispatch.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;
using State = Checksum::VerifyResult::State;

// Answers as told and records what it was asked to show.
class RecordingUI final : public ChecksumCommandUI {
public:
    struct Alert {
        std::string message;
        std::string informativeText;
        bool informational;
    };
    struct Report {
        std::string title, heading, text;
    };
    void showAlert(const std::string& message, const std::string& informativeText, bool informational) override {
        alerts.push_back({message, informativeText, informational});
    }
    bool confirm(const std::string& message, const std::string& informativeText, const std::string&) override {
        // Joins both texts with "|" so that a test can compare a whole question as one string; the
        // third argument is not recorded.
        questions.push_back(message + "|" + informativeText);
        return answer;
    }
    void reloadPanels() override { ++reloads; }
    void showReport(const std::string& title, const std::string& heading, const std::string& text) override {
        reports.push_back({title, heading, text});
    }

    std::vector<Alert> alerts;
    std::vector<std::string> questions;
    std::vector<Report> reports;
    int reloads = 0;
    // Agrees by default, so a test with an existing list goes on to overwrite it unless it sets
    // this to false.
    bool answer = true;
};

class ChecksumCommandsTest : public ::testing::Test {
protected:
    // A failing job asks the error prompt; it records the question and answers with the next of
    // `errorAnswers`, else Skip, after `beforeAnswer`.
    void SetUp() override {
        setErrorPresenter([this](const std::exception_ptr& error, const fs::path& item) -> std::optional<ErrorAnswer> {
            // The question is recorded first, then `beforeAnswer` runs, and only then is the
            // answer chosen. That lets a test change the disk between the failure and a retry.
            questions.push_back({item, errorFacts(error)});
            if (beforeAnswer) beforeAnswer();
            // Skipping by default lets a job with an unplanned error end instead of asking again
            // and again.
            if (errorAnswers.empty()) return ErrorAnswer::skip;
            const ErrorAnswer answer = errorAnswers.front();
            errorAnswers.erase(errorAnswers.begin());
            return answer;
        });
    }
    void TearDown() override {
        // The presenter captures this fixture, so jobs are cancelled and waited for before it is
        // removed and the fixture goes away.
        queue->cancelAll();
        EXPECT_TRUE(Dispatch::main().runUntil([&] { return queue->activeJobCount() == 0; }, 20));
        setErrorPresenter(nullptr);
    }
    // The result is dereferenced without a check, so the file or folder has to exist when this is
    // called.
    FileItem item(const std::string& relative) { return *FileItem::fromLocalPath(tree.path(relative)); }
    // Until every job has ended; the queue calls the completion as it ends the job.
    bool waitForJobs() {
        return Dispatch::main().runUntil([&] { return queue->activeJobCount() == 0; }, 30);
    }
    // Counts the jobs still listed, which includes failed ones that have ended; activeJobCount()
    // is the number to wait on.
    int jobs() const { return static_cast<int>(queue->jobs().size()); }

    TempTree tree;
    std::vector<std::pair<fs::path, ErrorFacts>> questions;
    std::vector<ErrorAnswer> errorAnswers;
    std::function<void()> beforeAnswer;
    std::shared_ptr<RecordingUI> ui = std::make_shared<RecordingUI>();
    std::shared_ptr<TransferQueue> queue = TransferQueue::make({});
    // Declared last because it is built from the UI and a plain pointer to the queue; it is also
    // destroyed first, while both still exist.
    ChecksumCommands commands{ui, queue.get()};
};

TEST_F(ChecksumCommandsTest, CreatesAListThatSha256sumAndOurVerifyBothAccept) {
    // A line feed, a carriage return or a backslash has to be escaped to survive in a list with
    // one file per line. The trailing space and the leading star test where the name begins and
    // ends, and the last name is not valid UTF-8.
    const std::vector<std::string> names{"line\nfeed", "carriage\rreturn", "back\\slash", "trailing ",
                                         "*star",      "bytes\xFF\xFE"};
    std::vector<FileItem> items;
    for (const std::string& name : names) {
        tree.file("pics/" + name, "content of " + name);
        items.push_back(item("pics/" + name));
    }
    // A folder among the files is left out without an error: the list must hold exactly the six
    // names.
    tree.folder("pics/a folder");
    items.push_back(item("pics/a folder"));

    // With this umask a new file gets 0666 & ~027 = 0640. The umask applies to the whole process
    // and stays in place until the job has written the list.
    const mode_t previous = ::umask(027);
    commands.createChecksums(items, tree.path("pics"));
    ASSERT_TRUE(waitForJobs());
    ::umask(previous);
    EXPECT_TRUE(ui->alerts.empty()) << ui->alerts.front().informativeText;
    const fs::path list = tree.path("pics/pics.sha256");
    struct stat status {};
    ASSERT_EQ(::stat(list.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "the mode a new file gets";
    EXPECT_EQ(Checksum::parseChecksumFile(test::readFile(list)).size(), names.size());

    // Runs inside the folder because the list holds bare names. With --strict, a badly formed line
    // makes sha256sum fail instead of just warn.
    const ProcessRunner::Output checked =
        ProcessRunner::run("/usr/bin/sha256sum", {"-c", "--strict", "pics.sha256"}, tree.path("pics"));
    EXPECT_EQ(checked.status, 0) << checked.stdoutText() << checked.stderrText();

    commands.verifyChecksums(item("pics/pics.sha256"));
    ASSERT_TRUE(waitForJobs());
    ASSERT_EQ(ui->reports.size(), 1u);
    EXPECT_EQ(ui->reports[0].title, "Verify Checksums");
    EXPECT_EQ(ui->reports[0].heading, "All 6 files are OK.");
    // The report shows the line feed as a visible \n, which keeps each file on one line of the
    // text.
    EXPECT_NE(ui->reports[0].text.find("✓ line\\nfeed"), std::string::npos) << ui->reports[0].text;
}

TEST_F(ChecksumCommandsTest, NamesTheListAfterTheFileOrTheFolder) {
    tree.file("Pictures/photo.jpg", "jpg");
    tree.file("Pictures/other.png", "png");
    commands.createChecksums({item("Pictures/photo.jpg")}, tree.path("Pictures"));
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(test::readFile(tree.path("Pictures/photo.jpg.sha256")),
              Checksum::sha256OfFile(tree.path("Pictures/photo.jpg")) + " *photo.jpg\n");

    commands.createChecksums({item("Pictures/photo.jpg"), item("Pictures/other.png")}, tree.path("Pictures"));
    ASSERT_TRUE(waitForJobs());
    const auto entries = Checksum::parseChecksumFile(test::readFile(tree.path("Pictures/Pictures.sha256")));
    ASSERT_EQ(entries.size(), 2u);
    // The entries keep the order of the selection; sorted by name, other.png would come first.
    EXPECT_EQ(entries[0].first, "photo.jpg");
    EXPECT_EQ(entries[1].first, "other.png");
    // The root folder has no name to borrow, so a fixed name is used.
    EXPECT_EQ(checksumFileName({item("Pictures/photo.jpg"), item("Pictures/other.png")}, "/"), "checksums.sha256");
}

TEST_F(ChecksumCommandsTest, AsksBeforeReplacingAListAndRefusesFoldersOnly) {
    tree.file("f/a", "a");
    tree.file("f/a.sha256", "old list");
    ui->answer = false;
    commands.createChecksums({item("f/a")}, tree.path("f"));
    // One question and no queued job: a refusal stops the command before anything reaches the
    // queue.
    EXPECT_EQ(ui->questions,
              (std::vector<std::string>{"Overwrite checksum file?|" + tree.path("f/a.sha256").string()}));
    EXPECT_EQ(jobs(), 0);
    EXPECT_EQ(tree.read("f/a.sha256"), "old list");

    // A selection of only folders and an empty selection are treated alike: both leave no file to
    // list, so each gives an alert and no job.
    commands.createChecksums({item("f")}, tree.root());
    commands.createChecksums({}, tree.root());
    ASSERT_EQ(ui->alerts.size(), 2u);
    EXPECT_EQ(ui->alerts[0].message, "Select one or more files.");
    EXPECT_TRUE(ui->alerts[0].informational);
    EXPECT_EQ(jobs(), 0);
}

TEST_F(ChecksumCommandsTest, FailsNamingTheFileThatCannotBeListedAndKeepsTheOldList) {
    tree.file("f/good", "good");
    tree.file("f/form\ffeed", "ff");
    // Opening a pipe for reading blocks until someone writes to it, so it has to be refused rather
    // than read.
    ASSERT_EQ(::mkfifo(tree.path("f/pipe").c_str(), 0644), 0);
    tree.file("f/f.sha256", "old list");
    for (const std::string bad : {"form\ffeed", "pipe"}) {
        SCOPED_TRACE(bad);
        ui->alerts.clear();
        FileItem odd = item("f/" + bad);
        // The good file comes first and the overwrite question is answered with yes, so the old
        // list survives because the job failed and not because nothing was attempted.
        commands.createChecksums({item("f/good"), odd}, tree.path("f"));
        ASSERT_TRUE(waitForJobs());
        ASSERT_EQ(ui->alerts.size(), 1u);
        EXPECT_EQ(ui->alerts[0].message, "Create Checksums (SHA-256) failed");
        EXPECT_NE(ui->alerts[0].informativeText.find(bad), std::string::npos) << ui->alerts[0].informativeText;
        EXPECT_EQ(tree.read("f/f.sha256"), "old list");
    }

    // Runs the writer directly with a control that is already cancelled: it must throw and leave
    // the old list as it was.
    OperationControl cancelled;
    cancelled.cancel();
    EXPECT_THROW(ChecksumFileWriter({item("f/good")}, tree.path("f/f.sha256")).run(cancelled), DuvaneError);
    EXPECT_EQ(tree.read("f/f.sha256"), "old list");
}

TEST_F(ChecksumCommandsTest, ReportsEveryFailedFileUnderTheHeading) {
    for (const char* name : {"a", "b", "c", "d"}) tree.file(std::string("v/") + name, name);
    std::string list;
    for (const char* name : {"a", "b", "c", "d"})
        list += Checksum::sha256OfFile(tree.path(std::string("v/") + name)) + " *" + name + "\n";
    // Uses a valid hash for a name that does not exist, so this entry can fail only for being
    // missing.
    list += Checksum::sha256OfFile(tree.path("v/a")) + " *gone\n";
    test::writeFile(tree.path("v/list.SHA256"), list);
    // Changed after its hash was listed. Together with the missing file this makes 2 failures
    // among 5 entries, while the upper-case extension of the list must still be accepted.
    test::writeFile(tree.path("v/b"), "changed");

    commands.verifyChecksums(item("v/list.SHA256"));
    ASSERT_TRUE(waitForJobs());
    ASSERT_EQ(ui->reports.size(), 1u);
    EXPECT_EQ(ui->reports[0].heading, "2 of 5 files failed.");
    EXPECT_EQ(ui->reports[0].text, "✓ a\n✗ b – checksum differs\n✓ c\n✓ d\n? gone – missing");

    EXPECT_EQ(checksumResultLine({"x", State::unreadable}), "! x – unreadable");
    // An empty result counts as success, with an empty text below the heading.
    EXPECT_EQ(checksumReport({}), (ChecksumReport{"All 0 files are OK.", ""}));

    // A file that is not a checksum list and no file at all both end in an alert.
    commands.verifyChecksums(item("v/a"));
    commands.verifyChecksums(std::nullopt);
    ASSERT_EQ(ui->alerts.size(), 2u);
    EXPECT_EQ(ui->alerts[1].message, "Put the cursor on a .sha256 file.");
}

TEST_F(ChecksumCommandsTest, AListThatCannotBeReadFailsTheJob) {
    tree.folder("w");
    test::writeFile(tree.path("w/x.sha256"), "");
    // The item is made while the file still exists and the file is removed afterwards, so the
    // error arises inside the job. No answer is queued, so the presenter skips and the job records
    // the failure.
    const FileItem list = item("w/x.sha256");
    fs::remove(tree.path("w/x.sha256"));
    commands.verifyChecksums(list);
    ASSERT_TRUE(waitForJobs());
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].message, "Verify Checksums failed");
    EXPECT_TRUE(ui->reports.empty());
    ASSERT_EQ(jobs(), 1) << "a failed job stays listed";
    ASSERT_TRUE(queue->jobs().front()->result());
    const std::vector<TransferFailure>& failures = queue->jobs().front()->result()->failures;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, DuvaneError::Kind::notFound);
    EXPECT_EQ(failures[0].code.value(), ENOENT);
}

TEST_F(ChecksumCommandsTest, AVerifyWhoseListIsGoneAsksRetryOrSkipAndRetryReportsOnceTheListIsBack) {
    struct Case {
        const char* name;
        ErrorAnswer answer;
        bool restoreBeforeAnswer;
        // The last four fields are the expected outcome: the number of alerts, reports and
        // recorded failures, and whether the job counts as cancelled.
        std::size_t alerts;
        std::size_t reports;
        std::size_t failures;
        bool cancelled;
    };
    // A retry that succeeds leaves no failure behind. Both ways of skipping record one and raise
    // an alert, while cancelling raises neither an alert nor a report and only marks the result.
    const Case cases[] = {
        {"retry once the list is back", ErrorAnswer::retry, true, 0, 1, 0, false},
        {"skip", ErrorAnswer::skip, false, 1, 0, 1, false},
        {"skip all", ErrorAnswer::skipAll, false, 1, 0, 1, false},
        {"cancel", ErrorAnswer::cancel, false, 0, 0, 0, true},
    };
    tree.file("w/a", "a");
    const std::string contents = Checksum::sha256OfFile(tree.path("w/a")) + " *a\n";
    test::writeFile(tree.path("w/x.sha256"), contents);
    const FileItem list = item("w/x.sha256");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The retry case puts the list back, so it is removed again for each case; when it is
        // already gone, fs::remove() just returns false.
        fs::remove(tree.path("w/x.sha256"));
        questions.clear();
        ui->alerts.clear();
        ui->reports.clear();
        errorAnswers = {c.answer};
        beforeAnswer = [&] {
            if (c.restoreBeforeAnswer) test::writeFile(tree.path("w/x.sha256"), contents);
        };
        commands.verifyChecksums(list);
        ASSERT_TRUE(waitForJobs());

        // Exactly one question in each case also shows that "skip all" ends with its job: the
        // cancel case after it is asked again.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].first, tree.path("w/x.sha256"));
        EXPECT_EQ(questions[0].second.kind, DuvaneError::Kind::notFound);
        EXPECT_EQ(questions[0].second.code.value(), ENOENT);
        ASSERT_EQ(ui->alerts.size(), c.alerts);
        if (c.alerts == 1) {
            EXPECT_EQ(ui->alerts[0].message, "Verify Checksums failed");
        }
        ASSERT_EQ(ui->reports.size(), c.reports);
        if (c.reports == 1) {
            EXPECT_EQ(ui->reports[0].heading, "All 1 files are OK.");
        }
        // Ended jobs can stay listed across the cases, so the newest one is taken from the back.
        const std::optional<TransferResult>& result = queue->jobs().back()->result();
        ASSERT_TRUE(result);
        ASSERT_EQ(result->failures.size(), c.failures);
        for (const TransferFailure& failure : result->failures) {
            EXPECT_EQ(failure.kind, DuvaneError::Kind::notFound);
            EXPECT_EQ(failure.code.value(), ENOENT);
        }
        EXPECT_EQ(result->cancelled, c.cancelled);
    }
}

}  // namespace
}  // namespace skerro
