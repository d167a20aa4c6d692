// Downloads and uploads as jobs against the real sshd and vsftpd of the connection tests: a file the
// server cannot read or a folder it cannot write makes an item fail, and the answers to the item's
// question decide what arrives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "connections/ConnectionTestServers.h"
#include "connections/FTPFileProvider.h"
#include "connections/FTPTestServer.h"
#include "connections/SFTPFileProvider.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/LocalFileProvider.h"
#include "engine/RemoteTransferJobs.h"
#include "platform/UserDefaults.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;
using Names = std::vector<std::string>;

void setBackup(bool on) {
    const std::string json = on ? "true" : "false";
    UserDefaults::standard().setData("settings.safeCopyBackup", std::vector<std::uint8_t>(json.begin(), json.end()));
}

// Every file below `folder`, relative and sorted.
Names filesBelow(const fs::path& folder) {
    Names names;
    if (!fs::exists(folder)) return names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// One of the real servers: a fresh folder on it, seen both through the provider and on disk.
struct Server {
    std::string name;
    std::shared_ptr<FileProvider> provider;
    std::function<std::pair<fs::path, fs::path>()> makeFolder;  // (server path, folder on disk)
    std::function<void(const fs::path&)> giveToUser;
    // What an item the server may not read (download) or write (upload) fails with.
    DuvaneError::Kind deniedKind;
    std::error_code deniedCode;
    std::error_code deniedUploadCode;
    // Uploads publish with a verified backup and never replace (SFTP only).
    bool protectedUploads = false;
    // The logins the server accepted so far, where it counts them (vsftpd).
    std::function<int()> logins;
};

struct AnswerCase {
    const char* name;
    std::vector<ErrorAnswer> answers;  // one per question, in order
    bool fixBeforeAnswer;              // the permissions are given back before the first answer
    int questions;
    std::size_t failures;
    bool cancelled;
    Names arrived;  // the files at the destination afterwards
    // The sftp sessions that fetch files: one for the whole selection, then one for each attempt at an
    // item that failed in it; the items that arrived are not fetched again.
    int sftpFetchSessions = 0;
};

// What one run saw: the questions (item, kind, code) and the result.
struct Asked {
    std::string item;
    DuvaneError::Kind kind;
    std::error_code code;
};

class RemoteTransferJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setBackup(false);
        std::string whyNot;
        if (test::SSHServer* sshd = test::SSHServer::shared(&whyNot)) {
            sshd->useKnownHosts();
            home = sshd->makeUserFolder(test::SSHServer::keyUser);
            auto sftp = SFTPFileProvider::make(sshd->profile(test::SSHServer::keyUser, home.string()), std::nullopt);
            servers.push_back(
                {"sftp", sftp,
                 [this] {
                     const fs::path folder = home / ("f" + std::to_string(++folders));
                     fs::create_directory(folder);
                     test::SSHServer::chownToUser(folder, test::SSHServer::keyUser);
                     return std::pair{folder, folder};
                 },
                 [](const fs::path& path) { test::SSHServer::chownToUser(path, test::SSHServer::keyUser); },
                 DuvaneError::Kind::permissionDenied, std::make_error_code(std::errc::permission_denied),
                 std::make_error_code(std::errc::permission_denied)});
            Server protecting = servers.back();
            protecting.name = "sftp, protected uploads";
            protecting.protectedUploads = true;
            servers.push_back(protecting);
        } else {
            skipped += "sftp: " + whyNot + "; ";
        }
        if (test::FTPTestServer* vsftpd = test::FTPTestServer::plain(&whyNot)) {
            auto ftp = std::make_shared<FTPFileProvider>(vsftpd->profile(), test::FTPTestServer::password());
            servers.push_back({"ftp", ftp,
                               [this, vsftpd] {
                                   const std::string folder = vsftpd->makeFolder();
                                   const fs::path disk = vsftpd->root() / folder.substr(1);
                                   ftpFolders.push_back(disk);
                                   return std::pair{fs::path(folder), disk};
                               },
                               [](const fs::path& path) { test::FTPTestServer::giveToUser(path); },
                               // curl's codes: vsftpd answers 550 to both.
                               DuvaneError::Kind::network, std::error_code(78, curlExitCategory()),
                               std::error_code(25, curlExitCategory()), false, [vsftpd] { return vsftpd->logins(); }});
        } else {
            skipped += "ftp: " + whyNot;
        }
        if (servers.empty()) SKERRO_SKIP_WITHOUT_FIXTURE("sshd and vsftpd", skipped);
        stagingBefore = liveStagingFolders().size();
    }
    void TearDown() override {
        for (Server& server : servers) server.provider->close();
        if (!home.empty()) test::SSHServer::removeUserFolder(home);
        for (const fs::path& folder : ftpFolders) fs::remove_all(folder);
        UserDefaults::standard().remove("settings.safeCopyBackup");
        SFTPFileProvider::testSeams() = {};
    }

    // A context whose error handler records each question and answers as the case says.
    JobContext makeContext(const AnswerCase& c, std::vector<Asked>& asked, const std::function<void()>& fix) {
        JobContext context(nullptr);
        context.errorHandler = [&c, &asked, fix](const std::exception_ptr& error, const fs::path& item) {
            const ErrorFacts facts = errorFacts(error);
            asked.push_back({item.string(), facts.kind, facts.code});
            if (c.fixBeforeAnswer) fix();
            return asked.size() <= c.answers.size() ? c.answers[asked.size() - 1] : ErrorAnswer::skip;
        };
        return context;
    }

    TempTree tree;
    std::vector<Server> servers;
    fs::path home;
    std::vector<fs::path> ftpFolders;
    int folders = 0;
    std::string skipped;
    std::size_t stagingBefore = 0;
};

