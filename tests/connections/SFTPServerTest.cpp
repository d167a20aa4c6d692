// The SFTP provider against a real sshd on 127.0.0.1 (see ConnectionTestServers.h). The server runs
// on this machine, so the tests look at the server's side straight on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <thread>

#include "ConnectionTestServers.h"
#include "connections/SFTPFileProvider.h"
#include "connections/SSHConnection.h"
#include "core/DuvaneError.h"
#include "core/IncompleteFetch.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/SafeCopyPolicy.h"
#include "platform/Clock.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::SSHServer;

void writeOwnedFile(const fs::path& path, const std::string& contents, const std::string& owner = SSHServer::keyUser) {
    std::ofstream(path, std::ios::binary) << contents;
    SSHServer::chownToUser(path, owner);
}

std::string readServerFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Folders the test made as root belong to the login user, as if the user had made them.
void giveToUser(const fs::path& folder) {
    SSHServer::chownToUser(folder, SSHServer::keyUser);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        SSHServer::chownToUser(entry.path(), SSHServer::keyUser);
}

// The shared-connection folders of this machine; closing a provider ends its connection and removes
// its folder in the background.
std::set<fs::path> connectionFolders() {
    std::set<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator("/tmp"))
        if (entry.path().filename().string().rfind("skerro-ssh-", 0) == 0) folders.insert(entry.path());
    return folders;
}

std::vector<std::string> names(const std::vector<FileItem>& items) {
    std::vector<std::string> result;
    for (const FileItem& item : items) result.push_back(item.name);
    std::sort(result.begin(), result.end());
    return result;
}

class SFTPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server = SSHServer::shared(&whyNot);
        if (server == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("sshd", whyNot);
        server->useKnownHosts();
        foldersBefore = connectionFolders();
        home = server->makeUserFolder(SSHServer::keyUser);
        provider = SFTPFileProvider::make(server->profile(SSHServer::keyUser, home.string()), std::nullopt);
    }
    void TearDown() override {
        if (provider) provider->close();
        // Waits for the background end of the shared connections, so none outlives the test.
        for (int i = 0; i < 500; ++i) {
            std::set<fs::path> now = connectionFolders();
            if (std::includes(foldersBefore.begin(), foldersBefore.end(), now.begin(), now.end())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!home.empty()) SSHServer::removeUserFolder(home);
        SFTPFileProvider::testSeams() = {};
    }
    FileItem item(const std::string& name) {
        for (FileItem& entry : provider->listItems(home, true, nullptr))
            if (entry.name == name) return entry;
        ADD_FAILURE() << "no entry " << name;
        return {};
    }
    template <typename Error>
    static std::optional<Error> caught(const std::function<void()>& body) {
        try {
            body();
        } catch (const Error& error) {
            return error;
        }
        return std::nullopt;
    }

    SSHServer* server = nullptr;
    std::set<fs::path> foldersBefore;
    fs::path home;
    std::shared_ptr<SFTPFileProvider> provider;
};

