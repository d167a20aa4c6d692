/*
 * Runs the update check and install jobs against the test server, first directly on the test's
 * thread and at the end through UpdateJobRunner. A job reports in two ways that have to agree: the
 * TransferResult returned by run(), with its cancelled flag and failures, and the UpdateError kept
 * in error(). Cancels are made from inside a progress report, or at once through the function the
 * runner returns, so they land at a known point. The installs here end before unpacking, and
 * current has to go on pointing at build 120.
 */
#include "preferences/UpdateJobs.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "core/OperationControl.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "support/TempTree.h"
#include "support/UpdateTestServer.h"

namespace skerro {
namespace {
namespace fs = std::filesystem;

// The real framework over an installation it owns running build 120 and the test server; no step
// here gets as far as unpacking.
class UpdateJobsTest : public ::testing::Test {
protected:
    UpdateJobsTest() {
        tree.file("installation/builds/120/BUILD", "120\n");
        tree.symlink("installation/current", "builds/120");
        archive = test::makeTarGz({{"BUILD", "131\n"}, {"bin/", ""}, {"bin/skerro-duvane", "program"}});
        server.serve(name() + ".tar.gz", archive);
        server.serve(name() + ".json", test::makeFeed("2.5.0", 131, server.url("/" + name() + ".tar.gz"),
                                                      static_cast<std::int64_t>(archive.size()), key.sign(archive)));
    }

    static std::string name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    std::shared_ptr<FeedUpdateFramework> framework(const std::string& feedPath) {
        UpdateSource source;
        source.feedURL = server.url(feedPath);
        source.publicKey = key.publicKey();
        source.caFile = server.caFile();
        source.installationRoot = tree.path("installation");
        source.runningBuild = 120;
        // The empty last argument stands where the unpacking function goes, so a job that got as
        // far as unpacking would have nothing to call.
        return FeedUpdateFramework::make(source, defaults, {});
    }
    std::shared_ptr<FeedUpdateFramework> framework() { return framework("/" + name() + ".json"); }

    // Builds an offer whose size comes from archive, while the signature covers signedBytes and
    // path picks what the server sends. A test can thus announce one thing and serve another: for
    // "/jobs-long.tar.gz" the offer states archive.size(), and the server holds 4096 bytes more.
    UpdateFeed feed(const std::string& signedBytes, const std::string& path) const {
        return UpdateVerification::parseFeed(test::makeFeed(
            "2.5.0", 131, server.url(path), static_cast<std::int64_t>(archive.size()), key.sign(signedBytes)));
    }

    fs::path current() const { return fs::read_symlink(tree.path("installation/current")); }

