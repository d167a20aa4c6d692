#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/UpdateFramework.h"

namespace skerro::test {

// Records what the coordinator asks of the framework.
class FakeUpdateFramework : public UpdateFramework {
public:
    // The parameter hides the field of the same name, hence `this->`. The pointer is only kept,
    // not owned.
    void setDelegate(UpdateFrameworkDelegate* delegate) override { this->delegate = delegate; }
    void setStepRunner(std::shared_ptr<UpdateStepRunner> runner) override { stepRunner = std::move(runner); }
    void checkForUpdatesByUser() override { ++userChecks; }
    std::optional<std::string> clearFeedURLFromUserDefaults() override {
        ++feedResets;
        return std::nullopt;
    }
    std::optional<UpdateError> startUpdater() override {
        // The attempt is counted even when startFailure makes it report an error.
        ++starts;
        return startFailure;
    }
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override { return lastCheck; }
    bool canCheckForUpdates() const override { return canCheck; }
    void observeCanCheckForUpdates(std::function<void(bool)> observer) override {
        // The observer hears the current value at once, before it is stored. Changing canCheck
        // later notifies nobody; a test has to call canCheckObserver itself. A second observer
        // replaces the first.
        observer(canCheck);
        canCheckObserver = std::move(observer);
    }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    std::optional<std::string> feedURL() const override { return feed; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on) override { automaticChecks = on; }
    double updateCheckInterval() const override { return interval; }
    void setUpdateCheckInterval(double seconds) override { interval = seconds; }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { automaticDownloads = on; }
    bool allowsAutomaticUpdates() const override { return allowsAutomatic; }

    UpdateFrameworkDelegate* delegate = nullptr;
    std::shared_ptr<UpdateStepRunner> stepRunner;
    std::optional<UpdateError> startFailure;
    std::optional<std::chrono::system_clock::time_point> lastCheck;
    std::optional<std::string> feed = std::string("https://updates.example.org/feed.json");
    // Empty until something observes, and calling an empty std::function throws.
    std::function<void(bool)> canCheckObserver;
    bool canCheck = true;
    bool automaticChecks = false;
    bool automaticDownloads = false;
    bool allowsAutomatic = true;
    double interval = 86400;
    int userChecks = 0;
    int feedResets = 0;
    int starts = 0;
    int backgroundChecks = 0;
};

}  // namespace skerro::test
