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
    bool answer = true;
};

class ChecksumCommandsTest : public ::testing::Test {
protected:
    void TearDown() override {
        queue->cancelAll();
        EXPECT_TRUE(Dispatch::main().runUntil([&] { return queue->activeJobCount() == 0; }, 20));
    }
    FileItem item(const std::string& relative) { return *FileItem::fromLocalPath(tree.path(relative)); }
    // Until every job has ended; the queue calls the completion as it ends the job.
    bool waitForJobs() {
        return Dispatch::main().runUntil([&] { return queue->activeJobCount() == 0; }, 30);
    }
    int jobs() const { return static_cast<int>(queue->jobs().size()); }

    TempTree tree;
    std::shared_ptr<RecordingUI> ui = std::make_shared<RecordingUI>();
    std::shared_ptr<TransferQueue> queue = TransferQueue::make({});
    ChecksumCommands commands{ui, queue.get()};
};

TEST_F(ChecksumCommandsTest, CreatesAListThatSha256sumAndOurVerifyBothAccept) {
    const std::vector<std::string> names{"line\nfeed", "carriage\rreturn", "back\\slash", "trailing ",
                                         "*star",      "bytes\xFF\xFE"};
    std::vector<FileItem> items;
    for (const std::string& name : names) {
        tree.file("pics/" + name, "content of " + name);
        items.push_back(item("pics/" + name));
    }
    tree.folder("pics/a folder");
    items.push_back(item("pics/a folder"));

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

    const ProcessRunner::Output checked =
        ProcessRunner::run("/usr/bin/sha256sum", {"-c", "--strict", "pics.sha256"}, tree.path("pics"));
    EXPECT_EQ(checked.status, 0) << checked.stdoutText() << checked.stderrText();

    commands.verifyChecksums(item("pics/pics.sha256"));
    ASSERT_TRUE(waitForJobs());
    ASSERT_EQ(ui->reports.size(), 1u);
    EXPECT_EQ(ui->reports[0].title, "Verify Checksums");
    EXPECT_EQ(ui->reports[0].heading, "All 6 files are OK.");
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
    EXPECT_EQ(entries[0].first, "photo.jpg");
    EXPECT_EQ(entries[1].first, "other.png");
    EXPECT_EQ(checksumFileName({item("Pictures/photo.jpg"), item("Pictures/other.png")}, "/"), "checksums.sha256");
}

TEST_F(ChecksumCommandsTest, AsksBeforeReplacingAListAndRefusesFoldersOnly) {
    tree.file("f/a", "a");
    tree.file("f/a.sha256", "old list");
    ui->answer = false;
    commands.createChecksums({item("f/a")}, tree.path("f"));
    EXPECT_EQ(ui->questions,
              (std::vector<std::string>{"Overwrite checksum file?|" + tree.path("f/a.sha256").string()}));
    EXPECT_EQ(jobs(), 0);
    EXPECT_EQ(tree.read("f/a.sha256"), "old list");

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
    ASSERT_EQ(::mkfifo(tree.path("f/pipe").c_str(), 0644), 0);
    tree.file("f/f.sha256", "old list");
    for (const std::string bad : {"form\ffeed", "pipe"}) {
        SCOPED_TRACE(bad);
        ui->alerts.clear();
        FileItem odd = item("f/" + bad);
        commands.createChecksums({item("f/good"), odd}, tree.path("f"));
        ASSERT_TRUE(waitForJobs());
        ASSERT_EQ(ui->alerts.size(), 1u);
        EXPECT_EQ(ui->alerts[0].message, "Create Checksums (SHA-256) failed");
        EXPECT_NE(ui->alerts[0].informativeText.find(bad), std::string::npos) << ui->alerts[0].informativeText;
        EXPECT_EQ(tree.read("f/f.sha256"), "old list");
    }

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
    list += Checksum::sha256OfFile(tree.path("v/a")) + " *gone\n";
    test::writeFile(tree.path("v/list.SHA256"), list);
    test::writeFile(tree.path("v/b"), "changed");

    commands.verifyChecksums(item("v/list.SHA256"));
    ASSERT_TRUE(waitForJobs());
    ASSERT_EQ(ui->reports.size(), 1u);
    EXPECT_EQ(ui->reports[0].heading, "2 of 5 files failed.");
    EXPECT_EQ(ui->reports[0].text, "✓ a\n✗ b – checksum differs\n✓ c\n✓ d\n? gone – missing");

    EXPECT_EQ(checksumResultLine({"x", State::unreadable}), "! x – unreadable");
    EXPECT_EQ(checksumReport({}), (ChecksumReport{"All 0 files are OK.", ""}));

    commands.verifyChecksums(item("v/a"));
    commands.verifyChecksums(std::nullopt);
    ASSERT_EQ(ui->alerts.size(), 2u);
    EXPECT_EQ(ui->alerts[1].message, "Put the cursor on a .sha256 file.");
}

TEST_F(ChecksumCommandsTest, AListThatCannotBeReadFailsTheJob) {
    tree.folder("w");
    test::writeFile(tree.path("w/x.sha256"), "");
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

}  // namespace
}  // namespace skerro
