/*
 * Runs UpdateCoordinator over the real FeedUpdateFramework against a test server, from the check
 * to the switched installation. The driver accepts an offered update at once, so one check can
 * lead straight to download, unpacking and the relaunch request. The relauncher and the alerts are
 * replaced by a counter and a list, which tests read after running the main queue. Whether
 * anything was fetched or installed is judged from outside, by the server's request log and by
 * where installation/current points.
 */
#include <gtest/gtest.h>

#include "archives/ArchiveService.h"
#include "core/FileOperationActivity.h"
#include "platform/Dispatch.h"
#include "platform/ResourceBundle.h"
#include "platform/UserDefaults.h"
#include "preferences/UpdateCoordinator.h"
#include "support/TempTree.h"
#include "support/UpdateTestServer.h"

namespace skerro {
namespace {
namespace fs = std::filesystem;

class InstallingDriver : public UpdateUserDriver {
public:
    // Replies inside the call, so the install goes on without a user; offers counts how often the
    // framework got this far.
    void showUpdateFound(const UpdateItem&, const std::string&, std::function<void(Choice)> reply) override {
        ++offers;
        reply(Choice::install);
    }
    void showProgress(double, std::function<void()>) override {}
    void showUpToDate() override {}
    void showError(const UpdateError& error) override { errors.push_back(error.code); }
    void dismiss() override {}
    int offers = 0;
    std::vector<std::int64_t> errors;
};

// The coordinator over the real framework, an installation it owns running build 120, and the
// test server's feed.
class UpdateInstallTest : public ::testing::Test {
protected:
    UpdateInstallTest() {
        // Build 120 lives in builds/120, and current is a relative link to it; the tests compare
        // the link's text.
        tree.file("installation/builds/120/BUILD", "120\n");
        tree.symlink("installation/current", "builds/120");
        archive = test::makeTarGz({{"BUILD", "131\n"}, {"bin/", ""}, {"bin/skerro-duvane", "program"}});
        // The server is shared between tests, so the feed is named after the test; otherwise
        // feedRequests() could count another test's requests.
        feedName = ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".json");
        server.serve("install.tar.gz", archive);
        // The feed states the archive's size and signature, so the archive has to be built first
        // and served unchanged.
        server.serve(feedName, test::makeFeed("2.5.0", 131, server.url("/install.tar.gz"),
                                              static_cast<std::int64_t>(archive.size()), key.sign(archive)));
        coordinator = UpdateCoordinator::make(defaults, bundle, activity, [this](UpdateCoordinator&) {
            UpdateSource source;
            source.feedURL = server.url("/" + feedName);
            source.publicKey = key.publicKey();
            source.caFile = server.caFile();
            source.installationRoot = tree.path("installation");
            source.runningBuild = 120;
            // The parameter archive is an int and hides the fixture's string of the same name.
            framework = FeedUpdateFramework::make(source, defaults, [](int archive, int into) {
                ArchiveService::unpackHeldArchive(archive, into, nullptr);
            });
            framework->setUserDriver(driver);
            framework->setRelauncher([this] { ++relaunches; });
            return framework;
        });
        coordinator->setAlerts({[](const std::string&) {},
                                [this](const std::string& message, const std::string&) {
                                    alerts.push_back(message);
                                    return true;
                                }});
    }

    int feedRequests() const {
        const auto requests = server.requests();
        return static_cast<int>(std::count(requests.begin(), requests.end(), "/" + feedName));
    }

    const test::UpdateTestServer& server = test::UpdateTestServer::shared();
    const test::UpdateSigningKey key;
    test::TempTree tree;
    UserDefaults defaults{tree.path("standard.json")};
    FolderResourceBundle bundle{tree.path("resources"), {"en"}, {{"CFBundleVersion", "120"}}};
    std::shared_ptr<FileOperationActivity> activity = FileOperationActivity::make();
    std::shared_ptr<InstallingDriver> driver = std::make_shared<InstallingDriver>();
    std::shared_ptr<FeedUpdateFramework> framework;
    std::shared_ptr<UpdateCoordinator> coordinator;
    std::string archive;
    std::string feedName;
    std::vector<std::string> alerts;
    int relaunches = 0;
};

TEST_F(UpdateInstallTest, AStartWithChecksOffFetchesNothing) {
    coordinator->start();
    ASSERT_TRUE(coordinator->started());
    Dispatch::main().runFor(0.2);
    EXPECT_EQ(feedRequests(), 0);
    EXPECT_FALSE(coordinator->availableUpdate());
}

TEST_F(UpdateInstallTest, AStartWithChecksOnLooksOnceAndMirrorsTheFoundUpdate) {
    // Has to come before start(), which decides on the background check.
    framework->setAutomaticallyChecksForUpdates(true);
    defaults.setBool(UpdatePreferences::showNotificationsKey, false);
    coordinator->start();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return coordinator->availableUpdate().has_value(); }, 30));
    // Waits as well until a check is allowed again, so the counts below are read after the cycle.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return coordinator->canCheckForUpdates(); }, 30));
    EXPECT_EQ(feedRequests(), 1);
    EXPECT_EQ(coordinator->availableUpdate()->build, "131");
    EXPECT_EQ(driver->offers, 0) << "a background find is shown only on the page while notifications are off";
    EXPECT_FALSE(coordinator->lastError());
    // Finding an update installs nothing: current still points at build 120.
    EXPECT_EQ(fs::read_symlink(tree.path("installation/current")), fs::path("builds/120"));
}

TEST_F(UpdateInstallTest, AnInstallWaitsWhileACopyRuns) {
    coordinator->start();
    // Availability arrives through the main queue, so a check asked for right after start() could
    // come too early.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return coordinator->canCheckForUpdates(); }, 10));
    // Begun before the check, so the operation is already running when the install asks to
    // relaunch.
    auto copy = activity->begin("Copy");
    coordinator->checkForUpdates();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return coordinator->installWaitingForOperations(); }, 30));
    // The new build is in place; only the relaunch waits.
    EXPECT_EQ(fs::read_symlink(tree.path("installation/current")), fs::path("builds/131"));
    EXPECT_EQ(alerts, std::vector<std::string>{"Update ready"});
    // Leaves time for a relaunch that did not wait to show itself.
    Dispatch::main().runFor(0.1);
    EXPECT_EQ(relaunches, 0);
    copy->end();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return relaunches == 1; }, 10));
    EXPECT_FALSE(coordinator->installWaitingForOperations());
    EXPECT_TRUE(driver->errors.empty());
}

}  // namespace
}  // namespace skerro
