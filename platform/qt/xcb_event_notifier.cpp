#include "platform/qt/xcb_event_notifier.h"

#include "common/log.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <cstdlib>

namespace vantorel::qt {

XcbEventNotifier::XcbEventNotifier(xcb_connection_t* connection, Handler handler)
    : connection_(connection), handler_(std::move(handler)),
      notifier_(std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection),
                                                  QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    // A reply read on this connection (a grab, say) may pull events into xcb's
    // queue without the socket becoming readable again: look there each time
    // before the event loop sleeps.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     notifier_.get(), [this] { drainQueued(); });
}

XcbEventNotifier::~XcbEventNotifier() = default;

void XcbEventNotifier::drainQueued() {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        handler_(event);
        std::free(event);
    }
}

void XcbEventNotifier::drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handler_(event);
        std::free(event);
    }
    if (xcb_connection_has_error(connection_) && notifier_->isEnabled()) {
        // Nothing more will come; stop the notifier from spinning on a dead socket.
        notifier_->setEnabled(false);
        if (lost_)
            lost_();
        else
            Log::general.error("lost the X connection of the hot keys");
    }
}

} // namespace vantorel::qt
