#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/LanguageModel.h"
#include "search/SmartSearch.h"

namespace skerro {

// Drives one find-files window's described searches: the guards, the generation that makes a stale
// answer void, the time-out, stopping, and the hint texts. The window shows what the callbacks say;
// the clock, the timers and the threads are given, so tests run it on a virtual clock. Main thread
// only, except the model request, which runs through `background`.
class SmartSearchDriver : public std::enable_shared_from_this<SmartSearchDriver> {
public:
    static constexpr double timeoutSeconds = 30;
    static constexpr std::size_t requestLimit = 500;  // characters that reach the model

    struct Environment {
        std::function<Date()> now;
        std::function<double()> uptime;
        std::function<void(std::function<void()>)> background;             // runs work off the main thread
        std::function<void(std::function<void()>)> post;                   // back to the main thread
        std::function<void(double seconds, std::function<void()>)> after;  // a main-thread timer
        std::function<std::shared_ptr<LanguageModel>()> model;
        std::function<Calendar()> calendar;
        // The program's own: the shared model, the device's calendar, the dispatch queues.
        static Environment standard();
    };

    explicit SmartSearchDriver(Environment environment);

    // Called when an interpretation starts or ends (buttons and spinner follow `interpreting`).
    std::function<void()> onStateChanged = [] {};
    std::function<void(const std::string& hint)> onHint = [](const std::string&) {};
    // An accepted result and the seconds it took; the window fills the form and starts the search.
    std::function<void(const SmartSearch::Result& result)> onResult = [](const SmartSearch::Result&) {};

    // Why no request can be made (none: requests can be made), from the model's availability.
    const std::optional<std::string>& unavailableReason() const { return unavailable_; }
    bool interpreting() const { return interpreting_; }
    std::int64_t generation() const { return generation_; }

    // Starts interpreting the trimmed text; false (and nothing changes) when it is blank, an
    // interpretation runs, or the model cannot be used.
    bool start(const std::string& request);
    // Ends a running interpretation, showing `message` when given; its answer and time-out are void.
    void finish(const std::optional<std::string>& message);

    // The request as the model and the year correction get it: at most 500 characters, NFC.
    static std::string limitedRequest(const std::string& trimmed);
    // The draft of the model, corrected against the request and validated.
    static SmartSearch::Result interpret(LanguageModel& model, const std::string& request, Date now,
                                         const Calendar& calendar);

    // "Runs entirely on this computer. You can adjust every field below."
    static std::string readyHint();

private:
    void accept(std::int64_t generation, double started, std::optional<SmartSearch::Result> result,
                const std::string& failure);
    void timedOut(std::int64_t generation);

    Environment environment_;
    std::optional<std::string> unavailable_;
    bool interpreting_ = false;
    std::int64_t generation_ = 0;
};

}  // namespace skerro
