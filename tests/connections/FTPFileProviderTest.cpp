// The FTP provider: its curl command line and standard input as golden tables, then against real
// vsftpd servers on 127.0.0.1 (see FTPTestServer.h), whose files the tests see straight on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "FTPTestServer.h"
#include "FakeFTPServer.h"
#include "connections/FTPFileProvider.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/SafeCopyPolicy.h"
#include "platform/StandardPaths.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::FTPTestServer;

// The host is a reserved example name, so tests using it unchanged check what is built, not what a
// server answers. The port stays unset, which the URL test sees turned into 21.
ConnectionProfile profileOf(ConnectionProfile::Kind kind, const std::string& user, int timeout = 20) {
    ConnectionProfile profile;
    profile.kind = kind;
    profile.host = "ftp.example.org";
    profile.user = user;
    profile.timeout = timeout;
    return profile;
}

// The options every expected command line begins with, in their exact order, since the tests
// compare whole lists. "-K -" makes curl read its configuration, and with it the credentials, from
// standard input. --globoff keeps brackets and braces in names literal, and --ftp-skip-pasv-ip
// makes curl ignore the address a server puts into its passive mode reply.
std::vector<std::string> fixedOptions(const std::string& timeout) {
    return {"-q", "-sS", "--globoff",         "--noproxy", "*",          "--proto",           "=ftp,ftps",
            "-K", "-",   "--connect-timeout", timeout,     "--ftp-pasv", "--ftp-skip-pasv-ip"};
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives the kind of the DuvaneError the action throws. When nothing is thrown the test is marked
// failed here, so the `general` returned then cannot pass for a real one. Other exception types go
// through to the test framework.
DuvaneError::Kind kindOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DuvaneError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no DuvaneError was thrown";
    return DuvaneError::Kind::general;
}

// Unlike kindOf, this records no failure when nothing is thrown. The empty text returned then
// fails the caller's comparison with a message.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DuvaneError& error) {
        return error.what();
    }
    return {};
}

