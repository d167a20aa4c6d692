/*
 * Drives UpdateCoordinator through a fake update framework, so starting, checking, cycle results
 * and relaunches are tested without a real update. The fixture's factory callback stores the fake
 * it hands out; tests steer it through that pointer and read its counters afterwards. Availability
 * and the operation registry reach the coordinator through the main queue, so a test has to run
 * that queue before it sees their effect. The last tests cover the held relaunch: the framework's
 * handler is kept while file operations run and called after the last has ended.
 */
#include <gtest/gtest.h>

#include "FakeUpdateFramework.h"
#include "core/FileOperationActivity.h"
#include "platform/Dispatch.h"
#include "platform/ResourceBundle.h"
#include "platform/UserDefaults.h"
#include "preferences/UpdateCoordinator.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

class UpdateCoordinatorTest : public ::testing::Test {
protected:
    UpdateCoordinatorTest() { makeCoordinator({{"CFBundleShortVersionString", "2.4.0"}, {"CFBundleVersion", "120"}}); }

    // Replaces the bundle, the coordinator and, through the factory callback, the fake framework.
    // Settings made on the earlier fake do not carry over, so framework fields have to be set
    // after this call and before start(). defaults and activity stay the same, and with them
    // anything already stored.
    void makeCoordinator(std::map<std::string, std::string> info) {
        bundle = std::make_unique<FolderResourceBundle>(tree.path("resources"), std::vector<std::string>{"en"},
                                                        std::move(info));
        coordinator = UpdateCoordinator::make(defaults, *bundle, activity, [this](UpdateCoordinator&) {
            framework = std::make_shared<test::FakeUpdateFramework>();
            return framework;
        });
        // Both alert kinds land in the same list by their first string; the second kind also
        // answers true, and its other string is dropped.
        coordinator->setAlerts({[this](const std::string& message) { alerts.push_back(message); },
                                [this](const std::string& message, const std::string&) {
                                    alerts.push_back(message);
                                    return true;
                                }});
    }

    test::TempTree tree;
    UserDefaults defaults{tree.path("standard.json")};
    std::shared_ptr<FileOperationActivity> activity = FileOperationActivity::make();
    std::unique_ptr<FolderResourceBundle> bundle;
    std::shared_ptr<test::FakeUpdateFramework> framework;
    std::shared_ptr<UpdateCoordinator> coordinator;
    std::vector<std::string> alerts;
};

TEST_F(UpdateCoordinatorTest, StartsOnceAndMirrorsTheFramework) {
    framework->lastCheck = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    int notices = 0;
    // Starts as true so that the check below passes only if the first notice really came while
    // started() was still false.
    bool startedWhenTold = true;
    coordinator->addChangeObserver([&] {
        // The notice comes before the change.
        if (notices++ == 0) startedWhenTold = coordinator->started();
    });
    coordinator->start();
    coordinator->start();
    EXPECT_EQ(framework->starts, 1);
    EXPECT_EQ(framework->feedResets, 1);
    EXPECT_TRUE(coordinator->started());
    EXPECT_FALSE(startedWhenTold);
    EXPECT_EQ(coordinator->lastCheck(), framework->lastCheck);
    EXPECT_EQ(defaults.integer(UpdatePreferences::lastLaunchedBuildKey), 120);

    // The check availability arrives through the main queue.
    EXPECT_FALSE(coordinator->canCheckForUpdates());
    Dispatch::main().drain();
    EXPECT_TRUE(coordinator->canCheckForUpdates());
    framework->canCheckObserver(false);
    Dispatch::main().drain();
    EXPECT_FALSE(coordinator->canCheckForUpdates());
    EXPECT_FALSE(coordinator->validateMenuItem(UpdateCoordinator::checkForUpdatesAction));
    EXPECT_TRUE(coordinator->validateMenuItem("copy:"));
    EXPECT_TRUE(coordinator->validateMenuItem(""));

    // The registry's changes are counted after the start.
    auto copy = activity->begin("Copy");
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return coordinator->runningOperations() == 1; }, 20));
    copy->end();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return coordinator->runningOperations() == 0; }, 20));
}

