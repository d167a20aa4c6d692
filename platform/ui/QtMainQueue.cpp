#include "platform/ui/QtMainQueue.h"

#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/Dispatch.h"

namespace skerro {

namespace {

// The application the wake hook posts to, guarded: workers (a timer, a listing, a watcher) may still
// queue work while the application is being destroyed at exit. The application's destructor clears
// it under the lock before it frees anything, so no worker posts into a dying event loop.
std::mutex& targetMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
QCoreApplication* target = nullptr;

void forgetApplication() {
    std::lock_guard lock(targetMutex());
    target = nullptr;
}

}  // namespace

void installQtMainQueue() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) qFatal("installQtMainQueue: the application object does not exist yet");
    // Dispatch's main thread must be the thread whose event loop drains the queue. Were they
    // different, a sync made on the GUI thread would wait for a drain only that thread can run.
    if (QThread::currentThread() != app->thread()) qFatal("installQtMainQueue: called off the GUI thread");
    Dispatch::setMainThread();
    {
        std::lock_guard lock(targetMutex());
        target = app;
    }
    // Runs first thing in the application's destructor; closures queued after it wait unrun.
    qAddPostRoutine(forgetApplication);
    Dispatch::main().setWakeHook([] {
        std::lock_guard lock(targetMutex());
        if (target == nullptr) return;
        QMetaObject::invokeMethod(
            target, [] { Dispatch::main().drain(); }, Qt::QueuedConnection);
    });
}

}  // namespace skerro
