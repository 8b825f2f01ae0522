#pragma once
// Reads an X connection's events on the application's event loop. The
// connection must be used on the main thread only: a reply read elsewhere
// would pull events into xcb's queue without the socket ever becoming
// readable for us.

#include "platform/platform.h"

#include <functional>
#include <xcb/xcb.h>

namespace vantorel::x11 {

class EventReader {
  public:
    using Handler = std::function<void(const xcb_generic_event_t*)>;

    // Events already queued are handled before the loop first sleeps. `lost`
    // runs once, on the main thread, when the connection breaks; without one
    // the loss is only logged.
    EventReader(EventLoop& loop, xcb_connection_t* connection, Handler handler,
                std::function<void()> lost = {});
    // Runs after each drain, whether or not it handed events over: work a
    // burst asks for many times (a list to read again) is done once for it,
    // and a reply asked for without waiting is taken once it came.
    void onDrained(std::function<void()> drained) { drained_ = std::move(drained); }
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    // Hands every event read or queued so far to the handler; false once the
    // connection is broken.
    bool drain();
    // Hands the events xcb has queued to the handler, without reading.
    void drainQueued();

  private:
    xcb_connection_t* connection_;
    Handler handler_;
    std::function<void()> lost_;
    std::function<void()> drained_;
    bool reportedLoss_ = false;
};

} // namespace vantorel::x11