TEST_F(SFTPServerTest, ListsUnusualNamesAndRefusesForgedLines) {
    for (const char* name : {"\xC3\xA9t\xC3\xA9", "-rf", "a\"b", "with space", ".hidden"})
        writeOwnedFile(home / name, "x");
    fs::create_directory(home / "sub");
    giveToUser(home);
    std::vector<FileItem> items = provider->listItems(home, true, nullptr);
    EXPECT_EQ(names(items),
              (std::vector<std::string>{"-rf", ".hidden", "a\"b", "sub", "with space", "\xC3\xA9t\xC3\xA9"}));
    EXPECT_EQ(provider->listItems(home, false, nullptr).size(), 5u);
    // A name sftp cannot be told to touch safely is refused, never altered.
    auto refused = caught<DuvaneError>([&] { provider->fetchLocalCopies({item("a\"b")}, nullptr, {}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), DuvaneError::Kind::invalidName);
    // "été" downloads under its own name; "-rf" is deleted as a file, not read as an option.
    const std::vector<fs::path> copies = provider->fetchLocalCopies({item("\xC3\xA9t\xC3\xA9")}, nullptr, {});
    EXPECT_EQ(readServerFile(copies.at(0)), "x");
    removeStagingFolders(copies);
    provider->deleteItems({item("-rf")}, nullptr);
    EXPECT_FALSE(fs::exists(home / "-rf"));

    for (const char* forged : {"tab\tname", "foo\n-rw-r--r-- 1 u g 5 Jan  1  2020 ghost"}) {
        SCOPED_TRACE(forged);
        const fs::path bad = server->makeUserFolder(SSHServer::keyUser);
        writeOwnedFile(bad / "fine", "x");
        writeOwnedFile(bad / forged, "x");
        auto error = caught<DuvaneError>([&] { provider->listItems(bad, true, nullptr); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), DuvaneError::Kind::general);
        SSHServer::removeUserFolder(bad);
    }
}

// A pipe or socket in a folder: the folder still lists, the two show as special items, and fetching
// one is refused before sftp could wait on it, while the files beside them still download.
TEST_F(SFTPServerTest, PipesAndSocketsListButAreNeverDownloaded) {
    writeOwnedFile(home / "note.txt", "beside");
    ASSERT_EQ(::mkfifo((home / "queue").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (home / "agent.sock").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(listener);
    giveToUser(home);

    const std::vector<FileItem> items = provider->listItems(home, true, nullptr);
    EXPECT_EQ(names(items), (std::vector<std::string>{"agent.sock", "note.txt", "queue"}));
    for (const FileItem& entry : items) {
        EXPECT_EQ(entry.isSpecialFile, entry.name != "note.txt") << entry.name;
        EXPECT_FALSE(entry.isDirectory) << entry.name;
    }
    for (const char* name : {"queue", "agent.sock"}) {
        const std::size_t before = liveStagingFolders().size();
        auto refused = caught<DuvaneError>([&] { provider->fetchLocalCopies({item(name)}, nullptr, {}); });
        ASSERT_TRUE(refused) << name;
        EXPECT_EQ(refused->kind(), DuvaneError::Kind::unsupported) << name;
        EXPECT_EQ(refused->description(),
                  "Not supported: Unsupported file type: " + provider->displayPath(home / name));
        EXPECT_EQ(liveStagingFolders().size(), before) << name;
    }
    const std::vector<fs::path> copies = provider->fetchLocalCopies({item("note.txt")}, nullptr, {});
    EXPECT_EQ(readServerFile(copies.at(0)), "beside");
    removeStagingFolders(copies);
}

TEST_F(SFTPServerTest, ADownloadWhoseSizeChangedSinceTheListingIsAChangedSource) {
    writeOwnedFile(home / "grows.txt", "short");
    giveToUser(home);
    const FileItem listed = item("grows.txt");
    writeOwnedFile(home / "grows.txt", "longer than it was listed");
    auto changed = caught<DuvaneError>([&] { provider->fetchLocalCopies({listed}, nullptr, {}); });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind(), DuvaneError::Kind::sourceChanged) << changed->description();
    EXPECT_EQ(changed->payload(), (home / "grows.txt").string());
}

TEST_F(SFTPServerTest, RenameNeverReplacesAnExistingName) {
    writeOwnedFile(home / "a", "A");
    writeOwnedFile(home / "b", "B");
    auto exists = caught<DuvaneError>([&] { provider->rename(item("a"), "b"); });
    ASSERT_TRUE(exists);
    EXPECT_EQ(exists->kind(), DuvaneError::Kind::destinationExists);
    // A file made between the check and the rename survives as well.
    SFTPFileProvider::testSeams().beforeRename = [&] { writeOwnedFile(home / "c", "made meanwhile"); };
    EXPECT_TRUE(caught<std::exception>([&] { provider->rename(item("a"), "c"); }));
    EXPECT_EQ(readServerFile(home / "c"), "made meanwhile");
    EXPECT_EQ(readServerFile(home / "a"), "A");
    SFTPFileProvider::testSeams().beforeRename = nullptr;
    provider->rename(item("a"), "d");
    EXPECT_EQ(readServerFile(home / "d"), "A");
    provider->createFolder("new", home);
    EXPECT_TRUE(fs::is_directory(home / "new"));
}

TEST_F(SFTPServerTest, DeletesATreeWithoutFollowingLinks) {
    fs::create_directories(home / "tree/deep/deeper");
    writeOwnedFile(home / "tree/deep/deeper/f", "x");
    writeOwnedFile(home / "tree/.hidden", "x");
    fs::create_directory(home / "outside");
    writeOwnedFile(home / "outside/keep", "x");
    fs::create_directory_symlink(home / "outside", home / "tree/link");
    giveToUser(home);
    provider->deleteItems({item("tree")}, nullptr);
    EXPECT_FALSE(fs::exists(home / "tree"));
    EXPECT_TRUE(fs::exists(home / "outside/keep"));
}

// Far more files than a session once took go in one sftp session; a selected folder goes whole in the
// session that lists it. Each file is reported as it arrives, or, in a folder fetched whole, as it passes
// the check against the listing.
TEST_F(SFTPServerTest, DownloadsManyFilesInOneSession) {
    fs::create_directory(home / "many");
    for (int i = 0; i < 150; ++i) writeOwnedFile(home / "many" / ("f" + std::to_string(i)), std::to_string(i));
    giveToUser(home);
    std::vector<std::vector<std::string>> sessions;
    SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>& commands) {
        sessions.push_back(commands);
    };
    struct Case {
        const char* name;
        bool selectFolder;
        std::size_t sessions;
        std::size_t commands;  // of the last session: a get per file, or one get with the looks around it
    };
    // The files: one session that lists their folder, fetches them and lists it again. The folder: its
    // listing, then the session that looks at it, fetches it and lists it again.
    for (const Case& c : {Case{"150 files", false, 1, 3 + 150 + 3}, Case{"their folder", true, 2, 11}}) {
        SCOPED_TRACE(c.name);
        const std::vector<FileItem> items =
            c.selectFolder ? std::vector<FileItem>{item("many")} : provider->listItems(home / "many", true, nullptr);
        sessions.clear();
        std::set<std::string> current;
        int finished = 0;
        const std::vector<fs::path> copies = provider->fetchLocalCopies(
            items, nullptr, [&](const std::string& name) { current.insert(name); },
            [&](const RemoteFileEvent& event) { finished += event.kind == RemoteFileEvent::Kind::finished; });
        ASSERT_EQ(sessions.size(), c.sessions);
        EXPECT_EQ(sessions.back().size(), c.commands);
        EXPECT_EQ(finished, 150);
        EXPECT_EQ(current.size(), c.selectFolder ? 151u : 150u) << "each file is named as it starts";
        const fs::path folder = c.selectFolder ? copies.at(0) : copies.at(0).parent_path();
        for (int i : {0, 64, 65, 149})
            EXPECT_EQ(readServerFile(folder / ("f" + std::to_string(i))), std::to_string(i)) << i;
        removeStagingFolders(copies);
    }
}

// The item limit stops a big tree after the listing session that passed it: the next session's
// folders are never listed, so a server cannot make the client hold a whole level's listings first.
TEST_F(SFTPServerTest, TheItemLimitStopsADownloadWithinOneListingSession) {
    const std::size_t folders = SFTPFileProvider::listingSessionFolders + 44;
    fs::create_directory(home / "top");
    for (std::size_t i = 0; i < folders; ++i) {
        const fs::path folder = home / "top" / ("d" + std::to_string(i));
        fs::create_directory(folder);
        std::ofstream(folder / "f") << i;
    }
    giveToUser(home);
    // "top", its folders, and the files of fewer folders than one session lists.
    SFTPFileProvider::testSeams().downloadItemLimit = 1 + folders + SFTPFileProvider::listingSessionFolders / 2;
    const FileItem top = item("top");
    std::size_t sessions = 0;
    SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>&) { ++sessions; };
    const auto error = caught<DuvaneError>([&] { provider->fetchLocalCopies({top}, nullptr, {}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), DuvaneError::Kind::unsupported);
    EXPECT_EQ(sessions, 2u) << "the listing of \"top\", then one session of its folders";
}

// The selected folders are listed together before the one session that fetches the selection, and the
// folders inside them level by level, each level's folders together; after the fetch the folders
// inside are listed again together: three folders cost one listing session, not one each.
TEST_F(SFTPServerTest, ListsTheSelectedFoldersTogetherBeforeTheDownload) {
    struct Case {
        const char* name;
        std::vector<std::string> tree;  // relative paths; a folder ends with "/"
        std::vector<std::string> selection;
        std::size_t sessions;  // the listings, the fetch, then the folders inside listed again
    };
    const Case cases[] = {
        {"three folders and two files",
         {"one/", "one/a", "one/b", "two/", "two/c", "three/", "three/.d", "e", "f"},
         {"one", "two", "three", "e", "f"},
         2},
        {"folders inside two of them",
         {"one/", "one/a", "one/in/", "one/in/b", "two/", "two/in/", "two/in/c", "three/", "three/d", "e"},
         {"one", "two", "three", "e"},
         4},
        {"one empty folder among them", {"one/", "two/", "two/a", "three/", "three/b"}, {"one", "two", "three"}, 2},
        // The session cannot tell that name from its own echo, so the folders are listed again together,
        // and then each alone.
        {"a name that looks like an echoed command",
         {"one/", "one/sftp> hello", "two/", "two/b", "three/", "three/c"},
         {"one", "two", "three"},
         5},
    };
    std::size_t sessions = 0;
    SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>&) { ++sessions; };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = home / ("run" + std::to_string(++run));
        fs::create_directory(base);
        std::vector<std::string> files;
        for (const std::string& path : c.tree) {
            if (path.back() == '/') {
                fs::create_directory(base / path);
            } else {
                std::ofstream(base / path) << "contents of " << path;
                files.push_back(path);
            }
        }
        giveToUser(home);
        std::vector<FileItem> items;
        for (const FileItem& entry : provider->listItems(base, true, nullptr))
            if (std::find(c.selection.begin(), c.selection.end(), entry.name) != c.selection.end())
                items.push_back(entry);
        ASSERT_EQ(items.size(), c.selection.size());
        sessions = 0;
        const std::vector<fs::path> copies = provider->fetchLocalCopies(items, nullptr, {});
        EXPECT_EQ(sessions, c.sessions);
        ASSERT_EQ(copies.size(), items.size());
        const fs::path staging = copies.at(0).parent_path();
        std::vector<std::string> arrived;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(staging))
            if (entry.is_regular_file()) {
                const std::string relative = fs::relative(entry.path(), staging).string();
                arrived.push_back(relative);
                EXPECT_EQ(readServerFile(entry.path()), "contents of " + relative);
            }
        std::sort(arrived.begin(), arrived.end());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(arrived, files);
        removeStagingFolders(copies);
    }

    // A folder that a listing of its own refuses fails the download as that listing words it, wherever
    // it stands among the others: one the server may not read, and one with a name that looks like an
    // echoed command of the session.
    struct Refusal {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        DuvaneError::Kind kind;
    };
    const Refusal refusals[] = {
        {"unreadable", [](const fs::path& folder) { ::chmod(folder.c_str(), 0); }, DuvaneError::Kind::general},
        {"forged echo", [](const fs::path& folder) { writeOwnedFile(folder / "x\nsftp> ls -1a", "x"); },
         DuvaneError::Kind::general},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const fs::path base = home / ("refused" + std::to_string(++run));
        for (const char* folder : {"one", "two", "three"}) {
            fs::create_directories(base / folder);
            writeOwnedFile(base / folder / "a", "a");
        }
        giveToUser(home);
        refusal.spoil(base / "two");
        const std::vector<FileItem> items = provider->listItems(base, true, nullptr);
        const std::size_t stagingBefore = liveStagingFolders().size();
        std::exception_ptr alone;
        try {
            provider->listItems(base / "two", true, nullptr);
        } catch (...) {
            alone = std::current_exception();
        }
        ASSERT_TRUE(alone);
        auto failed = caught<DuvaneError>([&] { provider->fetchLocalCopies(items, nullptr, {}); });
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind(), refusal.kind) << failed->description();
        EXPECT_EQ(failed->kind(), errorFacts(alone).kind);
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
        ::chmod((base / "two").c_str(), 0755);
    }
}

