#pragma once
// The event-tap seam over a window system's ClickTrigger: each super+shift
// press becomes a left-button press with those flags; a press the callback
// drops is followed by its release at once, which the window system keeps
// from every window too.

#include "hotkeys/event_tap.h"
#include "spaces/window_system.h"

#include <atomic>

namespace vantorel {

class EventTapAdapter final : public EventTapService {
  public:
    explicit EventTapAdapter(ClickTrigger& trigger) : trigger_(trigger) {}

    // One tap, for both left-button events; null when the trigger is refused.
    TapRef tapCreate(std::uint64_t mask, Callback callback, void* userData) override;
    void openInputMonitoringSettings() override { trigger_.explainRefusal(); }

  private:
    ClickTrigger& trigger_;
    std::atomic<bool> created_{false};
};

} // namespace vantorel