// Compares complete argument lists, so an added, missing or moved option shows up. Listings get a
// total time limit; transfers get a speed limit instead, because a large file may rightly take
// longer than any fixed time.
TEST(FTPCommandLineTest, ArgumentListsFollowKindTransferAndClampedTimeout) {
    using Kind = ConnectionProfile::Kind;
    struct Case {
        Kind kind;
        int timeout;
        bool transfer;
        std::vector<std::string> expected;
    };
    // The timeout is clamped to 5 through 600 seconds, and a listing's total limit is the clamped
    // value plus 30: 20 gives 50, 2 becomes 5 and gives 35, 900 becomes 600 and gives 630. A
    // transfer ends once it stays below 1 byte per second for 60 seconds.
    const std::vector<Case> cases{
        {Kind::ftp, 20, false, joined(fixedOptions("20"), {"--max-time", "50", "--quote", "NOOP", "URL"})},
        {Kind::ftp, 2, false, joined(fixedOptions("5"), {"--max-time", "35", "--quote", "NOOP", "URL"})},
        {Kind::ftp, 900, false, joined(fixedOptions("600"), {"--max-time", "630", "--quote", "NOOP", "URL"})},
        {Kind::ftps, 20, false,
         joined(fixedOptions("20"), {"--ssl-reqd", "--max-time", "50", "--quote", "NOOP", "URL"})},
        {Kind::ftp, 20, true,
         joined(fixedOptions("20"), {"--speed-limit", "1", "--speed-time", "60", "--quote", "NOOP", "URL"})},
        {Kind::ftps, 900, true,
         joined(fixedOptions("600"),
                {"--ssl-reqd", "--speed-limit", "1", "--speed-time", "60", "--quote", "NOOP", "URL"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.kind) + " timeout " + std::to_string(c.timeout) + (c.transfer ? " transfer" : ""));
        FTPFileProvider provider(profileOf(c.kind, "user", c.timeout), std::string("secret"));
        const std::vector<std::string> arguments = provider.curlArguments({"URL"}, c.transfer);
        EXPECT_EQ(arguments, c.expected);
        // curl honours -q only as its first argument; further back, the user's own configuration
        // file would already have been read.
        EXPECT_EQ(arguments.front(), "-q") << "no user configuration is read";
        for (const std::string& argument : arguments)
            EXPECT_EQ(argument.find("secret"), std::string::npos) << "the password stays off the command line";
    }
}

// The credentials go to curl as one quoted line of its configuration format, so quotes and
// backslashes need escaping, and characters that could end the line or shift the border between
// name and password are refused.
TEST(FTPCommandLineTest, StandardInputEscapesAndChecksCredentials) {
    struct Case {
        std::string user;
        std::optional<std::string> password;
        std::string expected;  // empty: refused
    };
    // Escaping order matters for the password \": backslashes first gives \\" and then \\\", which
    // reads back correctly. Quotes first would end in four backslashes and a bare quote that
    // closes the value early. A colon in the name is refused because curl splits at the first one:
    // "a:b" with password "x" would log in as "a". The last row is U+0085, a control character of
    // two bytes in UTF-8.
    const std::vector<Case> cases{
        {"a\"b", "c\\d", "user = \"a\\\"b:c\\\\d\"\n"},
        {"x", "\\\"", "user = \"x:\\\\\\\"\"\n"},  // backslashes first, then quotes
        {"", std::nullopt, std::string("user = \"anonymous:") + FTPFileProvider::anonymousPassword + "\"\n"},
        {"", "given", "user = \"anonymous:given\"\n"},
        {"bob", std::nullopt, "user = \"bob:\"\n"},
        {"bob", "pass word", "user = \"bob:pass word\"\n"},
        {"a:b", "x", ""},
        {"a\tb", "x", ""},
        {"bob", "line\nbreak", ""},
        {"bob", "del\x7f", ""},
        {"bob", "next\xc2\x85line", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("user '" + c.user + "' password '" + c.password.value_or("<none>") + "'");
        FTPFileProvider provider(profileOf(ConnectionProfile::Kind::ftp, c.user), c.password);
        // The constructor has accepted the credentials by this point; the refusal comes when the
        // configuration is built.
        if (c.expected.empty()) {
            EXPECT_EQ(kindOf([&] { provider.curlConfiguration(); }), DuvaneError::Kind::general);
            EXPECT_EQ(messageOf([&] { provider.curlConfiguration(); }), "Invalid remote credentials.");
        } else {
            EXPECT_EQ(provider.curlConfiguration(), c.expected);
        }
    }
}

// Goes through listItems rather than the builder functions, to show that the checks also run on
// the way to a real transfer and come before curl is started.
TEST(FTPCommandLineTest, RefusedCredentialsAndDestinationsStopBeforeCurlStarts) {
    int runs = 0;
    // Called for each curl run about to start. The hook refers to the local counter, so the seams
    // must be emptied before this test returns.
    FTPFileProvider::testSeams().onRun = [&](const std::vector<std::string>&) { ++runs; };
    struct Case {
        std::string host;
        std::optional<int> port;
        std::string user;
        std::string message;
    };
    // The first two rows fail on the credentials, the others on the destination. A host with a
    // leading dash could be taken for an option, and 0 and 65536 lie just outside the valid ports
    // 1 to 65535. The message mentions SSH for FTP profiles as well.
    const std::vector<Case> cases{
        {"127.0.0.1", 2121, "a:b", "Invalid remote credentials."},
        {"127.0.0.1", 2121, "a\x01", "Invalid remote credentials."},
        {"-oProxyCommand=x", std::nullopt, "bob", "Invalid SSH server or user name."},
        {"127.0.0.1", 0, "bob", "Invalid SSH server or user name."},
        {"127.0.0.1", 65536, "bob", "Invalid SSH server or user name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " user " + c.user);
        ConnectionProfile profile = profileOf(ConnectionProfile::Kind::ftp, c.user);
        profile.host = c.host;
        profile.port = c.port;
        FTPFileProvider provider(profile, std::string("pw"));
        EXPECT_EQ(messageOf([&] { provider.listItems("/", true, nullptr); }), c.message);
    }
    EXPECT_EQ(runs, 0);
    FTPFileProvider::testSeams() = {};
}

// Covers both forms of a path: the encoded URL for curl, and the title and display path for
// people, which keep blanks as they are. The password appears in none of the expected texts.
TEST(FTPCommandLineTest, URLsEncodePathsAndNeverHoldCredentials) {
    ConnectionProfile profile = profileOf(ConnectionProfile::Kind::ftps, "bob");
    FTPFileProvider provider(profile, std::string("pw"));
    struct Case {
        std::string path;
        bool folder;
        std::string expected;
    };
    // Encoding works on bytes, so the two-byte letter in the last row becomes %C3%A9. A percent
    // sign must turn into %25, or curl would decode it together with the characters after it.
    // Folders end in exactly one slash, which tells curl to list instead of download; "/b/" does
    // not get a second one. The scheme is ftp even for an FTPS profile, where --ssl-reqd demands
    // TLS on the ordinary port.
    const std::vector<Case> cases{
        {"/", true, "ftp://ftp.example.org:21/"},
        {"/my folder", true, "ftp://ftp.example.org:21/my%20folder/"},
        {"/a/100%.txt", false, "ftp://ftp.example.org:21/a/100%25.txt"},
        {"/a/#1?.txt", false, "ftp://ftp.example.org:21/a/%231%3F.txt"},
        {"/b/", true, "ftp://ftp.example.org:21/b/"},
        {"/\xc3\xa9", false, "ftp://ftp.example.org:21/%C3%A9"},
    };
    for (const Case& c : cases) EXPECT_EQ(provider.ftpURL(c.path, c.folder), c.expected) << c.path;
    // A path must be absolute and hold no control characters, since a line feed in it would end
    // the FTP command early.
    for (const std::string bad : {"relative", "", "/a\tb", "/a\nb"})
        EXPECT_EQ(kindOf([&] { provider.ftpURL(bad, false); }), DuvaneError::Kind::invalidName) << bad;
    EXPECT_EQ(provider.title(), "ftps://bob@ftp.example.org");
    EXPECT_EQ(provider.displayPath("/x y"), "ftps://bob@ftp.example.org/x y");
    // Without a user name the title leaves out the "@" part as well.
    EXPECT_EQ(FTPFileProvider(profileOf(ConnectionProfile::Kind::ftp, ""), std::nullopt).title(),
              "ftp://ftp.example.org");
    // Sent as it stands, this text would be two commands, and the second would remove the root
    // folder. It is refused as a whole.
    EXPECT_EQ(kindOf([&] { provider.runQuoteCommands({"DELE /a\r\nRMD /"}, nullptr); }), DuvaneError::Kind::general);
}

// ---- Against vsftpd ------------------------------------------------------------------------------------------

void writeFile(const fs::path& path, const std::string& contents) {
    // The temporary stream closes at the end of this statement, so the contents are written out
    // before the file changes its owner.
    std::ofstream(path, std::ios::binary) << contents;
    FTPTestServer::giveToUser(path);
}

// A missing file reads as empty, so comparing with a text that is not empty also proves that the
// file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted by byte value, so comparisons do not depend on the order in which the server lists a
// folder.
std::vector<std::string> sortedNames(const std::vector<FileItem>& items) {
    std::vector<std::string> result;
    for (const FileItem& item : items) result.push_back(item.name);
    std::sort(result.begin(), result.end());
    return result;
}

// Uploads with backups on are refused, so tests that really send files pass false.
SafeCopyPolicy policyWithBackup(bool backup) {
    SafeCopyPolicy policy;
    policy.backup = backup;
    return policy;
}

class FTPServerTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder on the shared server and sees it twice: `folder` is its path
    // in the server's terms, `local` the same place on disk. That lets a test prepare files
    // directly and check the provider's effect without asking the provider.
    void SetUp() override {
        std::string whyNot;
        server = FTPTestServer::plain(&whyNot);
        if (server == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("vsftpd", whyNot);
        folder = server->makeFolder();
        // The leading slash is cut off because appending an absolute path would replace the root:
        // joining with "/x" gives "/x", while "x" gives a path below the root.
        local = server->root() / folder.substr(1);
        provider = std::make_shared<FTPFileProvider>(server->profile(), FTPTestServer::password());
        // The hook refers to this fixture object, so TearDown must empty the seams before the
        // object goes.
        FTPFileProvider::testSeams().onRun = [this](const std::vector<std::string>& arguments) {
            runs.push_back(arguments);
        };
    }
    void TearDown() override {
        FTPFileProvider::testSeams() = {};
        std::error_code ignored;
        // TearDown also runs after a skipped SetUp, when `local` was not set yet.
        if (!local.empty()) fs::remove_all(local, ignored);
    }
    // How often each argument occurs in each run since the last call.
    std::vector<int> takeRuns(const std::string& option) {
        // A run without the option still adds a 0, so the result also shows how many curl runs
        // there were and in which order. A listing followed by a delete of 55 items, counted for
        // "-Q", ends in 0, 55.
        std::vector<int> counts;
        for (const auto& arguments : runs)
            counts.push_back(static_cast<int>(std::count(arguments.begin(), arguments.end(), option)));
        runs.clear();
        return counts;
    }
    // Looks the item up through a real listing, hidden ones included, so size and type are those
    // the provider read. A missing name marks the test failed and gives an empty item.
    FileItem item(const std::string& name) {
        for (const FileItem& entry : provider->listItems(folder, true, nullptr))
            if (entry.name == name) return entry;
        ADD_FAILURE() << "no remote item " << name;
        return {};
    }

    FTPTestServer* server = nullptr;
    std::string folder;
    fs::path local;
    std::shared_ptr<FTPFileProvider> provider;
    std::vector<std::vector<std::string>> runs;
};

// Sends the characters that have a meaning in URLs through a listing, a download and an upload. An
// encoding mistake would show as a missing name or as the contents of another file.
TEST_F(FTPServerTest, NamesWithBlankPercentHashAndQuestionMarkListDownloadAndUpload) {
    const std::vector<std::string> names{"a b.txt", "100%.txt", "#1.txt", "why?.txt", ".hidden"};
    for (const std::string& name : names) writeFile(local / name, "contents of " + name);
    fs::create_directory(local / "sub dir");
    writeFile(local / "sub dir" / "in%side", "deep");
    FTPTestServer::giveToUser(local / "sub dir");

    std::vector<FileItem> listed = provider->listItems(folder, true, nullptr);
    std::vector<std::string> expected = names;
    expected.push_back("sub dir");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedNames(listed), expected);
    // Six entries exist, five files and a folder; without hidden items ".hidden" drops out and
    // five remain.
    EXPECT_EQ(sortedNames(provider->listItems(folder, false, nullptr)).size(), expected.size() - 1)
        << "hidden items only when asked";

    std::vector<std::string> items;
    const std::vector<fs::path> copies = provider->fetchLocalCopies(listed, nullptr, {});
    ASSERT_EQ(copies.size(), listed.size());
    // The copies come in the order of the selection, so copies[i] belongs to listed[i].
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].isDirectory) {
            EXPECT_EQ(readFile(copies[i] / "in%side"), "deep");
            struct stat status {};
            ASSERT_EQ(::stat(copies[i].c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0700u) << "downloaded folders are private";
        } else {
            EXPECT_EQ(readFile(copies[i]), "contents of " + listed[i].name) << listed[i].name;
        }
    }
    // The downloaded copies belong to the caller, who has to remove their staging folders.
    removeStagingFolders(copies);

    test::TempTree tree;
    std::vector<fs::path> sources;
    for (const char* name : {"up load.txt", "50%.bin", "#tag", "what?"})
        sources.push_back(tree.file(name, "sent " + std::string(name)));
    tree.folder("up dir");
    tree.file("up dir/.dot", "hidden too");
    sources.push_back(tree.path("up dir"));
    // A second folder, so uploaded names cannot meet the ones prepared above. TearDown does not
    // know it, which is why the test removes it itself.
    const std::string target = server->makeFolder();
    std::vector<RemoteFileEvent> events;
    provider->upload(sources, target, policyWithBackup(false), nullptr, {},
                     [&](const RemoteFileEvent& event) { events.push_back(event); });
    const fs::path landed = server->root() / target.substr(1);
    for (const char* name : {"up load.txt", "50%.bin", "#tag", "what?"})
        EXPECT_EQ(readFile(landed / name), "sent " + std::string(name)) << name;
    EXPECT_EQ(readFile(landed / "up dir" / ".dot"), "hidden too");
    // Five files finish: the four at the top and ".dot" inside "up dir". The folder itself brings
    // no finished event.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const RemoteFileEvent& e) { return e.kind == RemoteFileEvent::Kind::finished; }),
              5);
    fs::remove_all(landed);
}

