/*
 * Counts each beep and then runs the installed handler, if there is one; the count and the handler
 * last for the whole process.
 */
#include "platform/Feedback.h"

#include <utility>

namespace skerro {

namespace {

std::uint64_t beeps = 0;

std::function<void()>& handler() {
    static std::function<void()> installed;
    return installed;
}

}  // namespace

void Feedback::beep() {
    ++beeps;
    if (handler()) handler()();
}

std::uint64_t Feedback::beepCount() { return beeps; }

void Feedback::setBeepHandler(std::function<void()> newHandler) { handler() = std::move(newHandler); }

}  // namespace skerro
