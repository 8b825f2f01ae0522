/*
 * Runs the callback for each click of the trigger and turns its answer round: false when the press
 * was let through, true when it was dropped.
 */
#include "hotkeys/event_tap_adapter.h"

#include "common/log.h"

namespace vantorel {

EventTapService::TapRef EventTapAdapter::tapCreate(std::uint64_t mask, Callback callback,
                                                   void* userData) {
    // created_ is tested last, so a bad callback or mask does not use up the one tap.
    if (!callback || (mask & kLeftMouseEventsMask) != kLeftMouseEventsMask ||
        created_.exchange(true))
        return nullptr;
    const bool started = trigger_.start([this, callback, userData](const ModifiedClick& click) {
        const TapEvent event{kEventFlagMaskCommand | kEventFlagMaskShift, click.x, click.y,
                             click.window};
        try {
            if (callback(this, kEventLeftMouseDown, &event, userData))
                return false;
            callback(this, kEventLeftMouseUp, &event, userData);
            return true;
        } catch (...) {
            // On the trigger's own thread an escaping throw would end the process.
            Log::general.error("tap: a click's handler failed");
            return false;
        }
    });
    if (!started) {
        // A refused start frees the slot, so a later call can try again.
        created_ = false;
        return nullptr;
    }
    return this;
}

} // namespace vantorel
