/*
 * Turns a matching press into a posted request to open the picker. The event service calls
 * callback(), which finds the instance through its user data and passes the event to handle();
 * presses go on to handleDown(), which tests the modifiers, then the window, then the title-bar
 * band. A consumed press sets swallowNextUp_ and the next release clears it, so presses and
 * releases must arrive in order.
 */
#include "picker/title_bar_click_tap.h"

#include "common/log.h"
#include "common/main_queue.h"
#include "common/notify.h"
#include "picker/picker_control.h"
#include "picker/window_at_point.h"

namespace vantorel {

TitleBarClickTap& TitleBarClickTap::shared() {
    static TitleBarClickTap tap;
    return tap;
}

void TitleBarClickTap::install() {
    // The service hands this back to callback() as user data, so the object must stay alive while
    // the tap does.
    EventTapService::TapRef tap =
        eventTapService().tapCreate(kLeftMouseEventsMask, &TitleBarClickTap::callback, this);
    if (!tap) {
        Notify::reportFailure(Log::general, "CGEventTap failed; Input Monitoring likely denied",
                              "Grant Input Monitoring to enable ⌘⇧ click on title bars.");
        openInputMonitoringPane();
        return;
    }
    tap_ = tap;
    Log::general.info("TitleBarClickTap installed");
}

void TitleBarClickTap::openInputMonitoringPane() {
    eventTapService().openInputMonitoringSettings();
}

const TapEvent* TitleBarClickTap::callback(EventTapService::TapRef, std::uint32_t type,
                                           const TapEvent* event, void* userData) {
    if (!userData)
        return event;
    return static_cast<TitleBarClickTap*>(userData)->handle(type, event);
}

const TapEvent* TitleBarClickTap::handle(std::uint32_t type, const TapEvent* event) {
    if (type == kEventLeftMouseUp) {
        // A release whose press was dropped is dropped too, or the window would see a button going
        // up that never went down.
        if (swallowNextUp_) {
            swallowNextUp_ = false;
            return nullptr;
        }
        return event;
    }
    return handleDown(event);
}

const TapEvent* TitleBarClickTap::handleDown(const TapEvent* event) {
    constexpr std::uint64_t wanted = kEventFlagMaskCommand | kEventFlagMaskShift;
    // Other modifiers held as well still count.
    if (!event || (event->flags & wanted) != wanted)
        return event;
    const AXPoint p{event->x, event->y};
    // Where the window system names the window, it has already seen that
    // the click was on its decorations.
    const std::optional<WindowHit> hit =
        event->windowID ? WindowHitTest::of(event->windowID) : WindowHitTest::at(p);
    if (!hit)
        return event;
    // The bottom edge of the band counts: for a window whose top is at 100, a press inside it at y
    // 132 is taken and one at 133 passes through.
    if (!event->windowID &&
        (!hit->frame.contains(p.x, p.y) || p.y - hit->frame.minY() > titleBarHeight))
        return event;

    Log::general.info("tap: ⌘⇧click wid=" + std::to_string(hit->windowID) +
                      " pid=" + std::to_string(hit->pid));
    // Opened after the click has been answered, never from inside the callback.
    mainQueue().post([window = FocusedWindow{hit->pid, hit->windowID, hit->title}] {
        pickerControl().open(window);
    });
    swallowNextUp_ = true;
    return nullptr;
}

} // namespace vantorel