// Four files, the second and the fourth unreadable on the server.
TEST_F(RemoteTransferJobsTest, ADownloadAsksAboutEachFileTheServerCannotReadAndMovesTheOthersInPlace) {
    const AnswerCase cases[] = {
        {"retry after the fault is fixed", {ErrorAnswer::retry}, true, 1, 0, false, {"a", "b", "c", "d"}, 4},
        {"skip", {ErrorAnswer::skip, ErrorAnswer::skip}, false, 2, 2, false, {"a", "c"}, 3},
        {"skip all", {ErrorAnswer::skipAll}, false, 1, 2, false, {"a", "c"}, 3},
        {"cancel", {ErrorAnswer::cancel}, false, 1, 0, true, {}, 2},
    };
    int fetchSessions = 0;
    SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>& commands) {
        // A fetching session lists the files' folder around its gets.
        fetchSessions += std::any_of(commands.begin(), commands.end(), [](const std::string& command) {
            return command.rfind("-get -p ", 0) == 0 || command.rfind("get -p ", 0) == 0;
        });
    };
    int run = 0;
    for (const Server& server : servers) {
        if (server.protectedUploads) continue;  // the same download as the plain entry
        for (const AnswerCase& c : cases) {
            SCOPED_TRACE(server.name + ": " + c.name);
            const auto [remote, disk] = server.makeFolder();
            for (const char* name : {"a", "b", "c", "d"}) {
                std::ofstream(disk / name) << "contents of " << name;
                server.giveToUser(disk / name);
            }
            ::chmod((disk / "b").c_str(), 0);
            ::chmod((disk / "d").c_str(), 0);
            std::vector<FileItem> items = server.provider->listItems(remote, true, nullptr);
            std::sort(items.begin(), items.end(), [](const FileItem& x, const FileItem& y) { return x.name < y.name; });
            ASSERT_EQ(items.size(), 4u);
            const fs::path into = tree.folder("into" + std::to_string(++run));

            std::vector<Asked> asked;
            JobContext context = makeContext(c, asked, [&] {
                ::chmod((disk / "b").c_str(), 0644);
                ::chmod((disk / "d").c_str(), 0644);
            });
            fetchSessions = 0;
            const int loginsBefore = server.logins ? server.logins() : 0;
            RemoteDownloadJob job({"Download", server.provider, items, into, std::nullopt});
            const TransferResult result = job.run(context);
            if (server.name == "sftp") {
                EXPECT_EQ(fetchSessions, c.sftpFetchSessions);
            }

            if (server.logins) {
                EXPECT_EQ(server.logins() - loginsBefore, 1)
                    << "the failed whole call and each item after it share one login";
            }
            ASSERT_EQ(static_cast<int>(asked.size()), c.questions);
            EXPECT_EQ(asked[0].item, server.provider->displayPath(remote / "b"));
            for (const Asked& question : asked) {
                EXPECT_EQ(question.kind, server.deniedKind) << question.item;
                EXPECT_EQ(question.code, server.deniedCode) << question.item;
            }
            ASSERT_EQ(result.failures.size(), c.failures);
            for (const TransferFailure& failure : result.failures) {
                EXPECT_EQ(failure.kind, server.deniedKind) << failure.path;
                EXPECT_EQ(failure.code, server.deniedCode) << failure.path;
            }
            if (c.failures == 2) {
                EXPECT_EQ(result.failures[0].path, server.provider->displayPath(remote / "b"));
                EXPECT_EQ(result.failures[1].path, server.provider->displayPath(remote / "d"));
            }
            EXPECT_EQ(result.cancelled, c.cancelled);
            EXPECT_EQ(filesBelow(into), c.arrived);
            for (const std::string& name : c.arrived) EXPECT_EQ(test::readFile(into / name), "contents of " + name);
            EXPECT_EQ(liveStagingFolders().size(), stagingBefore) << "every staged copy went";
        }
    }
}

