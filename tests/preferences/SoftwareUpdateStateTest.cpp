/*
 * Checks how SoftwareUpdateState::make turns a set of facts about the updater into what the page
 * shows: one status, the enabled state of its controls and an optional notice. The status rules
 * have a fixed order, so the first test sets facts for several rules at once and expects the
 * highest one to win. The second test covers the controls tied to automatic checks and the waiting
 * notice. Each case begins from startedFacts, which describes an idle updater, and changes only
 * what it needs.
 */
#include "preferences/SoftwareUpdateState.h"

#include <gtest/gtest.h>

namespace skerro {
namespace {

using Tint = SoftwareUpdateStatus::Tint;

// Facts for a started coordinator that can check, changed by each case.
SoftwareUpdateFacts startedFacts() {
    SoftwareUpdateFacts facts;
    facts.started = true;
    facts.canCheckForUpdates = true;
    facts.installedVersion = "2.4.0";
    return facts;
}

TEST(SoftwareUpdateStateTest, ShowsTheFirstStatusRuleThatHolds) {
    const UpdateCoordinator::AvailableUpdate update{"2.5.0", "131", std::nullopt};
    struct Case {
        const char* name;
        SoftwareUpdateFacts facts;
        const char* title;
        Tint tint;
        const char* message;
        bool checkNow;
    };
    // Each call begins with new facts, so no change carries over from one case to the next.
    const auto with = [](auto change) {
        SoftwareUpdateFacts facts = startedFacts();
        change(facts);
        return facts;
    };
    // From highest to lowest the order is: failed start, running check, waiting install, known
    // update, failed check, then never checked or up to date. "Check Now" is enabled only when the
    // updater has started and can check, which is why a waiting install leaves it on and a running
    // check turns it off.
    const std::vector<Case> cases = {
        {"a failed start outranks everything", with([&](SoftwareUpdateFacts& f) {
             f.started = false;
             f.startError = "Not ours.";
             f.availableUpdate = update;
             f.lastError = "offline";
             f.installWaitingForOperations = true;
         }),
         "Software updates are unavailable", Tint::orange, "Not ours.", false},
        {"a running check outranks a waiting install", with([&](SoftwareUpdateFacts& f) {
             // There is no fact for a running check. It is read from a started updater that can't
             // check at the moment.
             f.canCheckForUpdates = false;
             f.installWaitingForOperations = true;
             f.availableUpdate = update;
         }),
         "Checking for updates…", Tint::accent, "Skerro Duvane is contacting the update server.", false},
        {"a waiting install outranks the known update", with([&](SoftwareUpdateFacts& f) {
             f.installWaitingForOperations = true;
             f.availableUpdate = update;
         }),
         "Update ready", Tint::accent,
         "The update has been downloaded. It will be installed once all running file operations have finished.", true},
        {"a known update outranks a failed check", with([&](SoftwareUpdateFacts& f) {
             // Both facts can hold together, and an update already found stays on show although
             // the latest check failed.
             f.availableUpdate = update;
             f.lastError = "offline";
         }),
         "Version 2.5.0 is available", Tint::accent, "Build 131 · choose “Check Now” to install it.", true},
        {"a failed check", with([&](SoftwareUpdateFacts& f) {
             // The error text opens the message and a fixed sentence follows it. The time of the
             // last check is set but doesn't appear.
             f.lastError = "The network is offline.";
             f.lastCheck = "17.12.26, 03:00";
         }),
         "Update server not reachable", Tint::orange,
         "The network is offline. Skerro Duvane keeps working; the next check runs automatically.", true},
        {"not started and never checked", with([](SoftwareUpdateFacts& f) { f.started = false; }), "Not checked yet",
         Tint::secondary, "Choose “Check Now” to look for a new version.", false},
        {"a started check is not running until the framework says so", with([](SoftwareUpdateFacts& f) {
             // Same fact as in the running check, but without started it doesn't count as one.
             f.started = false;
             f.canCheckForUpdates = false;
         }),
         "Not checked yet", Tint::secondary, "Choose “Check Now” to look for a new version.", false},
        {"up to date", with([](SoftwareUpdateFacts& f) { f.lastCheck = "17.12.26, 03:00"; }),
         "Skerro Duvane is up to date", Tint::green, "Version 2.4.0 · last check 17.12.26, 03:00", true},
    };
    for (const Case& c : cases) {
        const SoftwareUpdateState state = SoftwareUpdateState::make(c.facts);
        EXPECT_EQ(state.status.title, c.title) << c.name;
        EXPECT_EQ(state.status.tint, c.tint) << c.name;
        EXPECT_EQ(state.status.message, c.message) << c.name;
        // Only asks for some symbol, so icons can be changed without touching this table.
        EXPECT_FALSE(state.status.symbol.empty()) << c.name;
        EXPECT_EQ(state.checkNowEnabled, c.checkNow) << c.name;
    }
}

TEST(SoftwareUpdateStateTest, ShowsTheNoticesAndEnablesWhatAutomaticChecksGovern) {
    struct Case {
        bool automaticChecks;
        bool allowsAutomaticUpdates;
        bool optionsEnabled;
        bool downloadsEnabled;
    };
    // The options follow automaticChecks alone, while automatic downloads need both flags. In the
    // third case the options are on but downloads stay off.
    for (const Case& c : std::initializer_list<Case>{
             {false, false, false, false},
             {false, true, false, false},
             {true, false, true, false},
             {true, true, true, true},
         }) {
        SoftwareUpdateFacts facts = startedFacts();
        facts.automaticChecks = c.automaticChecks;
        facts.allowsAutomaticUpdates = c.allowsAutomaticUpdates;
        const SoftwareUpdateState state = SoftwareUpdateState::make(facts);
        EXPECT_EQ(state.automaticOptionsEnabled, c.optionsEnabled)
            << c.automaticChecks << " / " << c.allowsAutomaticUpdates;
        EXPECT_EQ(state.automaticDownloadsEnabled, c.downloadsEnabled)
            << c.automaticChecks << " / " << c.allowsAutomaticUpdates;
        EXPECT_FALSE(state.waitingNotice);
    }

    SoftwareUpdateFacts facts = startedFacts();
    facts.started = false;
    facts.startError = "Not ours.";
    // The start error is shown word for word, without an added sentence.
    EXPECT_EQ(SoftwareUpdateState::make(facts).status.message, "Not ours.");

    facts = startedFacts();
    // A waiting install fills the notice as well as the status. The notice repeats the status
    // message and adds the number of running operations, here 2.
    facts.installWaitingForOperations = true;
    facts.runningOperations = 2;
    EXPECT_EQ(SoftwareUpdateState::make(facts).waitingNotice,
              "The update has been downloaded. It will be installed once all running file operations have finished. "
              "Running operations: 2");
}

}  // namespace
}  // namespace skerro
