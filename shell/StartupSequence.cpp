/*
 * Runs the scan on a background worker and brings its progress and report back to the main queue,
 * where the sequence's own fields change. splashPresented must come first, since later times are
 * measured from it. The splash leaves once the main window is ready, the scan has ended and the
 * minimum time has passed; from the window's readiness on, finishStartupIfReady re-checks this
 * until it can start the fade.
 */
#include "shell/StartupSequence.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "platform/Localizer.h"
#include "platform/Log.h"

namespace skerro {

namespace {

const Log startupLog("StartupSequence");

}  // namespace

StartupSequence::StartupSequence(Environment environment, Windows windows, StartupScan scan)
    : environment_(std::move(environment)),
      windows_(std::move(windows)),
      scan_(std::move(scan)),
      control_(std::make_shared<OperationControl>()) {}

// The worker shares ownership of the control, so a scan that outlives the sequence still sees this
// cancellation.
StartupSequence::~StartupSequence() { control_->cancel(); }

void StartupSequence::splashPresented() { splashPresentedAt_ = environment_.now(); }

bool StartupSequence::cancelled() const { return control_->isCancelled(); }

void StartupSequence::cancel() { control_->cancel(); }

void StartupSequence::startApplicationScan() {
    if (windows_.splashIsUp && windows_.splashIsUp()) windows_.updateSplash(localized("Finding applications…"), {});
    scanRunning_ = true;
    std::weak_ptr<StartupSequence> weak = weak_from_this();
    auto forwardProgress = [weak, runOnMain = environment_.runOnMain](const StartupScanProgress& progress) {
        runOnMain([weak, progress] {
            if (auto sequence = weak.lock()) sequence->showScanProgress(progress);
        });
    };
    // The worker captures copies and a weak pointer, not `this`, because the sequence may be
    // destroyed while the scan runs. Only the blocks posted to the main queue lock that pointer.
    environment_.runInBackground(
        [weak, scan = scan_, control = control_, forwardProgress, runOnMain = environment_.runOnMain] {
            StartupScanReport report;
            try {
                if (scan) report = scan(*control, forwardProgress);
            } catch (const DuvaneError& error) {
                // A cancelled scan posts no report, so scanCompletedAt_ stays empty. The other
                // failures caught here go on to post the default report: 0 issues and nothing to
                // install.
                if (error.isCancelled()) return;
                // A scan that failed has ended all the same: the splash must not wait for it for ever.
                startupLog.error("Start-up application scan failed: %@", {LogArg::publicValue(error.description())});
            } catch (const std::exception& error) {
                startupLog.error("Start-up application scan failed: %@", {LogArg::publicValue(error.what())});
            }
            runOnMain([weak, report = std::move(report)]() mutable {
                if (auto sequence = weak.lock()) sequence->acceptScanResult(std::move(report));
            });
        });
}

void StartupSequence::showScanProgress(const StartupScanProgress& progress) {
    if (cancelled() || !windows_.splashIsUp || !windows_.splashIsUp()) return;
    // 30 of 120 gives 0.25; a total of 0 counts as complete, which avoids a division by zero.
    const double fraction =
        progress.total != 0 ? static_cast<double>(progress.measured) / static_cast<double>(progress.total) : 1.0;
    windows_.updateSplash(localizedFormat("%ld of %ld applications checked · %ld issues",
                                          {progress.measured, progress.total, progress.issues}),
                          fraction);
}

void StartupSequence::acceptScanResult(StartupScanReport report) {
    if (cancelled()) return;
    const long issues = report.issues;
    scanResult_ = std::move(report);
    scanCompletedAt_ = environment_.now() - splashPresentedAt_;
    if (windows_.splashIsUp && windows_.splashIsUp())
        windows_.updateSplash(localizedFormat("Application scan finished · %ld issues", {issues}), 1.0);
}

void StartupSequence::finishStartupIfReady() {
    // Nothing is scheduled while the window is not ready, so its readiness must trigger another
    // call. Once the transition has begun, re-checks still queued end here.
    if (transitionStarted_ || !windows_.mainWindowReady || !windows_.mainWindowReady()) return;
    // Installing does not wait for the minimum splash time, and cacheInstalled_ keeps a re-check
    // from doing it twice.
    if (scanResult_ && !cacheInstalled_ && !cancelled()) {
        scanRunning_ = false;
        if (scanResult_->install) scanResult_->install();
        cacheInstalled_ = true;
        scanResult_.reset();
    }
    const double elapsed = environment_.now() - splashPresentedAt_;
    // A scan that ended at 0.8 s holds the splash until 2.0 s; one that ended at 3.1 s lets it go
    // at the next check.
    if (!scanCompletedAt_ || elapsed < std::max(minimumSplashSeconds, *scanCompletedAt_)) {
        std::weak_ptr<StartupSequence> weak = weak_from_this();
        environment_.runOnMainAfter(recheckSeconds, [weak] {
            if (auto sequence = weak.lock()) sequence->finishStartupIfReady();
        });
        return;
    }
    transitionStarted_ = true;
    if (!windows_.fadeOutSplash) {
        splashGone_ = true;
        if (windows_.completeStartup) windows_.completeStartup();
        return;
    }
    std::weak_ptr<StartupSequence> weak = weak_from_this();
    windows_.fadeOutSplash([weak] {
        if (auto sequence = weak.lock()) sequence->splashDidFadeOut();
    });
}

void StartupSequence::splashDidFadeOut() {
    splashGone_ = true;
    if (windows_.completeStartup) windows_.completeStartup();
}

}  // namespace skerro
