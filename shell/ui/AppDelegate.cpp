#include "shell/ui/AppDelegate.h"

#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "basket/ui/SkerroBasketView.h"
#include "commands/ui/RecoveryCenterWindowController.h"
#include "engine/BackgroundJob.h"
#include "engine/LocalFileProvider.h"
#include "engine/RecoveryCenterHook.h"
#include "engine/TransferQueue.h"
#include "hexeditor/ui/HexEditorWindowController.h"
#include "panels/ApplicationSizes.h"
#include "panels/BookmarkStore.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/Log.h"
#include "platform/ui/ReducedMotion.h"
#include "platform/ui/UpdateWindow.h"
#include "preferences/UpdateCoordinator.h"
#include "preferences/ui/SettingsWindowController.h"
#include "settings/AppSettings.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/ContextHelpWindowController.h"
#include "shell/PreferencesMigration.h"
#include "shell/SingleInstance.h"
#include "shell/Termination.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/SplashWindowController.h"

namespace skerro {

namespace {

const Log delegateLog("AppDelegate");

AppDelegate* currentDelegate = nullptr;

// Lets the event loop run (and with it the main queue, where finished jobs report) for a while.
void runEventLoopFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The start-up application scan: the application folders' bundles measured on the utility queue,
// their sizes handed to every panel of the main window on the main thread.
StartupScanReport scanApplicationFolders(OperationControl& control,
                                         const std::function<void(const StartupScanProgress&)>& progress) {
    ApplicationSizes::startupApplicationScanRunning = true;
    auto scan = std::make_shared<StartupApplicationScan>(ApplicationSizes::scanApplications(
        ApplicationSizes::defaultApplicationFolders(), &control,
        [&progress](std::int64_t completed, std::int64_t total, std::int64_t issues) {
            progress({static_cast<long>(completed), static_cast<long>(total), static_cast<long>(issues)});
        }));
    StartupScanReport report;
    report.issues = static_cast<long>(scan->issues);
    report.install = [scan] {
        ApplicationSizes::startupApplicationScanRunning = false;
        if (AppDelegate* delegate = AppDelegate::current())
            if (MainWindowController* window = delegate->mainWindow()) window->installStartupScan(*scan);
    };
    return report;
}

}  // namespace

AppDelegate::AppDelegate() : startupScan(scanApplicationFolders) {
    currentDelegate = this;
    ContextHelpWindowController::installAsContextHelp();
    // Closing the last window is a request to quit like any other, decided by shouldTerminate.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { willTerminate(); });
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) { commitData(manager); });
#endif
}

AppDelegate::~AppDelegate() {
    if (startup_) startup_->cancel();
    if (currentDelegate == this) currentDelegate = nullptr;
}

AppDelegate* AppDelegate::current() { return currentDelegate; }

void requestApplicationTermination() {
    if (AppDelegate* delegate = AppDelegate::current()) delegate->requestTermination();
}

// ---- Launch ----------------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    const QIcon icon(QStringLiteral(":/app/skerro-duvane.png"));
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
    RecoveryCenterHook::install([] { RecoveryCenterWindowController::presentRecoveryCenter(); });
    startSoftwareUpdates();
    SkerroBasketView::reducedMotion() = [] { return ReducedMotion::isRequested(); };
    Dispatch::main().async([this] { beginStartup(); });
}

void AppDelegate::startSoftwareUpdates() {
    UpdateCoordinator& updates = UpdateCoordinator::shared();
    UpdateCoordinator::Alerts alerts;
    alerts.informational = [](const std::string& message) { showAlert(message, "", AlertStyle::informational); };
    alerts.updateReady = [this](const std::string& message, const std::string& informativeText) {
        QWidget* window = mainWindow_ && mainWindow_->isReady() ? mainWindow_->window() : QApplication::activeWindow();
        if (!window) return false;
        // A sheet over the window that asks nothing: the relaunch goes on by itself.
        auto* alert = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(message),
                                      QString::fromStdString(message), QMessageBox::Ok, window);
        alert->setInformativeText(QString::fromStdString(informativeText));
        alert->setTextFormat(Qt::PlainText);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
        return true;
    };
    updates.setAlerts(std::move(alerts));
    if (auto* framework = dynamic_cast<FeedUpdateFramework*>(&updates.framework())) {
        framework->setUserDriver(std::make_shared<UpdateWindowDriver>());
        framework->setRelauncher([] {
            if (AppDelegate* delegate = AppDelegate::current()) delegate->relaunchForUpdate();
        });
    }
    updates.start();
}