// Four items: two files and two folders whose namesakes on the server may not be written.
TEST_F(RemoteTransferJobsTest, AnUploadAsksAboutEachItemTheServerRefusesAndSendsTheOthers) {
    const AnswerCase cases[] = {
        {"retry after the fault is fixed", {ErrorAnswer::retry}, true, 1, 0, false, {"a", "c", "one/x", "two/y"}},
        {"skip", {ErrorAnswer::skip, ErrorAnswer::skip}, false, 2, 2, false, {"a", "c"}},
        {"skip all", {ErrorAnswer::skipAll}, false, 1, 2, false, {"a", "c"}},
        {"cancel", {ErrorAnswer::cancel}, false, 1, 0, true, {"a"}},
    };
    tree.build({{"up/a", "A"}, {"up/one/x", "X"}, {"up/c", "C"}, {"up/two/y", "Y"}});
    std::vector<FileItem> items;
    for (const char* name : {"a", "one", "c", "two"}) items.push_back(*FileItem::fromLocalPath(tree.path("up") / name));
    for (const Server& server : servers) {
        for (const AnswerCase& c : cases) {
            SCOPED_TRACE(server.name + ": " + c.name);
            const auto [remote, disk] = server.makeFolder();
            for (const char* name : {"one", "two"}) {
                fs::create_directory(disk / name);
                server.giveToUser(disk / name);
                ::chmod((disk / name).c_str(), 0555);
            }

            std::vector<Asked> asked;
            JobContext context = makeContext(c, asked, [&] {
                ::chmod((disk / "one").c_str(), 0755);
                ::chmod((disk / "two").c_str(), 0755);
            });
            SafeCopyPolicy policy = SafeCopyPolicy::current();
            policy.backup = server.protectedUploads;
            RemoteUploadJob job({"Upload", LocalFileProvider::shared(), remote, server.provider, items, policy, false});
            const TransferResult result = job.run(context);

            ASSERT_EQ(static_cast<int>(asked.size()), c.questions);
            EXPECT_EQ(asked[0].item, server.provider->displayPath(remote / "one"));
            for (const Asked& question : asked) {
                EXPECT_EQ(question.kind, server.deniedKind) << question.item;
                EXPECT_EQ(question.code, server.deniedUploadCode) << question.item;
            }
            ASSERT_EQ(result.failures.size(), c.failures);
            for (const TransferFailure& failure : result.failures) {
                EXPECT_EQ(failure.kind, server.deniedKind) << failure.path;
                EXPECT_EQ(failure.code, server.deniedUploadCode) << failure.path;
            }
            EXPECT_EQ(result.cancelled, c.cancelled);
            EXPECT_EQ(filesBelow(disk), c.arrived);
            if (!c.cancelled) {
                EXPECT_EQ(result.processedFiles, static_cast<std::int64_t>(c.arrived.size()));
            }
            ::chmod((disk / "one").c_str(), 0755);
            ::chmod((disk / "two").c_str(), 0755);
        }
    }
}