TEST_F(UpdateCoordinatorTest, AFailedStartIsFinalAndExplainsTheCheck) {
    framework->startFailure = UpdateError{updateErrorDomain, updateErrorNotOwnedInstallation, "not ours"};
    coordinator->start();
    // A different error is set for the second start(), so a retry would show up twice: as starts
    // == 2 and as "second" in startError().
    framework->startFailure = UpdateError{updateErrorDomain, 1, "second"};
    coordinator->start();
    EXPECT_EQ(framework->starts, 1);
    EXPECT_EQ(coordinator->startError(), "not ours");
    EXPECT_FALSE(coordinator->started());
    EXPECT_FALSE(framework->canCheckObserver);

    coordinator->checkForUpdates();
    EXPECT_EQ(framework->userChecks, 0);
    EXPECT_EQ(alerts, std::vector<std::string>{"Software updates are not available in this build."});
    EXPECT_FALSE(coordinator->validateMenuItem(UpdateCoordinator::checkForUpdatesAction));
    EXPECT_TRUE(coordinator->validateMenuItem("paste:"));
}

// A build made without its update source keeps "Check for Updates…", which says so instead of failing.
TEST_F(UpdateCoordinatorTest, ABuildWithoutAnUpdateSourceSaysSoWhenChecked) {
    // The not-set-up code is treated apart from the not-owned one: the menu item stays enabled
    // although started() is false, and the alert repeats the error's own description. With
    // updateErrorNotOwnedInstallation, in the test above, the item is disabled and the alert
    // carries a general text.
    framework->startFailure =
        UpdateError{updateErrorDomain, updateErrorNotSetUp, "Software updates are not set up for this build."};
    coordinator->start();
    EXPECT_FALSE(coordinator->started());
    EXPECT_TRUE(coordinator->validateMenuItem(UpdateCoordinator::checkForUpdatesAction));
    coordinator->checkForUpdates();
    EXPECT_EQ(framework->userChecks, 0);
    EXPECT_EQ(alerts, std::vector<std::string>{"Software updates are not set up for this build."});
}

TEST_F(UpdateCoordinatorTest, ChecksInTheBackgroundAtLaunchOnlyWhenBothSwitchesAreOn) {
    struct Case {
        bool automatic;
        std::optional<bool> checkAtLaunch;
        int checks;
    };
    // An absent key counts as on: {true, nullopt} gives 1 check, the same as {true, true}. With
    // the framework's automatic checks off the stored value no longer matters, so {false, true}
    // gives 0.
    for (const auto& [automatic, checkAtLaunch, checks] : std::vector<Case>{
             {true, std::nullopt, 1}, {true, true, 1}, {true, false, 0}, {false, std::nullopt, 0}, {false, true, 0}}) {
        SCOPED_TRACE(testing::Message() << "automatic " << automatic << " at launch "
                                        << (checkAtLaunch ? int(*checkAtLaunch) : -1));
        if (checkAtLaunch)
            defaults.setBool(UpdatePreferences::checkAtLaunchKey, *checkAtLaunch);
        else
            defaults.remove(UpdatePreferences::checkAtLaunchKey);
        // start() works once per coordinator, so each round needs a new one, and the new fake
        // brings its own counters.
        makeCoordinator({});
        framework->automaticChecks = automatic;
        coordinator->start();
        EXPECT_EQ(framework->backgroundChecks, checks);
        if (coordinator->started()) coordinator->checkForUpdates();
        EXPECT_EQ(framework->userChecks, 1);
        Dispatch::main().drain();
    }
}

