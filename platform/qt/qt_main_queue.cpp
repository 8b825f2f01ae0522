/*
 * Queues work on the application object, whose thread then runs it.
 */
#include "platform/qt/qt_main_queue.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vantorel::qt {

void QtMainQueue::post(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        Log::console("main queue: no application object, work dropped");
        return;
    }
    // Queued even when the caller is already on that thread, so work never runs inside post().
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace vantorel::qt
