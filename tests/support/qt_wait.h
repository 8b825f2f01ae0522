#pragma once
// Waiting on Qt's event loop in tests that drive Qt objects directly.

#include "wait_until.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <source_location>

namespace vantorel::test {

// The process's one application object, kept to the end: D-Bus connections
// and notifiers must not outlive it.
inline QCoreApplication& coreApplication() {
    static int argc = 1;
    static char name[] = "vantorel-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds, within `bound`.
inline Waited spinUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds bound = std::chrono::seconds(10),
                        std::source_location where = std::source_location::current()) {
    QTimer tick;
    tick.start(20); // wakes the loop, so `done` is looked at again
    return waitUntil(
        done, bound,
        [](std::chrono::milliseconds) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        },
        where);
}

} // namespace vantorel::test
