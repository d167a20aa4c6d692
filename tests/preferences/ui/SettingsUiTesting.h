#pragma once

#include <functional>
#include <memory>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "settings/AppSettings.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro::test {

// A private settings object over its own defaults file, with the number of saves it announced.
struct CountedSettings {
    TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    AppSettings settings{defaults};
    int saves = 0;
    NotificationCenter::Observation observation = NotificationCenter::shared().addObserver(
        AppSettings::didChangeNotification, [this](const Notification&) { ++saves; }, &settings);

    std::string stored(AppSettings::Setting setting) {
        auto data = defaults.data(AppSettings::key(setting));
        return data ? std::string(data->begin(), data->end()) : "<none>";
    }
};

// Runs `answer` on the modal dialog of type Dialog as soon as it shows; it must close it.
template <typename Dialog>
void whenShown(std::function<void(Dialog&)> answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no modal dialog of the expected kind";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        answer(*dialog);
    });
}

}  // namespace skerro::test
