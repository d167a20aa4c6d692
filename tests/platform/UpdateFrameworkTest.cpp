/*
 * Runs the update framework against a local HTTPS server and an installation built in a temporary
 * tree, where "builds/<number>" holds each build and the link "current" names the one in use.
 * Archives are made and signed on the spot, described by a feed, and installed; the tests then
 * read the link and the list of builds to see whether anything changed. Some tests drive the whole
 * cycle of check, offer, install and relaunch through a recording driver and a step runner, with
 * the main queue run by the test. Others cut an install short, swap names during it, or start the
 * new build in a child process.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>

#include "archives/ArchiveService.h"
#include "platform/Dispatch.h"
#include "platform/UpdateBuildSource.h"
#include "platform/UpdateFramework.h"
#include "platform/UserDefaults.h"
#include "preferences/UpdateJobs.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"
#include "support/UpdateTestServer.h"

namespace skerro {
namespace {
namespace fs = std::filesystem;

// The build the framework believes it is running. The fixture's "builds/120" and its "current"
// link must agree with it, and offers are judged against it: 131 is newer, while 120 and 119 are
// refused.
constexpr std::int64_t runningBuild = 120;

// Makes the smallest archive that counts as a build. For 131 it holds "BUILD" with "131\n", the
// folder "bin/" and a program whose text is "program 131", so a test can tell by reading it which
// archive was unpacked. A name in extra adds one more entry, such as "../x", that tries to leave
// the folder.
std::string updateArchive(std::int64_t build, const std::string& extra = {}) {
    std::map<std::string, std::string> entries = {{"BUILD", std::to_string(build) + "\n"},
                                                  {"bin/", ""},
                                                  {"bin/skerro-duvane", "program " + std::to_string(build)}};
    if (!extra.empty()) entries[extra] = "outside";
    return test::makeTarGz(entries);
}

// An installation the program owns, running build 120, and the real framework pointed at the
// test server.
class UpdateFrameworkTest : public ::testing::Test {
protected:
    UpdateFrameworkTest() {
        tree.file("installation/builds/120/BUILD", "120\n");
        // The link's text is relative, as an install writes it, so tests can compare it with
        // "builds/120" wherever the tree lies.
        tree.symlink("installation/current", "builds/120");
        // Closed to other users whatever the umask: an installation others can change is refused.
        fs::permissions(tree.path("installation"), fs::perms(0755));
        fs::permissions(tree.path("installation/builds"), fs::perms(0755));
    }

    // Builds a fresh framework on each call, over the same server and the same defaults. The
    // installation is a name inside the tree, so a test can stage several side by side. An empty
    // unpacker is replaced by the real one, which is given open descriptors for the archive and
    // the target folder and not their paths.
    std::shared_ptr<FeedUpdateFramework> makeFramework(const std::string& publicKey,
                                                       std::string_view installation = "installation",
                                                       UpdateUnpacker unpacker = {}) {
        UpdateSource source;
        source.feedURL = server.url("/feed.json");
        source.publicKey = publicKey;
        source.caFile = server.caFile();
        source.installationRoot = tree.path(installation);
        source.runningBuild = runningBuild;
        if (!unpacker)
            unpacker = [](int archive, int into) { ArchiveService::unpackHeldArchive(archive, into, nullptr); };
        return FeedUpdateFramework::make(source, defaults, std::move(unpacker));
    }

    // Serves the archive and returns a feed that matches it in length and signature. The feed is
    // parsed directly and not fetched, so tests using it begin at the install. The default build
    // 131 is above the running 120.
    UpdateFeed feedFor(const std::string& name, const std::string& archive, std::int64_t build = 131) const {
        server.serve(name, archive);
        return UpdateVerification::parseFeed(test::makeFeed(
            "2.5.0", build, server.url("/" + name), static_cast<std::int64_t>(archive.size()), key->sign(archive)));
    }
    // Returns the link's own text without following it, so the result shows what was written even
    // if the target is gone. It throws when "current" is not a link.
    fs::path current(std::string_view installation = "installation") const {
        return fs::read_symlink(tree.path(installation) / "current");
    }
    // Lists every entry, hidden ones included, so a staging folder left behind shows up in a
    // comparison. Sorted because directory order is not defined.
    std::vector<std::string> builds(std::string_view installation = "installation") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tree.path(installation) / "builds"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const test::UpdateTestServer& server = test::UpdateTestServer::shared();
    // One key for the whole suite, made before the first fixture exists and dropped after the
    // last. Tests that need a wrong signature make a second key.
    static inline std::unique_ptr<test::UpdateSigningKey> key;
    test::TempTree tree;
    // Must stay below tree: members are initialized in the order of declaration, and this one asks
    // tree for its path.
    UserDefaults defaults{tree.path("standard.json")};

    static void SetUpTestSuite() { key = std::make_unique<test::UpdateSigningKey>(); }
    static void TearDownTestSuite() { key.reset(); }
};

TEST_F(UpdateFrameworkTest, InstallsASignedNewerBuildIntoItsOwnFolderAndSwapsTheLink) {
    // The archive is reached once by its own path and once by one below "/redirect/". Both rounds
    // must end in the same state, so each puts the installation back at the end.
    for (const std::string path : {"/update-131.tar.gz", "/redirect/update-131.tar.gz"}) {
        SCOPED_TRACE(path);
        const std::string archive = updateArchive(131);
        server.serve("update-131.tar.gz", archive);
        auto framework = makeFramework(key->publicKey());
        const auto feed = UpdateVerification::parseFeed(test::makeFeed(
            "2.5.0", 131, server.url(path), static_cast<std::int64_t>(archive.size()), key->sign(archive)));
        // Collects every reported fraction; what matters later is that there was at least one and
        // that the last is exactly 1.0.
        std::vector<double> progress;
        const fs::path installed = framework->installUpdate(feed, [&](double fraction) {
            progress.push_back(fraction);
            return true;
        });
        EXPECT_EQ(installed, tree.path("installation/builds/131"));
        EXPECT_EQ(current(), fs::path("builds/131"));
        EXPECT_EQ(builds(), (std::vector<std::string>{"120", "131"}));
        EXPECT_NE(fs::status(installed / "bin/skerro-duvane").permissions() & fs::perms::owner_exec, fs::perms::none)
            << "the new program can be started";
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0);
        // Offered again once in place (downloaded in the background before): nothing more to do.
        EXPECT_EQ(framework->installUpdate(feed), installed);
        EXPECT_EQ(current(), fs::path("builds/131"));
        // Back to the running build for the next round.
        fs::remove_all(installed);
        // Removes the link itself and not the folder it names. It has to go first, because
        // creating a link fails where the name already exists.
        fs::remove(tree.path("installation/current"));
        fs::create_directory_symlink("builds/120", tree.path("installation/current"));
    }
}

TEST_F(UpdateFrameworkTest, RefusesEveryUnsafeUpdateAndLeavesTheInstallationAsItWas) {
    // Gives a signature that is well formed and fits the bytes, but belongs to a key the framework
    // was not given.
    const test::UpdateSigningKey otherKey;
    struct Case {
        std::string name;
        std::string archive;    // served as "<name>.tar.gz"
        std::string signature;  // over the archive unless tampered
        std::int64_t feedBuild;
        std::string path;  // what the feed points at; "http:" for plain http
        // Added to the archive's real size in the feed: -1 announces one byte less than is served,
        // 1 announces one byte more.
        std::int64_t lengthChange;
        std::int64_t code;
    };
    // Each archive is made once: the one signed is the one served.
    const std::string good = updateArchive(131);
    std::string tampered = good;
    // Flips one bit in the middle. The size stays the same, so the length check passes and only
    // the signature can tell.
    tampered[tampered.size() / 2] ^= 0x01;
    const std::string build119 = updateArchive(119);
    const std::string build120 = updateArchive(120);
    // Signed correctly and offered as 131, but its own "BUILD" file says 110. The number in the
    // archive has to be compared with the feed, or an old build could be passed off as a new one.
    const std::string build110 = updateArchive(110);
    const std::string parentPath = updateArchive(131, "../x");
    // Apart from its one defect each case is in order, so the expected code shows which check
    // stopped it. "downgrade" (119) and "same-build" (120) both count as downgrades, as an update
    // must be above the running 120.
    const std::vector<Case> cases = {
        {"tampered", tampered, key->sign(good), 131, "/tampered.tar.gz", 0, updateErrorSignature},
        {"wrong-key", good, otherKey.sign(good), 131, "/wrong-key.tar.gz", 0, updateErrorSignature},
        {"downgrade", build119, key->sign(build119), 119, "/downgrade.tar.gz", 0, updateErrorDowngrade},
        {"same-build", build120, key->sign(build120), 120, "/same-build.tar.gz", 0, updateErrorDowngrade},
        {"old-under-higher-feed", build110, key->sign(build110), 131, "/old-under-higher-feed.tar.gz", 0,
         updateErrorArchive},
        {"cut", good, key->sign(good), 131, "/cut/cut.tar.gz", 0, updateErrorDownload},
        {"plain-http", good, key->sign(good), 131, "http:", 0, updateErrorDownload},
        {"redirect-to-http", good, key->sign(good), 131, "/redirect-http/redirect-to-http.tar.gz", 0,
         updateErrorDownload},
        {"longer-than-announced", good, key->sign(good), 131, "/longer-than-announced.tar.gz", -1, updateErrorDownload},
        {"shorter-than-announced", good, key->sign(good), 131, "/shorter-than-announced.tar.gz", 1,
         updateErrorDownload},
        {"parent-path", parentPath, key->sign(parentPath), 131, "/parent-path.tar.gz", 0, updateErrorArchive},
    };
    // One framework serves all the cases, so a refusal must also leave it able to judge the next
    // update.
    auto framework = makeFramework(key->publicKey());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        server.serve(test.name + ".tar.gz", test.archive);
        const std::string url =
            test.path == "http:" ? "http://127.0.0.1:9/" + test.name + ".tar.gz" : server.url(test.path);
        // Parsed outside the try block: these feeds are well formed, and the refusal has to come
        // from the install and not from reading the feed.
        const auto feed = UpdateVerification::parseFeed(
            test::makeFeed("2.5.0", test.feedBuild, url,
                           static_cast<std::int64_t>(test.archive.size()) + test.lengthChange, test.signature));
        try {
            framework->installUpdate(feed);
            ADD_FAILURE() << "installed";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.domain, updateErrorDomain);
            EXPECT_EQ(error.code, test.code) << error.localizedDescription;
        }
        // The same three things hold after every refusal: the link is unchanged, no build or
        // staging folder was added, and no entry got out.
        EXPECT_EQ(current(), fs::path("builds/120"));
        EXPECT_EQ(builds(), std::vector<std::string>{"120"});
        // Where "../x" would land if it were unpacked from the installation folder or from its
        // "builds" folder.
        EXPECT_FALSE(fs::exists(tree.path("x")));
        EXPECT_FALSE(fs::exists(tree.path("installation/x")));
    }
}

// A port on 127.0.0.1 that nothing listens on: bound to find a free one, then closed again.
int closedPort() {
    // The port in the zeroed address is 0, which makes the kernel choose a free one at bind;
    // getsockname then tells which. If a step fails, the port stays 0 and the caller's assertion
    // stops the test.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Closed without ever listening, so a connection to the port is refused at once and does not
    // wait for a timeout.
    if (probe >= 0) ::close(probe);
    return port;
}

// Every failure that comes from the system, the transfer or the signature check keeps what was said
// there beside the user's message, so callers can tell the kinds apart without reading the text.
TEST_F(UpdateFrameworkTest, KeepsWhatTheSystemSaidBesideTheMessage) {
    const std::string good = updateArchive(131);
    std::string tampered = good;
    tampered[tampered.size() / 2] ^= 0x01;
    // Signed like a good archive later on, but without the "BUILD" file, so the failure comes from
    // looking for it after unpacking.
    const std::string withoutBuild = test::makeTarGz({{"bin/", ""}, {"bin/skerro-duvane", "program"}});
    server.serve("system-good.tar.gz", good);
    server.serve("system-tampered.tar.gz", tampered);
    server.serve("system-without-build.tar.gz", withoutBuild);
    // Opening "builds" as a folder then fails with "not a directory", while an installation that
    // does not exist at all gives "no such file".
    tree.file("builds-is-a-file/builds", "not a folder");
    // Returns a step that runs a whole install when called. The bytes served and the bytes signed
    // are separate arguments: the unsigned case serves the tampered archive with the signature of
    // the good one.
    const auto install = [&](const std::string& name, const std::string& archive, const std::string& signedBytes,
                             std::string_view installation = "installation") {
        // Copies the strings, because the step runs after this call has returned. The installation
        // is a string_view, so only the view is copied; the text behind it must live on, as the
        // literals used here do.
        return [=, this] {
            makeFramework(key->publicKey(), installation)
                ->installUpdate(UpdateVerification::parseFeed(test::makeFeed("2.5.0", 131, server.url("/" + name),
                                                                             static_cast<std::int64_t>(archive.size()),
                                                                             key->sign(signedBytes))));
        };
    };
    // Wraps a curl code in the framework's own category, so that the expected condition is derived
    // in the same way as for any code of that category.
    const auto transfer = [](CURLcode code) { return std::error_code(code, updateTransferCategory()); };
    const int port = closedPort();
    ASSERT_NE(port, 0);

    struct Case {
        std::string name;
        std::function<void()> step;
        std::int64_t code;
        std::error_condition systemCondition;  // compared with ==, so a transfer code matches its condition
    };
    // The first four steps call fetchHttps directly, and the others go through a complete install.
    // Each pairs the code meant for the user with the condition the system, curl or the server's
    // answer should have left beside it.
    const std::vector<Case> cases = {
        {"nothing listens",
         [&] { fetchHttps("https://127.0.0.1:" + std::to_string(port) + "/feed.json", 1 << 20, server.caFile()); },
         updateErrorDownload, std::errc::connection_refused},
        {"untrusted server", [&] { fetchHttps(server.url("/feed.json"), 1 << 20, {}); }, updateErrorDownload,
         transfer(CURLE_PEER_FAILED_VERIFICATION).default_error_condition()},
        {"missing on the server", [&] { fetchHttps(server.url("/nowhere.json"), 1 << 20, server.caFile()); },
         updateErrorDownload, std::error_code(404, updateHttpStatusCategory()).default_error_condition()},
        {"canceled",
         [&] {
             // Returning false from the progress callback stops the transfer, and that is reported
             // as canceled and not as a failed download.
             fetchHttps(server.url("/system-good.tar.gz"), 1 << 20, server.caFile(),
                        [](std::int64_t, std::int64_t) { return false; });
         },
         updateErrorInstallationCanceled, std::errc::operation_canceled},
        {"not signed by us", install("system-tampered.tar.gz", tampered, good), updateErrorSignature,
         std::error_code(EKEYREJECTED, std::system_category()).default_error_condition()},
        {"no installation", install("system-good.tar.gz", good, good, "no-installation"), updateErrorInstallation,
         std::errc::no_such_file_or_directory},
        {"builds is a file", install("system-good.tar.gz", good, good, "builds-is-a-file"), updateErrorInstallation,
         std::errc::not_a_directory},
        {"no build recorded", install("system-without-build.tar.gz", withoutBuild, withoutBuild), updateErrorArchive,
         std::errc::no_such_file_or_directory},
    };
    for (const Case& test : cases) {
        try {
            test.step();
            ADD_FAILURE() << test.name << ": did not fail";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.code, test.code) << test.name;
            // Comparing a code with a condition asks the categories whether they match. A refused
            // connection therefore equals std::errc::connection_refused, although the two belong
            // to different categories.
            EXPECT_TRUE(error.systemCode == test.systemCondition)
                << test.name << ": " << error.systemCode.category().name() << " " << error.systemCode.value() << " ("
                << error.systemCode.message() << ")";
            EXPECT_FALSE(error.localizedDescription.empty()) << test.name;
        }
    }
    // No failed install, whichever stage it reached, has moved the link of the fixture's own
    // installation.
    EXPECT_EQ(current(), fs::path("builds/120"));

    // The framework's own refusals name no system code.
    try {
        UpdateVerification::parseFeed("{");
        ADD_FAILURE() << "parsed";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.code, updateErrorFeed);
        // An error code with the value 0 converts to false, which is how a refusal without a
        // system cause is told apart.
        EXPECT_FALSE(error.systemCode);
    }
}

TEST_F(UpdateFrameworkTest, ReadsTheFeedOnlyWhenSmallTrustedAndWellFormed) {
    auto framework = makeFramework(key->publicKey());
    // Has the right length but signs nothing. Reading a feed checks only the form of the
    // signature; whether it fits is decided once the archive is there.
    const std::string signature(64, 'S');
    server.serve("feed.json", test::makeFeed("2.5.0", 131, "https://127.0.0.1/u.tar.gz", 1000, signature, "Fixes."));
    const auto feed = framework->fetchFeed();
    EXPECT_EQ(feed.version, "2.5.0");
    EXPECT_EQ(feed.build, 131);
    EXPECT_EQ(feed.length, 1000);
    EXPECT_EQ(feed.signature, signature);
    EXPECT_EQ(feed.releaseNotes, "Fixes.");
    // Asserted before it is dereferenced, since a feed may leave the update without a date.
    ASSERT_TRUE(feed.date);
    // makeFeed was given no date, so this is the one it writes by itself, in seconds since the
    // epoch.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*feed.date), 1'796'117'400);

    // A 2 MiB feed is refused however it ends.
    server.serve("big.json", std::string(2 << 20, ' '));
    // The limit belongs to the transfer, so the answer is refused as a failed download before
    // anything tries to parse it.
    try {
        fetchHttps(server.url("/big.json"), UpdateVerification::maximumFeedBytes, server.caFile());
        ADD_FAILURE() << "read a 2 MiB feed";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.code, updateErrorDownload);
    }
    // Without the test CA the server is not trusted.
    EXPECT_THROW(fetchHttps(server.url("/feed.json"), 1 << 20, "/nonexistent-ca.pem"), UpdateError);

    // The feeds written by hand carry 86 letters and "==" as their signature. That is 88
    // characters of base64, which decode to exactly 64 bytes, so the signature's length is not
    // what gets them refused. The short one has 63 bytes.
    const std::vector<std::pair<std::string, std::string>> invalid = {
        {"not json", "{"},
        {"no build", R"({"version":"1","url":"https://a/b","length":1,"signature":"AA=="})"},
        {"build as text", R"({"version":"1","build":"131","url":"https://a/b","length":1,"signature":")" +
                              std::string(86, 'A') + R"(=="})"},
        {"short signature", test::makeFeed("1", 131, "https://a/b", 1, std::string(63, 'S'))},
        {"no length",
         R"({"version":"1","build":131,"url":"https://a/b","signature":")" + std::string(86, 'A') + R"(=="})"},
        {"zero length", test::makeFeed("1", 131, "https://a/b", 0, signature)},
        {"bad date", R"({"version":"1","build":131,"url":"https://a/b","length":1,"date":"yesterday","signature":")" +
                         std::string(86, 'A') + R"(=="})"},
    };
    for (const auto& [name, json] : invalid) EXPECT_THROW(UpdateVerification::parseFeed(json), UpdateError) << name;
}

// A feed may name any year: one the clock cannot hold leaves the update without a date rather than
// with a wrapped one; a date it can hold is read as it stands.
TEST(UpdateFeedDateTest, ADateOutsideWhatTheClockHoldsIsNoDate) {
    struct Case {
        const char* date;
        bool kept;
    };
    // A 64-bit count of nanoseconds, as libstdc++'s clock keeps it, reaches about 292 years either
    // side of 1970: from September 1677 to April 2262. January 1677 and December 2262 therefore
    // fall just outside, while 1678 and the end of 2261 are just inside.
    for (const Case& c : std::initializer_list<Case>{
             {"1000-01-01T00:00:00Z", false},
             {"1600-01-01T00:00:00Z", false},
             {"1677-01-01T00:00:00Z", false},
             {"1678-01-01T00:00:00Z", true},
             {"1970-01-01T00:00:00Z", true},
             {"2026-12-18T10:30:00Z", true},
             {"2261-12-31T23:59:59Z", true},
             {"2262-12-31T00:00:00Z", false},
             {"9999-12-31T23:59:59Z", false},
         }) {
        // Everything but the date is valid, so the outcome depends on the date alone.
        const std::string json = R"({"version":"1","build":131,"url":"https://a/b","length":1,"date":")" +
                                 std::string(c.date) + R"(","signature":")" + std::string(86, 'A') + R"(=="})";
        try {
            const UpdateFeed feed = UpdateVerification::parseFeed(json);
            EXPECT_EQ(feed.date.has_value(), c.kept) << c.date;
            if (!feed.date) continue;
            // Writes the date back as text and compares it with the input. A value that had
            // wrapped would still be a date, but another one, and only this round trip would show
            // it.
            const std::time_t seconds = std::chrono::system_clock::to_time_t(*feed.date);
            std::tm fields{};
            gmtime_r(&seconds, &fields);
            char text[32] = {};
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
            EXPECT_EQ(std::string(text), c.date);
        } catch (const UpdateError& error) {
            // A date out of range must not cost the user the update: the feed is accepted and only
            // the date is missing. Text that is no date at all, such as "yesterday", refuses the
            // feed.
            ADD_FAILURE() << c.date << " refused: " << error.localizedDescription;
        }
    }
}

// A user's check through the framework's window: the update is offered, installed on "Install",
// and the relaunch asked for last.
class RecordingDriver : public UpdateUserDriver {
public:
    // Answers within the call, before it returns, so the framework has to cope with a reply that
    // arrives while it is still making the offer.
    void showUpdateFound(const UpdateItem& item, const std::string& releaseNotes,
                         std::function<void(Choice)> reply) override {
        offered = item;
        notes = releaseNotes;
        reply(choice);
    }
    // Keeps the latest cancel callback, so a test can press "Cancel" later, even after the step
    // has ended.
    void showProgress(double, std::function<void()> cancel) override {
        ++progressReports;
        cancelProgress = std::move(cancel);
    }
    void showUpToDate() override { upToDate = true; }
    void showError(const UpdateError& error) override { errors.push_back(error.code); }
    void dismiss() override { dismissed = true; }

    Choice choice = Choice::install;
    // Empty until an update is offered, which tells "nothing offered" from an offer with empty
    // fields.
    std::optional<UpdateItem> offered;
    std::string notes;
    int progressReports = 0;
    std::function<void()> cancelProgress;  // the progress window's "Cancel"
    bool upToDate = false;
    bool dismissed = false;
    std::vector<std::int64_t> errors;
};

TEST_F(UpdateFrameworkTest, AUsersCheckInstallsAndThenRelaunches) {
    const std::string archive = updateArchive(131);
    server.serve("cycle.tar.gz", archive);
    // The feed is fetched from the server this time, so the check step is part of what runs.
    server.serve("feed.json", test::makeFeed("2.5.0", 131, server.url("/cycle.tar.gz"),
                                             static_cast<std::int64_t>(archive.size()), key->sign(archive), "Notes"));
    auto framework = makeFramework(key->publicKey());
    auto driver = std::make_shared<RecordingDriver>();
    framework->setUserDriver(driver);
    int relaunches = 0;
    framework->setRelauncher([&] { ++relaunches; });
    // A check needs two things: an updater that has started and a runner for its steps. The three
    // expectations add them one at a time.
    EXPECT_FALSE(framework->canCheckForUpdates());
    // startUpdater returns an error when it refuses, so an empty result means it has started.
    ASSERT_FALSE(framework->startUpdater());
    EXPECT_FALSE(framework->canCheckForUpdates()) << "nothing runs its steps yet";
    framework->setStepRunner(std::make_shared<UpdateJobRunner>());
    EXPECT_TRUE(framework->canCheckForUpdates());
    framework->checkForUpdatesByUser();
    // While a cycle runs no second one can begin; this is the state until the relaunch has been
    // asked for.
    EXPECT_FALSE(framework->canCheckForUpdates());
    // The steps report back through the main queue, which nobody else runs in a test. It is run
    // here until the relaunch is requested or 30 seconds are over.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return relaunches == 1; }, 30));
    EXPECT_EQ(driver->offered->displayVersion, "2.5.0");
    EXPECT_EQ(driver->notes, "Notes");
    EXPECT_TRUE(driver->dismissed);
    EXPECT_TRUE(driver->errors.empty());
    EXPECT_EQ(current(), fs::path("builds/131"));
    EXPECT_TRUE(framework->lastUpdateCheckDate());
    EXPECT_TRUE(framework->canCheckForUpdates());
}

// A runner that runs nothing itself: the test ends each step as it likes.
class HeldStepRunner : public UpdateStepRunner {
public:
    // Starts nothing and keeps the callback. The cancel it returns only counts: as with a real
    // step, canceling does not end it, and the test has to call checkFinished itself.
    Cancel check(std::shared_ptr<FeedUpdateFramework>, CheckFinished finished) override {
        checkFinished = std::move(finished);
        return [this] { ++cancels; };
    }
    // Works like check and also keeps the progress callback. Both share the one counter, so a test
    // sees any cancel that gets through.
    Cancel install(std::shared_ptr<FeedUpdateFramework>, const UpdateFeed&, InstallProgress progress,
                   InstallFinished finished) override {
        installProgress = std::move(progress);
        installFinished = std::move(finished);
        return [this] { ++cancels; };
    }
    CheckFinished checkFinished;
    InstallProgress installProgress;
    InstallFinished installFinished;
    int cancels = 0;
};

// The progress window's "Cancel" cancels the running install step; the canceled step ends the
// cycle quietly: no error shown, no relaunch, and a new check can start.
TEST_F(UpdateFrameworkTest, TheProgressWindowsCancelReachesTheRunningInstall) {
    auto framework = makeFramework(key->publicKey());
    auto driver = std::make_shared<RecordingDriver>();
    framework->setUserDriver(driver);
    auto runner = std::make_shared<HeldStepRunner>();
    framework->setStepRunner(runner);
    int relaunches = 0;
    framework->setRelauncher([&] { ++relaunches; });
    ASSERT_FALSE(framework->startUpdater());
    framework->checkForUpdatesByUser();
    // The check step is handed to the runner within checkForUpdatesByUser, so its callback is
    // already there without running the main queue.
    ASSERT_TRUE(runner->checkFinished);
    UpdateFeed offered;
    offered.version = "2.5.0";
    offered.build = 131;
    // A feed and no error means an update was found. The driver answers "Install" inside this
    // call, so the install step has begun when it returns.
    runner->checkFinished(offered, std::nullopt);
    ASSERT_TRUE(runner->installFinished) << "the offer was answered with Install";
    ASSERT_TRUE(runner->installProgress) << "the user's own install shows its progress";
    // A progress report is what brings the cancel callback to the driver.
    runner->installProgress(0.3);
    ASSERT_TRUE(driver->cancelProgress);
    EXPECT_EQ(runner->cancels, 0);
    driver->cancelProgress();
    EXPECT_EQ(runner->cancels, 1);
    EXPECT_FALSE(framework->canCheckForUpdates()) << "the step runs until it has ended";
    // The step's own report is what ends the cycle. Its code is the one for a canceled install,
    // which is not shown as an error.
    runner->installFinished(UpdateError{updateErrorDomain, updateErrorInstallationCanceled, "canceled"});
    EXPECT_TRUE(driver->dismissed);
    EXPECT_TRUE(driver->errors.empty());
    EXPECT_EQ(relaunches, 0);
    EXPECT_TRUE(framework->canCheckForUpdates());
    // The driver still holds the callback of the finished step, as a window closed late would. The
    // count must stay at 1.
    driver->cancelProgress();
    EXPECT_EQ(runner->cancels, 1) << "a late Cancel reaches no step";
}

// A device and inode, to see that a folder was not touched.
std::pair<dev_t, ino_t> identity(const fs::path& path) {
    // Uses lstat, so a link put in a folder's place gives another identity. A path that cannot be
    // read gives {0, 0}.
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) return {0, 0};
    return {facts.st_dev, facts.st_ino};
}

// A kill between moving the new build into "builds/131" and swapping "current" leaves the folder,
// the staging folder with the archive and the private link, and "current" at the running build.
// The next install of the same build completes.
TEST_F(UpdateFrameworkTest, CompletesAnInstallCutBeforeTheLinkWasSwapped) {
    const std::string archive = updateArchive(131);
    const UpdateFeed feed = feedFor("cut-install.tar.gz", archive);
    auto framework = makeFramework(key->publicKey());
    // A complete install makes the folder "builds/131" as a real one would; the lines after it
    // then undo the swap and add what a kill leaves.
    ASSERT_NO_THROW(framework->installUpdate(feed));
    // As the kill left it.
    fs::remove(tree.path("installation/current"));
    tree.symlink("installation/current", "builds/120");
    // A marker no archive contains. If it is gone afterwards, the folder was replaced and not
    // simply taken as finished.
    tree.file("installation/builds/131/left-behind", "from the cut install");
    tree.file("installation/builds/.incoming-Kx7Q2a/update.tar.gz", archive, 0600);
    tree.symlink("installation/builds/.incoming-Kx7Q2a/current", "builds/131");
    const auto running = identity(tree.path("installation/builds/120"));

    std::vector<double> progress;
    // Offering a build that "current" already names has nothing left to do. Here "current" names
    // 120, so the existing folder "builds/131" must not be mistaken for a finished install.
    EXPECT_EQ(framework->installUpdate(feed,
                                       [&](double fraction) {
                                           progress.push_back(fraction);
                                           return true;
                                       }),
              tree.path("installation/builds/131"));
    EXPECT_EQ(current(), fs::path("builds/131"));
    EXPECT_EQ(builds(), (std::vector<std::string>{"120", "131"})) << "no staging folder is left";
    EXPECT_FALSE(tree.exists("installation/builds/131/left-behind")) << "the leftover was replaced";
    EXPECT_EQ(tree.read("installation/builds/131/bin/skerro-duvane"), "program 131");
    // The same device and inode as before: the folder the program runs from was neither replaced
    // nor recreated.
    EXPECT_EQ(identity(tree.path("installation/builds/120")), running) << "the running build's folder";
    EXPECT_EQ(tree.read("installation/builds/120/BUILD"), "120\n");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
}

// What stands at a build's place and was not made by an install, or a newer build already in
// place, stops the install and stays as it is.
TEST_F(UpdateFrameworkTest, LeavesAloneWhatStandsInTheWayOfABuild) {
    struct Case {
        std::string name;
        // Given the installation's name inside the tree, and run after the common part is in
        // place, so it only adds what stands in the way.
        std::function<void(const std::string& installation)> stage;
        std::int64_t code;
    };
    std::vector<Case> cases = {
        {"a file", [&](const std::string& at) { tree.file(at + "/builds/131", "not a build"); },
         updateErrorInstallation},
        {"a link to a folder elsewhere",
         [&](const std::string& at) {
             tree.file(at + "-elsewhere/keep", "kept");
             // The target is relative to "builds", where the link lies: two steps up lead to the
             // root of the tree, and from there to "installation-1-elsewhere" for the second case.
             tree.symlink(at + "/builds/131", "../../" + at + "-elsewhere");
         },
         updateErrorInstallation},
        {"a newer build in place",
         [&](const std::string& at) {
             // The offered 131 is above the running 120 but below the 140 that "current" names.
             // What is in place has to be compared too, or another copy's update would be undone.
             tree.file(at + "/builds/140/BUILD", "140\n");
             fs::remove(tree.path(at + "/current"));
             tree.symlink(at + "/current", "builds/140");
         },
         updateErrorDowngrade},
    };
    // Only root can give a folder to another user, so the case is added only then.
    if (::geteuid() == 0)
        cases.push_back({"another user's folder",
                         [&](const std::string& at) {
                             const fs::path folder = tree.folder(at + "/builds/131");
                             ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
                         },
                         updateErrorInstallation});
    const UpdateFeed feed = feedFor("in-the-way.tar.gz", updateArchive(131));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& test = cases[index];
        SCOPED_TRACE(test.name);
        // Each case has an installation of its own, so nothing staged for one is in the way of the
        // next.
        const std::string at = "installation-" + std::to_string(index);
        tree.file(at + "/builds/120/BUILD", "120\n");
        tree.symlink(at + "/current", "builds/120");
        test.stage(at);
        // Lists the whole tree and not just the installation, so a change behind the link or a
        // forgotten staging folder would show as well.
        const std::string before = tree.listing();
        try {
            makeFramework(key->publicKey(), at)->installUpdate(feed);
            ADD_FAILURE() << "installed";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.code, test.code) << error.localizedDescription;
        }
        EXPECT_EQ(tree.listing(), before);
    }
}

// A link put in place of a name in the staging folder while an install runs redirects nothing: the
// update is unpacked from the signed bytes into the folder made for it, and a folder swapped for that
// one is never moved into place.
TEST_F(UpdateFrameworkTest, ALinkSwappedIntoTheStagingFolderRedirectsNothing) {
    // A complete archive for the same build number, differing only in the program's text. If the
    // installer opened the archive again by its name, "not signed" would end up in the build.
    tree.file("outside/not-signed.tar.gz",
              test::makeTarGz({{"BUILD", "131\n"}, {"bin/", ""}, {"bin/skerro-duvane", "not signed"}}));
    tree.folder("outside/folder");
    struct Case {
        std::string name;
        std::string swapped;  // the name in the staging folder replaced by a link
        fs::path target;      // where the link points
        bool installs;
    };
    // The two names have different outcomes. The archive is read through the descriptor already
    // open, so its swap changes nothing and the install succeeds. The unpacked folder must be
    // moved by name, so a link found there stops the install.
    const std::vector<Case> cases = {
        {"the archive", "update.tar.gz", tree.path("outside/not-signed.tar.gz"), true},
        {"the unpack folder", "unpacked", tree.path("outside/folder"), false},
    };
    const UpdateFeed feed = feedFor("swapped.tar.gz", updateArchive(131));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        int swaps = 0;
        // The unpacker runs while the staging folder stands with both names in it, so it is the
        // moment to swap one of them. The real entry is moved aside and not deleted, and the
        // unpacking then goes on with the two descriptors it was given.
        auto framework = makeFramework(key->publicKey(), "installation", [&](int archive, int into) {
            for (const auto& entry : fs::directory_iterator(tree.path("installation/builds"))) {
                const fs::path staging = entry.path();
                if (!staging.filename().string().starts_with(".incoming-")) continue;
                fs::rename(staging / test.swapped, staging / "moved-away");
                fs::create_symlink(test.target, staging / test.swapped);
                ++swaps;
            }
            ArchiveService::unpackHeldArchive(archive, into, nullptr);
        });
        try {
            framework->installUpdate(feed);
            EXPECT_TRUE(test.installs) << "installed";
            EXPECT_EQ(current(), fs::path("builds/131"));
            EXPECT_EQ(tree.read("installation/builds/131/bin/skerro-duvane"), "program 131")
                << "unpacked from the signed bytes";
        } catch (const UpdateError& error) {
            EXPECT_FALSE(test.installs) << error.localizedDescription;
            EXPECT_EQ(error.code, updateErrorInstallation);
            EXPECT_EQ(current(), fs::path("builds/120"));
            EXPECT_EQ(builds(), std::vector<std::string>{"120"});
        }
        // Shows that the swap took place. Without this, a changed staging name would let the test
        // pass with nothing swapped.
        EXPECT_EQ(swaps, 1);
        EXPECT_TRUE(fs::is_empty(tree.path("outside/folder"))) << "nothing was unpacked through the link";
        // Back to the running build for the next case.
        fs::remove_all(tree.path("installation/builds/131"));
        // After the refused case "builds/131" does not exist and the link is unchanged; the reset
        // works for both outcomes, as remove_all accepts a missing path.
        fs::remove(tree.path("installation/current"));
        tree.symlink("installation/current", "builds/120");
    }
}

// The staging folders an install leaves when it is killed or the power goes are removed at the
// next install and the next check: only folders with the staging name, owned by us, never through
// a link, and none while an install holds the installation.
TEST_F(UpdateFrameworkTest, RemovesOnlyTheStagingFoldersCutInstallsLeft) {
    tree.file("outside/keep", "kept");
    // Used twice, before the install and before the check, since each must clear the folders by
    // itself.
    const auto stageLeftovers = [&] {
        tree.file("installation/builds/.incoming-Ab12Cd/update.tar.gz", "archive", 0600);
        tree.file("installation/builds/.incoming-Ab12Cd/unpacked/bin/skerro-duvane", "program");
        // Its folder loses the write permission below. An entry cannot be removed from such a
        // folder by an ordinary user until the permission is given back, so the removal has to do
        // that first.
        tree.file("installation/builds/.incoming-Ab12Cd/unpacked/locked/file", "inside a folder without rights");
        ::chmod(tree.path("installation/builds/.incoming-Ab12Cd/unpacked/locked").c_str(), 0500);
        tree.symlink("installation/builds/.incoming-Ab12Cd/current", "builds/131");
        // The removal must delete this link and not follow it; "outside/keep" is read later to see
        // that.
        tree.symlink("installation/builds/.incoming-Ab12Cd/unpacked/escape", tree.path("outside"));
        tree.folder("installation/builds/.incoming-zz09ZZ", 0700);
    };
    // Not ours: other names, a file, a link to a folder elsewhere and, when we can make one,
    // another user's folder.
    tree.folder("installation/builds/.incoming-Ab12C");
    // The staging name is ".incoming-" and six letters or digits, as in "Ab12Cd". These differ by
    // one step each: five characters, seven, a "!" in the sixth place, and no leading dot.
    // "File01" and "Link01" below have a fitting name but are not folders.
    tree.folder("installation/builds/.incoming-Ab12Cde");
    tree.folder("installation/builds/.incoming-Ab12C!");
    tree.folder("installation/builds/incoming-Ab12Cd");
    tree.file("installation/builds/.incoming-File01", "a file");
    tree.symlink("installation/builds/.incoming-Link01", tree.path("outside"));
    std::vector<std::string> kept = {".incoming-Ab12C",  ".incoming-Ab12C!", ".incoming-Ab12Cde",
                                     ".incoming-File01", ".incoming-Link01", "120",
                                     "incoming-Ab12Cd"};
    if (::geteuid() == 0) {
        // The name fits here as well, so the owner is the only reason to leave the folder alone.
        ASSERT_EQ(::lchown(tree.folder("installation/builds/.incoming-Other1").c_str(), 65534, 65534), 0);
        kept.push_back(".incoming-Other1");
    }
    std::sort(kept.begin(), kept.end());
    // Adds the expected extra names to those that always stay, and sorts the result because
    // builds() returns a sorted list.
    const auto withBuilds = [&](std::vector<std::string> more) {
        more.insert(more.end(), kept.begin(), kept.end());
        std::sort(more.begin(), more.end());
        return more;
    };

    // At an install.
    stageLeftovers();
    auto framework = makeFramework(key->publicKey());
    ASSERT_NO_THROW(framework->installUpdate(feedFor("after-cut.tar.gz", updateArchive(131))));
    EXPECT_EQ(builds(), withBuilds({"131"}));
    EXPECT_EQ(tree.read("outside/keep"), "kept");

    // At a check, but not while an install (here: of another running copy) holds the installation.
    fs::remove(tree.path("installation/current"));
    tree.symlink("installation/current", "builds/120");
    fs::remove_all(tree.path("installation/builds/131"));
    stageLeftovers();
    // Offers 120, the running build, so the check finds nothing to install and never asks for the
    // archive. Any change in "builds" then comes from clearing up.
    server.serve("feed.json", test::makeFeed("2.5.0", 120, server.url("/none.tar.gz"), 1, std::string(64, 'S')));
    ASSERT_FALSE(framework->startUpdater());
    framework->setStepRunner(std::make_shared<UpdateJobRunner>());
    // Starts a check without the user and runs the main queue until another could start. The
    // result is false if that takes longer than 30 seconds.
    const auto check = [&] {
        framework->checkForUpdatesInBackground();
        return Dispatch::main().runUntil([&] { return framework->canCheckForUpdates(); }, 30);
    };
    {
        const int installing = ::open(tree.path("installation/builds").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(installing, 0);
        // The lock an install holds. It belongs to this open descriptor, so it also keeps out the
        // framework's own descriptor in the same process; closing it lets go of the lock.
        ASSERT_EQ(::flock(installing, LOCK_EX), 0);
        // The check has to finish while the lock is held: it skips the clearing up and does not
        // wait for the install.
        EXPECT_TRUE(check());
        EXPECT_EQ(builds(), withBuilds({".incoming-Ab12Cd", ".incoming-zz09ZZ"})) << "an install runs";
        ::close(installing);
    }
    EXPECT_TRUE(check());
    EXPECT_EQ(builds(), withBuilds({}));
    EXPECT_EQ(tree.read("outside/keep"), "kept");
    EXPECT_EQ(current(), fs::path("builds/120"));
}

// The relaunch after quitting: the program starts the installation's current build detached. Here
// the "new build" is a script that writes down how it runs and then waits for word through a FIFO,
// so the test can see it live on after the program that started it has ended.
TEST_F(UpdateFrameworkTest, StartsTheNewBuildInASessionOfItsOwnThatOutlivesTheOldProgram) {
    const fs::path facts = tree.path("facts");
    const fs::path release = tree.path("release");
    const fs::path done = tree.path("done");
    // Opening a FIFO for reading blocks until someone opens it for writing, which holds the script
    // at its "read" line.
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    // The script writes to a ".part" file and renames it, so once "facts" or "done" exists it is
    // complete and cannot be read half written.
    std::string script = R"(#!/bin/sh
{ cat /proc/$$/stat; grep -E '^SigIgn:' /proc/$$/status
  if [ -e /proc/$$/fd/57 ]; then echo 'descriptor 57 inherited'; fi; } > FOLDER/facts.part
mv FOLDER/facts.part FOLDER/facts
read -r word < FOLDER/release
echo "$word" > FOLDER/done.part && mv FOLDER/done.part FOLDER/done
)";
    // Puts the quoted root of the tree in place of each FOLDER, so that a path with spaces stays
    // one word in the shell.
    for (std::size_t at = script.find("FOLDER"); at != std::string::npos; at = script.find("FOLDER", at))
        script.replace(at, 6, "'" + tree.root().string() + "'");
    // Placed by hand and not by an install: only the start itself is tested here.
    tree.file("installation/builds/131/bin/skerro-duvane", script, 0755);
    fs::remove(tree.path("installation/current"));
    tree.symlink("installation/current", "builds/131");
    const std::optional<fs::path> program = tree.path("installation/builds/131/bin/skerro-duvane");

    // Bounded: the script is given 30 seconds to get there.
    const auto waitFor = [](const std::function<bool()>& ready) {
        // 3000 rounds of 10 milliseconds make the 30 seconds. The condition is asked once more
        // after the last sleep.
        for (int round = 0; round < 3000; ++round) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ready();
    };

    // The old program, in a process group of its own as a desktop starts it, with SIGPIPE ignored
    // (as the program does) and a descriptor left inheritable; it ends at once.
    const fs::path oldProgram = tree.path("old-program");
    const int status = test::runInChild([&] {
        // The child's exit status tells where it stopped: 2 for this setup, 3 for writing its pid,
        // 1 for a failed start, 0 for success. dup2 leaves descriptor 57 without the close-on-exec
        // flag, so the new build would inherit it unless it is closed on purpose.
        if (::setpgid(0, 0) != 0 || ::dup2(STDERR_FILENO, 57) != 57) return 2;
        signal(SIGPIPE, SIG_IGN);
        // The child only hands back a status, so its pid goes through a file; the test needs it to
        // look at the old process group.
        const std::string pid = std::to_string(::getpid());
        const int file = ::open(oldProgram.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file < 0 || ::write(file, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) return 3;
        ::close(file);
        return startDetached(*program) ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(facts); })) << "the new build did not start";
    // The program's name in this line may itself hold spaces or brackets, so the fields are
    // counted from the last ")". Two characters further on, past the space, the state begins.
    const std::string written = tree.read("facts");
    // "pid (comm) state ppid pgrp session ..."
    std::istringstream fields(written.substr(written.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    fields >> state >> parent >> group >> session;
    // Reads the digits at the start of the text and stops at the first other character, so the pid
    // comes from the same line.
    const pid_t newBuild = static_cast<pid_t>(std::stol(written));
    const pid_t oldPid = static_cast<pid_t>(std::stol(tree.read("old-program")));
    // The new build is detached and would wait at the FIFO for good if an assertion ended the test
    // early. The destructor kills it in that case, unless it is known to have finished.
    struct Stopper {
        pid_t pid;
        bool released = false;
        ~Stopper() {
            if (!released && pid > 0) ::kill(pid, SIGKILL);
        }
    } stopper{newBuild};

    // A session's id is the pid of its leader, and so is a group's. Both being equal to the new
    // build's pid means it leads both and is cut off from the session and group of the program
    // that started it.
    EXPECT_EQ(session, newBuild) << "it leads a session of its own";
    EXPECT_EQ(group, newBuild) << "and a process group of its own";
    EXPECT_NE(session, ::getsid(0));
    EXPECT_NE(group, oldPid);
    const std::size_t ignored = written.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << written;
    // The mask is 16 hexadecimal digits after the 8 characters of "SigIgn:" and the tab, with
    // signal n at bit n - 1. SIGPIPE is 13 on Linux, so bit 12 (0x1000) must be clear. An ignored
    // signal stays ignored across exec, so the start has to reset it.
    EXPECT_EQ(std::stoull(written.substr(ignored + 8, 16), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u)
        << "SIGPIPE is not left ignored";
    EXPECT_EQ(written.find("descriptor 57 inherited"), std::string::npos);

    // The old program has ended and nothing is left in its process group; the new build still runs
    // and answers.
    EXPECT_EQ(::killpg(oldPid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    int writer = -1;
    ASSERT_TRUE(waitFor([&] {
        // With O_NONBLOCK, opening a FIFO for writing fails until a reader has it open. Success
        // therefore shows that the script is alive and waiting at its "read" line.
        writer = ::open(release.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    })) << "the new build does not wait for word";
    EXPECT_EQ(::write(writer, "go\n", 3), 3);
    ::close(writer);
    EXPECT_TRUE(waitFor([&] { return fs::exists(done); }));
    EXPECT_EQ(tree.read("done"), "go\n");
    // From here the script has done its last step, so there is nothing to kill, and its pid might
    // soon belong to another process.
    stopper.released = fs::exists(done);
}

// As ssh refuses a key others may change: another user who can write to the installation could swap
// the build between the install and the relaunch.
TEST_F(UpdateFrameworkTest, RefusesAnInstallationOtherUsersCanChange) {
    struct Case {
        const char* what;
        const char* folder;
        // Empty leaves the permissions as the fixture set them, so that the owner is the only
        // thing wrong.
        std::optional<fs::perms> mode;
        bool otherOwner;
    };
    const std::string archive = updateArchive(131);
    const UpdateFeed feed = feedFor("loose.tar.gz", archive);
    // 0757 lets others write but not the group, and 0775 the group but not others. Either is
    // enough for a refusal, for the root and for "builds" alike.
    for (const Case& c : std::initializer_list<Case>{
             {"the root open to everyone", "installation", fs::perms(0777), false},
             {"the root writable by others", "installation", fs::perms(0757), false},
             {"the builds folder writable by the group", "installation/builds", fs::perms(0775), false},
             {"the builds folder of another user", "installation/builds", std::nullopt, true},
         }) {
        SCOPED_TRACE(c.what);
        if (c.mode) fs::permissions(tree.path(c.folder), *c.mode);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(tree.path(c.folder).c_str(), 65534, 65534), 0);
        }
        try {
            makeFramework(key->publicKey())->installUpdate(feed);
            ADD_FAILURE() << "installed";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.code, updateErrorUnsafeInstallation) << error.localizedDescription;
            // The system refused nothing here, so the code beside the message must be empty.
            EXPECT_EQ(error.systemCode, std::error_code()) << "the program's own refusal";
            EXPECT_NE(error.localizedDescription.find(tree.path(c.folder).string()), std::string::npos)
                << "names the folder: " << error.localizedDescription;
        }
        EXPECT_EQ(current(), fs::path("builds/120"));
        EXPECT_EQ(builds(), std::vector<std::string>{"120"});
        // Undone for the next case, so that each one has a single thing wrong.
        fs::permissions(tree.path(c.folder), fs::perms(0755));
        ASSERT_EQ(::chown(tree.path(c.folder).c_str(), ::geteuid(), ::getegid()), 0);
    }
    // The same feed and archive as in the refused rounds, so the folder's rights and owner were
    // the only reason for the refusals.
    EXPECT_NO_THROW(makeFramework(key->publicKey())->installUpdate(feed)) << "closed again, it is updated";
}

// The relaunch starts the build this install put in place, from its own folder: "current" swapped
// after the install, or another folder put at the build's place, starts nothing else.
TEST_F(UpdateFrameworkTest, StartsTheBuildItInstalledNotWhatCurrentNamesLater) {
    // Makes a script that leaves a file named after its build, "started.131" for 131. It is
    // written under a ".part" name and renamed, so the test never reads it half done.
    const auto program = [&](const std::string& build) {
        return "#!/bin/sh\necho " + build + " > '" + tree.path("started." + build + ".part").string() + "' && mv '" +
               tree.path("started." + build + ".part").string() + "' '" + tree.path("started." + build).string() +
               "'\n";
    };
    const std::string archive =
        test::makeTarGz({{"BUILD", "131\n"}, {"bin/", ""}, {"bin/skerro-duvane", program("131")}});
    // A second build that could be started, so that following the wrong name would leave
    // "started.666" and not merely fail.
    const fs::path elsewhere = tree.file("installation/builds/666/bin/skerro-duvane", program("666"), 0755);
    const auto waitFor = [](const std::function<bool()>& ready) {
        for (int round = 0; round < 3000; ++round) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return ready();
    };
    // The child gets a copy of the framework as it stands, with what it holds of the installed
    // build. The result is true only if the child reported a successful start.
    const auto started = [&](const std::shared_ptr<FeedUpdateFramework>& framework) {
        // From a child, so the started build is not left a child of the test.
        return test::runInChild([&] { return framework->startInstalledBuild() ? 0 : 1; }) == 0;
    };

    auto framework = makeFramework(key->publicKey());
    EXPECT_FALSE(started(framework)) << "nothing installed yet";
    ASSERT_NO_THROW(framework->installUpdate(feedFor("held.tar.gz", archive)));
    fs::remove(tree.path("installation/current"));
    // The link now names 666. A start that went through "current" would run that build.
    tree.symlink("installation/current", "builds/666");
    ASSERT_TRUE(started(framework));
    ASSERT_TRUE(waitFor([&] { return tree.exists("started.131"); })) << "the installed build did not start";
    EXPECT_EQ(tree.read("started.131"), "131\n");
    EXPECT_FALSE(tree.exists("started.666")) << "not what \"current\" names now";

    // Another folder at the build's place: the held folder is no longer reachable by its path.
    fs::rename(tree.path("installation/builds/131"), tree.path("installation/builds/131-moved"));
    // Two steps up from "666/bin/skerro-duvane" is the folder "666", which now takes the path
    // "builds/131". The path exists and holds a program, but it is not the folder that was
    // installed, so the start is refused.
    fs::rename(elsewhere.parent_path().parent_path(), tree.path("installation/builds/131"));
    EXPECT_FALSE(started(framework));
    EXPECT_FALSE(tree.exists("started.666"));
}

// The build's feed and key come from its CMake cache; with the placeholders the sources come with, the
// framework refuses to start and fetches nothing.
TEST_F(UpdateFrameworkTest, ABuildWithThePlaceholderSourceIsNotSetUp) {
    const UpdateSource source = UpdateSource::builtIn(120);
    EXPECT_EQ(source.feedURL, UpdateBuildSource::feedURL);
    EXPECT_EQ(source.publicKey.size(), 32u);
    // The reason is empty exactly when the build has a real source, so the two can never disagree.
    EXPECT_EQ(source.notSetUpReason.empty(), UpdateBuildSource::isSetUp);
    // The rest holds only for the placeholders; a build with a feed of its own ends the test here.
    if (UpdateBuildSource::isSetUp) return;
    EXPECT_EQ(source.notSetUpReason, "Software updates are not set up for this build.");
    // The unpacker does nothing, as the framework must refuse before there is anything to unpack.
    auto framework = FeedUpdateFramework::make(source, defaults, [](int, int) {});
    const auto error = framework->startUpdater();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, updateErrorNotSetUp);
    EXPECT_FALSE(framework->canCheckForUpdates());
}

TEST_F(UpdateFrameworkTest, StartsOnlyInAnInstallationItOwns) {
    UpdateSource source = UpdateSource::builtIn(120);
    // Without this, a build with the placeholders would be refused for that reason, and the check
    // for an owned installation would not be reached.
    source.notSetUpReason.clear();  // as a packaged build
    // The test binary runs from the build tree.
    EXPECT_FALSE(source.notOwnedReason.empty());
    EXPECT_TRUE(source.installationRoot.empty());
    EXPECT_EQ(source.feedURL.rfind("https://", 0), 0u);
    EXPECT_EQ(source.publicKey.size(), 32u);
    auto framework = FeedUpdateFramework::make(source, defaults, [](int, int) {});
    const auto error = framework->startUpdater();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, updateErrorNotOwnedInstallation);
    EXPECT_FALSE(framework->canCheckForUpdates());

    // An address left in the defaults is handed back once and deleted, so the second call has
    // nothing to return. This works although the updater refused to start.
    defaults.setString(FeedUpdateFramework::storedFeedURLKey, "https://elsewhere.example/feed.json");
    EXPECT_EQ(framework->clearFeedURLFromUserDefaults(), "https://elsewhere.example/feed.json");
    EXPECT_FALSE(defaults.hasKey(FeedUpdateFramework::storedFeedURLKey));
    EXPECT_FALSE(framework->clearFeedURLFromUserDefaults());
}

}  // namespace
}  // namespace skerro
