#pragma once

#include <functional>

namespace skerro {

// A request to quit that comes as a signal (SIGTERM from the session or a service manager, SIGINT
// from a terminal) reaches the program like any other quit: `onRequest` runs on the GUI thread, from
// the event loop, once per signal received. Until then the signals no longer end the process at once.
// Call once, after the QApplication exists.
void installQuitSignals(std::function<void()> onRequest);

}  // namespace skerro
