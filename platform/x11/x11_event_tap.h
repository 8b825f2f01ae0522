#pragma once
// The event-tap seam on X11: a passive grab of button 1 with Shift+Super on
// the root window (with every combination of the other modifiers, the lock
// variants among them), pointer synchronous. Only such clicks reach us; each
// press is answered at once after the callback: let through is ReplayPointer
// (the click goes on as if never grabbed), dropped is AsyncPointer (the
// release then comes to us too).
//
// The pointer stays frozen for every program until a press is answered, so
// the grab's connection is read, and the callback called, on a thread of the
// service's own: a busy main thread never holds a click.
//
// The system's notices that it disabled a tap have no counterpart here: a
// passive grab stays until released.

#include "picker/event_tap.h"
#include "platform/x11/connection.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace vantorel::x11 {

// The X modifier bits of a click as the tap's event flags.
std::uint64_t eventFlags(std::uint16_t state);

class X11EventTapService final : public EventTapService {
  public:
    // `conn` carries the grab and nothing else; once a tap is created, only
    // the service's thread reads it.
    explicit X11EventTapService(Connection* conn);
    // Stops the thread, then releases the grab.
    ~X11EventTapService() override;
    X11EventTapService(const X11EventTapService&) = delete;
    X11EventTapService& operator=(const X11EventTapService&) = delete;

    // One tap per process: a second call refuses. Refused when another client
    // holds any of the combinations (nothing stays grabbed then).
    TapRef tapCreate(std::uint64_t mask, Callback callback, void* userData) override;
    // X11 has no settings pane for this: says in the log where to look.
    void openInputMonitoringSettings() override;

    // True when the event was a click of the tap (and, for a press, answered).
    // Called on the service's thread.
    bool handleEvent(const xcb_generic_event_t* event);

    // The modifier masks grabbed: Shift+Super with each combination of the others.
    static std::vector<std::uint16_t> grabMasks();

  private:
    void ungrab(const std::vector<std::uint16_t>& masks);
    // The thread's body: events until the stop descriptor or a lost connection.
    void readEvents();

    Connection* conn_;
    Callback callback_ = nullptr;
    void* userData_ = nullptr;
    bool grabbed_ = false;
    int stopFd_ = -1; // an eventfd: written once to end the thread
    std::thread reader_;
};

} // namespace vantorel::x11
