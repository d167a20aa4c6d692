#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UpdateFramework.h"
#include "preferences/UpdatePreferences.h"

namespace skerro {

class FileOperationActivity;
class ResourceBundle;
class UserDefaults;

// The program's one link to the update framework: mirrors what it knows for the Software Update
// page and the menu, answers its questions from the update preferences, has its long steps run as
// jobs (UpdateJobRunner), and holds back the relaunch into a downloaded update while file operations
// run. Main thread only, except where
// said.
class UpdateCoordinator : public UpdateFrameworkDelegate, public std::enable_shared_from_this<UpdateCoordinator> {
public:
    struct AvailableUpdate {
        std::string version;
        std::string build;
        std::optional<std::chrono::system_clock::time_point> releaseDate;
        friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
        static AvailableUpdate from(const UpdateItem& item) { return {item.displayVersion, item.version, item.date}; }
    };

    // The windows the coordinator shows; the application installs them, tests record them.
    struct Alerts {
        std::function<void(const std::string& message)> informational;
        // "Update ready" on the main window (or the key window); false when there is none.
        std::function<bool(const std::string& message, const std::string& informativeText)> updateReady;
    };

    using FrameworkFactory = std::function<std::shared_ptr<UpdateFramework>(UpdateCoordinator&)>;

    static std::shared_ptr<UpdateCoordinator> make(UserDefaults& defaults, const ResourceBundle& bundle,
                                                   std::shared_ptr<FileOperationActivity> activity,
                                                   const FrameworkFactory& makeFramework);
    // The program's one coordinator over the standard defaults, the built-in resources, the shared
    // registry and the real framework.
    static UpdateCoordinator& shared();
    // Installs the shared coordinator's framework factory before the first use of shared().
    static void setSharedFrameworkFactory(FrameworkFactory factory);

    ~UpdateCoordinator() override;

    void setAlerts(Alerts alerts) { alerts_ = std::move(alerts); }

    void start();
    void checkForUpdates();
    // Whether a menu item with this action is enabled; an empty action is enabled.
    bool validateMenuItem(const std::string& action) const;
    static constexpr const char* checkForUpdatesAction = "checkForUpdates:";
    std::string updateServerText() const;

    // Published state.
    bool started() const { return started_; }
    const std::optional<std::string>& startError() const { return startError_; }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    const std::optional<std::chrono::system_clock::time_point>& lastCheck() const { return lastCheck_; }
    const std::optional<AvailableUpdate>& availableUpdate() const { return availableUpdate_; }
    bool installWaitingForOperations() const { return installWaitingForOperations_; }
    std::int64_t runningOperations() const { return runningOperations_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    UpdatePreferences& preferences() { return preferences_; }
    UpdateFramework& framework() { return *framework_; }

    // The change notice: observers run just before a published property changes, and whenever
    // someone calls announceChange().
    using Observer = std::function<void()>;
    std::uint64_t addChangeObserver(Observer observer);
    void removeChangeObserver(std::uint64_t id);
    void announceChange();

    // The framework's questions.
    std::set<std::string> allowedChannels() override { return {}; }
    bool shouldDownloadReleaseNotes() override;
    void didFindValidUpdate(const UpdateItem& item) override;
    void didNotFindUpdate(const UpdateError& error) override;
    void didFinishUpdateCycle(bool userInitiated, const std::optional<UpdateError>& error) override;
    bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> proceed) override;
    bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) override;
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) override;
    void willHandleShowingUpdate(bool handleShowing, const UpdateItem& item, bool userInitiated) override;

    // The build number as the bundle's "CFBundleVersion" gives it: a signed decimal, else 0.
    static std::int64_t parseBuildNumber(const std::optional<std::string>& text);

private:
    UpdateCoordinator(UserDefaults& defaults, const ResourceBundle& bundle,
                      std::shared_ptr<FileOperationActivity> activity);
    template <typename T>
    void publish(T& field, T value);
    void refreshRunningOperations();
    std::int64_t activeOperations() const;

    bool started_ = false;
    std::optional<std::string> startError_;
    bool notSetUp_ = false;  // the build has no update source: the check says so
    bool canCheckForUpdates_ = false;
    std::optional<std::chrono::system_clock::time_point> lastCheck_;
    std::optional<AvailableUpdate> availableUpdate_;
    bool installWaitingForOperations_ = false;
    std::int64_t runningOperations_ = 0;
    std::optional<std::string> lastError_;
    UpdatePreferences preferences_;
    const ResourceBundle& bundle_;
    std::shared_ptr<FileOperationActivity> activity_;
    std::shared_ptr<UpdateFramework> framework_;
    NotificationCenter::Observation activityObservation_;
    Log log_;
    Alerts alerts_;
    std::uint64_t nextObserverID_ = 1;
    std::vector<std::pair<std::uint64_t, Observer>> observers_;
};

}  // namespace skerro
