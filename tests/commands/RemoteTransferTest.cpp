// Copies across the local file system's edge through the file commands: stand-in servers and
// archives over real folders, then the real sshd and vsftpd of the connection tests.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "commands/FileCommands.h"
#include "commands/FileCommandsTestSupport.h"
#include "connections/ConnectionTestServers.h"
#include "connections/FTPFileProvider.h"
#include "connections/FTPTestServer.h"
#include "connections/SFTPFileProvider.h"
#include "core/StagingFolders.h"
#include "engine/LocalFileProvider.h"
#include "engine/QueueJob.h"
#include "engine/TransferQueue.h"
#include "panels/PanelTestSupport.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using test::TempTree;
using Names = std::vector<std::string>;

// Stores the setting as the JSON text `true` or `false`. TearDown removes the key, so a test that
// doesn't call this runs with the default, which behaves as backups on: the first test's copy is
// refused before it ever calls this.
void setBackup(bool on) {
    const std::string json = on ? "true" : "false";
    UserDefaults::standard().setData("settings.safeCopyBackup", std::vector<std::uint8_t>(json.begin(), json.end()));
}

// A file that can't be opened reads as an empty string, so a missing copy fails the comparison
// with its expected text instead of throwing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RemoteTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These settings are shared by the whole process. With the copy confirmation off,
        // copyOrMove goes ahead without a dialog to answer; TearDown turns it on again for the
        // tests that follow.
        AppSettings& settings = AppSettings::shared();
        settings.setConfirmCopyDialog(false);
        settings.setShowHidden(false);
        settings.setShowParentEntry(true);
        tree.folder("left");
        tree.folder("right");
        left = test::makeListedPanel(tree.path("left"), &panelHost, 0);
        right = test::makeListedPanel(tree.path("right"), &panelHost, 1);
        // The order matters: host.active indexes this list, so 0 copies from left to right and 1
        // from right to left.
        host.panels = {left.get(), right.get()};
        commands = FileCommands::make(host, ui, queue.get());
        // Staging folders are counted for the whole process, so tests compare with this starting
        // count rather than with zero.
        stagingBefore = liveStagingFolders().size();
    }
    void TearDown() override {
        // Cancelling only asks the jobs to end. The main queue has to be pumped until none is
        // active, before the panels and the scripted UI they may report to are destroyed.
        queue->cancelAll();
        EXPECT_TRUE(Dispatch::main().runUntil([&] { return queue->activeJobCount() == 0; }, 20));
        UserDefaults::standard().remove("settings.safeCopyBackup");
        AppSettings::shared().setConfirmCopyDialog(true);
        FTPFileProvider::testSeams() = {};
        SFTPFileProvider::testSeams() = {};
    }
    // A failed ASSERT here leaves only this helper, not the test that called it. Waiting matters
    // because select() looks up rows that exist only once the listing has arrived.
    void show(PanelController& panel, const fs::path& folder, std::shared_ptr<FileProvider> provider) {
        panel.navigate(folder, std::move(provider));
        ASSERT_TRUE(test::waitForListing(panel));
    }
    // Needed after a test writes files into a folder that a panel has already listed, such as
    // `left`, which SetUp lists while it is still empty.
    static void relist(PanelController& panel) {
        panel.reloadListing();
        ASSERT_TRUE(test::waitForListing(panel));
    }
    // Marks exactly these names.
    static void select(PanelController& panel, const Names& names) {
        // Marks are toggled, so one left over from an earlier step would be switched off instead
        // of on. The position found in the row names is the row number given to toggleMark.
        panel.unmarkAll();
        Names rows = test::rowNames(panel);
        for (const std::string& name : names) {
            auto found = std::find(rows.begin(), rows.end(), name);
            ASSERT_NE(found, rows.end()) << name;
            panel.toggleMark(static_cast<int>(found - rows.begin()));
        }
    }
    // Until the upload's listing was answered, every job ended and both panels were listed again.
    bool settle(double seconds = 30) {
        // The conditions must hold together. An upload queues its job only after its listing is
        // answered, so an idle queue alone could mean that the job is still to come. Returns false
        // when the time runs out.
        return Dispatch::main().runUntil(
            [&] {
                return commands->pendingUploadListings() == 0 && queue->activeJobCount() == 0 &&
                       !left->isLoadingListing() && !right->isLoadingListing();
            },
            seconds);
    }
    // Null while nothing has been queued, so tests assert it before they first read a title.
    std::shared_ptr<QueueJob> lastJob() const { return queue->jobs().empty() ? nullptr : queue->jobs().back(); }

    // Members are destroyed in reverse order, so the tree and panelHost, which the panels point
    // to, outlive the panels, the queue and the commands.
    TempTree tree;
    test::FakeHost panelHost;
    std::unique_ptr<PanelController> left;
    std::unique_ptr<PanelController> right;
    test::TestCommandHost host;
    std::shared_ptr<test::ScriptedUI> ui = std::make_shared<test::ScriptedUI>();
    // Finished jobs stay listed: the queue drops a clean one 3 s after its end, which under load would
    // change what a step here looks at (the job it queued, what it added); the tests of the queue
    // cover that removal.
    std::shared_ptr<TransferQueue> queue = TransferQueue::make({.afterDelay = [](double, std::function<void()>) {}});
    std::shared_ptr<FileCommands> commands;
    std::size_t stagingBefore = 0;
};

