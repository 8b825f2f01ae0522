#pragma once
// Reads an X connection's events on the Qt event loop. The connection must be
// used on the main thread only: a reply read elsewhere would pull events into
// xcb's queue without the socket ever becoming readable for us.

#include <functional>
#include <memory>
#include <xcb/xcb.h>

class QSocketNotifier;

namespace vantorel::qt {

class XcbEventNotifier {
  public:
    using Handler = std::function<void(const xcb_generic_event_t*)>;

    // Needs a QCoreApplication, on its thread. Events already queued are
    // handled before the event loop first sleeps.
    XcbEventNotifier(xcb_connection_t* connection, Handler handler);
    ~XcbEventNotifier();
    XcbEventNotifier(const XcbEventNotifier&) = delete;
    XcbEventNotifier& operator=(const XcbEventNotifier&) = delete;

    // Called once, on the main thread, when the connection breaks (the X
    // server went away). Without one, the loss is only logged.
    void setConnectionLost(std::function<void()> lost) { lost_ = std::move(lost); }

    // Hands every event read or queued so far to the handler.
    void drain();
    // Hands the events xcb has queued to the handler, without reading.
    void drainQueued();

  private:
    xcb_connection_t* connection_;
    Handler handler_;
    std::function<void()> lost_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vantorel::qt