// A folder fetched whole keeps every check of a download file by file: a link (to a file or a folder
// outside), a pipe or a file the server refuses anywhere in it fails it, and so does a tree that changed
// between the fetch and the listing of a folder inside it after the fetch, whether an entry appeared
// there or went. Nothing of a failed folder stays.
TEST_F(SFTPServerTest, AFolderFetchedWholeIsCheckedAgainstItsListing) {
    fs::create_directory(home / "outside");
    writeOwnedFile(home / "outside/secret", "not to be fetched");
    struct Case {
        const char* name;
        std::function<void(const fs::path& top)> make;
        std::function<void(const fs::path& top)> afterFetch;  // when the folders inside are listed again
        std::optional<DuvaneError::Kind> kind;                // none: it arrives as it is on the server
    };
    const fs::path outside = home / "outside";
    const Case cases[] = {
        // Its folders are ours alone, as those of a download file by file, even one read-only on the server.
        {"a plain tree", [](const fs::path& top) { ::chmod((top / "in").c_str(), 0555); }, {}, std::nullopt},
        {"a link to a file outside",
         [&](const fs::path& top) { fs::create_symlink(outside / "secret", top / "in/link"); },
         {},
         DuvaneError::Kind::unsupported},
        {"a link to a folder outside",
         [&](const fs::path& top) { fs::create_directory_symlink(outside, top / "dir"); },
         {},
         DuvaneError::Kind::unsupported},
        {"a pipe",
         [](const fs::path& top) { ::mkfifo((top / "in/queue").c_str(), 0600); },
         {},
         DuvaneError::Kind::unsupported},
        {"a file the server refuses",
         [](const fs::path& top) {
             writeOwnedFile(top / "in/root only", "x", "root");
             ::chmod((top / "in/root only").c_str(), 0600);
         },
         {},
         DuvaneError::Kind::permissionDenied},
        {"an entry that appeared since", [](const fs::path&) {},
         [](const fs::path& top) { writeOwnedFile(top / "in/late", "late"); }, DuvaneError::Kind::sourceChanged},
        {"an entry that went since", [](const fs::path&) {}, [](const fs::path& top) { fs::remove(top / "in/b"); },
         DuvaneError::Kind::sourceChanged},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path top = home / ("top" + std::to_string(++run));
        fs::create_directories(top / "in");
        writeOwnedFile(top / "a", "first");
        writeOwnedFile(top / ".hidden", "");
        writeOwnedFile(top / "in/b", "second, deeper");
        giveToUser(top);
        c.make(top);
        SFTPFileProvider::testSeams().onSession = nullptr;
        const FileItem folder = item(top.filename().string());
        std::size_t sessions = 0;
        bool fetched = false;
        bool changed = false;
        SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>& commands) {
            ++sessions;
            if (fetched && c.afterFetch && !std::exchange(changed, true)) c.afterFetch(top);
            fetched = fetched || std::any_of(commands.begin(), commands.end(), [](const std::string& command) {
                          return command.rfind("-get -p -r ", 0) == 0;
                      });
        };
        const std::size_t stagingBefore = liveStagingFolders().size();
        if (c.kind) {
            auto failed = caught<DuvaneError>([&] { provider->fetchLocalCopies({folder}, nullptr, {}); });
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->kind(), *c.kind) << failed->description();
            EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
            continue;
        }
        const std::vector<fs::path> copies = provider->fetchLocalCopies({folder}, nullptr, {});
        EXPECT_EQ(sessions, 4u) << "the two listings, the fetch, then the folder inside listed again";
        std::vector<std::string> arrived;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copies.at(0))) {
            const std::string relative = fs::relative(entry.path(), copies.at(0)).string();
            struct stat status {};
            ::lstat(entry.path().c_str(), &status);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", status.st_mode & 07777);
            arrived.push_back(
                relative + (S_ISDIR(status.st_mode) ? std::string("/ ") + mode : "=" + readServerFile(entry.path())));
        }
        std::sort(arrived.begin(), arrived.end());
        EXPECT_EQ(arrived, (std::vector<std::string>{".hidden=", "a=first", "in/ 700", "in/b=second, deeper"}));
        EXPECT_EQ(fs::status(copies.at(0)).permissions(), fs::perms::owner_all);
        removeStagingFolders(copies);
    }
}