// Goes through the refusals in turn: a move to a server, a protected copy to this kind of server,
// then a move back from it. Only the copy with backups off gets as far as the question about
// existing names.
TEST_F(RemoteTransferTest, MovesAcrossAreRefusedAndOtherServersNeedBackupsOff) {
    tree.build({{"srv/a.txt", "A"}, {"left/a.txt", "local A"}, {"left/b.txt", "B"}});
    auto server = std::make_shared<test::TestProvider>(test::TestProvider::Kind::server, "ftp://u@host");
    server->root = tree.path("srv");
    show(*right, tree.path("srv"), server);
    relist(*left);
    select(*left, {"a.txt", "b.txt"});

    commands->copyOrMove(Kind::move);
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].message, "Remote move is not verified.");
    EXPECT_EQ(ui->alerts[0].informativeText,
              "Use Copy instead. Remote source files will not be removed without end-to-end verification.");

    // The count is taken after the panel's own listing, so an unchanged number shows that the
    // refused copy never asked the server.
    const int listings = server->listings;
    commands->copyOrMove(Kind::copy);
    ASSERT_EQ(ui->alerts.size(), 2u);
    EXPECT_EQ(ui->alerts[1].message, "VavoZorev cannot protect remote uploads.");
    EXPECT_EQ(server->listings, listings) << "refused before the folder is listed";

    // With backups off the folder is listed in the background: a hung server holds no window.
    setBackup(false);
    // The gate holds the server's answer back. copyOrMove has to return meanwhile, with one
    // listing pending and no question asked yet; letThrough then releases it.
    server->gate();
    commands->copyOrMove(Kind::copy);
    EXPECT_EQ(commands->pendingUploadListings(), 1);
    EXPECT_TRUE(ui->choices.empty());
    server->letThrough();
    ASSERT_TRUE(settle());
    // No answer is scripted, and the question then counts as cancelled. Of the two marked files
    // only a.txt is on the server, hence "1 items" and a single name.
    ASSERT_EQ(ui->choices.size(), 1u);
    EXPECT_EQ(ui->choices[0].message, "1 items already exist on the server.");
    EXPECT_EQ(ui->choices[0].informativeText, "a.txt");
    EXPECT_EQ(ui->choices[0].buttons, (Names{"Skip Existing", "Overwrite", "Cancel"}));
    EXPECT_TRUE(queue->jobs().empty()) << "Cancel queues nothing";

    // Move from the server into a local folder: refused too.
    host.active = 1;
    select(*right, {"a.txt"});
    commands->copyOrMove(Kind::move);
    // The alert before this one was about VavoZorev, so finding the move text at the back shows
    // that this move raised an alert of its own.
    EXPECT_EQ(ui->alerts.back().message, "Remote move is not verified.");
    EXPECT_TRUE(queue->jobs().empty());
    EXPECT_EQ(readFile(tree.path("left/a.txt")), "local A");
}

TEST_F(RemoteTransferTest, TwelveConflictsListTenNamesAndSkippingAllQueuesNothing) {
    Names names;
    // Names run from f10 to f21. Two digits throughout keep alphabetical and numeric order the
    // same, so the expected list doesn't depend on which of them is used.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(10 + i);
        names.push_back(name);
        tree.file("srv/" + name, "old");
        tree.file("left/" + name, "new");
    }
    setBackup(false);
    auto server = std::make_shared<test::TestProvider>(test::TestProvider::Kind::server, "ftp://u@host");
    server->root = tree.path("srv");
    show(*right, tree.path("srv"), server);
    relist(*left);
    select(*left, names);
    ui->choiceAnswers = {0};  // Skip Existing
    commands->copyOrMove(Kind::copy);
    ASSERT_TRUE(settle());
    ASSERT_EQ(ui->choices.size(), 1u);
    // The message counts all 12 conflicts while the text stops after ten names, leaving out f20
    // and f21. Skipping them leaves nothing to send, so no empty job may be queued.
    EXPECT_EQ(ui->choices[0].message, "12 items already exist on the server.");
    EXPECT_EQ(ui->choices[0].informativeText, "f10\nf11\nf12\nf13\nf14\nf15\nf16\nf17\nf18\nf19");
    EXPECT_TRUE(queue->jobs().empty());
}

