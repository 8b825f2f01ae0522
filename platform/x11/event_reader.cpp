/*
 * Feeds an X connection's events to one handler from the application's event loop. The loop calls
 * drain() to read the socket and drainQueued() for events xcb has already pulled in, which would
 * not make the socket readable again.
 */
#include "platform/x11/event_reader.h"

#include "common/log.h"

#include <cstdlib>

namespace vantorel::x11 {

EventReader::EventReader(EventLoop& loop, xcb_connection_t* connection, Handler handler,
                         std::function<void()> lost)
    : connection_(connection), handler_(std::move(handler)), lost_(std::move(lost)) {
    // Both callbacks hold this, so the reader must outlive the loop's use of them.
    loop.watch(
        xcb_get_file_descriptor(connection), [this] { return drain(); }, [this] { drainQueued(); });
}

void EventReader::drainQueued() {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        handler_(event);
        std::free(event);
    }
    if (drained_)
        drained_();
}

bool EventReader::drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handler_(event);
        std::free(event);
    }
    if (drained_)
        drained_();
    if (!xcb_connection_has_error(connection_))
        return true;
    // Nothing more will come: the loop stops watching the dead socket.
    if (!reportedLoss_) {
        // Set before the callback, so that a drain from inside it does not report the loss again.
        reportedLoss_ = true;
        if (lost_)
            lost_();
        else
            Log::general.error("lost an X connection of the application");
    }
    return false;
}

} // namespace vantorel::x11
