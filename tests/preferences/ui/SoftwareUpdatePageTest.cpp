/*
 * Checks what the software update page shows and writes, using a real UpdateCoordinator over a
 * fake update framework. A test changes the fake's fields or calls the coordinator's callbacks,
 * lets the queued redraw run with settle(), and then reads the page's widgets through
 * SoftwareUpdatePageTestAccess. Clicks go the other way, from a widget to the fake or to the
 * stored defaults. Each test starts with a fresh coordinator and page that have not been started,
 * so those that need a running updater call start() themselves.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>

#include "../FakeUpdateFramework.h"
#include "core/FileOperationActivity.h"
#include "platform/Dispatch.h"
#include "platform/ResourceBundle.h"
#include "platform/UserDefaults.h"
#include "preferences/UpdateCoordinator.h"
#include "preferences/ui/SoftwareUpdatePage.h"
#include "preferences/ui/SoftwareUpdatePageTestAccess.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using Clock = std::chrono::system_clock;

class SoftwareUpdatePageTest : public ::testing::Test {
protected:
    // These two values come back in the first detail row as "2.4.0 (Build 120)". A test that needs
    // other bundle data calls make() again.
    SoftwareUpdatePageTest() { make({{"CFBundleShortVersionString", "2.4.0"}, {"CFBundleVersion", "120"}}); }

    void make(std::map<std::string, std::string> info) {
        // The old page was given the coordinator and the bundle, so it goes before either of them
        // is replaced.
        page.reset();
        bundle = std::make_unique<FolderResourceBundle>(tree.path("resources"), std::vector<std::string>{"en"},
                                                        std::move(info));
        // The factory keeps a second pointer to the fake in `framework`. Tests set its fields
        // before start(), so it has to exist by the time make() returns.
        coordinator = UpdateCoordinator::make(defaults, *bundle, activity, [this](UpdateCoordinator&) {
            framework = std::make_shared<test::FakeUpdateFramework>();
            return framework;
        });
        // Neither callback shows anything, and the one that returns a bool answers false, so no
        // alert holds up a test waiting for a user.
        coordinator->setAlerts(
            {[](const std::string&) {}, [](const std::string&, const std::string&) { return false; }});
        page = std::make_unique<SoftwareUpdatePage>(*coordinator, nullptr, bundle.get());
    }

    // Lets the queued redraw run.
    void settle() {
        // The main queue is drained first, so that whatever its work posts to Qt is delivered by
        // processEvents().
        Dispatch::main().drain();
        QApplication::processEvents();
    }

    std::string title() const { return SoftwareUpdatePageTestAccess::statusTitle(*page)->text().toStdString(); }

    // Members are destroyed in reverse order: the page goes before the coordinator and bundle it
    // was given, and the tree goes last, after the defaults whose file lies in it.
    test::TempTree tree;
    UserDefaults defaults{tree.path("standard.json")};
    std::shared_ptr<FileOperationActivity> activity = FileOperationActivity::make();
    std::unique_ptr<FolderResourceBundle> bundle;
    std::shared_ptr<test::FakeUpdateFramework> framework;
    std::shared_ptr<UpdateCoordinator> coordinator;
    std::unique_ptr<SoftwareUpdatePage> page;
};

TEST_F(SoftwareUpdatePageTest, SnapsTheIntervalToTheNearestChoiceAndTheShorterOnATie) {
    // 32400 lies 10800 from both 21600 (6 hours) and 43200 (12 hours), and 64800 lies 21600 from
    // both 43200 and 86400, so each tie must take the shorter choice. 3600 and 1000000 fall
    // outside the range of choices and go to its ends. NaN has no nearest choice and falls back to
    // 6 hours.
    const std::vector<std::pair<double, std::string>> cases = {
        {32400, "Every 6 hours"}, {64800, "Every 12 hours"}, {3600, "Every 6 hours"},        {1000000, "Weekly"},
        {86400, "Daily"},         {172801, "Every 2 days"},  {std::nan(""), "Every 6 hours"}};
    for (const auto& [seconds, label] : cases) {
        EXPECT_EQ(checkIntervalLabel(snappedCheckInterval(seconds)), label) << seconds;
        framework->interval = seconds;
        page->refresh();
        EXPECT_EQ(SoftwareUpdatePageTestAccess::intervalPicker(*page)->currentText().toStdString(), label) << seconds;
    }
    // The last case left NaN in the fake. Finding it still there shows that refresh() snaps only
    // the displayed choice and leaves the framework's interval alone.
    EXPECT_TRUE(std::isnan(framework->interval)) << "the shown choice was written back";
}

TEST_F(SoftwareUpdatePageTest, ShowsTheFirstStatusRuleThatHolds) {
    // Before start() the title is the same as after it; only the button tells the two states
    // apart.
    EXPECT_EQ(title(), "Not checked yet");
    EXPECT_FALSE(SoftwareUpdatePageTestAccess::checkNowButton(*page)->isEnabled());

    coordinator->start();
    settle();
    EXPECT_EQ(title(), "Not checked yet");
    EXPECT_TRUE(SoftwareUpdatePageTestAccess::checkNowButton(*page)->isEnabled());

    framework->lastCheck = Clock::time_point(std::chrono::seconds(1'790'000'000));
    coordinator->didFinishUpdateCycle(false, UpdateError{"NSURLErrorDomain", -1009, "The network is offline."});
    settle();
    EXPECT_EQ(title(), "Update server not reachable");
    EXPECT_EQ(SoftwareUpdatePageTestAccess::statusMessage(*page)->text().toStdString(),
              "The network is offline. Skerro Duvane keeps working; the next check runs automatically.");

    // The found update takes over from the failure title, although no new cycle has finished since
    // the failed one.
    coordinator->didFindValidUpdate({"2.5.0", "131", std::nullopt});
    settle();
    EXPECT_EQ(title(), "Version 2.5.0 is available");
    EXPECT_EQ(page->detailValue(1)->text().toStdString(), "2.5.0 (Build 131)");

    // A check running outranks the known update, and "Check Now" waits for it.
    framework->canCheckObserver(false);
    settle();
    EXPECT_EQ(title(), "Checking for updates…");
    EXPECT_FALSE(SoftwareUpdatePageTestAccess::checkNowButton(*page)->isEnabled());

    framework->canCheckObserver(true);
    // Once the check is over, the 2.5.0 found earlier must not come back as the title, nor may the
    // failure of the first cycle.
    coordinator->didNotFindUpdate({});
    coordinator->didFinishUpdateCycle(false, std::nullopt);
    settle();
    EXPECT_EQ(title(), "Skerro Duvane is up to date");
    // rfind() with position 0 tests for a prefix. The time that follows "last check " is left
    // unchecked.
    EXPECT_EQ(SoftwareUpdatePageTestAccess::statusMessage(*page)->text().toStdString().rfind(
                  "Version 2.4.0 · last check ", 0),
              0u);
    EXPECT_EQ(page->detailValue(0)->text().toStdString(), "2.4.0 (Build 120)");
    EXPECT_EQ(page->detailValue(4)->text().toStdString(), "updates.example.org");
}

TEST_F(SoftwareUpdatePageTest, AFailedStartShowsItsReasonOnceAndKeepsCheckNowOff) {
    // A bundle without version keys, which is why the first detail row reads "? (Build ?)" at the
    // end. The failure is set on the new fake, since make() replaces the previous one.
    make({});
    framework->startFailure = UpdateError{updateErrorDomain, updateErrorNotOwnedInstallation, "Not ours."};
    coordinator->start();
    settle();
    EXPECT_EQ(title(), "Software updates are unavailable");
    EXPECT_EQ(SoftwareUpdatePageTestAccess::statusMessage(*page)->text().toStdString(), "Not ours.");
    int shown = 0;
    // The page itself is not shown here, so isVisible() would be false for its labels; isHidden()
    // tells which of them were hidden explicitly.
    for (const QLabel* label : page->findChildren<QLabel*>())
        if (!label->isHidden() && label->text().contains(QStringLiteral("Not ours."))) ++shown;
    EXPECT_EQ(shown, 1) << "the reason is said once";
    EXPECT_FALSE(SoftwareUpdatePageTestAccess::checkNowButton(*page)->isEnabled());
    EXPECT_EQ(page->detailValue(0)->text().toStdString(), "? (Build ?)");
}

TEST_F(SoftwareUpdatePageTest, TheWaitingNoticeCountsTheRunningOperations) {
    coordinator->start();
    auto first = activity->begin("Copy");
    auto second = activity->begin("Move");
    // Two operations are running, so the relaunch has to be put off. The handler passed along is
    // empty because only the notice is of interest here.
    ASSERT_TRUE(coordinator->shouldPostponeRelaunch({"2.5.0", "131", std::nullopt}, [] {}));
    // The coordinator's count follows the activity through the main queue, so the test pumps that
    // queue until the number arrives instead of reading it at once.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return coordinator->runningOperations() == 2; }, 20));
    settle();
    EXPECT_EQ(title(), "Update ready");
    EXPECT_FALSE(SoftwareUpdatePageTestAccess::waitingNotice(*page)->isHidden());
    EXPECT_NE(
        SoftwareUpdatePageTestAccess::waitingNoticeText(*page)->text().toStdString().find("Running operations: 2"),
        std::string::npos);
    first->end();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return coordinator->runningOperations() == 1; }, 20));
    settle();
    EXPECT_NE(
        SoftwareUpdatePageTestAccess::waitingNoticeText(*page)->text().toStdString().find("Running operations: 1"),
        std::string::npos);
    second->end();
    // Ending the last operation ends the wait itself, so the condition is the waiting flag and not
    // a count of zero.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !coordinator->installWaitingForOperations(); }, 20));
    settle();
    EXPECT_TRUE(SoftwareUpdatePageTestAccess::waitingNotice(*page)->isHidden());
    EXPECT_NE(title(), "Update ready");
}

TEST_F(SoftwareUpdatePageTest, WritesTheSettingsAndDisablesWhatAutomaticChecksGovern) {
    // Nothing stored: the three preference switches show on; nothing recorded yet.
    EXPECT_TRUE(SoftwareUpdatePageTestAccess::checkAtLaunchSwitch(*page)->isChecked());
    EXPECT_TRUE(SoftwareUpdatePageTestAccess::releaseNotesSwitch(*page)->isChecked());
    EXPECT_TRUE(SoftwareUpdatePageTestAccess::notificationsSwitch(*page)->isChecked());
    EXPECT_EQ(page->detailValue(3)->text().toStdString(), "None recorded");
    EXPECT_EQ(page->detailValue(2)->text().toStdString(), "Never");

    // Checking at launch shows on but cannot be changed, because automatic checks are still off:
    // the checked state and the enabled state are independent.
    EXPECT_FALSE(SoftwareUpdatePageTestAccess::checkAtLaunchSwitch(*page)->isEnabled());
    EXPECT_FALSE(SoftwareUpdatePageTestAccess::intervalPicker(*page)->isEnabled());
    EXPECT_FALSE(SoftwareUpdatePageTestAccess::automaticDownloadsSwitch(*page)->isEnabled());

    // Automatic downloads need two things, automatic checks switched on and the framework's
    // permission. The launch switch and the interval need only the first, so they become enabled
    // while downloads stay off limits.
    framework->allowsAutomatic = false;
    SoftwareUpdatePageTestAccess::automaticChecksSwitch(*page)->click();
    settle();
    EXPECT_TRUE(framework->automaticChecks);
    EXPECT_TRUE(SoftwareUpdatePageTestAccess::checkAtLaunchSwitch(*page)->isEnabled());
    EXPECT_TRUE(SoftwareUpdatePageTestAccess::intervalPicker(*page)->isEnabled());
    EXPECT_FALSE(SoftwareUpdatePageTestAccess::automaticDownloadsSwitch(*page)->isEnabled());
    framework->allowsAutomatic = true;
    // Setting a field of the fake notifies nobody, so the change is announced by hand to make the
    // page redraw.
    coordinator->announceChange();
    settle();
    EXPECT_TRUE(SoftwareUpdatePageTestAccess::automaticDownloadsSwitch(*page)->isEnabled());

    const int daily = SoftwareUpdatePageTestAccess::intervalPicker(*page)->findText("Daily");
    SoftwareUpdatePageTestAccess::intervalPicker(*page)->setCurrentIndex(daily);
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test emits it itself. Daily then has to arrive as 24 × 3600 = 86400 seconds.
    emit SoftwareUpdatePageTestAccess::intervalPicker(*page)->activated(daily);
    EXPECT_EQ(framework->interval, 86400);

    SoftwareUpdatePageTestAccess::automaticDownloadsSwitch(*page)->click();
    EXPECT_TRUE(framework->automaticDownloads);
    SoftwareUpdatePageTestAccess::releaseNotesSwitch(*page)->click();
    SoftwareUpdatePageTestAccess::checkAtLaunchSwitch(*page)->click();
    settle();
    EXPECT_EQ(defaults.object(UpdatePreferences::showReleaseNotesKey), nlohmann::json(false));
    EXPECT_EQ(defaults.object(UpdatePreferences::checkAtLaunchKey), nlohmann::json(false));
    // The notifications switch was displayed as on but not clicked, and showing a default value
    // must not store it.
    EXPECT_FALSE(defaults.hasKey(UpdatePreferences::showNotificationsKey));
    EXPECT_FALSE(SoftwareUpdatePageTestAccess::releaseNotesSwitch(*page)->isChecked());

    // The two launches move from build 120 to 121, after which the row that read "None recorded"
    // names 2.4.1. They are written through separate UpdatePreferences objects over the same
    // defaults, so the page is refreshed explicitly.
    UpdatePreferences(defaults).recordLaunch(120, "2.4.0", Clock::now());
    UpdatePreferences(defaults).recordLaunch(121, "2.4.1", Clock::time_point(std::chrono::seconds(1'790'000'000)));
    page->refresh();
    EXPECT_EQ(page->detailValue(3)->text().toStdString().rfind("2.4.1 on ", 0), 0u);
}

TEST_F(SoftwareUpdatePageTest, CheckNowReachesTheFramework) {
    // click() does nothing on a disabled button, and this one stays disabled until the coordinator
    // has started.
    coordinator->start();
    settle();
    SoftwareUpdatePageTestAccess::checkNowButton(*page)->click();
    EXPECT_EQ(framework->userChecks, 1);
}

}  // namespace
}  // namespace skerro