    const test::UpdateTestServer& server = test::UpdateTestServer::shared();
    const test::UpdateSigningKey key;
    test::TempTree tree;
    UserDefaults defaults{tree.path("standard.json")};
    std::string archive;
};

TEST_F(UpdateJobsTest, ACheckReadsTheFeedAndReportsItsBytes) {
    UpdateCheckJob job(framework());
    JobContext context(nullptr);
    std::vector<TransferProgress> reports;
    context.progressHandler = [&](const TransferProgress& progress) { reports.push_back(progress); };
    const TransferResult result = job.run(context);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    ASSERT_TRUE(job.feed());
    EXPECT_EQ(job.feed()->build, 131);
    EXPECT_FALSE(job.error());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().title, "Software Update");
    EXPECT_GT(reports.back().doneBytes, 0);
}

// Cancelled as it starts reading, the check stops: a cancelled result, no feed, and the framework's
// cancel with the transfer's own code.
TEST_F(UpdateJobsTest, ACheckCancelledWhileReadingStops) {
    UpdateCheckJob job(framework());
    JobContext context(nullptr);
    // Cancels from inside the report, so the transfer has begun when the cancel lands.
    context.progressHandler = [&](const TransferProgress&) { context.control().cancel(); };
    const TransferResult result = job.run(context);
    EXPECT_TRUE(result.cancelled);
    // A cancel is not a failure: the flag is set and the list stays empty.
    EXPECT_TRUE(result.failures.empty());
    EXPECT_FALSE(job.feed());
    ASSERT_TRUE(job.error());
    EXPECT_EQ(job.error()->code, updateErrorInstallationCanceled);
    // Comparing with std::errc goes through the error condition, so a code of another category
    // that maps to operation_canceled matches too.
    EXPECT_TRUE(job.error()->systemCode == std::errc::operation_canceled) << job.error()->systemCode.message();
}

// A failing step is a failure of the result with its kind and the system's code beside the
// framework's own error, which keeps the same code.
TEST_F(UpdateJobsTest, AFailingStepKeepsItsKindAndTheSystemsCode) {
    std::string tampered = archive;
    // Flips one bit and keeps the length, so the announced size still fits and the signature is
    // what fails.
    tampered[tampered.size() / 2] ^= 0x01;
    server.serve("jobs-tampered.tar.gz", tampered);
    server.serve("jobs-invalid.json", "{");
    server.serve("jobs-long.tar.gz", archive + std::string(4096, 'x'));
    // One failing step: run gives the job's result and its own error together, and address is the
    // URL expected as the failure's path.
    struct Case {
        std::string name;
        std::function<std::pair<TransferResult, std::optional<UpdateError>>()> run;
        std::string address;
        DuvaneError::Kind kind;
        std::int64_t updateCode;
        std::error_code systemCode;
    };
    const auto check = [this](const std::string& path) {
        // Captures path by value, because the returned function runs from the table after this
        // call's argument is gone.
        return [this, path] {
            UpdateCheckJob job(framework(path));
            JobContext context(nullptr);
            TransferResult result = job.run(context);
            return std::pair{result, job.error()};
        };
    };
    const auto install = [this](const UpdateFeed& offered) {
        return [this, offered] {
            UpdateInstallJob job(framework(), offered);
            JobContext context(nullptr);
            TransferResult result = job.run(context);
            return std::pair{result, job.error()};
        };
    };
    // systemCode says where the step stopped: 404 in the HTTP category for a missing feed, curl's
    // own code for an archive over its announced size, EKEYREJECTED for a bad signature. The
    // invalid feed did arrive, so there is no system code to keep. The two transfer failures are
    // of kind network, the other two of kind general.
    const std::vector<Case> cases = {
        {"feed missing", check("/jobs-nowhere.json"), server.url("/jobs-nowhere.json"), DuvaneError::Kind::network,
         updateErrorDownload, std::error_code(404, updateHttpStatusCategory())},
        {"feed not valid",
         check("/jobs-invalid.json"),
         server.url("/jobs-invalid.json"),
         DuvaneError::Kind::general,
         updateErrorFeed,
         {}},
        {"archive longer than announced", install(feed(archive, "/jobs-long.tar.gz")), server.url("/jobs-long.tar.gz"),
         DuvaneError::Kind::network, updateErrorDownload,
         std::error_code(CURLE_FILESIZE_EXCEEDED, updateTransferCategory())},
        {"not signed by us", install(feed(archive, "/jobs-tampered.tar.gz")), server.url("/jobs-tampered.tar.gz"),
         DuvaneError::Kind::general, updateErrorSignature, std::error_code(EKEYREJECTED, std::system_category())},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto [result, error] = test.run();
        EXPECT_FALSE(result.cancelled);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].path, test.address);
        EXPECT_EQ(result.failures[0].kind, test.kind);
        EXPECT_EQ(result.failures[0].code, test.systemCode) << result.failures[0].code.message();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, test.updateCode);
        EXPECT_EQ(error->systemCode, test.systemCode);
        EXPECT_EQ(result.failures[0].message, error->localizedDescription);
    }
    EXPECT_EQ(current(), fs::path("builds/120"));
}

// An install cancelled at its first report downloads no further and leaves the installation as it was.
TEST_F(UpdateJobsTest, AnInstallCancelledWhileDownloadingStopsBeforeTouchingTheInstallation) {
    UpdateInstallJob job(framework(), feed(archive, "/" + name() + ".tar.gz"));
    JobContext context(nullptr);
    context.progressHandler = [&](const TransferProgress&) { context.control().cancel(); };
    const TransferResult result = job.run(context);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    ASSERT_TRUE(job.error());
    EXPECT_EQ(job.error()->code, updateErrorInstallationCanceled);
    EXPECT_EQ(current(), fs::path("builds/120"));
    EXPECT_FALSE(fs::exists(tree.path("installation/builds/131")));
}

// The runner's cancel reaches the job it started: the framework hears of a canceled step on the
// main thread, and nothing is read or put in place.
TEST_F(UpdateJobsTest, TheRunnersCancelStopsTheStepItStarted) {
    UpdateJobRunner runner;
    // The outer optional tells whether the callback has come, the inner one whether it brought an
    // error. A callback without an error would still fill the outer one, so the wait below would
    // end and the next assertion fail.
    std::optional<std::optional<UpdateError>> checked;
    std::optional<UpdateFeed> checkedFeed;
    // check() returns its cancel function, and the trailing () calls it at once, before the main
    // queue is run.
    runner.check(framework(), [&](const std::optional<UpdateFeed>& feed, const std::optional<UpdateError>& error) {
        EXPECT_TRUE(Dispatch::isMainThread());
        checkedFeed = feed;
        checked = error;
    })();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return checked.has_value(); }, 30));
    ASSERT_TRUE(*checked);
    EXPECT_EQ((*checked)->code, updateErrorInstallationCanceled);
    EXPECT_FALSE(checkedFeed);

    std::optional<std::optional<UpdateError>> installed;
    // The same runner takes a second step after the first was cancelled; this one is cancelled in
    // the same way.
    runner.install(
        framework(), feed(archive, "/" + name() + ".tar.gz"), [](double) {},
        [&](const std::optional<UpdateError>& error) { installed = error; })();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return installed.has_value(); }, 30));
    ASSERT_TRUE(*installed);
    EXPECT_EQ((*installed)->code, updateErrorInstallationCanceled);
    EXPECT_EQ(current(), fs::path("builds/120"));
}

}  // namespace
}  // namespace skerro