TEST_F(UpdateCoordinatorTest, ReadsTheBuildNumberAsASignedDecimal) {
    // The whole text has to be an optional sign followed by decimal digits. A leading space, a
    // trailing letter, a lone sign, an empty or an absent text gives 0, and so does a number out
    // of range: INT64_MAX parses, while one more, 9223372036854775808, becomes 0 instead of being
    // clamped.
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {{"120", 120},
                                                                                    {"+7", 7},
                                                                                    {"-3", -3},
                                                                                    {"12a", 0},
                                                                                    {"", 0},
                                                                                    {"+", 0},
                                                                                    {std::nullopt, 0},
                                                                                    {" 1", 0},
                                                                                    {"9223372036854775807", INT64_MAX},
                                                                                    {"-9223372036854775808", INT64_MIN},
                                                                                    {"9223372036854775808", 0}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(UpdateCoordinator::parseBuildNumber(text), expected) << (text ? *text : "(absent)");

    makeCoordinator({{"CFBundleVersion", "12a"}});
    coordinator->start();
    EXPECT_EQ(defaults.integer(UpdatePreferences::lastLaunchedBuildKey), 0);
    Dispatch::main().drain();
}

TEST_F(UpdateCoordinatorTest, KeepsOnlyRealFailuresOfACycle) {
    coordinator->start();
    struct Case {
        std::optional<UpdateError> error;
        std::optional<std::string> lastError;
    };
    // The order matters: "offline" comes before the clean cycle and before updateErrorNoUpdate so
    // that both are seen to clear a kept error. The no-update, canceled and authorize-later codes
    // count as no failure in updateErrorDomain; the no-update number under "OtherDomain" is kept
    // as an error.
    const std::vector<Case> cases = {
        {UpdateError{"NSURLErrorDomain", -1009, "offline"}, "offline"},
        {std::nullopt, std::nullopt},
        {UpdateError{"NSURLErrorDomain", -1009, "offline"}, "offline"},
        {UpdateError{updateErrorDomain, updateErrorNoUpdate, "none"}, std::nullopt},
        {UpdateError{updateErrorDomain, updateErrorInstallationCanceled, "canceled"}, std::nullopt},
        {UpdateError{updateErrorDomain, updateErrorInstallationAuthorizeLater, "later"}, std::nullopt},
        {UpdateError{"OtherDomain", updateErrorNoUpdate, "other 1001"}, "other 1001"},
        {UpdateError{updateErrorDomain, updateErrorSignature, "unsigned"}, "unsigned"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // Each case gets its own time, 1'700'000'002 for index 2, so a last check left over from
        // the case before would be noticed.
        framework->lastCheck = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 + index));
        coordinator->didFinishUpdateCycle(false, cases[index].error);
        EXPECT_EQ(coordinator->lastError(), cases[index].lastError) << "case " << index;
        EXPECT_EQ(coordinator->lastCheck(), framework->lastCheck) << "case " << index;
    }
    Dispatch::main().drain();
}

TEST_F(UpdateCoordinatorTest, AnswersTheFrameworkFromThePreferences) {
    const UpdateItem item{"2.5.0", "131", std::nullopt};
    EXPECT_TRUE(coordinator->shouldDownloadReleaseNotes());
    EXPECT_TRUE(coordinator->shouldHandleShowingScheduledUpdate(item, false));
    EXPECT_TRUE(coordinator->allowedChannels().empty());
    EXPECT_TRUE(coordinator->supportsGentleScheduledUpdateReminders());
    bool installedNow = false;
    EXPECT_FALSE(coordinator->willInstallUpdateOnQuit(item, [&] { installedNow = true; }));
    EXPECT_FALSE(installedNow);
    defaults.setBool(UpdatePreferences::showReleaseNotesKey, false);
    defaults.setBool(UpdatePreferences::showNotificationsKey, false);
    EXPECT_FALSE(coordinator->shouldDownloadReleaseNotes());
    EXPECT_FALSE(coordinator->shouldHandleShowingScheduledUpdate(item, true));

    // A found update is stored, a cycle without one clears it, and showing an update stores the
    // one shown, so the latest call decides availableUpdate().
    coordinator->didFindValidUpdate(item);
    EXPECT_EQ(coordinator->availableUpdate(), (UpdateCoordinator::AvailableUpdate{"2.5.0", "131", std::nullopt}));
    coordinator->didNotFindUpdate(UpdateError{});
    EXPECT_FALSE(coordinator->availableUpdate());
    coordinator->willHandleShowingUpdate(false, UpdateItem{"2.6.0", "140", std::nullopt}, false);
    EXPECT_EQ(coordinator->availableUpdate()->build, "140");
}