// A tab in one name refuses the whole folder, "fine.txt" included: a list without the odd entry
// would look complete although it is not.
TEST_F(FTPServerTest, ControlCharacterInAServerNameFailsTheListingWhole) {
    writeFile(local / "fine.txt", "x");
    writeFile(local / "tab\there.txt", "x");
    EXPECT_EQ(kindOf([&] { provider->listItems(folder, true, nullptr); }), DuvaneError::Kind::general);
}

// Another user of the server makes names whose line feeds forge lines of the long listing: "a" and
// "total 1" do not exist and "b" points elsewhere, yet LIST and NLST hold the same names. vsftpd has
// no MLSD, so the line-for-line match with the name list refuses the folder.
TEST_F(FTPServerTest, NamesAndLinkTargetsForgingListingLinesFailTheListingWhole) {
    // The line feed splits this name in two. In the long listing its second half looks like the
    // summary line "total 1", which is no entry; in the name list it looks like a file of that
    // name.
    writeFile(local / "a\ntotal 1", "x");
    // The link's target ends in text shaped like a listing line for a file "total 1". The long
    // listing thus reads a, b, "total 1" and the name list a, "total 1", b: the same names in
    // another order, which a comparison of sorted names would accept.
    ASSERT_EQ(::symlink("t\n-rw-r--r-- 1 0 0 99 Jan 01 2020 total 1", (local / "b").c_str()), 0);
    FTPTestServer::giveToUser(local / "b");
    writeFile(local / "plain", "p");
    EXPECT_EQ(messageOf([&] { provider->listItems(folder, true, nullptr); }),
              "The FTP directory listing could not be read completely. No incomplete file list will be displayed.");
    fs::remove(local / "a\ntotal 1");
    fs::remove(local / "b");
    // With the two forged names gone the same folder lists again, so nothing else in it caused the
    // refusal.
    EXPECT_EQ(sortedNames(provider->listItems(folder, true, nullptr)), std::vector<std::string>{"plain"});
}

TEST_F(FTPServerTest, ADownloadOfManyFilesLogsInOnceAndTellsEachFile) {
    // Sizes run from 0 to 149 * 37 = 5513 bytes, so files without contents are covered twice, by
    // "f0" and by "empty".
    for (int i = 0; i < 150; ++i) writeFile(local / ("f" + std::to_string(i)), std::string(i * 37, 'x'));
    writeFile(local / "empty", "");
    const std::vector<FileItem> listed = provider->listItems(folder, true, nullptr);
    // Drops the runs of the listing above, so that the check for no runs concerns the download
    // alone.
    runs.clear();
    // The server is shared by the tests, so its login counter is compared with an earlier reading
    // and not with zero.
    const int loginsBefore = server->logins();
    std::vector<std::string> started;
    std::vector<RemoteFileEvent> events;
    const std::vector<fs::path> copies = provider->fetchLocalCopies(
        listed, nullptr, [&](const std::string& name) { started.push_back(name); },
        [&](const RemoteFileEvent& event) { events.push_back(event); });
    EXPECT_EQ(server->logins() - loginsBefore, 1) << "one login for every file of the call";
    EXPECT_TRUE(runs.empty()) << "no curl run per batch";
    EXPECT_EQ(sortedNames(listed).size(), started.size()) << "onItem once per file";
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const RemoteFileEvent& e) { return e.kind == RemoteFileEvent::Kind::finished; }),
              static_cast<long>(listed.size()));
    ASSERT_EQ(copies.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(readFile(copies[i]), readFile(local / listed[i].name)) << listed[i].name;
    removeStagingFolders(copies);
}