// A server whose call over the whole selection fails with `wholeCallError` (a connection that drops
// under a batch), while each item asked for alone goes to the real server.
class WholeCallFailing : public FileProvider {
public:
    WholeCallFailing(std::shared_ptr<FileProvider> server, DuvaneError wholeCallError)
        : server_(std::move(server)), wholeCallError_(std::move(wholeCallError)) {}

    std::string identifier() const override { return server_->identifier(); }
    std::string title() const override { return server_->title(); }
    bool isLocal() const override { return false; }
    bool isWritable() const override { return true; }
    fs::path rootURL() const override { return server_->rootURL(); }
    std::vector<FileItem> listItems(const fs::path& folder, bool showHidden, OperationControl* control) override {
        return server_->listItems(folder, showHidden, control);
    }
    std::string displayPath(const fs::path& url) const override { return server_->displayPath(url); }
    void createFolder(const std::string& name, const fs::path& parent) override { server_->createFolder(name, parent); }
    void deleteItems(const std::vector<FileItem>& items, OperationControl* control) override {
        server_->deleteItems(items, control);
    }
    void rename(const FileItem& item, const std::string& newName) override { server_->rename(item, newName); }
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl* control,
                                           const ItemHandler& onItem) override {
        if (items.size() > 1) throw wholeCallError_;
        return server_->fetchLocalCopies(items, control, onItem);
    }
    void upload(const std::vector<fs::path>& files, const fs::path& folder, OperationControl* control,
                const ItemHandler& onItem) override {
        if (files.size() > 1) throw wholeCallError_;
        server_->upload(files, folder, control, onItem);
    }

private:
    std::shared_ptr<FileProvider> server_;
    DuvaneError wholeCallError_;
};