bool fetchesAnything(const std::vector<std::string>& commands) {
    return std::any_of(commands.begin(), commands.end(),
                       [](const std::string& command) { return command.find("get ") != std::string::npos; });
}

// Every limit of a download is held against the listings before anything is fetched, and says which
// limit it is: a tree over the item limit (lowered here: a test makes no 100,000 files), one nested
// deeper than 64 levels, and a link or a pipe inside, each named. No session fetches anything and
// nothing stays in the temporary folder.
TEST_F(SFTPServerTest, EveryLimitStopsADownloadBeforeAnythingIsFetched) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& top)> make;
        std::size_t itemLimit;  // 0: the usual one
        std::function<std::string(const fs::path& top)> message;
    };
    const Case cases[] = {
        {"over the item limit",
         [](const fs::path& top) {
             for (int i = 0; i < 6; ++i) writeOwnedFile(top / ("f" + std::to_string(i)), "x");
         },
         5, [](const fs::path&) { return std::string("Not supported: Remote directory limit exceeded."); }},
        {"nested 65 levels deep",
         [](const fs::path& top) {
             fs::path deep = top;
             for (int level = 0; level < 65; ++level) deep /= "d";
             fs::create_directories(deep);
             writeOwnedFile(deep / "f", "x");
         },
         0, [](const fs::path&) { return std::string("Not supported: Folder nesting is too deep."); }},
        {"a link inside",
         [](const fs::path& top) {
             fs::create_directory(top / "in");
             fs::create_symlink("/etc/hostname", top / "in/link");
         },
         0,
         [this](const fs::path& top) {
             return "Not supported: Symbolic link on the server: " + provider->displayPath(top / "in/link");
         }},
        {"a pipe inside",
         [](const fs::path& top) {
             fs::create_directory(top / "in");
             ::mkfifo((top / "in/queue").c_str(), 0600);
         },
         0,
         [this](const fs::path& top) {
             return "Not supported: Unsupported file type: " + provider->displayPath(top / "in/queue");
         }},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path top = home / ("limit" + std::to_string(++run));
        fs::create_directory(top);
        c.make(top);
        giveToUser(top);
        const FileItem folder = item(top.filename().string());
        SFTPFileProvider::testSeams().downloadItemLimit = c.itemLimit;
        std::vector<std::vector<std::string>> sessions;
        SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>& commands) {
            sessions.push_back(commands);
        };
        const std::size_t stagingBefore = liveStagingFolders().size();
        auto failed = caught<DuvaneError>([&] { provider->fetchLocalCopies({folder}, nullptr, {}); });
        SFTPFileProvider::testSeams().onSession = nullptr;
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind(), DuvaneError::Kind::unsupported) << failed->description();
        EXPECT_EQ(failed->description(), c.message(top));
        EXPECT_FALSE(sessions.empty());
        for (const std::vector<std::string>& commands : sessions)
            EXPECT_FALSE(fetchesAnything(commands)) << "nothing is fetched: " << commands.back();
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
    }
}

