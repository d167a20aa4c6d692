#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "preferences/UpdateCoordinator.h"

namespace skerro {

// The four values of the Software Update page's status row.
struct SoftwareUpdateStatus {
    enum class Tint { orange, accent, secondary, green };
    std::string symbol;
    Tint tint = Tint::secondary;
    std::string title;
    std::string message;
    friend bool operator==(const SoftwareUpdateStatus&, const SoftwareUpdateStatus&) = default;
};

// What the page's rules look at, read from the coordinator and its framework at every change.
struct SoftwareUpdateFacts {
    std::optional<std::string> startError;
    bool started = false;
    bool canCheckForUpdates = false;
    bool installWaitingForOperations = false;
    std::int64_t runningOperations = 0;
    std::optional<UpdateCoordinator::AvailableUpdate> availableUpdate;
    std::optional<std::string> lastError;
    // The last check's date as the page writes dates; none before the first check.
    std::optional<std::string> lastCheck;
    std::string installedVersion = "?";
    bool automaticChecks = false;
    bool allowsAutomaticUpdates = false;

    // `lastCheckText` is the page's writing of the coordinator's last check date, when there is one.
    static SoftwareUpdateFacts read(UpdateCoordinator& updates, std::string installedVersion,
                                    std::optional<std::string> lastCheckText);
};

// Everything the Software Update page decides, without a widget: the status row (the first rule
// that holds, in order: a failed start, a check running, an install waiting for file operations, a
// known update, a failed check, no check yet, up to date), what can be used, and the two notices.
struct SoftwareUpdateState {
    SoftwareUpdateStatus status;
    bool checkNowEnabled = false;
    bool automaticOptionsEnabled = false;    // "check at launch" and the interval follow automatic checks
    bool automaticDownloadsEnabled = false;  // and the framework must allow automatic updates
    std::optional<std::string> waitingNotice;

    static SoftwareUpdateState make(const SoftwareUpdateFacts& facts);
    friend bool operator==(const SoftwareUpdateState&, const SoftwareUpdateState&) = default;
};

inline constexpr std::array<double, 5> checkIntervalChoices = {21600, 43200, 86400, 172800, 604800};
// The check interval shown for the framework's: the nearest choice, the shorter one on a tie.
double snappedCheckInterval(double seconds);
// "Every 6 hours", "Every 12 hours", "Daily", "Every 2 days", else "Weekly" (localized).
std::string checkIntervalLabel(double seconds);

}  // namespace skerro
