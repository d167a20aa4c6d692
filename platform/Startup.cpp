#include "platform/Startup.h"

#include <signal.h>

#include <clocale>

#include "platform/Dispatch.h"

namespace skerro {

void prepareProcess() {
    Dispatch::setMainThread();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    std::setlocale(LC_ALL, "");
    // Numbers in texts we write (JSON, logs) never take the user's decimal separator.
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace skerro