// A selected folder that is a link on the server by the time it is fetched, made so before the download
// or between its listing and its fetch, is not fetched through the link: what the link leads to never
// arrives under the selected name.
TEST_F(SFTPServerTest, ASelectedFolderThatBecameALinkIsNotFetchedThroughIt) {
    for (const bool atFetch : {false, true}) {
        SCOPED_TRACE(atFetch ? "between its listing and its fetch" : "before the download");
        const fs::path base = home / (atFetch ? "late" : "early");
        fs::create_directories(base / "chosen");
        writeOwnedFile(base / "chosen/own", "the chosen folder's file");
        fs::create_directories(base / "victim");
        writeOwnedFile(base / "victim/secret", "not to be fetched");
        giveToUser(base);
        FileItem chosen;
        for (const FileItem& entry : provider->listItems(base, true, nullptr))
            if (entry.name == "chosen") chosen = entry;
        ASSERT_TRUE(chosen.isDirectory);
        bool swapped = false;
        const auto swap = [&] {
            fs::rename(base / "chosen", base / "aside");
            fs::create_directory_symlink(base / "victim", base / "chosen");
            swapped = true;
        };
        if (!atFetch) swap();
        SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>& commands) {
            if (!swapped && fetchesAnything(commands)) swap();
        };
        const std::size_t stagingBefore = liveStagingFolders().size();
        auto failed = caught<DuvaneError>([&] { provider->fetchLocalCopies({chosen}, nullptr, {}); });
        SFTPFileProvider::testSeams().onSession = nullptr;
        ASSERT_TRUE(failed) << "nothing arrives through the link";
        EXPECT_TRUE(swapped);
        EXPECT_EQ(failed->kind(), DuvaneError::Kind::sourceChanged) << failed->description();
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
    }
}

