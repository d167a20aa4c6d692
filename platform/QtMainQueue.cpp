/*
 * Connects the main dispatch queue to Qt's event loop: a wake posts drain() to the application
 * object, or does nothing without one.
 */
#include "platform/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/Dispatch.h"

namespace skerro {

void installQtMainQueue() {
    Dispatch::setMainThread();
    Dispatch::main().setWakeHook([] {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(app, [] { Dispatch::main().drain(); }, Qt::QueuedConnection);
    });
}

}  // namespace skerro
