#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace skerro {

class UserDefaults;

// One update the feed offers.
struct UpdateItem {
    std::string displayVersion;  // "2.5.0"
    std::string version;         // the build number as text, "131"
    std::optional<std::chrono::system_clock::time_point> date;
};

// A failure of the update framework or of what it calls. `code` is the framework's kind of failure;
// `systemCode` keeps what the system or a library said when the failure came from it: an errno
// (std::system_category), a transfer library code (updateTransferCategory), an HTTP status
// (updateHttpStatusCategory), or EKEYREJECTED for a signature that does not verify. It is empty for
// the framework's own refusals (a malformed feed, a downgrade, a length other than announced).
struct UpdateError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
    std::error_code systemCode = {};
};

// The categories of UpdateError::systemCode beside the system's own. The transfer category's codes
// that name a common condition (refused, timed out, unreachable, canceled) compare equal to it.
const std::error_category& updateTransferCategory();
const std::error_category& updateHttpStatusCategory();

// The framework's own error domain and the codes its callers look at.
inline constexpr const char* updateErrorDomain = "SkerroDuvaneUpdateError";
enum UpdateErrorCode : std::int64_t {
    updateErrorNoUpdate = 1001,
    updateErrorFeed = 2001,
    updateErrorDownload = 2002,
    updateErrorSignature = 3001,
    updateErrorArchive = 3002,
    updateErrorDowngrade = 3003,
    updateErrorInstallation = 4001,
    updateErrorNotOwnedInstallation = 4002,
    // The build was made without its update source (the placeholders stand in for it).
    updateErrorNotSetUp = 4004,
    // The installation's root or "builds" folder can be changed by other users, or is not ours.
    updateErrorUnsafeInstallation = 4003,
    updateErrorInstallationCanceled = 4007,
    updateErrorInstallationAuthorizeLater = 4008,
};

// What the framework asks and reports; always called on the main thread.
class UpdateFrameworkDelegate {
public:
    virtual ~UpdateFrameworkDelegate() = default;
    virtual std::set<std::string> allowedChannels() = 0;
    virtual bool shouldDownloadReleaseNotes() = 0;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    virtual void didNotFindUpdate(const UpdateError& error) = 0;
    virtual void didFinishUpdateCycle(bool userInitiated, const std::optional<UpdateError>& error) = 0;
    // True postpones the relaunch until `proceed` runs.
    virtual bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> proceed) = 0;
    // False: the framework installs at quit itself.
    virtual bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) = 0;
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // The framework's own update window.
    virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
    virtual void willHandleShowingUpdate(bool handleShowing, const UpdateItem& item, bool userInitiated) = 0;
};

// The framework's window for an update: found (with plain-text notes), progress, result. The
// replies run on the main thread.
class UpdateUserDriver {
public:
    enum class Choice { install, later };
    virtual ~UpdateUserDriver() = default;
    virtual void showUpdateFound(const UpdateItem& item, const std::string& releaseNotes,
                                 std::function<void(Choice)> reply) = 0;
    // Progress 0...1 while downloading and installing; `cancel` stops it.
    virtual void showProgress(double fraction, std::function<void()> cancel) = 0;
    virtual void showUpToDate() = 0;
    virtual void showError(const UpdateError& error) = 0;
    virtual void dismiss() = 0;
};

class UpdateStepRunner;

// The link between the program and its updates: reads the feed, downloads, verifies, installs and
// relaunches. Main thread only, unless said otherwise.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;

    virtual void setDelegate(UpdateFrameworkDelegate* delegate) = 0;
    // What runs the long steps; until one is given, no check can start.
    virtual void setStepRunner(std::shared_ptr<UpdateStepRunner> runner) = 0;
    // The standard controller's user-initiated check.
    virtual void checkForUpdatesByUser() = 0;

    // Removes a feed address stored in the user defaults; gives the removed one.
    virtual std::optional<std::string> clearFeedURLFromUserDefaults() = 0;
    virtual std::optional<UpdateError> startUpdater() = 0;
    virtual std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    // `observer` gets the current value at once and every change after; it may run on any thread.
    // Held until the framework goes.
    virtual void observeCanCheckForUpdates(std::function<void(bool)> observer) = 0;
    virtual void checkForUpdatesInBackground() = 0;
    virtual std::optional<std::string> feedURL() const = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual double updateCheckInterval() const = 0;
    virtual void setUpdateCheckInterval(double seconds) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual bool allowsAutomaticUpdates() const = 0;
};

