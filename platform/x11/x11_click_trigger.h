#pragma once
// The super+shift click on X11: a passive grab of button 1 with Shift+Super on
// the root window (with every combination of the other modifiers, the lock
// variants among them), pointer synchronous. Only such clicks reach us; each
// press is answered at once after the callback: let through is ReplayPointer
// (the click goes on as if never grabbed), swallowed is AsyncPointer (the
// release then comes to us too, and goes no further).
//
// The pointer stays frozen for every program until a press is answered, so
// the grab's connection is read, and the press reported, on a thread of the
// trigger's own: a busy main thread never holds a click.

#include "platform/x11/connection.h"
#include "spaces/window_system.h"

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace vantorel::x11 {

class X11ClickTrigger final : public ClickTrigger {
  public:
    // `conn` carries the grab and nothing else; once started, only the
    // trigger's thread reads it.
    explicit X11ClickTrigger(Connection* conn);
    // Stops the thread, then releases the grab.
    ~X11ClickTrigger() override;
    X11ClickTrigger(const X11ClickTrigger&) = delete;
    X11ClickTrigger& operator=(const X11ClickTrigger&) = delete;

    // Once per trigger: a second call refuses. Refused when another client
    // holds any of the combinations (nothing stays grabbed then).
    bool start(std::function<bool(const ModifiedClick&)> press) override;
    // X11 has no settings pane for this: says in the log where to look.
    void explainRefusal() override;

    // True when the event was a click of the grab (and, for a press, answered).
    // Called on the trigger's thread.
    bool handleEvent(const xcb_generic_event_t* event);

    // The modifier masks grabbed: Shift+Super with each combination of the others.
    static std::vector<std::uint16_t> grabMasks();

  private:
    void ungrab(const std::vector<std::uint16_t>& masks);
    // The thread's body: events until the stop descriptor or a lost connection.
    void readEvents();

    Connection* conn_;
    std::function<bool(const ModifiedClick&)> press_;
    bool grabbed_ = false;
    int stopFd_ = -1; // an eventfd: written once to end the thread
    std::thread reader_;
};

} // namespace vantorel::x11
