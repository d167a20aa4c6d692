/*
 * Has a language model interpret a typed request, one request at a time. start() takes a new
 * number from generation_, sets a time-out and sends the model call to the background; the answer
 * returns through post to accept(). The answer, the time-out and finish() compete to end the
 * request, and generation_ together with interpreting_ lets only the first of them count. Both
 * fields stay on the main thread, so they need no lock.
 */
#include "search/SmartSearchDriver.h"

#include <exception>

#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "search/SearchWindowState.h"

namespace skerro {

namespace {

// Tabs, line breaks and the line and paragraph separators are listed one by one because Unicode
// does not class them as space separators.
bool isDriverBlank(char32_t c) {
    return c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || isSpaceSeparator(c) ||
           c == U'\u2028' || c == U'\u2029' || c == U'\u0085';
}

std::string trimmedRequest(const std::string& text) {
    std::u32string scalars = decodeUTF8(text);
    std::size_t start = 0;
    while (start < scalars.size() && isDriverBlank(scalars[start])) ++start;
    std::size_t end = scalars.size();
    while (end > start && isDriverBlank(scalars[end - 1])) --end;
    return encodeUTF8(scalars.substr(start, end - start));
}

}  // namespace

SmartSearchDriver::Environment SmartSearchDriver::Environment::standard() {
    Environment environment;
    environment.now = [] { return std::chrono::system_clock::now(); };
    environment.uptime = [] { return monotonicSeconds(); };
    environment.background = [](std::function<void()> work) {
        Dispatch::global(QualityOfService::userInitiated).async(std::move(work));
    };
    environment.post = [](std::function<void()> work) { Dispatch::main().async(std::move(work)); };
    environment.after = [](double seconds, std::function<void()> work) {
        Dispatch::main().asyncAfter(seconds, std::move(work));
    };
    environment.model = [] { return LanguageModel::shared(); };
    environment.calendar = [] { return Calendar::current(); };
    return environment;
}

SmartSearchDriver::SmartSearchDriver(Environment environment) : environment_(std::move(environment)) {
    // Asked once, here; start() relies on this stored answer for the driver's whole life. The
    // model function must give a non-null pointer, as it is dereferenced at once.
    unavailable_ = SmartSearch::availabilityMessage(environment_.model()->availability());
}

std::string SmartSearchDriver::readyHint() {
    return localized("Runs entirely on this computer. You can adjust every field below.");
}

std::string SmartSearchDriver::limitedRequest(const std::string& text) {
    // Composing comes before the cut, so an "e" followed by a combining accent that has a composed
    // form counts as one of the 500 characters.
    std::u32string scalars = decodeUTF8(nfcNormalized(text));
    if (scalars.size() > requestLimit) scalars.resize(requestLimit);
    return encodeUTF8(scalars);
}

SmartSearch::Result SmartSearchDriver::interpret(LanguageModel& model, const std::string& request, Date now,
                                                 const Calendar& calendar) {
    const std::string limited = limitedRequest(request);
    const SmartSearch::Draft draft = SmartSearch::askModel(model, limited, now);
    return SmartSearch::result(SmartSearch::corrected(draft, limited, now, calendar), now, calendar);
}

bool SmartSearchDriver::start(const std::string& request) {
    const std::string text = trimmedRequest(request);
    if (text.empty() || interpreting_ || unavailable_) return false;
    const std::int64_t generation = ++generation_;
    const double started = environment_.uptime();
    interpreting_ = true;
    onStateChanged();
    onHint(localized("Interpreting…"));
    // Held weakly, so a late answer does not keep a closed window's driver alive. A shared_ptr
    // must own the driver: otherwise lock() fails and no answer arrives.
    std::weak_ptr<SmartSearchDriver> self = weak_from_this();
    // The timer is not cancelled when an answer comes. If request 1 is answered after 5 s and
    // request 2 starts at 20 s, the first timer still fires at 30 s, carries generation 1 against
    // the current 2, and is ignored.
    environment_.after(timeoutSeconds, [self, generation] {
        if (auto driver = self.lock()) driver->timedOut(generation);
    });
    // Clock, model and calendar are read now, on the calling thread, and travel with the work as
    // copies.
    environment_.background([self, generation, started, text, now = environment_.now(), model = environment_.model(),
                             calendar = environment_.calendar(), post = environment_.post] {
        std::optional<SmartSearch::Result> result;
        std::string failure;
        // A throw becomes a failure text, so accept() is told at once instead of the request
        // waiting for its time-out.
        try {
            result = interpret(*model, text, now, calendar);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = localized("Unknown error");
        }
        post([self, generation, started, result = std::move(result), failure] {
            if (auto driver = self.lock()) driver->accept(generation, started, result, failure);
        });
    });
    return true;
}

void SmartSearchDriver::accept(std::int64_t generation, double started, std::optional<SmartSearch::Result> result,
                               const std::string& failure) {
    // A stopped or timed-out interpretation's answer is void.
    if (generation != generation_ || !interpreting_) return;
    // Cleared before the callbacks run, so they already see the driver idle.
    interpreting_ = false;
    if (!result) {
        onHint(localized("Could not interpret the request. Please rephrase it or fill in the fields.") + " (" +
               failure + ")");
        onStateChanged();
        return;
    }
    const double seconds = environment_.uptime() - started;
    onStateChanged();
    if (result->understood)
        onHint(localizedFormat("Interpreted on this computer in %@ s. You can adjust every field below.",
                               {SearchWindowState::oneDecimal(seconds)}));
    else
        onHint(localized("Could not interpret the request. Please rephrase it or fill in the fields."));
    onResult(*result);
}

void SmartSearchDriver::timedOut(std::int64_t generation) {
    if (generation != generation_ || !interpreting_) return;
    finish(localized("The request was not interpreted in time. Please try again or fill in the fields."));
}

void SmartSearchDriver::finish(const std::optional<std::string>& message) {
    if (!interpreting_) return;
    // The new number voids the pending answer and timer. The model call itself is not interrupted;
    // accept() drops what it returns.
    ++generation_;
    interpreting_ = false;
    if (message) onHint(*message);
    onStateChanged();
}

}  // namespace skerro
