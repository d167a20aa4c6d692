#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace skerro {

class OperationControl;

// How far the start-up application scan has come: measured bundles of the total, and the issues met.
struct StartupScanProgress {
    long measured = 0;
    long total = 0;
    long issues = 0;
};

// What the start-up application scan found: its issue count, and how its result reaches the panels
// (run once on the main thread when both the main window and the result are there; may be empty).
struct StartupScanReport {
    long issues = 0;
    std::function<void()> install;
};

// The scan itself, run once on a utility queue. It reports progress through the callback (from its
// own thread), stops at its checkpoints once the control is cancelled, and returns its report.
using StartupScan = std::function<StartupScanReport(OperationControl& control,
                                                    const std::function<void(const StartupScanProgress&)>& progress)>;

// The start-up behind the splash: the application scan on a utility queue with its progress on the
// splash, then, once the main window is ready, the result handed to the panels and the splash kept
// for at least 2.0 s and as long as the scan took, looked at again every 0.15 s, faded out and
// followed by the main window. Every step runs on the main queue; the queued steps hold the
// sequence weakly. Create it with std::make_shared.
class StartupSequence : public std::enable_shared_from_this<StartupSequence> {
public:
    static constexpr double minimumSplashSeconds = 2.0;
    static constexpr double recheckSeconds = 0.15;
    static constexpr double fadeSeconds = 0.45;

    // Where time and work come from: the monotonic clock and the queues (tests give fakes).
    struct Environment {
        std::function<double()> now;
        std::function<void(std::function<void()>)> runInBackground;
        std::function<void(std::function<void()>)> runOnMain;
        std::function<void(double seconds, std::function<void()>)> runOnMainAfter;
    };
    // What the sequence does to the windows.
    struct Windows {
        std::function<bool()> splashIsUp;
        std::function<void(const std::string& text, std::optional<double> fraction)> updateSplash;
        // Fades the splash out and then calls `faded`, at once when it has no window. Empty when
        // there is no splash at all: the start-up then completes at once.
        std::function<void(std::function<void()> faded)> fadeOutSplash;
        std::function<bool()> mainWindowReady;
        // Shows the main window, starts the recovery check and opens a path handed over meanwhile.
        std::function<void()> completeStartup;
    };

    StartupSequence(Environment environment, Windows windows, StartupScan scan);
    ~StartupSequence();
    StartupSequence(const StartupSequence&) = delete;
    StartupSequence& operator=(const StartupSequence&) = delete;

    // The splash is on screen: the origin of the splash time.
    void splashPresented();
    // Says "Finding applications…" and starts the scan in the background.
    void startApplicationScan();
    // Called when the main window is ready and by the sequence's own re-checks.
    void finishStartupIfReady();
    // Quitting: the scan stops at its next checkpoint, and its later progress and result are dropped.
    void cancel();

    bool scanRunning() const { return scanRunning_; }
    bool cacheInstalled() const { return cacheInstalled_; }
    bool transitionStarted() const { return transitionStarted_; }
    bool splashGone() const { return splashGone_; }
    // The scan's duration counted from the splash's appearance; none until it has ended.
    std::optional<double> scanCompletedAt() const { return scanCompletedAt_; }

private:
    void showScanProgress(const StartupScanProgress& progress);
    void acceptScanResult(StartupScanReport report);
    void splashDidFadeOut();
    bool cancelled() const;

    Environment environment_;
    Windows windows_;
    StartupScan scan_;
    std::shared_ptr<OperationControl> control_;
    double splashPresentedAt_ = 0;
    std::optional<StartupScanReport> scanResult_;
    std::optional<double> scanCompletedAt_;
    bool scanRunning_ = false;
    bool cacheInstalled_ = false;
    bool transitionStarted_ = false;
    bool splashGone_ = false;
};

}  // namespace skerro