TEST_F(UpdateCoordinatorTest, NamesTheFeedsHost) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"https://updates.example.org/linux/feed.json", "updates.example.org"},
        {"https://user@updates.example.org:8443/feed.json", "updates.example.org"},
        {"https://[::1]:4443/feed.json", "::1"},
        {"https://127.0.0.1", "127.0.0.1"},
        {"not an address", "\u2014"},
        {"https:///feed.json", "\u2014"},
        {std::nullopt, "\u2014"}};
    for (const auto& [feed, host] : cases) {
        framework->feed = feed;
        EXPECT_EQ(coordinator->updateServerText(), host) << (feed ? *feed : "(none)");
    }
}

TEST_F(UpdateCoordinatorTest, RelaunchesAtOnceWhileNothingRuns) {
    coordinator->start();
    bool relaunched = false;
    // False tells the framework not to wait. The handler must then stay unused, or the relaunch
    // would happen twice.
    EXPECT_FALSE(coordinator->shouldPostponeRelaunch({"2.5.0", "131", std::nullopt}, [&] { relaunched = true; }));
    EXPECT_FALSE(relaunched);  // the framework goes on by itself
    EXPECT_FALSE(coordinator->installWaitingForOperations());
    EXPECT_TRUE(alerts.empty());
    Dispatch::main().drain();
}

TEST_F(UpdateCoordinatorTest, HoldsTheRelaunchUntilEveryOperationHasEnded) {
    coordinator->start();
    auto first = activity->begin("Copy");
    auto second = activity->begin("Move");
    int relaunches = 0;
    // Starts as true so that the check below proves the waiting flag was cleared before the
    // handler ran.
    bool waitingWhenRelaunched = true;
    EXPECT_TRUE(coordinator->shouldPostponeRelaunch({"2.5.0", "131", std::nullopt}, [&] {
        ++relaunches;
        waitingWhenRelaunched = coordinator->installWaitingForOperations();
    }));
    EXPECT_TRUE(coordinator->installWaitingForOperations());
    EXPECT_EQ(alerts, std::vector<std::string>{"Update ready"});

    first->end();
    // Gives a relaunch made too early time to show: with "Move" still running the count is 1 and
    // the handler has to stay uncalled.
    Dispatch::main().runFor(0.05);
    EXPECT_EQ(relaunches, 0);
    EXPECT_EQ(coordinator->runningOperations(), 1);
    second->end();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return relaunches == 1; }, 20));
    EXPECT_FALSE(waitingWhenRelaunched);
    Dispatch::main().runFor(0.05);
    EXPECT_EQ(relaunches, 1);
}

// The registry's idle callback only schedules the coordinator's last step; a copy the user starts
// between the two must be waited for as well.
TEST_F(UpdateCoordinatorTest, WaitsForACopyBegunBetweenTheIdleCallbackAndTheRelaunch) {
    coordinator->start();
    // Empties the queue of what start() left, so that the single drain after copy->end() runs the
    // idle callback and stops short of the last step.
    Dispatch::main().drain();
    auto copy = activity->begin("Copy");
    int relaunches = 0;
    ASSERT_TRUE(coordinator->shouldPostponeRelaunch({"2.5.0", "131", std::nullopt}, [&] { ++relaunches; }));
    copy->end();
    // Runs the registry's idle callback, which schedules the last step.
    Dispatch::main().drain();
    ASSERT_EQ(relaunches, 0);
    // Begun while the last step is queued but has not run. That step has to look at the registry
    // again and go back to waiting, which is why the flag is still true below.
    auto lateCopy = activity->begin("Copy");
    Dispatch::main().runFor(0.05);
    EXPECT_EQ(relaunches, 0) << "relaunched while a copy ran";
    EXPECT_TRUE(coordinator->installWaitingForOperations());
    lateCopy->end();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return relaunches == 1; }, 20));
    EXPECT_FALSE(coordinator->installWaitingForOperations());
}

TEST_F(UpdateCoordinatorTest, RelaunchesWhenTheCoordinatorHasGone) {
    auto copy = activity->begin("Copy");
    int relaunches = 0;
    ASSERT_TRUE(coordinator->shouldPostponeRelaunch({"2.5.0", "131", std::nullopt}, [&] { ++relaunches; }));
    // Drops the coordinator while the handler is held. The framework was already told to wait, so
    // the handler has to run without the coordinator or the relaunch would be lost.
    coordinator.reset();
    copy->end();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return relaunches == 1; }, 20));
}

}  // namespace
}  // namespace skerro