// When the call over the whole selection fails and the items then go one by one, the call's own
// error is not lost: it leads the failures, under the selection's folder, unless the items' failures
// already carry its kind and code; when every item arrives on its own nothing failed.
TEST_F(RemoteTransferJobsTest, TheWholeCallsErrorIsReportedUnlessTheItemsFailuresTellIt) {
    const DuvaneError dropped =
        DuvaneError::network("Connection reset by peer").withCode(std::make_error_code(std::errc::connection_reset));
    struct Case {
        const char* name;
        bool upload;
        bool itemsFail;        // two of the four items fail on their own too
        bool sameAsTheItems;   // the whole call failed as the items do
        std::size_t failures;  // answered Skip All
        bool wholeCallFirst;   // the whole call's error leads them
    };
    const Case cases[] = {
        {"download, the items fail otherwise", false, true, false, 3, true},
        {"download, the items fail the same way", false, true, true, 2, false},
        {"download, every item arrives", false, false, false, 0, false},
        {"upload, the items fail otherwise", true, true, false, 3, true},
        {"upload, the items fail the same way", true, true, true, 2, false},
        {"upload, every item arrives", true, false, false, 0, false},
    };
    tree.build({{"up/a", "A"}, {"up/one/x", "X"}, {"up/c", "C"}, {"up/two/y", "Y"}});
    std::vector<FileItem> localItems;
    for (const char* name : {"a", "one", "c", "two"})
        localItems.push_back(*FileItem::fromLocalPath(tree.path("up") / name));
    int run = 0;
    for (const Server& server : servers) {
        if (server.protectedUploads) continue;  // a wrapped provider is not the SFTP type that protects
        for (const Case& c : cases) {
            SCOPED_TRACE(server.name + ": " + c.name);
            const auto [remote, disk] = server.makeFolder();
            const std::error_code deniedCode = c.upload ? server.deniedUploadCode : server.deniedCode;
            const DuvaneError wholeCallError =
                c.sameAsTheItems ? (server.deniedKind == DuvaneError::Kind::permissionDenied
                                        ? DuvaneError::permissionDenied(remote.string()).withCode(deniedCode)
                                        : DuvaneError::network("refused").withCode(deniedCode))
                                 : dropped;
            auto provider = std::make_shared<WholeCallFailing>(server.provider, wholeCallError);
            AnswerCase answers{c.name, {ErrorAnswer::skipAll}, false, 0, 0, false, {}};
            std::vector<Asked> asked;
            JobContext context = makeContext(answers, asked, [] {});
            TransferResult result;
            if (c.upload) {
                for (const char* name : {"one", "two"}) {
                    fs::create_directory(disk / name);
                    server.giveToUser(disk / name);
                    if (c.itemsFail) ::chmod((disk / name).c_str(), 0555);
                }
                SafeCopyPolicy policy = SafeCopyPolicy::current();
                policy.backup = false;
                RemoteUploadJob job(
                    {"Upload", LocalFileProvider::shared(), remote, provider, localItems, policy, false});
                result = job.run(context);
                for (const char* name : {"one", "two"}) ::chmod((disk / name).c_str(), 0755);
                EXPECT_EQ(filesBelow(disk), (c.itemsFail ? Names{"a", "c"} : Names{"a", "c", "one/x", "two/y"}));
            } else {
                for (const char* name : {"a", "b", "c", "d"}) {
                    std::ofstream(disk / name) << "contents of " << name;
                    server.giveToUser(disk / name);
                }
                if (c.itemsFail) {
                    ::chmod((disk / "b").c_str(), 0);
                    ::chmod((disk / "d").c_str(), 0);
                }
                std::vector<FileItem> items = server.provider->listItems(remote, true, nullptr);
                const fs::path into = tree.folder("whole" + std::to_string(++run));
                RemoteDownloadJob job({"Download", provider, items, into, std::nullopt});
                result = job.run(context);
                EXPECT_EQ(filesBelow(into), (c.itemsFail ? Names{"a", "c"} : Names{"a", "b", "c", "d"}));
                EXPECT_EQ(liveStagingFolders().size(), stagingBefore) << "every staged copy went";
            }

            EXPECT_FALSE(result.cancelled);
            ASSERT_EQ(result.failures.size(), c.failures);
            if (c.wholeCallFirst) {
                EXPECT_EQ(result.failures[0].path, server.provider->displayPath(remote));
                EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::network);
                EXPECT_EQ(result.failures[0].code, std::make_error_code(std::errc::connection_reset));
                EXPECT_EQ(result.failures[0].message, dropped.description());
            }
            for (std::size_t i = c.wholeCallFirst ? 1 : 0; i < result.failures.size(); ++i) {
                EXPECT_EQ(result.failures[i].kind, server.deniedKind) << result.failures[i].path;
                EXPECT_EQ(result.failures[i].code, deniedCode) << result.failures[i].path;
            }
        }
    }
}

