#pragma once

#include <cstdint>
#include <functional>

namespace skerro {

// The short refusal signal of the desktop (a command that is not possible now). The application
// installs the desktop's beep; every beep is counted, so tests can tell that exactly one was given.
// Main thread only.
class Feedback {
public:
    static void beep();
    static std::uint64_t beepCount();
    // Replaces what a beep does; an empty handler makes beeps silent (they are still counted).
    static void setBeepHandler(std::function<void()> handler);
};

}  // namespace skerro
