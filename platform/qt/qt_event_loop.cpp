#include "platform/qt/qt_event_loop.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

namespace vantorel::qt {

QtEventLoop::QtEventLoop() = default;
QtEventLoop::~QtEventLoop() = default;

void QtEventLoop::watch(int fd, std::function<bool()> readable, std::function<void()> idle) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QSocketNotifier* raw = notifier.get();
    // Disabled once the source is finished, so that a dead socket does not spin the loop.
    QObject::connect(raw, &QSocketNotifier::activated, raw, [raw, readable = std::move(readable)] {
        if (raw->isEnabled() && !readable())
            raw->setEnabled(false);
    });
    if (idle)
        QObject::connect(QAbstractEventDispatcher::instance(),
                         &QAbstractEventDispatcher::aboutToBlock, raw, std::move(idle));
    notifiers_.push_back(std::move(notifier));
}

void QtEventLoop::unwatch(int fd) {
    for (auto it = notifiers_.begin(); it != notifiers_.end(); ++it) {
        if ((*it)->socket() != fd)
            continue;
        // Deleted later: this may run inside the notifier's own signal.
        QSocketNotifier* raw = it->release();
        notifiers_.erase(it);
        raw->setEnabled(false);
        QObject::disconnect(raw, nullptr, nullptr, nullptr);
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            QObject::disconnect(dispatcher, nullptr, raw, nullptr);
        raw->deleteLater();
        return;
    }
}

} // namespace vantorel::qt