// Where updates come from and go to. builtIn() is the program's own; tests give theirs.
struct UpdateSource {
    std::string feedURL;
    std::string publicKey;                   // the raw 32 bytes of the Ed25519 public key
    std::filesystem::path caFile;            // empty: the system's certificate authorities
    std::filesystem::path installationRoot;  // holds "builds/<build>/" and the "current" link
    std::int64_t runningBuild = 0;
    // Empty unless the program runs from an installation it owns; then start fails with this.
    std::string notOwnedReason;
    // Empty when the build was given its feed and key; else start fails with this, before anything
    // is fetched from the placeholder address.
    std::string notSetUpReason;

    static UpdateSource builtIn(std::int64_t runningBuild);
};

// The parsed feed.
struct UpdateFeed {
    std::string version;
    std::int64_t build = 0;
    std::optional<std::chrono::system_clock::time_point> date;
    std::string archiveURL;
    std::int64_t length = 0;
    std::string signature;  // raw 64 bytes
    std::string releaseNotes;
};

class FeedUpdateFramework;

// How the framework runs its two long steps off the main thread: the check (reading the feed) and
// an install. The program runs each as a job with a control of its own (preferences/UpdateJobs.h).
// What a step reports and how it ends reach the framework on the main thread; each call gives back
// what cancels its step (a canceled step ends with updateErrorInstallationCanceled).
class UpdateStepRunner {
public:
    using Cancel = std::function<void()>;
    using CheckFinished =
        std::function<void(const std::optional<UpdateFeed>& feed, const std::optional<UpdateError>& error)>;
    using InstallProgress = std::function<void(double fraction)>;
    using InstallFinished = std::function<void(const std::optional<UpdateError>& error)>;

    virtual ~UpdateStepRunner() = default;
    virtual Cancel check(std::shared_ptr<FeedUpdateFramework> framework, CheckFinished finished) = 0;
    virtual Cancel install(std::shared_ptr<FeedUpdateFramework> framework, const UpdateFeed& feed,
                           InstallProgress progress, InstallFinished finished) = 0;
};

namespace UpdateVerification {
inline constexpr std::size_t maximumFeedBytes = std::size_t{1} << 20;
inline constexpr std::int64_t maximumArchiveBytes = std::int64_t{512} << 20;

// The feed's JSON; throws UpdateError (feed) for anything missing, mistyped or out of range.
UpdateFeed parseFeed(const std::string& json);
// Whether `signature` is `publicKey`'s Ed25519 signature over `bytes`.
bool verifySignature(const std::string& bytes, const std::string& signature, const std::string& publicKey);
// The build recorded in an unpacked update ("BUILD", a decimal number, in the folder open as
// `unpackedFolder`); throws UpdateError.
std::int64_t recordedBuild(int unpackedFolder);
}  // namespace UpdateVerification

// Fetching over https only, redirects included, with the peer and its host verified. Throws
// UpdateError (download) on every failure, a body past `maximumBytes` or one cut short included.
struct HttpsFetch {
    std::string body;
};
HttpsFetch fetchHttps(const std::string& url, std::size_t maximumBytes, const std::filesystem::path& caFile,
                      const std::function<bool(std::int64_t received, std::int64_t total)>& progress = {});

// Starts the program detached in a session of its own (setsid), without arguments, with every
// signal at its default and only the standard streams open; false when it could not be started.
bool startDetached(const std::filesystem::path& program);

// Unpacks an archive into an existing empty folder, bounded; throws on refusal. Both are descriptors
// the framework holds, not names in its staging folder: the archive (a gzip-compressed tar, to be
// read from its start) and the folder, to be used through them alone.
using UpdateUnpacker = std::function<void(int archive, int into)>;

// The real framework: a JSON feed over https, Ed25519-signed archives, a folder per build and one
// rename of the "current" link.
class FeedUpdateFramework final : public UpdateFramework, public std::enable_shared_from_this<FeedUpdateFramework> {
public:
    static std::shared_ptr<FeedUpdateFramework> make(UpdateSource source, UserDefaults& defaults,
                                                     UpdateUnpacker unpacker);