TEST_F(RemoteTransferTest, TheListingBeforeAnUploadEndsAtItsTimeOutWhenTheServerNeverAnswers) {
    std::string whyNot;
    test::FTPTestServer* vsftpd = test::FTPTestServer::plain(&whyNot);
    // The real server only lends its profile and password here; the port is replaced below by that
    // of the silent listener.
    if (vsftpd == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("vsftpd", whyNot);
    // A server that takes the connection and never says a word.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero, so the system picks a free one and getsockname reads it back.
    // Listening is enough for a client to connect: the kernel completes the connection before
    // anyone accepts it.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ConnectionProfile profile = vsftpd->profile();
    profile.port = ntohs(address.sin_port);
    // Far longer than the 120 seconds settle() waits, so the connection's own timeout can't be
    // what ends the listing. That leaves the 0.5 seconds set below, which the alert words as "1
    // seconds".
    profile.timeout = 600;
    auto hung = std::make_shared<FTPFileProvider>(profile, test::FTPTestServer::password());

    setBackup(false);
    tree.file("left/a.txt", "A");
    commands->setUploadListingTimeoutForTesting(0.5);
    // The upload is queued directly with its items and target, so no panel has to list the silent
    // server first.
    commands->queueRemoteUpload(FileCommands::localItems({tree.path("left/a.txt")}), LocalFileProvider::shared(), "/",
                                hung, Kind::copy);
    EXPECT_EQ(commands->pendingUploadListings(), 1);
    ASSERT_TRUE(settle(120));
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].message, "The operation could not be completed.");
    EXPECT_EQ(ui->alerts[0].informativeText, "Network error: Timeout after 1 seconds.");
    EXPECT_TRUE(ui->choices.empty());
    EXPECT_TRUE(queue->jobs().empty());

    // The cancel reached the listing: its connection was closed, not left waiting for the server.
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);
    pollfd ready{connection, POLLIN, 0};
    // An FTP client waits for the server's greeting before it sends anything, so the socket
    // becomes readable only through the close, which read() reports as 0. A connection left open
    // would make poll() run out after 60 seconds and return 0.
    ASSERT_EQ(::poll(&ready, 1, 60'000), 1);
    char byte = 0;
    EXPECT_EQ(::read(connection, &byte, 1), 0) << "the listing's connection is closed";
    ::close(connection);
    ::close(listener);
}

TEST_F(RemoteTransferTest, DownloadOutOfAnArchiveMovesStagedCopiesAndRemovesTheStaging) {
    tree.build({{"arc/doc.txt", "inside"}});
    auto archive = std::make_shared<test::TestProvider>(test::TestProvider::Kind::archive, "Backup.zip");
    archive->root = tree.path("arc");
    show(*left, tree.path("arc"), archive);
    select(*left, {"doc.txt"});
    commands->copyOrMove(Kind::copy);
    // The job is checked before settle(), so it must already be queued when copyOrMove returns: a
    // download needs no listing of a server folder first.
    ASSERT_TRUE(lastJob());
    EXPECT_EQ(lastJob()->title(), "Download from Backup.zip");
    ASSERT_TRUE(settle());
    EXPECT_EQ(readFile(tree.path("right/doc.txt")), "inside");
    EXPECT_EQ(readFile(tree.path("arc/doc.txt")), "inside");
    // Back at the starting count, so the job's staging folder is gone, while the file in the
    // archive is still there.
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
    EXPECT_TRUE(ui->summaries.empty());
}

// One pass through real servers, each step building on the files of the one before: SFTP to FTP,
// FTP to local, local to SFTP with backups on, and last an overwrite that is declined.
TEST_F(RemoteTransferTest, ServerToServerAndProtectedUploadsAgainstRealServers) {
    std::string whyNot;
    test::FTPTestServer* vsftpd = test::FTPTestServer::plain(&whyNot);
    if (vsftpd == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("vsftpd", whyNot);
    const std::unique_ptr<test::SFTPTestLogin> login = test::SFTPTestLogin::open(&whyNot);
    if (!login) SKERRO_SKIP_WITHOUT_FIXTURE("sshd", whyNot);
    // A reference into the login object, which therefore has to live until the end of the test.
    const fs::path& home = login->home;
    for (const char* name : {"one.txt", "two.txt", "same.txt"}) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the file is handed to the login's user.
        std::ofstream(home / name) << "from sftp " << name;
        test::SSHServer::chownToUser(home / name, test::SSHServer::keyUser);
    }
    const std::shared_ptr<SFTPFileProvider>& sftp = login->provider;
    const std::string ftpFolder = vsftpd->makeFolder();
    // The leading slash has to go: joining a path with an absolute one drops the left side, so
    // "/srv" / "/x" would give "/x" instead of "/srv/x".
    const fs::path ftpDisk = vsftpd->root() / ftpFolder.substr(1);
    std::ofstream(ftpDisk / "same.txt") << "kept on ftp";
    test::FTPTestServer::giveToUser(ftpDisk / "same.txt");
    auto ftp = std::make_shared<FTPFileProvider>(vsftpd->profile(), test::FTPTestServer::password());

    // SFTP to FTP, backups off: the existing name is skipped, the others staged, sent, unstaged.
    setBackup(false);
    show(*left, home, sftp);
    show(*right, ftpFolder, ftp);
    select(*left, {"one.txt", "two.txt", "same.txt"});
    ui->choiceAnswers = {0};  // Skip Existing
    commands->copyOrMove(Kind::copy);
    ASSERT_TRUE(settle());
    ASSERT_EQ(ui->choices.size(), 1u);
    ASSERT_TRUE(lastJob());
    EXPECT_EQ(lastJob()->title(), "Upload to ftp://" + test::FTPTestServer::user() + "@127.0.0.1");
    EXPECT_EQ(readFile(ftpDisk / "one.txt"), "from sftp one.txt");
    EXPECT_EQ(readFile(ftpDisk / "two.txt"), "from sftp two.txt");
    EXPECT_EQ(readFile(ftpDisk / "same.txt"), "kept on ftp");
    // A name skipped in the question isn't a failure, so the job ends without a summary.
    EXPECT_TRUE(ui->summaries.empty());
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore);

    // FTP to a local folder: a download.
    host.active = 1;
    // No relist is needed: settle() waited until the right panel had been listed again after the
    // upload, so one.txt is among its rows.
    select(*right, {"one.txt"});
    show(*left, tree.path("left"), LocalFileProvider::shared());
    commands->copyOrMove(Kind::copy);
    ASSERT_TRUE(settle());
    // The text has now gone from SFTP through FTP to the local disk unchanged.
    EXPECT_EQ(readFile(tree.path("left/one.txt")), "from sftp one.txt");
    EXPECT_EQ(lastJob()->title(), "Download from ftp://" + test::FTPTestServer::user() + "@127.0.0.1");

    // Local to SFTP, backups on: new files only; the existing one stays and is reported.
    setBackup(true);
    host.active = 0;
    tree.file("left/same.txt", "local same");
    tree.file("left/fresh.txt", "fresh");
    relist(*left);
    show(*right, home, sftp);
    select(*left, {"same.txt", "fresh.txt"});
    ui->choiceAnswers = {0};  // New Files Only
    commands->copyOrMove(Kind::copy);
    ASSERT_TRUE(settle());
    // The first question came from the SFTP to FTP copy. The download added none, as one.txt was
    // new in the local folder.
    ASSERT_EQ(ui->choices.size(), 2u);
    EXPECT_EQ(ui->choices[1].buttons, (Names{"New Files Only", "Allow Unprotected Overwrite\u2026", "Cancel"}));
    EXPECT_EQ(ui->choices[1].informativeText,
              "same.txt\n\nProtected uploads add new files only. Existing files will not be replaced.");
    EXPECT_EQ(readFile(home / "fresh.txt"), "fresh");
    EXPECT_EQ(readFile(home / "same.txt"), "from sftp same.txt");
    // Unlike Skip Existing, New Files Only still reports the existing file: fresh.txt arrives, and
    // same.txt becomes the single failure of a job that finished with errors.
    ASSERT_EQ(ui->summaries.size(), 1u);
    EXPECT_EQ(ui->summaries[0].title, "Upload to " + sftp->title() + " finished with errors");
    ASSERT_EQ(ui->summaries[0].failures.size(), 1u);
    EXPECT_EQ(ui->summaries[0].failures[0].message, "VavoZorev: existing remote file was not overwritten.");

    // Declining the unprotected overwrite queues nothing.
    const std::vector<std::shared_ptr<QueueJob>> jobsBefore = queue->jobs();
    // Button 1 is the unprotected overwrite. It leads to a second, destructive confirmation, which
    // the next line answers with no.
    ui->choiceAnswers = {1};
    ui->confirmAnswers = {false};
    select(*left, {"same.txt"});
    commands->copyOrMove(Kind::copy);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(ui->confirmations.empty());
    EXPECT_EQ(ui->confirmations.back().message, "Overwrite without VavoZorev?");
    EXPECT_TRUE(ui->confirmations.back().destructive);
    for (const std::shared_ptr<QueueJob>& job : queue->jobs())
        EXPECT_NE(std::find(jobsBefore.begin(), jobsBefore.end(), job), jobsBefore.end())
            << "the refused step queued " << job->title();

    // This folder lies under the FTP server's root, not in the test's own tree, so it has to be
    // removed here.
    fs::remove_all(ftpDisk);
}

}  // namespace
}  // namespace skerro
