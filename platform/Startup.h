#pragma once

namespace skerro {

// Process-wide set-up, run first thing by the program and by every test binary: the calling thread
// becomes the main thread, SIGPIPE is ignored (a write to a closed pipe then fails with EPIPE),
// and ICU's default locale follows the environment.
void prepareProcess();

}  // namespace skerro
