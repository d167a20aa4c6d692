#include "shell/ui/AppDelegate.h"

#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "commands/ui/RecoveryCenterWindowController.h"
#include "core/OperationControl.h"
#include "engine/TransferQueue.h"
#include "hexeditor/ui/HexEditorWindowController.h"
#include "panels/BookmarkStore.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/Log.h"
#include "platform/ui/UpdateWindow.h"
#include "preferences/UpdateCoordinator.h"
#include "settings/AppSettings.h"
#include "settings/ui/Alerts.h"
#include "shell/PreferencesMigration.h"
#include "shell/SingleInstance.h"
#include "shell/Termination.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowController.h"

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

}  // namespace

AppDelegate::AppDelegate() : startupScanControl_(std::make_shared<OperationControl>()) {
    currentDelegate = this;
    // Closing the last window is a request to quit like any other, decided by shouldTerminate.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { willTerminate(); });
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) { commitData(manager); });
#endif
}

AppDelegate::~AppDelegate() {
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
    startSoftwareUpdates();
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
    // The splash and the start-up application scan come later; the main window shows as soon as it
    // is ready.
    mainWindow_ = std::make_unique<MainWindowController>();
    mainWindow_->onReady = [this] { finishStartupIfReady(); };
    mainWindow_->onCloseRequest = [this] { requestTermination(); };
    Dispatch::global(QualityOfService::utility).async([] { BookmarkStore::shared().restore(); });
    settingsObserver_ = NotificationCenter::shared().addObserver(AppSettings::didChangeNotification,
                                                                 [this](const Notification&) { rebuildMainMenu(); });
}

void AppDelegate::rebuildMainMenu() {
    // The main menu is built from the settings by the command issue's menu builder; until it lands
    // the main window carries the quit shortcut itself.
}

void AppDelegate::finishStartupIfReady() {
    if (!mainWindow_ || !mainWindow_->isReady()) return;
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

// ---- Files handed to the program -------------------------------------------------------------------

void AppDelegate::handleOpenURLs(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) return;
    if (mainWindow_ && mainWindow_->isReady()) {
        openInActivePanel(paths.front());
        showMainWindow();
        return;
    }
    pendingOpenURL_ = paths.front();
}

void AppDelegate::handleInstanceRequest(const InstanceRequest& request) {
    if (request.isReopen()) {
        if (mainWindow_ && mainWindow_->isReady()) showMainWindow();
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
    startupScanControl_->cancel();
    if (mainWindow_) mainWindow_->saveSession();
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
