/*
 * Drives the search-request driver with no threads and no real waiting. A start puts the model's
 * work into one queue and a time-out into another, and the test decides which comes first:
 * runBackground() delivers the answer, advance() lets time pass. That way an answer in time, a
 * late one, a stop and a failure each play out in a fixed order. What the driver reports is
 * gathered in the fixture's fields, and the fake model keeps the prompts it was given.
 */
#include "search/SmartSearchDriver.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "platform/RuleBasedLanguageModel.h"
#include "platform/TextHelpers.h"

namespace skerro {
namespace {

// A model that answers what it is told and remembers what it was asked.
class FakeModel final : public LanguageModel {
public:
    Availability availability() const override { return availabilityValue; }
    // The prompt is noted before the throw, so a failing call leaves its trace too. An empty
    // failure text means that the model answers.
    SmartSearchQuery respond(const std::string&, const std::string& prompt) override {
        prompts.push_back(prompt);
        if (!failure.empty()) throw std::runtime_error(failure);
        return answer;
    }
    Availability availabilityValue = Availability::available;
    SmartSearchQuery answer;
    std::string failure;
    std::vector<std::string> prompts;
};

// The driver on a virtual clock: background work waits until the test runs it, timers fire when the
// test moves the clock past them.
class SmartSearchDriverTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    // Builds a new driver on the same queues, clock and model; a test may call it again to replace
    // the driver. The callbacks hold a pointer to the fixture.
    void make() {
        SmartSearchDriver::Environment environment;
        environment.now = [] { return dateFromSecondsSince1970(1'772'452'800); };  // 2 March 2026, 12:00 UTC
        environment.uptime = [this] { return clock; };
        environment.background = [this](std::function<void()> work) { background.push_back(std::move(work)); };
        // Posted work runs at once on the calling thread, so hints and results are in place when
        // runBackground() or advance() returns.
        environment.post = [](std::function<void()> work) { work(); };
        environment.after = [this](double seconds, std::function<void()> work) {
            // The key is the due time on the test's clock: a 30-second timer set at 100 is due at
            // 130. A multimap lets two timers share a due time.
            timers.emplace(clock + seconds, std::move(work));
        };
        environment.model = [this] { return model; };
        environment.calendar = [] { return Calendar("UTC", "en_US"); };
        driver = std::make_shared<SmartSearchDriver>(std::move(environment));
        driver->onStateChanged = [this] { ++stateChanges; };
        driver->onHint = [this](const std::string& text) { hint = text; };
        driver->onResult = [this](const SmartSearch::Result& result) { results.push_back(result); };
    }
    void runBackground() {
        // The list is taken out before the loop, so work that queues more work does not disturb
        // the iteration; the new work waits for the next call.
        auto pending = std::move(background);
        background.clear();
        for (auto& work : pending) work();
    }
    void advance(double seconds) {
        // The clock jumps to its end first, so each timer that fires sees the final time and not
        // its own due time.
        clock += seconds;
        while (!timers.empty() && timers.begin()->first <= clock) {
            auto work = std::move(timers.begin()->second);
            // The timer leaves the map before it runs, as its work may set new timers or check the
            // map again.
            timers.erase(timers.begin());
            work();
        }
    }

    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    std::shared_ptr<SmartSearchDriver> driver;
    std::vector<std::function<void()>> background;
    std::multimap<double, std::function<void()>> timers;
    double clock = 100;
    int stateChanges = 0;
    std::string hint;
    std::vector<SmartSearch::Result> results;
};

TEST_F(SmartSearchDriverTest, ABlankRequestOrASecondStartChangesNothing) {
    // U+2028 is the Unicode line separator, so blank means more than ASCII spaces. A refused start
    // leaves the generation at 0.
    for (const char* blank : {"", "   ", " \n\t\r ", "\u2028"}) {
        EXPECT_FALSE(driver->start(blank)) << blank;
    }
    EXPECT_EQ(driver->generation(), 0);
    EXPECT_EQ(hint, "");
    EXPECT_EQ(stateChanges, 0);

    EXPECT_TRUE(driver->start("  pdf files \n"));
    EXPECT_TRUE(driver->interpreting());
    EXPECT_EQ(hint, "Interpreting…");
    // The refused second start raises no generation and queues nothing, so the model sees just the
    // first request, trimmed.
    EXPECT_FALSE(driver->start("other"));
    EXPECT_EQ(driver->generation(), 1);
    runBackground();
    EXPECT_EQ(model->prompts, (std::vector<std::string>{"pdf files"}));
}

TEST_F(SmartSearchDriverTest, OnlyTheFirst500CharactersReachTheModel) {
    std::string request;
    // Each é takes two bytes in UTF-8, so the request has 1200 bytes. The limit counts characters:
    // cut at 500 bytes, only 250 would arrive.
    for (int i = 0; i < 600; ++i) request += "\u00E9";
    ASSERT_TRUE(driver->start(request));
    runBackground();
    ASSERT_EQ(model->prompts.size(), 1u);
    EXPECT_EQ(decodeUTF8(model->prompts[0]).size(), 500u);

    // Decomposed accents are composed first, so a character counts once.
    EXPECT_EQ(SmartSearchDriver::limitedRequest("e\u0301"), "\u00E9");
}

TEST_F(SmartSearchDriverTest, AnAcceptedResultFillsTheFormAndSaysHowLongItTook) {
    driver->onResult = [this](const SmartSearch::Result& result) { results.push_back(result); };
    model->answer.extensions = {"pdf"};
    model->answer.nameWords = {"invoice"};
    model->answer.minBytes = 1'000'000;
    ASSERT_TRUE(driver->start("PDF invoices over 1 MB"));
    // The clock moves while the answer still waits, so the hint reports 1.46 seconds, rounded to
    // 1.5.
    advance(1.46);
    runBackground();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].namePattern, "*.pdf");
    EXPECT_EQ(results[0].keywords, (std::vector<std::string>{"invoice"}));
    EXPECT_EQ(results[0].minSize, 1'000'000);
    EXPECT_EQ(hint, "Interpreted on this computer in 1.5 s. You can adjust every field below.");
    EXPECT_FALSE(driver->interpreting());
    advance(60);  // the time-out of an answered interpretation does nothing
    EXPECT_EQ(hint, "Interpreted on this computer in 1.5 s. You can adjust every field below.");
}

TEST_F(SmartSearchDriverTest, TheRuleBasedInterpreterAnswersThroughTheSameSteps) {
    auto rules = std::make_shared<RuleBasedLanguageModel>();
    // Called without a driver, so no queue or timer takes part and the result comes straight back.
    // The moment lies in March 2026, which makes last year 2025.
    const SmartSearch::Result result = SmartSearchDriver::interpret(
        *rules, "PDF invoices from last year over 1 MB", dateFromSecondsSince1970(1'772'452'800), Calendar("UTC"));
    EXPECT_EQ(result.namePattern, "*.pdf");
    EXPECT_EQ(result.keywords, (std::vector<std::string>{"invoice", "rechnung"}));
    EXPECT_EQ(result.minSize, 1'000'000);
    ASSERT_TRUE(result.modifiedFrom && result.modifiedTo);
    EXPECT_EQ(SmartSearch::dayFormatter().string(*result.modifiedFrom).substr(0, 4), "2025");
}

TEST_F(SmartSearchDriverTest, StopEndsItAndTheLateAnswerIsDropped) {
    ASSERT_TRUE(driver->start("photos"));
    driver->finish("Interpretation stopped.");
    EXPECT_FALSE(driver->interpreting());
    EXPECT_EQ(hint, "Interpretation stopped.");
    // The start made it 1 and the stop makes it 2. The work queued before still runs below, but
    // its result must not reach the form.
    EXPECT_EQ(driver->generation(), 2);
    runBackground();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(hint, "Interpretation stopped.");
    driver->finish("again");  // nothing runs: nothing changes
    EXPECT_EQ(hint, "Interpretation stopped.");
}

TEST_F(SmartSearchDriverTest, NoAnswerIn30SecondsTimesOutAndTheAnswerIsDropped) {
    ASSERT_TRUE(driver->start("photos"));
    // The clock goes from 100 to 129.9 and then to 130.1, so the time-out has to fall between the
    // two.
    advance(29.9);
    EXPECT_TRUE(driver->interpreting());
    advance(0.2);
    EXPECT_FALSE(driver->interpreting());
    EXPECT_EQ(hint, "The request was not interpreted in time. Please try again or fill in the fields.");
    runBackground();
    EXPECT_TRUE(results.empty());

    // A new interpretation is not ended by the old timer.
    ASSERT_TRUE(driver->start("videos"));
    ASSERT_TRUE(driver->start("x") == false);
    // Ten seconds into the new interpretation, well short of its own time-out.
    advance(10);
    EXPECT_TRUE(driver->interpreting());
}

TEST_F(SmartSearchDriverTest, AFailingModelSaysWhyAndAnUnusableOneStartsNothing) {
    model->failure = "model offline";
    ASSERT_TRUE(driver->start("photos"));
    runBackground();
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(driver->interpreting());
    // The text of the model's exception ends the hint in brackets.
    EXPECT_EQ(hint, "Could not interpret the request. Please rephrase it or fill in the fields. (model offline)");

    model->availabilityValue = LanguageModel::Availability::modelNotReady;
    // The new driver meets a model that is not ready. The background queue was emptied by the run
    // above, so anything in it now would come from the refused start.
    make();
    ASSERT_TRUE(driver->unavailableReason());
    EXPECT_FALSE(driver->start("photos"));
    EXPECT_TRUE(background.empty());
}

}  // namespace
}  // namespace skerro