void AppDelegate::relaunchForUpdate() {
    if (deciding_ || terminated_) return;
    deciding_ = true;
    const bool quit = shouldTerminate();
    deciding_ = false;
    if (!quit) return;
    relaunchRequested_ = true;
    if (mainWindow_) mainWindow_->onCloseRequest = nullptr;
    QCoreApplication::exit(0);
}

void AppDelegate::beginStartup() {
    if (mainWindow_) return;
    migratePreferencesIfNeeded();
    rebuildMainMenu();

    // The splash first, with the start-up application scan behind it; the main window shows once the
    // splash has had its time and faded out.
    splashWindow_ = std::make_unique<SplashWindowController>(SplashWindowController::Mode::startup);
    splashWindow_->showWindow();
    StartupSequence::Environment environment;
    environment.now = monotonicSeconds;
    environment.runInBackground = [](std::function<void()> work) {
        BackgroundJob::call(std::move(work), nullptr, AfterCancel::deliver, nullptr, QualityOfService::utility);
    };
    environment.runOnMain = [](std::function<void()> work) { Dispatch::main().async(std::move(work)); };
    environment.runOnMainAfter = [](double seconds, std::function<void()> work) {
        QTimer::singleShot(static_cast<int>(seconds * 1000), qApp, std::move(work));
    };
    StartupSequence::Windows windows;
    windows.splashIsUp = [this] { return splashWindow_ != nullptr; };
    windows.updateSplash = [this](const std::string& text, std::optional<double> fraction) {
        if (splashWindow_) splashWindow_->update(text, fraction);
    };
    windows.fadeOutSplash = [this](std::function<void()> faded) { fadeOutSplash(std::move(faded)); };
    windows.mainWindowReady = [this] { return mainWindow_ && mainWindow_->isReady(); };
    windows.completeStartup = [this] { completeStartup(); };
    startup_ = std::make_shared<StartupSequence>(std::move(environment), std::move(windows), startupScan);
    startup_->splashPresented();
    startup_->startApplicationScan();

    mainWindow_ = std::make_unique<MainWindowController>();
    mainWindow_->onReady = [this] {
        if (startup_) startup_->finishStartupIfReady();
    };
    mainWindow_->onCloseRequest = [this] { requestTermination(); };
    BackgroundJob::call([] { BookmarkStore::shared().restore(); }, nullptr, AfterCancel::deliver, nullptr,
                        QualityOfService::utility);
    settingsObserver_ = NotificationCenter::shared().addObserver(AppSettings::didChangeNotification,
                                                                 [this](const Notification&) { rebuildMainMenu(); });
}

void AppDelegate::rebuildMainMenu() {
    // The main menu is built from the settings by the command issue's menu builder; until it lands
    // the main window carries the quit shortcut itself.
}

