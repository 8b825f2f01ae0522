#pragma once
// The event-tap seam: watching the user's left mouse clicks system-wide, with
// the power to drop a click before any window sees it. The callback may run
// on a thread of the service's own, so that a busy main thread never holds a
// click; it must return fast: the click waits for its answer.

#include <cstdint>

namespace vantorel {

// Event types the tap delivers.
inline constexpr std::uint32_t kEventLeftMouseDown = 1;
inline constexpr std::uint32_t kEventLeftMouseUp = 2;
// The mask of both (bit n for type n).
inline constexpr std::uint64_t kLeftMouseEventsMask =
    (std::uint64_t{1} << kEventLeftMouseDown) | (std::uint64_t{1} << kEventLeftMouseUp);

// Modifier flags of an event.
inline constexpr std::uint64_t kEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kEventFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kEventFlagMaskAlternate = 0x80000;
inline constexpr std::uint64_t kEventFlagMaskCommand = 0x100000;

// One mouse event: its flags and the pointer in global coordinates (origin
// top-left of the primary display, y growing downward).
struct TapEvent {
    std::uint64_t flags = 0;
    double x = 0, y = 0;
    // The window whose title bar or border was clicked, where the window
    // system tells it; 0 when the window is the one under the pointer.
    std::uint32_t windowID = 0;
};

class EventTapService {
  public:
    using TapRef = void*;
    // Returns `event` to let it through, null to drop it.
    using Callback = const TapEvent* (*)(TapRef proxy, std::uint32_t type, const TapEvent* event,
                                         void* userData);

    virtual ~EventTapService() = default;
    // An active tap for the event types in `mask`, enabled when created;
    // null when this process may not watch input.
    virtual TapRef tapCreate(std::uint64_t mask, Callback callback, void* userData) = 0;
    // Shows the user where input watching is granted, as far as this desktop
    // has such a place.
    virtual void openInputMonitoringSettings() = 0;
};

EventTapService& eventTapService();
// Null restores the default, which refuses every tap. The caller keeps
// `service` alive.
void installEventTapService(EventTapService* service);

} // namespace vantorel
