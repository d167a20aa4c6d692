#pragma once

// A main window controller as the program makes one, set up and shown at a known size, for the
// main window's tests.

#include <functional>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "shell/SessionStore.h"
#include "shell/ui/MainWindowController.h"
#include "support/UiTesting.h"

namespace skerro::test {

// Runs the event loop and the main queue until `done` holds or `seconds` pass; whether it held.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 10) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        Dispatch::main().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Forgets the session and the split ratio a previous test left in the standard defaults.
inline void forgetSession() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.remove(SessionStore::tabsKey);
    defaults.remove(SessionStore::splitRatioKey);
    defaults.remove(MainWindowController::frameKey);
}

inline bool listingsDone(const MainWindowController& controller) {
    for (const auto& panel : controller.panels())
        if (panel->isLoadingListing()) return false;
    return controller.panels().size() == 2;
}

// Made, set up (finishSetup on the main queue), shown at 1400 x 860 and listed.
inline std::unique_ptr<MainWindowController> readyMainWindow(int width = 1400, int height = 860) {
    auto controller = std::make_unique<MainWindowController>();
    waitUntil([&] { return controller->isReady(); });
    controller->window()->resize(width, height);
    controller->window()->show();
    waitUntil([&] { return listingsDone(*controller); }, 20);
    pumpEvents();
    return controller;
}

}  // namespace skerro::test