void AppDelegate::fadeOutSplash(std::function<void()> faded) {
    SplashView* window = splashWindow_ ? splashWindow_->window() : nullptr;
    auto finish = [this, faded = std::move(faded)] {
        splashWindow_.reset();
        faded();
    };
    if (!window) return finish();
    // Without a compositor nothing fades, but the animation still ends and the start-up goes on.
    auto* fade = new QPropertyAnimation(window, "windowOpacity", this);
    fade->setDuration(static_cast<int>(StartupSequence::fadeSeconds * 1000));
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fade, &QPropertyAnimation::finished, this, [this, finish] {
        if (splashWindow_) splashWindow_->closeWindow();
        finish();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppDelegate::completeStartup() {
    if (!mainWindow_ || !mainWindow_->isReady()) return;
    startupCompleted_ = true;
    showMainWindow();
    // Once per launch, with the main window up: interrupted protected operations open the Recovery Center.
    RecoveryCenterWindowController::checkInterruptedOperationsAtLaunch();
    // Once per launch as well: settings that could not be read were kept, and the user should know.
    if (std::optional<std::string> report = AppSettings::shared().unreadableReport())
        Dispatch::main().async(
            [text = *report] { showAlert(localized("Some settings could not be read."), text, AlertStyle::warning); });
    if (std::optional<std::filesystem::path> pending = std::exchange(pendingOpenURL_, std::nullopt))
        openInActivePanel(*pending);
    if (auto finished = std::exchange(onStartupFinished, nullptr)) finished();
}

// ---- About -----------------------------------------------------------------------------------------

void AppDelegate::presentAbout() {
    if (!aboutWindow_ || !aboutWindow_->isVisible()) {
        aboutWindow_ = std::make_unique<SplashWindowController>(SplashWindowController::Mode::about);
        aboutWindow_->onLegalPrivacy = [] {
            // About has closed itself; the settings window opens once that has happened.
            Dispatch::main().async([] { showSettings(SettingsTab::legalPrivacy); });
        };
    }
    aboutWindow_->showWindow();
}

// ---- Files handed to the program -------------------------------------------------------------------

void AppDelegate::handleOpenURLs(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) return;
    if (startupCompleted_ && mainWindow_ && mainWindow_->isReady()) {
        openInActivePanel(paths.front());
        showMainWindow();
        return;
    }
    pendingOpenURL_ = paths.front();
}

void AppDelegate::handleInstanceRequest(const InstanceRequest& request) {
    if (request.isReopen()) {
        if (startupCompleted_ && mainWindow_ && mainWindow_->isReady()) showMainWindow();
        return;
    }
    handleOpenURLs(request.paths);
}

void AppDelegate::openInActivePanel(const std::filesystem::path& path) {
    if (!mainWindow_ || !mainWindow_->isReady()) return;
    struct stat status {};
    // stat, not lstat: a link handed to the program opens what it points to.
    if (::stat(path.c_str(), &status) != 0) return;
    if (S_ISDIR(status.st_mode)) {
        // The folder the active tab shows already (a start naming the folder its session restores): a
        // second listing would only hold the folder twice while it is made.
        const PanelTab& shown = mainWindow_->activePanel().tabs().current();
        struct stat shownStatus {};
        if (shown.provider == LocalFileProvider::shared() && ::stat(shown.directory.c_str(), &shownStatus) == 0 &&
            shownStatus.st_dev == status.st_dev && shownStatus.st_ino == status.st_ino)
            return;
        mainWindow_->navigateActivePanel(path, std::nullopt);
    } else {
        mainWindow_->navigateActivePanel(path.parent_path(), path.filename().string());
    }
}

void AppDelegate::showMainWindow() {
    if (!mainWindow_) return;
    QWidget* window = mainWindow_->window();
    if (!window) return;
    mainWindow_->ensureWindowVisible();
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

// ---- Quitting --------------------------------------------------------------------------------------

void AppDelegate::requestTermination() {
    if (deciding_ || terminated_) return;
    deciding_ = true;
    const bool quit = shouldTerminate();
    deciding_ = false;
    if (!quit) return;
    // Decided: windows close without asking again, and the event loop ends (willTerminate runs as it
    // does). QApplication::quit would first ask every window to close.
    if (mainWindow_) mainWindow_->onCloseRequest = nullptr;
    QCoreApplication::exit(0);
}

bool AppDelegate::shouldTerminate() {
    if (!confirmHexEditorWindowsBeforeQuit()) return false;
    for (const auto& confirm : closeConfirmations)
        if (confirm && !confirm()) return false;
    TransferQueue& queue = TransferQueue::shared();
    const std::optional<Termination::TransferQuestion> question = Termination::transferQuestion(queue);
    if (!question) return true;
    if (!confirmAlert(question->message, question->informativeText, question->quitTitle, false)) return false;

    Termination::cancelTransfers(queue);
    // A cancelled copy removes its partial file when its work returns: wait for that, showing why.
    if (queue.activeJobCount() > 0) {
        if (mainWindow_) mainWindow_->showQuitNote(localized("Stopping transfers and removing partial files…"));
        const bool ended = Termination::waitForTransfersToEnd(queue, Termination::transferUnwindLimit, runEventLoopFor);
        if (!ended) delegateLog.error("Transfers still running at quit; their records stay for the Recovery Center");
        if (mainWindow_) mainWindow_->hideQuitNote();
    }
    return true;
}

void AppDelegate::willTerminate() {
    if (terminated_) return;
    terminated_ = true;
    if (startup_) startup_->cancel();
    if (mainWindow_) mainWindow_->saveSession();
    if (!Termination::stopBackgroundWork(Termination::backgroundWorkLimit, runEventLoopFor))
        delegateLog.error("Background work still running at quit");
    Termination::finishTermination(TransferQueue::shared(), [] { BookmarkStore::shared().stopAccessingAll(); });
}

void AppDelegate::commitData(QSessionManager& manager) {
#ifndef QT_NO_SESSIONMANAGER
    // The session is ending. Without leave to ask, running transfers keep the session from ending
    // rather than being cut off in the middle of a file.
    if (!manager.allowsInteraction()) {
        if (TransferQueue::shared().activeJobCount() > 0) manager.cancel();
        return;
    }
    const bool quit = !deciding_ && shouldTerminate();
    manager.release();
    if (!quit) manager.cancel();
#else
    (void)manager;
#endif
}

}  // namespace skerro
