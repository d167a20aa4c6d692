/*
 * Carries SIGTERM and SIGINT out of signal context through a pipe: the handler writes one byte, a
 * notifier on the read end wakes the event loop, and the loop makes one call per byte.
 */
#include "platform/ui/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace skerro {

namespace {

// Written by the signal handler, read by the event loop: the one thing a handler may safely do.
int signalPipe[2] = {-1, -1};

extern "C" void noteQuitSignal(int) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 'q';
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void installQuitSignals(std::function<void()> onRequest) {
    if (signalPipe[0] >= 0) return;
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the read loop ends once
    // the pipe is empty instead of freezing the GUI thread.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onRequest = std::move(onRequest)] {
        char buffer[16];
        ssize_t count = 0;
        while ((count = ::read(signalPipe[0], buffer, sizeof buffer)) > 0) {
            for (ssize_t index = 0; index < count; ++index) onRequest();
        }
    });
    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace skerro
