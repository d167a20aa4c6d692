#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>

#include "platform/NotificationCenter.h"
#include "shell/StartupSequence.h"

class QSessionManager;

namespace skerro {

class MainWindowController;
class SplashWindowController;
class StartupSequence;
struct InstanceRequest;

// The application's delegate: runs the start-up sequence, hands files and folders given to the
// program to the active panel, brings the main window back, decides whether the program may quit and
// tidies up when it ends. It owns the main window controller. Every way to quit (closing the main
// window, Ctrl+Q, the quit command, the session manager, SIGTERM and SIGINT) comes to
// requestTermination. Main thread only; one per process.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The delegate of the process, while it exists.
    static AppDelegate* current();

    // The program's icon is set, then the start-up sequence runs on the next turn of the main queue.
    void applicationDidFinishLaunching();
    // Once: preferences migration, the splash with the start-up application scan, the main window
    // (restoring the session), the folder grants (on a background queue), the settings observer. The
    // main window shows when the splash has faded out (StartupSequence).
    void beginStartup();

    // The start-up application scan the splash shows, run on a utility queue; its report's install
    // step hands the result to the panels. Set before beginStartup; the default finds nothing.
    StartupScan startupScan;

    // Shows the About window; a visible one is brought forward, a closed one is built anew.
    void presentAbout();
    SplashWindowController* splashWindow() const { return splashWindow_.get(); }
    SplashWindowController* aboutWindow() const { return aboutWindow_.get(); }
    // The splash has gone and the main window is up.
    bool startupCompleted() const { return startupCompleted_; }

    // The first of the paths opens in the active panel (a folder is shown, a file selected in its
    // folder), now when the main window is ready, else once it is.
    void handleOpenURLs(const std::vector<std::filesystem::path>& paths);
    // A later start of the program: its paths, or, given none, the main window brought forward.
    void handleInstanceRequest(const InstanceRequest& request);
    // A path that does not exist is ignored.
    void openInActivePanel(const std::filesystem::path& path);
    void showMainWindow();

    // The one should-terminate path: asks the windows that may veto (unsaved changes) and, while
    // transfers wait or run, the user; on "Quit Anyway" the transfers are cancelled and the program
    // waits (bounded, with a note in the window) until they have removed their partial files. Then the
    // application quits and willTerminate runs. Does nothing while a quit is already being decided.
    void requestTermination();
    // The decision alone: true to quit now, false to keep running.
    bool shouldTerminate();
    // Runs once when the application quits: the session is saved and, when no transfer waits or runs,
    // the staging folders are removed.
    void willTerminate();

    // The update framework's relaunch: the normal quit path; when it decides to quit, the program
    // starts the new build once this process has let go of its single-instance socket (main).
    // A veto (unsaved hex changes, a declined transfer question) keeps this build running.
    void relaunchForUpdate();
    bool relaunchRequested() const { return relaunchRequested_; }

    MainWindowController* mainWindow() const { return mainWindow_.get(); }
    const std::optional<std::filesystem::path>& pendingOpenURL() const { return pendingOpenURL_; }

    // Runs once the main window is up and a pending file has been opened.
    std::function<void()> onStartupFinished;

    // Windows with unsaved changes (the hex editor's) that are asked, in order, before quitting; the
    // first that answers false keeps the program running.
    std::vector<std::function<bool()>> closeConfirmations;

private:
    void completeStartup();
    void fadeOutSplash(std::function<void()> faded);
    void commitData(QSessionManager& manager);
    void rebuildMainMenu();
    void startSoftwareUpdates();

    std::unique_ptr<MainWindowController> mainWindow_;
    std::optional<std::filesystem::path> pendingOpenURL_;
    std::unique_ptr<SplashWindowController> splashWindow_;
    std::unique_ptr<SplashWindowController> aboutWindow_;
    std::shared_ptr<StartupSequence> startup_;
    bool startupCompleted_ = false;
    std::optional<NotificationCenter::Observation> settingsObserver_;
    bool deciding_ = false;
    bool terminated_ = false;
    bool relaunchRequested_ = false;
};

// What the quit command does (the platform's terminate): the current delegate's requestTermination.
void requestApplicationTermination();

}  // namespace skerro
