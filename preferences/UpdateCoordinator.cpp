/*
 * Connects the update framework to the app: it starts the framework once, receives its delegate
 * calls and keeps what they report in fields for the interface. make creates the coordinator
 * before its framework, and start must succeed before a user's check is passed on. Results arrive
 * through the delegate methods and go through publish, which tells the observers. An install that
 * is ready while file operations run is held back until the operation registry is idle.
 */
#include "preferences/UpdateCoordinator.h"

#include <charconv>

#include "archives/ArchiveService.h"
#include "core/FileOperationActivity.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/ResourceBundle.h"
#include "platform/UserDefaults.h"
#include "preferences/UpdateJobs.h"

namespace skerro {
namespace {

UpdateCoordinator::FrameworkFactory& sharedFactory() {
    static UpdateCoordinator::FrameworkFactory factory;
    return factory;
}

// The factory shared() uses when none was set. It asks the coordinator just for its preferences,
// since framework_ is still empty while a factory runs.
std::shared_ptr<UpdateFramework> makeRealFramework(UpdateCoordinator& coordinator) {
    auto source = UpdateSource::builtIn(
        UpdateCoordinator::parseBuildNumber(ResourceBundle::main().infoString("CFBundleVersion")));
    auto framework = FeedUpdateFramework::make(
        std::move(source), coordinator.preferences().defaults(),
        [](int archive, int into) { ArchiveService::unpackHeldArchive(archive, into, nullptr); });
    return framework;
}

// Runs `step` once no file operation runs. The registry's idle callback only schedules a further
// main-queue step, and the user can start a copy in between; that step therefore asks the registry
// again and waits once more while anything runs.
void holdUntilIdle(const std::shared_ptr<FileOperationActivity>& activity, std::function<void()> step) {
    // Weak, so a callback waiting in the registry doesn't keep that registry alive.
    std::weak_ptr<FileOperationActivity> registry = activity;
    activity->whenIdle([registry, step = std::move(step)]() mutable {
        Dispatch::main().async([registry, step = std::move(step)]() mutable {
            // If the registry is gone there is nothing left to wait for, and the step runs instead
            // of being lost.
            auto current = registry.lock();
            if (current && current->activeCount() > 0) {
                holdUntilIdle(current, std::move(step));
                return;
            }
            step();
        });
    });
}

}  // namespace

UpdateCoordinator::UpdateCoordinator(UserDefaults& defaults, const ResourceBundle& bundle,
                                     std::shared_ptr<FileOperationActivity> activity)
    : preferences_(defaults), bundle_(bundle), activity_(std::move(activity)), log_("update") {}

UpdateCoordinator::~UpdateCoordinator() = default;

std::shared_ptr<UpdateCoordinator> UpdateCoordinator::make(UserDefaults& defaults, const ResourceBundle& bundle,
                                                           std::shared_ptr<FileOperationActivity> activity,
                                                           const FrameworkFactory& makeFramework) {
    std::shared_ptr<UpdateCoordinator> coordinator(new UpdateCoordinator(defaults, bundle, std::move(activity)));
    // A second phase after construction, because the factory takes the finished coordinator. It
    // must not return null, as the next lines call the framework at once.
    coordinator->framework_ = makeFramework(*coordinator);
    coordinator->framework_->setDelegate(coordinator.get());
    coordinator->framework_->setStepRunner(std::make_shared<UpdateJobRunner>());
    return coordinator;
}

// Has an effect only before the first call of shared(), which builds its coordinator once and
// keeps it, without starting it.
void UpdateCoordinator::setSharedFrameworkFactory(FrameworkFactory factory) { sharedFactory() = std::move(factory); }

UpdateCoordinator& UpdateCoordinator::shared() {
    static std::shared_ptr<UpdateCoordinator> coordinator =
        make(UserDefaults::standard(), ResourceBundle::main(), FileOperationActivity::shared().shared_from_this(),
             sharedFactory() ? sharedFactory() : FrameworkFactory(makeRealFramework));
    return *coordinator;
}

// Missing, malformed and overflowing numbers all give 0: "1.2" gives 0, "+7" gives 7 and "-12"
// gives -12. The plus sign is dropped because from_chars doesn't accept one.
std::int64_t UpdateCoordinator::parseBuildNumber(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    std::string_view digits = *text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    // Parsed with its sign so that the lowest value fits.
    std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return 0;
    return value;
}

// Observers are told before the field changes, so one that reads the field inside its callback
// still gets the old value. Nothing is compared: setting an equal value is announced too.
template <typename T>
void UpdateCoordinator::publish(T& field, T value) {
    announceChange();
    field = std::move(value);
}

std::uint64_t UpdateCoordinator::addChangeObserver(Observer observer) {
    observers_.emplace_back(nextObserverID_, std::move(observer));
    return nextObserverID_++;
}

void UpdateCoordinator::removeChangeObserver(std::uint64_t id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void UpdateCoordinator::announceChange() {
    // An observer may remove itself while being told.
    auto observers = observers_;
    // An observer removed by another during this round is still called, and one added waits for
    // the next change.
    for (auto& [id, observer] : observers) observer();
}

std::int64_t UpdateCoordinator::activeOperations() const { return static_cast<std::int64_t>(activity_->activeCount()); }

void UpdateCoordinator::start() {
    // Runs once: after a success or a failure further calls return here, so a failed start isn't
    // retried by this coordinator.
    if (started_ || startError_) return;
    const std::int64_t build = parseBuildNumber(bundle_.infoString("CFBundleVersion"));
    const std::string version = bundle_.infoString("CFBundleShortVersionString").value_or("?");
    preferences_.recordLaunch(build, version, std::chrono::system_clock::now());
    framework_->clearFeedURLFromUserDefaults();

    if (auto error = framework_->startUpdater()) {
        // Written before publish announces the error, as notSetUp_ gets no announcement of its
        // own.
        notSetUp_ = error->code == updateErrorNotSetUp;
        publish(startError_, std::optional<std::string>(error->localizedDescription));
        log_.error("UpdateFramework could not start: %@", {LogArg::publicValue(error->localizedDescription)});
        return;
    }
    publish(started_, true);
    publish(lastCheck_, framework_->lastUpdateCheckDate());

    std::weak_ptr<UpdateCoordinator> weak = weak_from_this();
    // The new value is passed on through the main queue, and the weak pointer lets a late step end
    // quietly once the coordinator is gone.
    framework_->observeCanCheckForUpdates([weak](bool canCheck) {
        Dispatch::main().async([weak, canCheck] {
            if (auto self = weak.lock()) self->publish(self->canCheckForUpdates_, canCheck);
        });
    });
    activityObservation_ = NotificationCenter::shared().addObserver(FileOperationActivity::didChangeNotification,
                                                                    [weak](const Notification&) {
                                                                        if (auto self = weak.lock())
                                                                            self->refreshRunningOperations();
                                                                    });

    // Comes last, so that the observations above are in place when the check changes something.
    // Both switches must be on.
    if (framework_->automaticallyChecksForUpdates() &&
        preferences_.boolValue(UpdatePreferences::checkAtLaunchKey, true))
        framework_->checkForUpdatesInBackground();
}

void UpdateCoordinator::refreshRunningOperations() { publish(runningOperations_, activeOperations()); }

void UpdateCoordinator::checkForUpdates() {
    if (!started_) {
        // Tells the user why no check starts; without a handler the call ends silently.
        if (alerts_.informational)
            alerts_.informational(notSetUp_ ? localized("Software updates are not set up for this build.")
                                            : localized("Software updates are not available in this build."));
        return;
    }
    framework_->checkForUpdatesByUser();
}

// Other actions stay enabled. After a failed start the item stays usable just in the not-set-up
// case; any other start error disables it.
bool UpdateCoordinator::validateMenuItem(const std::string& action) const {
    if (action != checkForUpdatesAction) return true;
    // A build without an update source keeps the item, which then says so.
    return (started_ && canCheckForUpdates_) || notSetUp_;
}

// Reduces the feed address to its host for display: after the scheme, "name@host:8443/feed" gives
// "host". A missing feed, scheme or host gives a dash.
std::string UpdateCoordinator::updateServerText() const {
    const auto feed = framework_->feedURL();
    const std::string dash = "\u2014";
    if (!feed) return dash;
    // scheme://[userinfo@]host[:port]/...
    const auto scheme = feed->find("://");
    if (scheme == std::string::npos) return dash;
    std::string rest = feed->substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The path is already cut off, so an "@" in it can't be taken for the end of the user part.
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    // A bracketed IPv6 host contains colons itself, so it must not be cut at the first one.
    // Without a closing bracket the text becomes empty and the dash is shown.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        rest = close == std::string::npos ? std::string() : rest.substr(1, close - 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    return rest.empty() ? dash : rest;
}

bool UpdateCoordinator::shouldDownloadReleaseNotes() {
    return preferences_.boolValue(UpdatePreferences::showReleaseNotesKey, true);
}

void UpdateCoordinator::didFindValidUpdate(const UpdateItem& item) {
    publish(availableUpdate_, std::optional<AvailableUpdate>(AvailableUpdate::from(item)));
}

void UpdateCoordinator::didNotFindUpdate(const UpdateError&) {
    publish(availableUpdate_, std::optional<AvailableUpdate>());
}

void UpdateCoordinator::didFinishUpdateCycle(bool, const std::optional<UpdateError>& error) {
    publish(lastCheck_, framework_->lastUpdateCheckDate());
    if (!error) {
        publish(lastError_, std::optional<std::string>());
        return;
    }
    // These outcomes arrive as errors but aren't shown as failures; they clear an older error just
    // as a success does. The domain is compared too, because another domain may use the same code
    // numbers.
    if (error->domain == updateErrorDomain &&
        (error->code == updateErrorNoUpdate || error->code == updateErrorInstallationCanceled ||
         error->code == updateErrorInstallationAuthorizeLater)) {
        publish(lastError_, std::optional<std::string>());
        return;
    }
    publish(lastError_, std::optional<std::string>(error->localizedDescription));
    log_.error("Update check failed: %@ %@ %@ (%@)",
               {LogArg::publicValue(error->domain), LogArg::publicValue(std::to_string(error->code)),
                LogArg::publicValue(error->localizedDescription),
                LogArg::publicValue(error->systemCode ? std::string(error->systemCode.category().name()) + " " +
                                                            std::to_string(error->systemCode.value()) + ": " +
                                                            error->systemCode.message()
                                                      : std::string("no system code"))});
}

// With false, proceed is dropped uncalled and the install isn't held here. With true, this side
// takes on calling proceed, which happens through holdUntilIdle once the operations have ended.
bool UpdateCoordinator::shouldPostponeRelaunch(const UpdateItem&, std::function<void()> proceed) {
    if (activeOperations() == 0) return false;
    publish(installWaitingForOperations_, true);
    if (alerts_.updateReady)
        alerts_.updateReady(localized("Update ready"),
                            localized("The update has been downloaded. It will be installed once all running file "
                                      "operations have finished."));

    std::weak_ptr<UpdateCoordinator> weak = weak_from_this();
    holdUntilIdle(activity_, [weak, proceed = std::move(proceed)] {
        // The flag is cleared before proceed runs. proceed doesn't depend on the coordinator and
        // is called even when that is gone.
        if (auto self = weak.lock()) self->publish(self->installWaitingForOperations_, false);
        proceed();
    });
    return true;
}

bool UpdateCoordinator::willInstallUpdateOnQuit(const UpdateItem&, std::function<void()>) { return false; }

bool UpdateCoordinator::shouldHandleShowingScheduledUpdate(const UpdateItem&, bool) {
    return preferences_.boolValue(UpdatePreferences::showNotificationsKey, true);
}

// Fills the same field as didFindValidUpdate, so the settings page also knows an update that
// reaches the coordinator this way.
void UpdateCoordinator::willHandleShowingUpdate(bool, const UpdateItem& item, bool) {
    publish(availableUpdate_, std::optional<AvailableUpdate>(AvailableUpdate::from(item)));
}

}  // namespace skerro
