#pragma once
// Command-shift click on a window's title bar (shift+super on X11): opens the
// Space picker for that window. The click is consumed, its release too; every
// other click passes through untouched. Its events come one at a time on the
// tap's thread (the hit test is bounded); the picker opens on the main thread.

#include "hotkeys/event_tap.h"

#include <cstdint>

namespace vantorel {

class TitleBarClickTap {
  public:
    // Depth of the band, down from a window's top edge, where the click counts.
    static constexpr double titleBarHeight = 32.0;

    // The process's one tap.
    static TitleBarClickTap& shared();

    // Tests build their own; the application uses shared().
    TitleBarClickTap() = default;
    TitleBarClickTap(const TitleBarClickTap&) = delete;
    TitleBarClickTap& operator=(const TitleBarClickTap&) = delete;

    // Creates the tap, or tells the user once that it cannot. Not retried.
    void install();

    // One event: the event to let it through, null to drop it.
    const TapEvent* handle(std::uint32_t type, const TapEvent* event);
    const TapEvent* handleDown(const TapEvent* event);

    bool installed() const { return tap_ != nullptr; }
    bool swallowNextUp() const { return swallowNextUp_; }

  private:
    static const TapEvent* callback(EventTapService::TapRef proxy, std::uint32_t type,
                                    const TapEvent* event, void* userData);
    void openInputMonitoringPane();

    EventTapService::TapRef tap_ = nullptr;
    bool swallowNextUp_ = false;
};

} // namespace vantorel