// A file of a fetched folder swapped, while the fetch runs, for a link to another file of the same size
// (one its owner alone may read), the folder fails as a changed source: a hard link that goes again
// before the folder is listed again (the copy carries the other file's mode and time, which "get -p"
// kept), a symbolic link that goes again (sftp finds no regular file there), and a symbolic link that
// stays, with the file's mode and time made alike (the second listing shows it).
TEST_F(SFTPServerTest, AFileSwappedForALinkDuringTheFetchIsAChangedSource) {
    struct Case {
        const char* name;
        bool hard;      // a hard link rather than a symbolic one
        bool alike;     // the swapped file has the other file's mode and time
        bool swapBack;  // the link goes again before the folder inside is listed again
    };
    const std::time_t now = std::time(nullptr);
    const auto setTime = [](const fs::path& path, std::time_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    int run = 0;
    for (const Case& c : {Case{"a hard link that goes again after the fetch", true, false, true},
                          Case{"a symbolic link that goes again after the fetch", false, false, true},
                          Case{"a symbolic link that stays, mode and time alike", false, true, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path base = home / ("swap" + std::to_string(++run));
        fs::create_directories(base / "top/in");
        fs::create_directories(base / "victim");
        const fs::path shared = base / "top/in/shared";
        const fs::path secret = base / "victim/secret";
        writeOwnedFile(base / "top/a", "a");
        writeOwnedFile(shared, std::string(52, 's'));
        writeOwnedFile(secret, std::string(52, 'S'));
        giveToUser(base);
        ::chmod(secret.c_str(), 0600);
        ::chmod(shared.c_str(), c.alike ? 0600 : 0644);
        setTime(secret, now - 3 * 86400);
        setTime(shared, c.alike ? now - 3 * 86400 : now - 2 * 86400);
        const FileItem top = provider->listItems(base, true, nullptr).at(0);
        ASSERT_EQ(top.name, "top");
        bool swapped = false;
        bool swappedBack = false;
        SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>& commands) {
            if (!swapped && fetchesAnything(commands)) {
                fs::rename(shared, base / "aside");
                if (c.hard)
                    fs::create_hard_link(secret, shared);
                else
                    fs::create_symlink(secret, shared);
                swapped = true;
            } else if (swapped && c.swapBack && !swappedBack) {
                fs::remove(shared);
                fs::rename(base / "aside", shared);
                swappedBack = true;
            }
        };
        const std::size_t stagingBefore = liveStagingFolders().size();
        auto failed = caught<DuvaneError>([&] { provider->fetchLocalCopies({top}, nullptr, {}); });
        SFTPFileProvider::testSeams().onSession = nullptr;
        ASSERT_TRUE(failed) << "the other file never arrives as this one";
        EXPECT_TRUE(swapped);
        EXPECT_EQ(swappedBack, c.swapBack);
        EXPECT_EQ(failed->kind(), DuvaneError::Kind::sourceChanged) << failed->description();
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
    }
}

// A file selected on its own, swapped on the server for a link to another file of the same size (one
// its owner alone may read) after the panel listed it, is never delivered as the selected file: a
// symbolic link made before the fetch, a hard link made before it (a regular file, but with the other
// file's mode and time), and a symbolic link made as the fetching session starts and taken back at the
// session after it (the file is selected beside a folder whose folder inside is listed again then).
TEST_F(SFTPServerTest, ASelectedFileSwappedForALinkIsNeverDeliveredAsIt) {
    struct Case {
        const char* name;
        bool hard;     // a hard link rather than a symbolic one
        bool atFetch;  // swapped as the fetching session starts and back at the next one
    };
    const std::time_t now = std::time(nullptr);
    const auto setTime = [](const fs::path& path, std::time_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    int run = 0;
    for (const Case& c : {Case{"a symbolic link made before the fetch", false, false},
                          Case{"a hard link made before the fetch", true, false},
                          Case{"a symbolic link swapped in at the fetch and back after it", false, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path base = home / ("single" + std::to_string(++run));
        fs::create_directories(base / "shared/in/deeper");
        fs::create_directories(base / "victim");
        const fs::path shared = base / "shared/report.txt";
        const fs::path secret = base / "victim/secret";
        writeOwnedFile(shared, std::string(52, 's'));
        writeOwnedFile(secret, std::string(52, 'S'));
        writeOwnedFile(base / "shared/in/deeper/b", "beside");
        giveToUser(base);
        ::chmod(secret.c_str(), 0600);
        ::chmod(shared.c_str(), 0644);
        setTime(secret, now - 3 * 86400);
        setTime(shared, now - 2 * 86400);
        std::vector<FileItem> selection;
        for (const FileItem& entry : provider->listItems(base / "shared", true, nullptr))
            if (entry.name == "report.txt" || (c.atFetch && entry.name == "in")) selection.push_back(entry);
        std::sort(selection.begin(), selection.end(),
                  [](const FileItem& x, const FileItem& y) { return x.name > y.name; });
        ASSERT_EQ(selection.size(), c.atFetch ? 2u : 1u);
        ASSERT_EQ(selection.front().name, "report.txt");
        bool swapped = false;
        bool swappedBack = false;
        const auto swap = [&] {
            fs::rename(shared, base / "aside");
            if (c.hard)
                fs::create_hard_link(secret, shared);
            else
                fs::create_symlink(secret, shared);
            swapped = true;
        };
        if (!c.atFetch) swap();
        SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>& commands) {
            if (!swapped && fetchesAnything(commands)) {
                swap();
            } else if (swapped && c.atFetch && !swappedBack) {
                fs::remove(shared);
                fs::rename(base / "aside", shared);
                swappedBack = true;
            }
        };
        const std::size_t stagingBefore = liveStagingFolders().size();
        std::exception_ptr failure;
        std::vector<fs::path> delivered;
        try {
            delivered = provider->fetchLocalCopies(selection, nullptr, {});
        } catch (const IncompleteFetch& incomplete) {
            failure = incomplete.errors().at(0);
            delivered = incomplete.copies();
        } catch (...) {
            failure = std::current_exception();
        }
        SFTPFileProvider::testSeams().onSession = nullptr;
        EXPECT_TRUE(swapped);
        EXPECT_EQ(swappedBack, c.atFetch);
        EXPECT_TRUE(failure) << "the other file never arrives as the selected one";
        if (failure) {
            EXPECT_EQ(errorFacts(failure).kind, DuvaneError::Kind::sourceChanged) << errorDescription(failure);
        }
        if (!delivered.empty()) {
            EXPECT_EQ(delivered.at(0).empty(), failure != nullptr);
            if (delivered.size() > 1) {
                EXPECT_EQ(readServerFile(delivered.at(1) / "deeper/b"), "beside") << "the folder beside it arrives";
            }
            removeStagingFolders(delivered);
        }
        EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
    }
}

// A temporary folder that fills up while a folder or a file arrives says so, with the system's code,
// rather than that the source changed.
TEST_F(SFTPServerTest, AFullTemporaryFolderIsReportedAsNoSpace) {
    test::TempTree tree;
    auto mount = test::TestMount::tmpfs(tree.folder("volume"), "size=64k");
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    fs::create_directory(home / "big");
    writeOwnedFile(home / "big/file", std::string(512 * 1024, 'x'));
    writeOwnedFile(home / "large", std::string(512 * 1024, 'y'));
    giveToUser(home);
    const char* previous = std::getenv("TMPDIR");
    const std::string temporary = previous != nullptr ? previous : "";
    for (const char* name : {"big", "large"}) {
        SCOPED_TRACE(name);
        const FileItem selected = item(name);
        ::setenv("TMPDIR", mount->folder().c_str(), 1);
        auto failed = caught<DuvaneError>([&] { provider->fetchLocalCopies({selected}, nullptr, {}); });
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind(), DuvaneError::Kind::noSpace) << failed->description();
        EXPECT_EQ(failed->code(), std::make_error_code(std::errc::no_space_on_device)) << failed->description();
    }
}

// A file the server refuses and one removed since the listing fail alone, in the one session: the
// others arrive, and the two are reported with their own errors.
TEST_F(SFTPServerTest, AFileFailingInTheMiddleFailsAloneAndTheOthersArrive) {
    for (int i = 0; i < 150; ++i) writeOwnedFile(home / ("f" + std::to_string(i)), std::to_string(i));
    std::vector<FileItem> items = provider->listItems(home, true, nullptr);
    std::sort(items.begin(), items.end(), [](const FileItem& x, const FileItem& y) { return x.name < y.name; });
    ASSERT_EQ(items.size(), 150u);
    const std::size_t refused = 70;
    const std::size_t removed = 100;
    writeOwnedFile(items[refused].url, "root only", "root");
    ::chmod(items[refused].url.c_str(), 0600);
    fs::remove(items[removed].url);
    int sessions = 0;
    SFTPFileProvider::testSeams().onSession = [&](const std::vector<std::string>&) { ++sessions; };
    const std::size_t stagingBefore = liveStagingFolders().size();
    std::optional<IncompleteFetch> incomplete;
    try {
        provider->fetchLocalCopies(items, nullptr, {});
        ADD_FAILURE() << "two items failed";
    } catch (const IncompleteFetch& caught) {
        incomplete = caught;
    }
    ASSERT_TRUE(incomplete);
    EXPECT_EQ(sessions, 1);
    ASSERT_EQ(incomplete->copies().size(), items.size());
    ASSERT_EQ(incomplete->errors().size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool failed = i == refused || i == removed;
        EXPECT_EQ(incomplete->errors()[i] != nullptr, failed) << items[i].name;
        EXPECT_EQ(incomplete->copies()[i].empty(), failed) << items[i].name;
        if (!failed) {
            EXPECT_EQ(readServerFile(incomplete->copies()[i]), items[i].name.substr(1)) << items[i].name;
        }
    }
    const ErrorFacts denied = errorFacts(incomplete->errors()[refused]);
    EXPECT_EQ(denied.kind, DuvaneError::Kind::permissionDenied);
    EXPECT_EQ(denied.code, std::make_error_code(std::errc::permission_denied));
    try {
        std::rethrow_exception(incomplete->errors()[removed]);
    } catch (const DuvaneError& error) {
        EXPECT_NE(error.payload().find(items[removed].url.string()), std::string::npos) << error.payload();
    }
    const fs::path staging = incomplete->copies()[0].parent_path();
    EXPECT_FALSE(fs::exists(staging / items[refused].name)) << "nothing of a failed item stays";
    removeStagingFolders(incomplete->copies());
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore);

    // A single item that fails is its own error, and leaves no staging folder.
    auto alone = caught<DuvaneError>([&] { provider->fetchLocalCopies({items[refused]}, nullptr, {}); });
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->kind(), DuvaneError::Kind::permissionDenied);
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
}

// A cancel in the middle of the session ends it at once and leaves nothing behind.
TEST_F(SFTPServerTest, CancelStopsTheSessionPromptly) {
    for (int i = 0; i < 150; ++i) writeOwnedFile(home / ("f" + std::to_string(i)), std::to_string(i));
    const std::vector<FileItem> items = provider->listItems(home, true, nullptr);
    const std::size_t stagingBefore = liveStagingFolders().size();
    OperationControl control;
    int finished = 0;
    double cancelledAt = 0;
    auto cancelled = caught<DuvaneError>([&] {
        provider->fetchLocalCopies(items, &control, {}, [&](const RemoteFileEvent& event) {
            if (event.kind == RemoteFileEvent::Kind::finished && ++finished == 10) {
                cancelledAt = monotonicSeconds();
                control.cancel();
            }
        });
    });
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_LT(finished, 150);
    EXPECT_LT(monotonicSeconds() - cancelledAt, 2.0);
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
}

TEST_F(SFTPServerTest, ProtectedUploadNeverOverwrites) {
    test::TempTree local{{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}, {"dir/", ""}, {"dir/.h", "h"}};
    writeOwnedFile(home / "a.txt", "old a");
    SafeCopyPolicy policy;
    std::vector<std::string> skipped;
    SFTPFileProvider::testSeams().beforePublish = [&] { writeOwnedFile(home / "c.txt", "meanwhile"); };
    provider->upload({local.path("a.txt"), local.path("b.txt"), local.path("c.txt"), local.path("dir")}, home, policy,
                     false, nullptr, [&](const std::string& path) { skipped.push_back(path); }, {}, {});
    EXPECT_EQ(skipped, (std::vector<std::string>{(home / "a.txt").string(), (home / "c.txt").string()}));
    EXPECT_EQ(readServerFile(home / "a.txt"), "old a");
    EXPECT_EQ(readServerFile(home / "b.txt"), "new b");
    EXPECT_EQ(readServerFile(home / "c.txt"), "meanwhile");
    EXPECT_EQ(readServerFile(home / "dir/.h"), "h");
    SFTPFileProvider::testSeams().beforePublish = nullptr;
    // Without a skip callback an existing target fails the upload; with overwrite allowed it is replaced.
    auto error =
        caught<DuvaneError>([&] { provider->upload({local.path("a.txt")}, home, policy, false, nullptr, {}, {}, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "VavoZorev: existing remote file was not overwritten.");
    provider->upload({local.path("a.txt")}, home, policy, true, nullptr, {}, {}, {});
    EXPECT_EQ(readServerFile(home / "a.txt"), "new a");
    for (const fs::directory_entry& entry : fs::directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().rfind(".skerro-upload-", 0), std::string::npos) << entry.path();
}

TEST_F(SFTPServerTest, ProtectedUploadRefusesAChangedSourceAndCleansUpOnCancel) {
    test::TempTree local{{"x.txt", "first"}, {"star*", "s"}};
    SafeCopyPolicy policy;
    SFTPFileProvider::testSeams().duringUpload = [&] { std::ofstream(local.path("x.txt"), std::ios::app) << "more"; };
    auto changed =
        caught<DuvaneError>([&] { provider->upload({local.path("x.txt")}, home, policy, false, nullptr, {}, {}, {}); });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind(), DuvaneError::Kind::sourceChanged) << changed->description();
    EXPECT_TRUE(fs::is_empty(home)) << "nothing staged or published stays";
    OperationControl control;
    SFTPFileProvider::testSeams().duringUpload = [&] { control.cancel(); };
    auto cancelled = caught<DuvaneError>(
        [&] { provider->upload({local.path("x.txt")}, home, policy, false, &control, {}, {}, {}); });
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_TRUE(fs::is_empty(home));
    auto star =
        caught<DuvaneError>([&] { provider->upload({local.path("star*")}, home, policy, false, nullptr, {}, {}, {}); });
    ASSERT_TRUE(star);
    EXPECT_EQ(star->kind(), DuvaneError::Kind::invalidName);
}

TEST_F(SFTPServerTest, UploadRefusesKindClashesAndLinks) {
    test::TempTree local{{"same/", ""}, {"same/x", "x"}, {"dir/", ""}, {"withlink/", ""}, {"withlink/a", "a"}};
    local.symlink("withlink/link", "/etc/passwd");
    writeOwnedFile(home / "same", "a file on the server");
    fs::create_directory(home / "dir");
    giveToUser(home);
    SafeCopyPolicy policy;
    auto clash =
        caught<DuvaneError>([&] { provider->upload({local.path("same")}, home, policy, false, nullptr, {}, {}, {}); });
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->kind(), DuvaneError::Kind::destinationExists);
    auto link = caught<DuvaneError>(
        [&] { provider->upload({local.path("withlink")}, home, policy, false, nullptr, {}, {}, {}); });
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind(), DuvaneError::Kind::invalidName);
    EXPECT_FALSE(fs::exists(home / "withlink/link"));
    // A folder onto an existing folder merges into it.
    provider->upload({local.path("dir")}, home, policy, false, nullptr, {}, {}, {});
    EXPECT_TRUE(fs::is_directory(home / "dir"));
}

