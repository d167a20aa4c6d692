/*
 * Plays the start-up from splash to main window on a fake clock, so that no case has to wait. The
 * sequence under test gets its clock, its queues and its windows as callbacks, and the fixture
 * records what it does with them. Main-queue tasks wait in a map ordered by due time until
 * runUntil moves the clock to them, and the scan waits until finishScan runs it. Each case thus
 * picks the order of three events: the scan's end, the main window becoming ready, and the end of
 * the two seconds the splash must stay.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "shell/StartupSequence.h"

using namespace skerro;

namespace {

// A fake clock with a main queue of timed tasks, and a background queue that runs only when the test
// says so, so each case decides when the scan ends against the splash time.
class StartupSequenceTest : public ::testing::Test {
protected:
    // Leaves each test at time 100 with the splash shown and the scan handed over but not yet run.
    void SetUp() override {
        StartupSequence::Environment environment;
        environment.now = [this] { return now; };
        environment.runOnMain = [this](std::function<void()> task) {
            // The rising number keeps tasks posted at the same moment in the order they were
            // posted, as a real main queue would.
            queue.emplace(Key{now, ++order}, std::move(task));
        };
        environment.runOnMainAfter = [this](double seconds, std::function<void()> task) {
            queue.emplace(Key{now + seconds, ++order}, std::move(task));
        };
        environment.runInBackground = [this](std::function<void()> task) { background.push_back(std::move(task)); };

        StartupSequence::Windows windows;
        windows.splashIsUp = [this] { return splashUp; };
        windows.updateSplash = [this](const std::string& text, std::optional<double> fraction) {
            splashTexts.push_back(text);
            splashFraction = fraction;
        };
        // The splash counts as up until the fade is over, and it is taken down before faded() is
        // called, so the sequence finds it gone when it goes on.
        windows.fadeOutSplash = [this](std::function<void()> faded) {
            fadeStartedAt = now;
            // The fade is an animation of 0.45 s on the main queue.
            queue.emplace(Key{now + StartupSequence::fadeSeconds, ++order}, [this, faded] {
                splashUp = false;
                faded();
            });
        };
        windows.mainWindowReady = [this] { return ready; };
        windows.completeStartup = [this] {
            completedAt = now;
            ++completions;
        };

        sequence = std::make_shared<StartupSequence>(
            std::move(environment), std::move(windows),
            [this](OperationControl& control, const auto& progress) { return scan(control, progress); });
        sequence->splashPresented();
        sequence->startApplicationScan();
    }

    // Runs the queued main-queue tasks due until `time`, moving the clock to each.
    void runUntil(double time) {
        // The front is looked up anew on each round, because a task may queue another that is also
        // due before `time`.
        while (!queue.empty() && queue.begin()->first.due <= time) {
            auto entry = queue.begin();
            // A task can be overdue, and the clock must not run backwards for it.
            now = std::max(now, entry->first.due);
            // Moved out and erased before it runs, so a task that adds to the queue never meets
            // its own entry.
            auto task = std::move(entry->second);
            queue.erase(entry);
            task();
        }
        now = std::max(now, time);
    }

    // The scan, run at the current time: 120 bundles, 30 measured with 2 issues, then all.
    void finishScan() {
        // Exactly one waiting task shows that the scan was handed over once and has not been run
        // yet.
        ASSERT_EQ(background.size(), 1u);
        auto task = std::move(background.front());
        background.clear();
        task();
    }

    StartupScanReport scan(OperationControl& control, const std::function<void(const StartupScanProgress&)>& progress) {
        progress({0, 120, 0});
        progress({30, 120, 2});
        // Throws once the scan has been cancelled, so no report is returned; the two progress
        // calls above have been made by then.
        control.checkpoint();
        // The report carries the installation as a function, and `installs` counts when the
        // sequence really calls it, not when the scan ends.
        return {issues, [this] { ++installs; }};
    }

    void mainWindowBecomesReady() {
        // Set before the call, because finishStartupIfReady asks mainWindowReady and would
        // otherwise find the window not ready.
        ready = true;
        sequence->finishStartupIfReady();
    }

    struct Key {
        double due;
        long order;
        // Earliest due time first, then posting order, so begin() is always the next task to run.
        bool operator<(const Key& other) const { return due != other.due ? due < other.due : order < other.order; }
    };

    // Starting away from zero tells clock times from times since the start: a scan that ends at
    // 100 reports 0.0.
    double now = 100;
    long order = 0;
    std::multimap<Key, std::function<void()>> queue;
    std::vector<std::function<void()>> background;
    bool splashUp = true;
    bool ready = false;
    long issues = 3;
    std::vector<std::string> splashTexts;
    std::optional<double> splashFraction;
    std::optional<double> fadeStartedAt;
    std::optional<double> completedAt;
    int completions = 0;
    int installs = 0;
    std::shared_ptr<StartupSequence> sequence;
    // Needed only where a real worker thread posts to the queue; the other tests stay on one
    // thread.
    std::mutex queueMutex;
    const std::thread::id mainThread = std::this_thread::get_id();
};

}  // namespace

TEST_F(StartupSequenceTest, TheSplashShowsTheScanAsItGoes) {
    EXPECT_EQ(splashTexts, std::vector<std::string>{"Finding applications…"});
    EXPECT_FALSE(splashFraction);
    EXPECT_TRUE(sequence->scanRunning());
    finishScan();
    // Delivers the posted updates without moving the clock; until then only the first text has
    // been shown.
    runUntil(now);
    EXPECT_EQ(splashTexts, (std::vector<std::string>{
                               "Finding applications…", "0 of 120 applications checked · 0 issues",
                               "30 of 120 applications checked · 2 issues", "Application scan finished · 3 issues"}));
    EXPECT_EQ(splashFraction, 1.0);
    EXPECT_EQ(sequence->scanCompletedAt(), 0.0);
}

TEST_F(StartupSequenceTest, AQuickScanKeepsTheSplashTwoSecondsThenFadesForOneFortyFive) {
    runUntil(100.5);
    finishScan();
    runUntil(100.6);
    mainWindowBecomesReady();
    EXPECT_EQ(installs, 1) << "installed as soon as both the result and the ready window exist";
    EXPECT_TRUE(sequence->cacheInstalled());
    EXPECT_FALSE(sequence->scanRunning());
    runUntil(110);
    ASSERT_TRUE(fadeStartedAt);
    // The splash went up at 100, so its two seconds end at 102. The fade starts at the first
    // re-check from then on, hence a range one re-check interval wide, with a little room for
    // rounding in the added intervals.
    EXPECT_GE(*fadeStartedAt, 102.0);
    EXPECT_LT(*fadeStartedAt, 102.0 + StartupSequence::recheckSeconds + 1e-9);
    ASSERT_TRUE(completedAt);
    EXPECT_NEAR(*completedAt - *fadeStartedAt, 0.45, 1e-9);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(sequence->splashGone());
    // A re-check that kept queuing itself would still be found here.
    EXPECT_TRUE(queue.empty()) << "no re-check after the transition";
}

TEST_F(StartupSequenceTest, ASlowScanEndsTheSplashAtTheFirstRecheckAfterIt) {
    mainWindowBecomesReady();
    EXPECT_EQ(installs, 0);
    runUntil(105);
    // The window is ready and the two seconds ended at 102, so at 105 the unfinished scan is the
    // only thing holding the splash.
    EXPECT_FALSE(fadeStartedAt) << "the splash waits for the scan";
    finishScan();
    runUntil(110);
    ASSERT_TRUE(fadeStartedAt);
    EXPECT_GE(*fadeStartedAt, 105.0);
    EXPECT_LE(*fadeStartedAt, 105.0 + StartupSequence::recheckSeconds + 1e-9);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(completions, 1);
}

TEST_F(StartupSequenceTest, AWindowReadyAfterTheScanInstallsAtOnceAndStillWaitsTwoSeconds) {
    finishScan();
    runUntil(100.3);
    EXPECT_EQ(installs, 0) << "no window to install into yet";
    runUntil(101.0);
    mainWindowBecomesReady();
    // Installing does not wait for the splash: it happens at 101, while the fade may not start
    // before 102.
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(fadeStartedAt);
    sequence->finishStartupIfReady();  // a second call installs nothing more
    runUntil(103);
    EXPECT_EQ(installs, 1);
    ASSERT_TRUE(fadeStartedAt);
    EXPECT_GE(*fadeStartedAt, 102.0);
}

TEST_F(StartupSequenceTest, QuittingDuringTheSplashCancelsTheScanAndInstallsNothing) {
    mainWindowBecomesReady();
    runUntil(100.4);
    sequence->cancel();
    // Counted before the scan runs, since it still reports progress twice before it reaches its
    // checkpoint.
    const std::size_t textsBefore = splashTexts.size();
    finishScan();  // the scan meets its checkpoint and stops
    runUntil(110);
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(splashTexts.size(), textsBefore) << "progress after the cancel is dropped";
    EXPECT_FALSE(sequence->scanCompletedAt());
    EXPECT_FALSE(fadeStartedAt);
}

TEST_F(StartupSequenceTest, AResultThatArrivesAfterTheCancelIsDropped) {
    finishScan();
    // The scan has already run to its end, but its result still sits in the main queue. The cancel
    // has to take effect when the result is delivered, not just inside the scan.
    sequence->cancel();
    mainWindowBecomesReady();
    runUntil(110);
    EXPECT_EQ(installs, 0);
    EXPECT_FALSE(sequence->scanCompletedAt());
}

TEST_F(StartupSequenceTest, AFailedScanStillEndsTheSplash) {
    // Replaces the sequence from SetUp, whose waiting scan must go as well, because this case
    // needs a scan that throws and windows without a splash.
    sequence.reset();
    background.clear();
    // The members are filled by position: clock, background, main queue, delayed main queue. The
    // background runner calls the task directly, so the scan fails inside startApplicationScan.
    StartupSequence::Environment environment{[this] { return now; }, [](std::function<void()> task) { task(); },
                                             [this](std::function<void()> task) {
                                                 queue.emplace(Key{now, ++order}, std::move(task));
                                             },
                                             [this](double seconds, std::function<void()> task) {
                                                 queue.emplace(Key{now + seconds, ++order}, std::move(task));
                                             }};
    // The splash callbacks stay empty, so the sequence has to manage without them and complete
    // with no fade.
    StartupSequence::Windows windows;
    windows.mainWindowReady = [] { return true; };
    windows.completeStartup = [this] { ++completions; };
    sequence = std::make_shared<StartupSequence>(environment, windows,
                                                 [](OperationControl&, const auto&) -> StartupScanReport {
                                                     // The sequence has to catch this itself; otherwise
                                                     // it would leave startApplicationScan and end the
                                                     // test.
                                                     throw DuvaneError::permissionDenied("/Applications");
                                                 });
    sequence->splashPresented();
    sequence->startApplicationScan();
    sequence->finishStartupIfReady();
    // Past 102, when the two seconds are over.
    runUntil(103);
    EXPECT_EQ(completions, 1) << "without a splash the start-up completes at once when its time is up";
}

// The scan runs on a real thread: its progress and result come back through the main queue only.
TEST_F(StartupSequenceTest, TheScanRunsOffTheMainThread) {
    sequence.reset();
    std::thread::id scanThread;
    std::thread worker;
    StartupSequence::Environment environment{[this] { return now; },
                                             [&](std::function<void()> task) { worker = std::thread(std::move(task)); },
                                             [this](std::function<void()> task) {
                                                 // The worker posts from its own thread while this
                                                 // one may be using the queue.
                                                 std::lock_guard lock(queueMutex);
                                                 // A due time of 0 is past whatever the clock says,
                                                 // so these tasks run in the order they were posted.
                                                 queue.emplace(Key{0, ++order}, std::move(task));
                                             },
                                             [](double, std::function<void()>) {}};
    StartupSequence::Windows windows;
    windows.splashIsUp = [] { return true; };
    windows.updateSplash = [this](const std::string& text, std::optional<double>) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        splashTexts.push_back(text);
    };
    sequence = std::make_shared<StartupSequence>(environment, windows, [&](OperationControl&, const auto& progress) {
        scanThread = std::this_thread::get_id();
        progress({1, 1, 0});
        return StartupScanReport{};
    });
    // Drops the text that the sequence from SetUp has already shown.
    splashTexts.clear();
    sequence->splashPresented();
    sequence->startApplicationScan();
    // After the join all of the worker's posts are in the queue, and scanThread, which the worker
    // wrote, can be read without a race.
    worker.join();
    EXPECT_NE(scanThread, mainThread);
    // Held while the tasks run, so none of them may post to this main queue again: the mutex is
    // not recursive.
    std::lock_guard lock(queueMutex);
    runUntil(now);
    EXPECT_EQ(splashTexts.back(), "Application scan finished · 0 issues");
    EXPECT_EQ(sequence->scanCompletedAt(), 0.0);
}