// The folders inside a selection are listed over the login that fetches the files: a tree costs one
// login, and a held login carries the next call too. A folder the server refuses to list fails the
// download as listing it alone does.
TEST_F(FTPServerTest, ADownloadListsTheFoldersItWalksOverItsOwnLogin) {
    // Folders at several depths and a hidden file, which the download has to bring along although
    // only "tree" is selected.
    const std::vector<std::string> paths{"tree/a", "tree/one/b", "tree/one/deep/c", "tree/two/d", "tree/two/.e"};
    for (const std::string& path : paths) {
        fs::create_directories((local / path).parent_path());
        writeFile(local / path, "contents of " + path);
    }
    FTPTestServer::giveToUser(local / "tree");
    const FileItem tree = item("tree");
    runs.clear();
    const int loginsBefore = server->logins();
    {
        // While this handle lives, the provider keeps its login between calls. The block ends the
        // hold before the refusal is tested below.
        const std::shared_ptr<void> held = provider->holdConnections();
        for (int call : {1, 2}) {
            SCOPED_TRACE(call);
            const std::vector<fs::path> copies = provider->fetchLocalCopies({tree}, nullptr, {});
            ASSERT_EQ(copies.size(), 1u);
            // copies[0] is the downloaded "tree" itself and the paths start with "tree/", so they
            // are resolved from its parent.
            for (const std::string& path : paths)
                EXPECT_EQ(readFile(copies[0].parent_path() / path), "contents of " + path) << path;
            removeStagingFolders(copies);
            EXPECT_EQ(server->logins() - loginsBefore, 1);
        }
    }
    EXPECT_TRUE(runs.empty()) << "no curl run for a listing";

    ::chmod((local / "tree/two").c_str(), 0);
    // The folder is now closed to the server's user. Listing it directly and meeting it inside a
    // download must fail with the same kind and code, so both errors are caught and compared.
    std::optional<DuvaneError> alone;
    std::optional<DuvaneError> whole;
    try {
        provider->listItems(folder + "/tree/two", true, nullptr);
    } catch (const DuvaneError& error) {
        alone = error;
    }
    const std::size_t stagingBefore = liveStagingFolders().size();
    try {
        provider->fetchLocalCopies({tree}, nullptr, {});
    } catch (const DuvaneError& error) {
        whole = error;
    }
    ::chmod((local / "tree/two").c_str(), 0755);
    // The folder's rights are restored before these assertions, which would leave the test on
    // failure.
    ASSERT_TRUE(alone);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->kind(), alone->kind());
    EXPECT_EQ(whole->code(), alone->code()) << whole->code().message();
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore);
}

// What a job does: one call over the whole selection, then each item again when it fails, all while
// it holds the provider's connections.
TEST_F(FTPServerTest, AFileTheServerRefusesFailsAloneAndTheHeldLoginCarriesTheOthers) {
    // The refused file "c" sits in the middle, so files before and after it show that the login
    // survives the refusal.
    const std::vector<std::string> names{"a", "b", "c", "d", "e"};
    for (const std::string& name : names) writeFile(local / name, "contents of " + name);
    ::chmod((local / "c").c_str(), 0);
    std::vector<FileItem> listed = provider->listItems(folder, true, nullptr);
    // The server's order is not relied on; sorting puts two files before "c" and two after it.
    std::sort(listed.begin(), listed.end(), [](const FileItem& x, const FileItem& y) { return x.name < y.name; });
    ASSERT_EQ(sortedNames(listed), names);
    const int loginsBefore = server->logins();
    const std::size_t stagingBefore = liveStagingFolders().size();
    {
        const std::shared_ptr<void> held = provider->holdConnections();
        try {
            provider->fetchLocalCopies(listed, nullptr, {});
            ADD_FAILURE() << "the refused file downloaded";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::network);
            // 78 is curl's exit code for a remote file that is missing or cannot be opened. The
            // code is kept in the error beside the more general kind.
            EXPECT_EQ(error.code(), std::error_code(78, curlExitCategory())) << error.code().message();
        }
        // After the call for the whole selection failed, each file is fetched alone over the held
        // login: four arrive and "c" fails again.
        for (const FileItem& item : listed) {
            SCOPED_TRACE(item.name);
            if (item.name == "c") {
                EXPECT_EQ(kindOf([&] { provider->fetchLocalCopies({item}, nullptr, {}); }), DuvaneError::Kind::network);
                continue;
            }
            const std::vector<fs::path> copies = provider->fetchLocalCopies({item}, nullptr, {});
            EXPECT_EQ(readFile(copies.at(0)), "contents of " + item.name);
            removeStagingFolders(copies);
        }
    }
    EXPECT_EQ(server->logins() - loginsBefore, 1) << "the refused file left the login usable";
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore);

    // Without a hold each call logs in anew.
    for (std::size_t i : {0, 1}) removeStagingFolders(provider->fetchLocalCopies({listed[i]}, nullptr, {}));
    // One login from the held block and one for each of the two calls after it: 1 + 2 = 3.
    EXPECT_EQ(server->logins() - loginsBefore, 3);
}

