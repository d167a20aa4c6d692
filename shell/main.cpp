#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "engine/ui/TransferQueueServices.h"
#include "panels/ui/PanelAlertPresenter.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/Log.h"
#include "platform/MountWatcher.h"
#include "platform/Startup.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ApplicationResources.h"
#include "platform/ui/ComboBoxAccessibility.h"
#include "platform/ui/QtMainQueue.h"
#include "platform/ui/QuitSignals.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/WebView.h"
#include "preferences/UpdateCoordinator.h"
#include "settings/InterfaceLanguage.h"
#include "settings/ui/QtKeyShortcut.h"
#include "shell/SingleInstance.h"
#include "shell/ui/AppDelegate.h"

int main(int argc, char* argv[]) {
    skerro::prepareProcess();

    // The web engine's set-up must precede the application object; it loads no GL.
    skerro::WebView::prepareEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Skerro Duvane");
    QApplication::setDesktopFileName("skerro-duvane");
    skerro::nameComboBoxesByTheirLabels();
    // The language is chosen before any text of ours is made; Qt's own texts follow it.
    const std::string language =
        skerro::applyPreferredLanguage(skerro::UserDefaults::standard(), skerro::builtInTranslationTable);
    if (language != "en") skerro::installQtTranslation(language);
    skerro::applyQtLocale(language);

    // The files and folders this start was given (the desktop passes them as URIs); Qt has taken its
    // own options out of the arguments.
    std::error_code noWorkingFolder;
    const std::vector<std::filesystem::path> paths = skerro::launchPaths(
        std::vector<std::string>(argv + 1, argv + argc), std::filesystem::current_path(noWorkingFolder));

    // One instance per user: a later start hands its paths (or a wish to see the window) to the
    // running one and ends.
    const skerro::Log startLog("Startup");
    std::unique_ptr<skerro::SingleInstance> instance;
    const std::filesystem::path instanceFolder = skerro::SingleInstance::defaultFolder();
    try {
        instance = skerro::SingleInstance::claim(instanceFolder);
        if (!instance) {
            if (skerro::SingleInstance::forward(instanceFolder, skerro::InstanceRequest{paths}, 30)) return 0;
            std::fprintf(stderr, "%s\n",
                         skerro::localized("Skerro Duvane is already running but does not answer.").c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        // Better a second window than none: the program runs without the one-instance channel.
        startLog.error("The single-instance folder cannot be used: %@", {skerro::LogArg::publicValue(error.what())});
    }

    skerro::installQtMainQueue();
    // Tool tips name keys as the menus do, in the language of Qt's translation.
    skerro::installMenuKeyText();
    skerro::useDefaultIconThemeWhenTheDesktopNamesNone();
    skerro::ensureApplicationResources();
    skerro::installTransferQueueServices();
    // The panels' questions (rename, drops, locked tabs) as message boxes over the window.
    skerro::PanelAlertPresenter::install();

    skerro::AppDelegate delegate;
    skerro::installQuitSignals([&delegate] { delegate.requestTermination(); });
    skerro::VolumeNotifications::startWatching();
    delegate.onStartupFinished = [&instance, &delegate] {
        if (instance)
            instance->listen([&delegate](skerro::InstanceRequest request) { delegate.handleInstanceRequest(request); });
    };
    delegate.applicationDidFinishLaunching();
    delegate.handleOpenURLs(paths);

    const int status = QApplication::exec();
    // A worker still decoding a preview or listing a folder would otherwise meet the toolkit half
    // torn down; work that does not end soon (a blocked network read) is left behind.
    skerro::Dispatch::waitUntilIdle(2);
    instance.reset();
    skerro::VolumeNotifications::stopWatching();
    // An installed update: the new build starts now that the single-instance socket is free.
    if (delegate.relaunchRequested()) {
        auto* framework = dynamic_cast<skerro::FeedUpdateFramework*>(&skerro::UpdateCoordinator::shared().framework());
        if (!framework || !framework->startInstalledBuild()) startLog.error("The updated program could not be started");
    }
    return status;
}