TEST_F(SFTPServerTest, HostKeysAreCheckedStrictly) {
    test::TempTree files;
    const fs::path empty = files.file("known_empty", "");
    server->useKnownHosts(empty);
    auto unknown = caught<SSHConnectionFailure>([&] { provider->listStartFolder(nullptr); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind(), SSHConnectionFailure::Kind::unknownHost);
    EXPECT_EQ(readServerFile(empty), "") << "no key is ever accepted or written";
    // Another key for the same server: a changed identity.
    test::runTool({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", files.path("other").string()});
    const fs::path changedFile = files.file("known_changed", "[127.0.0.1]:" + std::to_string(server->port()) + " " +
                                                                 readServerFile(files.path("other.pub")));
    server->useKnownHosts(changedFile);
    auto changed = caught<SSHConnectionFailure>([&] { provider->listStartFolder(nullptr); });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind(), SSHConnectionFailure::Kind::changedHost);
}

TEST_F(SFTPServerTest, KeyWithOpenPermissionsIsStoppedUntilRepaired) {
    test::TempTree files;
    const fs::path key = files.path("key");
    fs::copy_file(server->clientKey(), key);
    ::chmod(key.c_str(), 0644);
    ConnectionProfile profile = server->profile(SSHServer::keyUser, home.string());
    profile.keyFile = key.string();
    auto withKey = SFTPFileProvider::make(profile, std::nullopt);
    auto insecure = caught<SSHKeyCheck::Insecure>([&] { withKey->listStartFolder(nullptr); });
    ASSERT_TRUE(insecure);
    SSHKeyCheck::repair(insecure->snapshot());
    EXPECT_NO_THROW(withKey->listStartFolder(nullptr));
    withKey->close();
}

TEST_F(SFTPServerTest, PasswordUserAndSudoRefusal) {
    const fs::path folder = server->makeUserFolder(SSHServer::passwordUser);
    writeOwnedFile(folder / "p", "x", SSHServer::passwordUser);
    const ConnectionProfile profile = server->profile(SSHServer::passwordUser, folder.string());
    auto withPassword = SFTPFileProvider::make(profile, std::string(SSHServer::testPassword));
    EXPECT_EQ(names(withPassword->listItems(folder, true, nullptr)), std::vector<std::string>{"p"});
    withPassword->close();
    auto wrong = SFTPFileProvider::make(profile, std::string("wrong"));
    auto denied = caught<SSHConnectionFailure>([&] { wrong->listStartFolder(nullptr); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->kind(), SSHConnectionFailure::Kind::authentication);
    wrong->close();
    auto admin = SFTPFileProvider::make(profile, std::string(SSHServer::testPassword),
                                        SFTPFileProvider::AccessMode::administratorReadOnly);
    auto sudo = caught<DuvaneError>([&] { admin->listStartFolder(nullptr); });
    ASSERT_TRUE(sudo);
    EXPECT_EQ(sudo->description(), "Administrative access was denied by sudo. Check the existing server policy.");
    admin->close();
    SSHServer::removeUserFolder(folder);
}

TEST_F(SFTPServerTest, AdministratorReadOnlyReadsWhatTheUserCannot) {
    fs::create_directory(home / "private");
    writeOwnedFile(home / "private/secret", "root only", "root");
    ::chown((home / "private").c_str(), 0, 0);
    ::chmod((home / "private").c_str(), 0700);
    auto admin = SFTPFileProvider::make(server->profile(SSHServer::keyUser, home.string()), std::nullopt,
                                        SFTPFileProvider::AccessMode::administratorReadOnly);
    EXPECT_EQ(names(admin->listItems(home / "private", true, nullptr)), std::vector<std::string>{"secret"});
    EXPECT_TRUE(caught<std::exception>([&] { provider->listItems(home / "private", true, nullptr); }));
    admin->close();
}

TEST_F(SFTPServerTest, CancelledProbeStopsWithCancelled) {
    OperationControl control;
    control.cancel();
    auto error = caught<DuvaneError>([&] { provider->listStartFolder(&control); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancelled());
}

}  // namespace
}  // namespace skerro