// Losing the connection between two files must not cost the download: the provider logs in again
// and goes on, and the files that had already arrived stay valid.
TEST_F(FTPServerTest, ALoginTheServerEndsBetweenFilesIsMadeAgainOnce) {
    for (int i = 0; i < 6; ++i) writeFile(local / ("f" + std::to_string(i)), "file " + std::to_string(i));
    std::vector<FileItem> listed = provider->listItems(folder, true, nullptr);
    std::sort(listed.begin(), listed.end(), [](const FileItem& x, const FileItem& y) { return x.name < y.name; });
    struct Case {
        const char* what;
        bool midway;
    };
    // In the first case the connection is already closed when the provider turns to the next file.
    // In the second it ends on that file's first command, so the loss shows only after something
    // was sent.
    for (const Case& c :
         {Case{"closed before the next file", false}, Case{"closed at the next file's first command", true}}) {
        SCOPED_TRACE(c.what);
        const int loginsBefore = server->logins();
        int dropped = 0;
        // Each case replaces the hook of the one before, and TearDown clears the last, which
        // refers to variables of this loop. Dropping once is enough: the count of 1 below also
        // shows that the hook does not fire again for the repeated file.
        FTPFileProvider::testSeams().beforeFetch = [&](const std::string& path) {
            if (path == folder + "/f3") {
                server->dropSessions(c.midway);
                ++dropped;
            }
        };
        const std::vector<fs::path> copies = provider->fetchLocalCopies(listed, nullptr, {});
        EXPECT_EQ(dropped, 1);
        ASSERT_EQ(copies.size(), listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(readFile(copies[i]), "file " + listed[i].name.substr(1)) << listed[i].name;
        removeStagingFolders(copies);
        // The first login and one more after the drop. A third would mean that the provider logged
        // in again for later files too.
        EXPECT_EQ(server->logins() - loginsBefore, 2);
    }
}

// The listing promised 10 bytes and the file now has 8. The transfer itself succeeds, so only a
// comparison with the listed size can notice that the source changed.
TEST_F(FTPServerTest, AFileShortenedAfterListingFailsAndLeavesNoStaging) {
    writeFile(local / "ten.bin", "0123456789");
    const FileItem listed = item("ten.bin");
    ASSERT_EQ(listed.size, 10);
    ::truncate((local / "ten.bin").c_str(), 8);
    const std::size_t before = liveStagingFolders().size();
    EXPECT_EQ(kindOf([&] { provider->fetchLocalCopies({listed}, nullptr, {}); }), DuvaneError::Kind::sourceChanged);
    EXPECT_EQ(liveStagingFolders().size(), before);
}

// Both items are built by hand, because neither exists on the server. The link is refused for its
// flag as an invalid name, the missing file by the server's answer as a network error, and the
// staging count must be back at its start after both.
TEST_F(FTPServerTest, DownloadRefusesLinksAndRemovesItsStagingOnFailure) {
    FileItem link;
    link.url = folder + "/link";
    link.name = "link";
    link.isSymlink = true;
    const std::size_t before = liveStagingFolders().size();
    EXPECT_EQ(kindOf([&] { provider->fetchLocalCopies({link}, nullptr, {}); }), DuvaneError::Kind::invalidName);
    FileItem missing;
    missing.url = folder + "/missing";
    missing.name = "missing";
    missing.size = 3;
    EXPECT_EQ(kindOf([&] { provider->fetchLocalCopies({missing}, nullptr, {}); }), DuvaneError::Kind::network);
    EXPECT_EQ(liveStagingFolders().size(), before);
}

// A pipe, selected or met inside a selected folder, is refused by name before anything of the download
// stays: the message says which entry it is, and (a "not supported", not a fault) offers no retry.
TEST_F(FTPServerTest, APipeIsRefusedByItsName) {
    fs::create_directory(local / "in");
    writeFile(local / "in/a", "beside");
    ASSERT_EQ(::mkfifo((local / "in/queue").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((local / "queue").c_str(), 0644), 0);
    // The first case selects the pipe itself, the second the folder around it. In the second the
    // message must name "/in/queue", not the selected "in", and the regular file beside the pipe
    // must leave no staging behind.
    for (const auto& [selected, pipe] : {std::pair{"queue", "/queue"}, std::pair{"in", "/in/queue"}}) {
        SCOPED_TRACE(selected);
        const FileItem chosen = item(selected);
        const std::size_t before = liveStagingFolders().size();
        std::optional<DuvaneError> refused;
        try {
            provider->fetchLocalCopies({chosen}, nullptr, {});
        } catch (const DuvaneError& error) {
            refused = error;
        }
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind(), DuvaneError::Kind::unsupported) << refused->description();
        EXPECT_EQ(refused->description(),
                  "Not supported: Unsupported file type: " + provider->displayPath(folder + pipe));
        EXPECT_EQ(liveStagingFolders().size(), before);
    }
}

// Deletes a folder's worth of files, a nested tree and a link in one call. FTP removes only empty
// folders, so the contents of "tree" have to go before "tree" itself.
TEST_F(FTPServerTest, DeleteSendsRunsOf200AndContentsBeforeTheirFolder) {
    for (int i = 0; i < 450; ++i) writeFile(local / ("d" + std::to_string(i)), "");
    fs::create_directories(local / "tree" / "sub");
    writeFile(local / "tree" / "one", "1");
    writeFile(local / "tree" / "sub" / "two", "2");
    FTPTestServer::giveToUser(local / "tree");
    fs::create_directory(local / "target");
    writeFile(local / "target" / "kept", "k");
    FTPTestServer::giveToUser(local / "target");
    ::symlink("target", (local / "link").c_str());
    ::lchown((local / "link").c_str(), 0, 0);
    FTPTestServer::giveToUser(local / "link");

    std::vector<FileItem> listed = provider->listItems(folder, true, nullptr);
    // Everything but "target" is selected, the link pointing to it included, so following the link
    // would show as lost contents.
    listed.erase(std::remove_if(listed.begin(), listed.end(), [](const FileItem& i) { return i.name == "target"; }),
                 listed.end());
    // Drops the first listing's runs, including the one MLSD attempt that this server refuses, so
    // the expected list starts with the delete itself.
    runs.clear();
    provider->deleteItems(listed, nullptr);
    // Listings of "tree" and "tree/sub" (each a long listing and its name list) come first; the link is
    // never listed.
    EXPECT_EQ(takeRuns("-Q"), (std::vector<int>{0, 0, 0, 0, 200, 200, 55}));
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(local)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"target"});
    EXPECT_TRUE(fs::exists(local / "target" / "kept")) << "a link's target survives";
}

// A name with a slash or the name ".." would reach into another folder, so both are refused as
// invalid.
TEST_F(FTPServerTest, CreateRenameAndTheirRefusals) {
    provider->createFolder("new folder", folder);
    EXPECT_TRUE(fs::is_directory(local / "new folder"));
    EXPECT_EQ(kindOf([&] { provider->createFolder("a/b", folder); }), DuvaneError::Kind::invalidName);

    writeFile(local / "old name", "o");
    // The occupied name is a hidden one, so the check before a rename has to see hidden items as
    // well.
    writeFile(local / ".taken", "t");
    const FileItem old = item("old name");
    provider->rename(old, "new 100%");
    EXPECT_EQ(readFile(local / "new 100%"), "o");
    const FileItem renamed = item("new 100%");
    EXPECT_EQ(kindOf([&] { provider->rename(renamed, ".taken"); }), DuvaneError::Kind::destinationExists);
    EXPECT_EQ(kindOf([&] { provider->rename(renamed, ".."); }), DuvaneError::Kind::invalidName);
    runs.clear();
    provider->rename(renamed, "new 100%");
    EXPECT_TRUE(runs.empty()) << "the same name sends nothing";
}

// A remote upload cannot keep a backup of what it overwrites, so a policy that asks for one is
// refused before anything is sent. With backups off, files are replaced and folders merged.
TEST_F(FTPServerTest, UploadsNeedBackupsOffAndThenOverwriteAndMerge) {
    test::TempTree tree;
    const fs::path file = tree.file("same", "new contents");
    tree.folder("merge");
    tree.file("merge/added", "a");
    writeFile(local / "same", "old");
    fs::create_directory(local / "merge");
    writeFile(local / "merge" / "present", "p");
    FTPTestServer::giveToUser(local / "merge");

    runs.clear();
    // Even an empty selection is refused, so the policy is checked before the sources.
    EXPECT_EQ(messageOf([&] { provider->upload({}, folder, policyWithBackup(true), nullptr, {}, {}); }),
              "VavoZorev cannot protect remote uploads.");
    EXPECT_EQ(messageOf([&] { provider->upload({file}, folder, policyWithBackup(true), nullptr, {}, {}); }),
              "VavoZorev cannot protect remote uploads.");
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(readFile(local / "same"), "old");

    provider->upload({file, tree.path("merge")}, folder, policyWithBackup(false), nullptr, {}, {});
    EXPECT_EQ(readFile(local / "same"), "new contents");
    EXPECT_EQ(readFile(local / "merge" / "added"), "a");
    EXPECT_EQ(readFile(local / "merge" / "present"), "p");
    // In order: the MLSD attempt, the long listing and the name list of the target folder (0, 0,
    // 0), the batch with "same" (1), the two listings of "merge" (0, 0), and the batch with
    // "added" (1).
    EXPECT_EQ(takeRuns("-T"), (std::vector<int>{0, 0, 0, 1, 0, 0, 1}))
        << "one MLSD, which the server lacks, then one listing (long and names) per folder, one run per batch";
}

