#pragma once

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/NotificationCenter.h"
#include "settings/AppSettings.h"
#include "settings/CommandID.h"
#include "settings/ui/ThemePalette.h"
#include "shell/ui/ButtonBar.h"
#include "shell/ui/FunctionKeyBar.h"

namespace skerro::test {

// Shows a window and waits until it is on the screen.
inline void showAndWait(QWidget& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

// Stands in for the main window's dispatcher: records what it runs and beeps for the commands it
// refuses, as the real one does when a command is unavailable.
struct FakeDispatcher {
    std::vector<CommandID> performed;
    std::set<CommandID> unavailable;
    int beeps = 0;

    void perform(CommandID command) {
        if (unavailable.count(command) != 0)
            ++beeps;
        else
            performed.push_back(command);
    }
};

// The main window's frame around its bars: the button bar at the top, the function-key bar at the
// bottom, both wired to a fake dispatcher, and the main window's settings-and-theme pass after every
// save of the settings.
class BarsTestWindow : public QWidget {
public:
    explicit BarsTestWindow(AppSettings& settings = AppSettings::shared()) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        buttonBar = new ButtonBar(
            settings, [this](CommandID command) { dispatcher.perform(command); }, [this] { ++customizeRequests; },
            this);
        functionKeys = new FunctionKeyBar(
            settings, [this](CommandID command) { dispatcher.perform(command); }, this);
        panels = new QWidget(this);
        layout->addWidget(buttonBar);
        layout->addWidget(panels, 1);
        layout->addWidget(functionKeys);
        resize(1300, 400);
        applySettingsAndTheme();
        observer_ = NotificationCenter::shared().addObserver(AppSettings::didChangeNotification,
                                                             [this](const Notification&) { applySettingsAndTheme(); });
    }

    void applySettingsAndTheme() {
        ThemePalette::shared().reload();
        functionKeys->applyChromeStyle();
        buttonBar->applyTheme();
        buttonBar->rebuild();
        functionKeys->refresh();
        panels->setAutoFillBackground(true);
        QPalette background = panels->palette();
        background.setColor(QPalette::Window, ThemePalette::shared().background);
        panels->setPalette(background);
    }

    FakeDispatcher dispatcher;
    int customizeRequests = 0;
    ButtonBar* buttonBar = nullptr;
    FunctionKeyBar* functionKeys = nullptr;
    QWidget* panels = nullptr;

private:
    NotificationCenter::Observation observer_;
};

}  // namespace skerro::test
