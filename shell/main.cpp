#include <QApplication>
#include <QIcon>
#include <QMainWindow>

#include "commands/ui/RecoveryCenterWindowController.h"
#include "engine/ui/TransferQueueServices.h"
#include "platform/ui/QtMainQueue.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/Startup.h"
#include "platform/UserDefaults.h"
#include "resources/ApplicationResources.h"
#include "settings/InterfaceLanguage.h"

int main(int argc, char* argv[]) {
    skerro::prepareProcess();
    // The language is chosen before any text is made; no translation tables ship yet.
    skerro::applyPreferredLanguage(skerro::UserDefaults::standard(),
                                   [](const std::string&) { return std::nullopt; });

    QApplication app(argc, argv);
    QApplication::setApplicationName("Skerro Duvane");
    QApplication::setDesktopFileName("skerro-duvane");
    skerro::installQtMainQueue();
    skerro::useDefaultIconThemeWhenTheDesktopNamesNone();
    skerro::ensureApplicationResources();
    QApplication::setWindowIcon(QIcon(":/app/skerro-duvane.png"));
    skerro::installTransferQueueServices();

    QMainWindow window;
    window.setWindowTitle("Skerro Duvane");
    window.resize(1100, 700);
    window.show();
    // Once per launch, with the main window up: interrupted protected operations open the Recovery Center.
    skerro::RecoveryCenterWindowController::checkInterruptedOperationsAtLaunch();
    return QApplication::exec();
}