// The local and remote items share a name but differ in type. Replacing one by the other would
// mean deleting remote contents first, so the upload stops instead. A local link is refused even
// though it points to a regular file.
TEST_F(FTPServerTest, UploadsRefuseFolderOverFileFileOverFolderAndLinks) {
    test::TempTree tree;
    tree.folder("clash");
    tree.file("dir", "file over folder");
    tree.symlink("link", tree.path("dir"));
    writeFile(local / "clash", "a remote file");
    fs::create_directory(local / "dir");
    FTPTestServer::giveToUser(local / "dir");
    const SafeCopyPolicy off = policyWithBackup(false);
    EXPECT_EQ(kindOf([&] { provider->upload({tree.path("clash")}, folder, off, nullptr, {}, {}); }),
              DuvaneError::Kind::destinationExists);
    EXPECT_EQ(kindOf([&] { provider->upload({tree.path("dir")}, folder, off, nullptr, {}, {}); }),
              DuvaneError::Kind::destinationExists);
    EXPECT_EQ(kindOf([&] { provider->upload({tree.path("link")}, folder, off, nullptr, {}, {}); }),
              DuvaneError::Kind::invalidName);
}

// ---- FTPS ----------------------------------------------------------------------------------------------------

class FTPSServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server = FTPTestServer::secure(&whyNot);
        if (server == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("vsftpd", whyNot);
    }
    // The certificate authority a test sets here must not stay trusted for the next one.
    void TearDown() override { FTPFileProvider::testSeams() = {}; }
    FTPTestServer* server = nullptr;
};

TEST_F(FTPSServerTest, TrustedCertificateWorksAndAnUntrustedOneIsRefused) {
    const std::string folder = server->makeFolder();
    writeFile(server->root() / folder.substr(1) / "secret.txt", "over TLS");
    FTPFileProvider provider(server->profile(), FTPTestServer::password());

    // This has to run before the seam below is set, since it shows what happens with the system's
    // certificates alone.
    EXPECT_EQ(kindOf([&] { provider.listItems(folder, true, nullptr); }), DuvaneError::Kind::network)
        << "the throw-away CA is not in the system's store";

    // The same provider object succeeds after this, so the certificate is looked up when it
    // connects and not when it is constructed.
    FTPFileProvider::testSeams().caCertificate = server->caCertificate();
    const std::vector<FileItem> listed = provider.listItems(folder, true, nullptr);
    ASSERT_EQ(sortedNames(listed), std::vector<std::string>{"secret.txt"});
    const std::vector<fs::path> copies = provider.fetchLocalCopies(listed, nullptr, {});
    EXPECT_EQ(readFile(copies.at(0)), "over TLS");
    removeStagingFolders(copies);
    // This fixture's TearDown does not remove folders, so the test does it.
    fs::remove_all(server->root() / folder.substr(1));
}

TEST_F(FTPSServerTest, PlainServerRefusesALoginThatRequiresTLSAndTheSecureOneRefusesPlainLogins) {
    std::string whyNot;
    FTPTestServer* plain = FTPTestServer::plain(&whyNot);
    if (plain == nullptr) SKERRO_SKIP_WITHOUT_FIXTURE("vsftpd", whyNot);
    // With the certificate authority known, an untrusted certificate is ruled out as the reason
    // for a failure. What remains is the difference in encryption.
    FTPFileProvider::testSeams().caCertificate = server->caCertificate();
    // Keeps the address and user of the plain server and changes just the kind. The login must
    // fail rather than go on without encryption; the second half turns this around against the
    // server that requires TLS.
    ConnectionProfile wantsTLS = plain->profile();
    wantsTLS.kind = ConnectionProfile::Kind::ftps;
    FTPFileProvider tlsAgainstPlain(wantsTLS, FTPTestServer::password());
    EXPECT_EQ(kindOf([&] { tlsAgainstPlain.listItems("/", true, nullptr); }), DuvaneError::Kind::network);

    ConnectionProfile plainProfile = server->profile();
    plainProfile.kind = ConnectionProfile::Kind::ftp;
    FTPFileProvider plainAgainstTLS(plainProfile, FTPTestServer::password());
    EXPECT_EQ(kindOf([&] { plainAgainstTLS.listItems("/", true, nullptr); }), DuvaneError::Kind::network);
}

// Against a server of the test's own (FakeFTPServer.h) that does what a real one never does.
class FTPFakeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(FTPFileProvider::curlProgram)) SKERRO_SKIP_WITHOUT_FIXTURE("curl", "curl is not installed");
        provider = std::make_unique<FTPFileProvider>(server.profile(), "secret");
    }
    // Declared before the provider and so destroyed after it: the provider ends its connections
    // while the server still exists.
    test::FakeFTPServer server;
    std::unique_ptr<FTPFileProvider> provider;
};

// A file listed as 5 bytes whose SIZE is refused and whose RETR streams 64 MiB: the download stops
// while it runs, so the staging file never grows past the listed size by more than one buffer.
TEST_F(FTPFakeServerTest, ADownloadStopsAtItsListedSizeWhileTheServerStreamsMore) {
    constexpr std::int64_t streamed = 64 * 1024 * 1024;
    // The check for too much data can come only after a buffer has arrived, so the file may exceed
    // its listed 5 bytes by up to 65536, which makes 65541 at most.
    constexpr std::int64_t oneBuffer = 64 * 1024;
    server.setListing("/", "-rw-r--r-- 1 0 0 5 Jan 01 2024 big.bin\r\n-rw-r--r-- 1 0 0 3 Jan 01 2024 fine.txt\r\n",
                      "big.bin\r\nfine.txt\r\n");
    server.setStreamedFile("/big.bin", streamed);
    server.setStreamedFile("/fine.txt", 3);
    // The server measures files in this folder while it sends, because the staging file is removed
    // on failure and could not be measured afterwards.
    server.watchFolder(StandardPaths::temporaryDirectory());
    const std::vector<FileItem> listed = provider->listItems("/", true, nullptr);
    ASSERT_EQ(sortedNames(listed), (std::vector<std::string>{"big.bin", "fine.txt"}));
    // The order of the listing is not assumed; the name decides which entry is which.
    const FileItem& big = listed[0].name == "big.bin" ? listed[0] : listed[1];
    const FileItem& fine = listed[0].name == "big.bin" ? listed[1] : listed[0];
    ASSERT_EQ(big.size, 5);

    const std::size_t before = liveStagingFolders().size();
    // The honest file comes first and has arrived when the second one fails. The staging count
    // below shows that its copy is removed as well.
    EXPECT_EQ(kindOf([&] { provider->fetchLocalCopies({fine, big}, nullptr, {}); }), DuvaneError::Kind::sourceChanged);
    EXPECT_LE(server.largestWatchedFile(), 5 + oneBuffer) << "the staging file grew past its listed size";
    EXPECT_LT(server.bytesSent("/big.bin"), streamed) << "the transfer was not stopped while it ran";
    EXPECT_EQ(liveStagingFolders().size(), before);

    const std::vector<fs::path> copies = provider->fetchLocalCopies({fine}, nullptr, {});
    EXPECT_EQ(readFile(copies.at(0)), "xxx") << "an honest file of the same server still arrives";
    removeStagingFolders(copies);
}

