#include "platform/ui/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/Dispatch.h"

namespace skerro {

void installQtMainQueue() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) qFatal("installQtMainQueue: the application object does not exist yet");
    // Dispatch's main thread must be the thread whose event loop drains the queue. Were they
    // different, a sync made on the GUI thread would wait for a drain only that thread can run.
    if (QThread::currentThread() != app->thread()) qFatal("installQtMainQueue: called off the GUI thread");
    Dispatch::setMainThread();
    Dispatch::main().setWakeHook([] {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        QMetaObject::invokeMethod(
            application, [] { Dispatch::main().drain(); }, Qt::QueuedConnection);
    });
}

}  // namespace skerro