// A folder with a file the server cannot read fails partway, then fails once more on its own before
// the fault is fixed and the retry fetches it: its files count once in the fetch's progress, which
// ends at the files and bytes of the selection.
TEST_F(RemoteTransferJobsTest, FilesOfAFolderFetchedAgainCountOnceInTheProgress) {
    const std::vector<std::pair<std::string, std::string>> files{
        {"F/a", "aaaa"}, {"F/b", "bbbbbbbbb"}, {"F/c", "cc"}, {"g", "gggggggggggggggg"}};
    std::int64_t totalBytes = 0;
    Names expected;
    for (const auto& [name, contents] : files) {
        totalBytes += static_cast<std::int64_t>(contents.size());
        expected.push_back(name);
    }
    const AnswerCase retry{"retry after the fault is fixed", {ErrorAnswer::retry}, true, 1, 0, false, expected};
    int run = 0;
    for (const Server& server : servers) {
        if (server.protectedUploads) continue;  // the same download as the plain entry
        SCOPED_TRACE(server.name);
        const auto [remote, disk] = server.makeFolder();
        fs::create_directory(disk / "F");
        server.giveToUser(disk / "F");
        for (const auto& [name, contents] : files) {
            std::ofstream(disk / name) << contents;
            server.giveToUser(disk / name);
        }
        ::chmod((disk / "F/b").c_str(), 0);
        const std::vector<FileItem> items = server.provider->listItems(remote, true, nullptr);
        ASSERT_EQ(items.size(), 2u);
        const fs::path into = tree.folder("progress" + std::to_string(++run));

        std::vector<Asked> asked;
        JobContext context = makeContext(retry, asked, [&] { ::chmod((disk / "F/b").c_str(), 0644); });
        const std::string source = server.provider->displayPath(remote);
        std::vector<TransferProgress> fetching;  // the reports of the fetch, not of the local move after it
        context.progressHandler = [&](const TransferProgress& progress) {
            if (progress.sourceDirectory == source) fetching.push_back(progress);
        };
        RemoteDownloadJob job({"Download", server.provider, items, into, std::nullopt});
        const TransferResult result = job.run(context);

        EXPECT_EQ(asked.size(), 1u);
        EXPECT_TRUE(result.failures.empty());
        EXPECT_EQ(filesBelow(into), expected);
        ASSERT_FALSE(fetching.empty());
        for (const TransferProgress& progress : fetching) {
            EXPECT_LE(progress.doneFiles, 4) << "at " << progress.currentFile;
            EXPECT_LE(progress.doneBytes, totalBytes) << "at " << progress.currentFile;
        }
        EXPECT_EQ(fetching.back().doneFiles, 4);
        EXPECT_EQ(fetching.back().doneBytes, totalBytes);
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore) << "every staged copy went";
    }
}

// A local move that throws instead of reporting its result (here: its progress report fails) takes
// the staged copies of the download with it rather than leaving them until the program quits.
TEST_F(RemoteTransferJobsTest, StagedCopiesGoWhenTheLocalMoveThrows) {
    for (const Server& server : servers) {
        if (server.protectedUploads) continue;
        SCOPED_TRACE(server.name);
        const auto [remote, disk] = server.makeFolder();
        for (const char* name : {"a", "b"}) {
            std::ofstream(disk / name) << "contents of " << name;
            server.giveToUser(disk / name);
        }
        const std::vector<FileItem> items = server.provider->listItems(remote, true, nullptr);
        JobContext context(nullptr);
        context.progressHandler = [](const TransferProgress& progress) {
            if (progress.title == "Move") throw std::runtime_error("the progress window is gone");
        };
        RemoteDownloadJob job({"Download", server.provider, items, tree.folder("moved" + server.name), std::nullopt});
        EXPECT_THROW(job.run(context), std::runtime_error);
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore) << "the staged copies went";
    }
}

// A staged copy the local move cannot place (the destination is full) goes when the job ends, not when
// the program quits, and the failure names the server's item, not the hidden folder it waited in.
TEST_F(RemoteTransferJobsTest, AStagedCopyTheMoveCannotPlaceGoesAtOnceUnderTheServersName) {
    auto mount = test::TestMount::tmpfs(tree.folder("full"), "size=64k");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    for (const Server& server : servers) {
        if (server.protectedUploads) continue;
        SCOPED_TRACE(server.name);
        const auto [remote, disk] = server.makeFolder();
        std::ofstream(disk / "big") << std::string(512 * 1024, 'x');
        server.giveToUser(disk / "big");
        const std::vector<FileItem> items = server.provider->listItems(remote, true, nullptr);
        JobContext context(nullptr);
        RemoteDownloadJob job({"Download", server.provider, items, mount->folder(), std::nullopt});
        const TransferResult result = job.run(context);
        ASSERT_EQ(result.failures.size(), 1u);
        const TransferFailure& failure = result.failures[0];
        EXPECT_EQ(failure.kind, DuvaneError::Kind::noSpace) << failure.message;
        EXPECT_EQ(failure.path, server.provider->displayPath(remote / "big"));
        EXPECT_EQ(failure.message.find("Staging"), std::string::npos) << failure.message;
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore) << "the staged copy went with the job";
    }
}

}  // namespace
}  // namespace skerro