// A file whose size nobody told: it may take half the staging volume's free space, no more.
TEST_F(FTPFakeServerTest, ADownloadOfUnknownSizeStopsAtHalfTheStagingVolumesFreeSpace) {
    test::TempTree tree;
    // A small volume of its own makes the free space known: 8 MiB when empty, so a download of
    // unknown size may take 4 MiB.
    std::optional<test::TestMount> volume = test::TestMount::tmpfs(tree.folder("volume"), "size=8m");
    if (!volume) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    // Kept because TMPDIR, which leads the staging onto the small volume, applies to the whole
    // process and has to be put back at the end.
    const std::string savedTemporary = StandardPaths::temporaryDirectory().string();
    ::setenv("TMPDIR", volume->folder().c_str(), 1);
    constexpr std::int64_t streamed = 64 * 1024 * 1024;
    server.setStreamedFile("/stream.bin", streamed);
    server.watchFolder(volume->folder());
    FileItem unknown;
    unknown.url = "/stream.bin";
    unknown.name = "stream.bin";
    // -1 stands for a size the listing did not tell, so the limit must come from the free space.
    unknown.size = -1;

    EXPECT_EQ(kindOf([&] { provider->fetchLocalCopies({unknown}, nullptr, {}); }), DuvaneError::Kind::noSpace);
    // Half of 8 MiB plus one buffer of 64 KiB: 4194304 + 65536 = 4259840 bytes.
    EXPECT_LE(server.largestWatchedFile(), 4 * 1024 * 1024 + 64 * 1024) << "more than half the free space";
    EXPECT_LT(server.bytesSent("/stream.bin"), streamed) << "the transfer was not stopped while it ran";
    EXPECT_TRUE(fs::is_empty(volume->folder())) << "the staging is removed";
    ::setenv("TMPDIR", savedTemporary.c_str(), 1);
}

// A cancel while a file is on its way ends the transfer at once and leaves no staging behind.
TEST_F(FTPFakeServerTest, ACancelDuringAFileEndsItsTransfer) {
    constexpr std::int64_t streamed = 64 * 1024 * 1024;
    server.setStreamedFile("/long.bin", streamed);
    FileItem item;
    item.url = "/long.bin";
    item.name = "long.bin";
    // The size matches what the server sends, so neither the size check nor the space limit can
    // end this transfer before the cancel does.
    item.size = streamed;
    OperationControl control;
    const std::size_t before = liveStagingFolders().size();
    EXPECT_EQ(kindOf([&] {
                  provider->fetchLocalCopies({item}, &control, {}, [&](const RemoteFileEvent& event) {
                      // Cancelling from the started event makes sure that the file has begun, so
                      // this does not merely test a cancel before the first transfer.
                      if (event.kind == RemoteFileEvent::Kind::started) control.cancel();
                  });
              }),
              DuvaneError::Kind::cancelled);
    EXPECT_LT(server.bytesSent("/long.bin"), streamed);
    EXPECT_EQ(liveStagingFolders().size(), before);
}

// A folder inside the selection whose listing trickles in, a byte at a time, fast enough for the speed
// limit: the listing's time limit (the connection timeout and 30 seconds) stops the download.
TEST_F(FTPFakeServerTest, ATrickledListingInsideADownloadRunsOutOfTime) {
    // The server would take three minutes, far beyond the limit of 5 + 30 = 35 seconds, so a
    // listing without a time limit is told apart clearly.
    constexpr int trickleSeconds = 180;
    server.setListing("/", "drwxr-xr-x 2 0 0 0 Jan 01 2024 slow\r\n", "slow\r\n");
    server.setListing("/slow", "", "");
    server.setTrickledListing("/slow", trickleSeconds);
    ConnectionProfile profile = server.profile();
    // 5 is the shortest timeout the clamp lets through, which keeps the wait in this test short.
    profile.timeout = 5;
    FTPFileProvider quick(profile, "secret");
    const std::vector<FileItem> listed = quick.listItems("/", true, nullptr);
    ASSERT_EQ(sortedNames(listed), std::vector<std::string>{"slow"});
    const std::size_t before = liveStagingFolders().size();
    EXPECT_EQ(kindOf([&] { quick.fetchLocalCopies(listed, nullptr, {}); }), DuvaneError::Kind::network);
    // 180 * 10 = 1800 bytes stand for the complete trickle; fewer show that the provider broke it
    // off.
    EXPECT_LT(server.bytesSent("/slow"), trickleSeconds * 10) << "the listing ran until the server ended it";
    EXPECT_EQ(liveStagingFolders().size(), before);
}

