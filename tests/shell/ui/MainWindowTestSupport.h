#pragma once

// A main window controller as the program makes one, set up and shown at a known size, for the
// main window's tests.

#include <functional>
#include <memory>

#include <QApplication>

#include "platform/UserDefaults.h"
#include "shell/SessionStore.h"
#include "shell/ui/MainWindowController.h"
#include "support/UiTesting.h"

namespace skerro::test {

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
    pumpUntil([&] { return controller->isReady(); });
    controller->window()->resize(width, height);
    controller->window()->show();
    pumpUntil([&] { return listingsDone(*controller); }, 20);
    pumpEvents();
    return controller;
}

}  // namespace skerro::test
