/*
 * Derives what the Software Update page shows from one snapshot of the coordinator. read copies
 * the coordinator's values into plain facts, and make turns them into the status row, the enabled
 * flags and the waiting notice without asking the coordinator again. The status rules run from top
 * to bottom and the first match returns, so their order decides which message wins. Two helpers
 * fit a check interval to the page's fixed choices and name it.
 */
#include "preferences/SoftwareUpdateState.h"

#include <cmath>

#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

namespace {

// Kept as the untranslated key and localized at each use; the status row and the notice share it.
const std::string installWaitingText = translatable(
    "The update has been downloaded. It will be installed once all running file operations have finished.");

SoftwareUpdateStatus statusFor(const SoftwareUpdateFacts& facts) {
    using Tint = SoftwareUpdateStatus::Tint;
    if (facts.startError)
        return {"exclamationmark.triangle.fill", Tint::orange, localized("Software updates are unavailable"),
                *facts.startError};
    // canCheckForUpdates starts out false, so it counts as a running check only together with
    // started.
    if (facts.started && !facts.canCheckForUpdates)
        return {"arrow.triangle.2.circlepath", Tint::accent, localized("Checking for updates…"),
                localized("Skerro Duvane is contacting the update server.")};
    if (facts.installWaitingForOperations)
        return {"hourglass", Tint::accent, localized("Update ready"), localized(installWaitingText)};
    // Stands before the failed check, so a known update stays on show when a later check fails.
    if (const auto& update = facts.availableUpdate)
        return {"arrow.down.circle.fill", Tint::accent, localizedFormat("Version %@ is available", {update->version}),
                localizedFormat("Build %@ · choose “Check Now” to install it.", {update->build})};
    if (facts.lastError)
        return {"wifi.exclamationmark", Tint::orange, localized("Update server not reachable"),
                *facts.lastError + " " + localized("Skerro Duvane keeps working; the next check runs automatically.")};
    // Must come before the final return, which dereferences lastCheck.
    if (!facts.lastCheck)
        return {"clock.arrow.circlepath", Tint::secondary, localized("Not checked yet"),
                localized("Choose “Check Now” to look for a new version.")};
    return {"checkmark.seal.fill", Tint::green, localized("Skerro Duvane is up to date"),
            localizedFormat("Version %@ · last check %@", {facts.installedVersion, *facts.lastCheck})};
}

}  // namespace

SoftwareUpdateFacts SoftwareUpdateFacts::read(UpdateCoordinator& updates, std::string installedVersion,
                                              std::optional<std::string> lastCheckText) {
    SoftwareUpdateFacts facts;
    facts.startError = updates.startError();
    facts.started = updates.started();
    facts.canCheckForUpdates = updates.canCheckForUpdates();
    facts.installWaitingForOperations = updates.installWaitingForOperations();
    facts.runningOperations = updates.runningOperations();
    facts.availableUpdate = updates.availableUpdate();
    facts.lastError = updates.lastError();
    // Without a check date in the coordinator the caller's text is dropped, so the status can
    // still say that no check was made.
    if (updates.lastCheck()) facts.lastCheck = std::move(lastCheckText);
    facts.installedVersion = std::move(installedVersion);
    facts.automaticChecks = updates.framework().automaticallyChecksForUpdates();
    facts.allowsAutomaticUpdates = updates.framework().allowsAutomaticUpdates();
    return facts;
}

// The waiting notice follows its own flag, not the status row: while the row reports a running
// check, the notice can still report the held install.
SoftwareUpdateState SoftwareUpdateState::make(const SoftwareUpdateFacts& facts) {
    SoftwareUpdateState state;
    state.status = statusFor(facts);
    state.checkNowEnabled = facts.started && facts.canCheckForUpdates;
    state.automaticOptionsEnabled = facts.automaticChecks;
    state.automaticDownloadsEnabled = facts.automaticChecks && facts.allowsAutomaticUpdates;
    // A failed start is said once, by the status: a notice below it would only repeat the reason.
    if (facts.installWaitingForOperations)
        state.waitingNotice =
            localized(installWaitingText) + " " + localizedFormat("Running operations: %ld", {facts.runningOperations});
    return state;
}

// The choices ascend and the comparison is strict, so the shorter one wins a tie: 64800 lies 21600
// from both 43200 and 86400 and gives 43200.
double snappedCheckInterval(double seconds) {
    double best = checkIntervalChoices[0];
    for (std::size_t index = 1; index < checkIntervalChoices.size(); ++index)
        if (std::fabs(checkIntervalChoices[index] - seconds) < std::fabs(best - seconds))
            best = checkIntervalChoices[index];
    return best;
}

// Matches whole seconds exactly, so pass a value from snappedCheckInterval: 90000 itself would get
// the weekly label, but snapped it is 86400 and reads daily.
std::string checkIntervalLabel(double seconds) {
    switch (static_cast<std::int64_t>(seconds)) {
        case 21600: return localized("Every 6 hours");
        case 43200: return localized("Every 12 hours");
        case 86400: return localized("Daily");
        case 172800: return localized("Every 2 days");
        default: return localized("Weekly");
    }
}

}  // namespace skerro