// A name holding a line feed can forge a second line of the long listing; the name list of the same
// folder then disagrees, and the listing is refused whole with the FTP message.
TEST_F(FTPFakeServerTest, ALongListingThatDisagreesWithTheNameListIsRefused) {
    struct Case {
        const char* what;
        std::string list;
        std::string nameList;
        std::vector<std::string> expected;  // empty: refused
    };
    // The text is a valid listing line for "ghost.txt" and at the same time a possible file name,
    // which is what makes the forgery work.
    const std::string ghostLine = "-rw-r--r-- 1 1000 1000 5 Jan 01 2024 ghost.txt";
    // In the first case the long listing yields foo and ghost.txt, the name list foo and the whole
    // forged line. In the second both hold three entries, so counting would not help: the second
    // entry is ghost.txt in one and the whole line in the other. In the fourth, the total line and
    // the dot entries are left out before comparing.
    const std::vector<Case> cases{
        {"a name with a forged second line",
         "-rw-r--r-- 1 1000 1000 5 Jan 01 2024 foo\r\n" + ghostLine + "\r\n",
         "foo\n" + ghostLine + "\r\n",
         {}},
        {"the forged line beside a real file of that name",
         "-rw-r--r-- 1 1000 1000 5 Jan 01 2024 foo\r\n" + ghostLine + "\r\n" + "-rw-r--r-- 1 1000 1000 5 Jan 01 2024 " +
             ghostLine + "\r\n",
         "foo\r\n" + ghostLine + "\r\n" + ghostLine + "\r\n",
         {}},
        {"a name the long listing lacks", "-rw-r--r-- 1 0 0 1 Jan 01 2024 a\r\n", "a\r\nb\r\n", {}},
        {"names that agree, dot entries aside",
         "total 2\r\ndrwxr-xr-x 2 0 0 6 Jan 01 2024 .\r\ndrwxr-xr-x 2 0 0 6 Jan 01 2024 ..\r\n"
         "-rw-r--r-- 1 0 0 1 Jan 01 2024 a b\r\nprw-r--r-- 1 0 0 0 Jan 01 2024 pipe\r\n",
         "a b\r\npipe\r\n",
         {"a b", "pipe"}},
        {"an empty folder", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setListing("/", c.list, c.nameList);
        // An empty expectation means a refusal except for the empty folder, which is recognised by
        // its empty long listing and must give an empty result without an error.
        if (c.expected.empty() && !c.list.empty()) {
            EXPECT_EQ(kindOf([&] { provider->listItems("/", true, nullptr); }), DuvaneError::Kind::general);
            EXPECT_EQ(messageOf([&] { provider->listItems("/", true, nullptr); }),
                      "The FTP directory listing could not be read completely. No incomplete file list will be "
                      "displayed.");
        } else {
            EXPECT_EQ(sortedNames(provider->listItems("/", true, nullptr)), c.expected);
        }
    }
}

// A server offering MLSD serves the listings from it, still matched line for line with the name list,
// the folders a download walks included; where the two disagree, LIST decides; a server without MLSD
// is asked once, then gets LIST.
TEST_F(FTPFakeServerTest, MLSDServesWhereOfferedAndLISTWhereRefused) {
    // The first line describes the folder itself and is dropped. In "a; b" the facts end at the
    // first blank, so the semicolon after it belongs to the name.
    server.setMachineListing("/", "type=cdir; .\r\ntype=file;size=3;UNIX.mode=0600; a; b\r\ntype=dir; sub\r\n");
    // The long listing disagrees on purpose: size 3 in the result, not 7, proves that MLSD was
    // used.
    server.setListing("/", "-rw-r--r-- 1 0 0 7 Jan 01 2024 not from MLSD\r\n", "a; b\r\nsub\r\n");
    server.setMachineListing("/sub", "type=file;size=3; inner\r\n");
    // With an empty long listing for this folder, "inner" can be found through MLSD alone.
    server.setListing("/sub", "", "inner\r\n");
    server.setStreamedFile("/sub/inner", 3);
    const std::vector<FileItem> listed = provider->listItems("/", true, nullptr);
    ASSERT_EQ(sortedNames(listed), (std::vector<std::string>{"a; b", "sub"}));
    const FileItem& sub = listed[0].name == "sub" ? listed[0] : listed[1];
    const FileItem& file = listed[0].name == "sub" ? listed[1] : listed[0];
    EXPECT_EQ(file.size, 3);
    EXPECT_EQ(file.posixPermissions, 0600);
    EXPECT_TRUE(sub.isDirectory);
    const std::vector<fs::path> copies = provider->fetchLocalCopies({sub}, nullptr, {});
    EXPECT_EQ(readFile(copies.at(0) / "inner"), "xxx") << "the download listed the folder with MLSD";
    removeStagingFolders(copies);

    // MLSD gives a and ghost, but the name list has a and the whole second line. The long listing
    // that should then decide is empty and does not match either, so the folder is refused.
    server.setMachineListing("/", "type=file;size=1; a\r\ntype=file;size=99; ghost\r\n");
    server.setListing("/", "", "a\r\ntype=file;size=99; ghost\r\n");
    EXPECT_EQ(kindOf([&] { provider->listItems("/", true, nullptr); }), DuvaneError::Kind::general)
        << "a name forging an MLSD line";

    // MLSD in another order than the name list: the long listing, in the name list's order, decides.
    server.setMachineListing("/other", "type=file;size=1; b\r\ntype=file;size=1; a\r\n");
    server.setListing("/other", "-rw-r--r-- 1 0 0 7 Jan 01 2024 a\r\n-rw-r--r-- 1 0 0 7 Jan 01 2024 b\r\n",
                      "a\r\nb\r\n");
    const std::vector<FileItem> other = provider->listItems("/other", true, nullptr);
    ASSERT_EQ(sortedNames(other), (std::vector<std::string>{"a", "b"}));
    // MLSD said 1 and the long listing 7, so the size shows which of the two was taken.
    EXPECT_EQ(other[0].size, 7);

    server.setListing("/plain", "-rw-r--r-- 1 0 0 1 Jan 01 2024 p\r\n", "p\r\n");
    // A provider that has not listed anything yet, so it still has to find out whether the server
    // offers MLSD for this folder.
    FTPFileProvider without(server.profile(), "secret");
    const int asked = server.machineListingRequests();
    EXPECT_EQ(sortedNames(without.listItems("/plain", true, nullptr)), std::vector<std::string>{"p"});
    EXPECT_EQ(sortedNames(without.listItems("/plain", true, nullptr)), std::vector<std::string>{"p"});
    // Two listings but one request: after the refusal the provider remembers to go straight to the
    // long listing.
    EXPECT_EQ(server.machineListingRequests() - asked, 1);
}

// curl's own text (hard line breaks, the URL) never reaches the user: our words, curl's code kept.
TEST_F(FTPFakeServerTest, CurlFailuresCarryOurMessageAndCurlsCode) {
    FileItem missing;
    missing.url = "/missing.txt";
    missing.name = "missing.txt";
    missing.size = 3;
    try {
        provider->fetchLocalCopies({missing}, nullptr, {});
        ADD_FAILURE() << "a missing file downloaded";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::network);
        // The code can be compared this way because error codes are equal only when value and
        // category match, so curl's 78 is not mistaken for a system error 78.
        EXPECT_EQ(error.code(), std::error_code(78, curlExitCategory())) << error.code().message();
        EXPECT_EQ(error.payload(), "The server could not find or open the item.");
    }
    struct Case {
        int status;
        const char* message;
    };
    // These go straight into the translating function, without a server. The last row is a code
    // without a text of its own, where the message falls back to a general one that names the
    // number.
    for (const Case& c : std::initializer_list<Case>{
             {7, "The server could not be reached."},
             {67, "The server refused the user name or password."},
             {60, "The server's certificate is not trusted."},
             {64, "The server does not offer a secure (TLS) connection."},
             {35, "The secure (TLS) connection could not be established."},
             {28, "The server did not answer in time."},
             {92, "The FTP server transfer failed (curl error 92)."},
         }) {
        const DuvaneError error = curlFailure(c.status);
        EXPECT_EQ(error.kind(), DuvaneError::Kind::network) << c.status;
        EXPECT_EQ(error.code().value(), c.status);
        // Error categories are told apart by their address, so the error must refer to the very
        // object that curlExitCategory gives.
        EXPECT_EQ(&error.code().category(), &curlExitCategory());
        EXPECT_EQ(error.payload(), c.message) << c.status;
    }
}

}  // namespace
}  // namespace skerro