    static constexpr const char* automaticChecksKey = "updateFramework.automaticChecks";
    static constexpr const char* checkIntervalKey = "updateFramework.checkInterval";
    static constexpr const char* automaticDownloadsKey = "updateFramework.automaticDownloads";
    static constexpr const char* lastCheckKey = "updateFramework.lastCheck";
    static constexpr const char* storedFeedURLKey = "updateFramework.feedURL";

    void setDelegate(UpdateFrameworkDelegate* delegate) override { delegate_ = delegate; }
    void setStepRunner(std::shared_ptr<UpdateStepRunner> runner) override;
    void setUserDriver(std::shared_ptr<UpdateUserDriver> driver) { driver_ = std::move(driver); }
    // What the program does to relaunch once the new build is in place: the normal quit path, then
    // the new build started detached.
    void setRelauncher(std::function<void()> relaunch) { relaunch_ = std::move(relaunch); }

    void checkForUpdatesByUser() override;
    std::optional<std::string> clearFeedURLFromUserDefaults() override;
    std::optional<UpdateError> startUpdater() override;
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override;
    bool canCheckForUpdates() const override;
    void observeCanCheckForUpdates(std::function<void(bool)> observer) override;
    void checkForUpdatesInBackground() override;
    std::optional<std::string> feedURL() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    double updateCheckInterval() const override;
    void setUpdateCheckInterval(double seconds) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    bool allowsAutomaticUpdates() const override { return true; }

    // Downloads, verifies and installs the feed's update into the installation: the length, the
    // signature over the archive's bytes, then the build inside it against the feed's and the
    // running one; a folder per build, then one rename of "current". Any thread; throws UpdateError
    // and leaves the installation as it was. Gives the new build's folder.
    std::filesystem::path installUpdate(const UpdateFeed& feed, const std::function<bool(double)>& progress = {});
    // Starts the program of the build the last installUpdate put in place, detached (startDetached),
    // from that build's own folder, never through "current"; false when none was put in place here,
    // its folder is no longer at its place, or it could not be started.
    bool startInstalledBuild() const;
    // Reads and parses the feed; `progress` as fetchHttps takes it. Any thread; throws UpdateError.
    UpdateFeed fetchFeed(const std::function<bool(std::int64_t received, std::int64_t total)>& progress = {}) const;
    // The check's work: removes what installs cut short left behind (unless one runs), then reads
    // the feed. Any thread; throws UpdateError.
    UpdateFeed check(const std::function<bool(std::int64_t received, std::int64_t total)>& progress = {}) const;

private:
    FeedUpdateFramework(UpdateSource source, UserDefaults& defaults, UpdateUnpacker unpacker);
    void runCycle(bool userInitiated);
    void finishCycle(bool userInitiated, std::optional<UpdateError> error);
    void offerUpdate(const UpdateFeed& feed, bool userInitiated);
    void startInstall(const UpdateFeed& feed, bool userInitiated);
    void relaunchInto(const UpdateItem& item);
    void setSessionRunning(bool running);
    void scheduleNextCheck();
    void cancelRunningStep();
    void holdInstalledBuild(int folder, const std::filesystem::path& path);

    UpdateSource source_;
    UserDefaults& defaults_;
    UpdateUnpacker unpacker_;
    UpdateFrameworkDelegate* delegate_ = nullptr;
    std::shared_ptr<UpdateUserDriver> driver_;
    std::function<void()> relaunch_;
    std::shared_ptr<UpdateStepRunner> runner_;
    UpdateStepRunner::Cancel cancelStep_;  // the running step's
    bool started_ = false;
    std::uint64_t scheduleGeneration_ = 0;  // only the newest chain of scheduled checks runs
    std::atomic<bool> sessionRunning_{false};
    mutable std::mutex installedLock_;
    std::shared_ptr<const int> installedBuild_;  // the folder of the build installed last, held open
    std::filesystem::path installedBuildPath_;
    std::mutex observersLock_;
    std::vector<std::function<void(bool)>> observers_;
};

}  // namespace skerro
