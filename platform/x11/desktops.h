#pragma once
// The window manager's EWMH desktops as Spaces. Desktops are global (they span
// every monitor); a desktop's managed Space id is its index + 1, so that 0 keeps
// meaning "none". Both the window-server seam and our `yabai` use this mapping.

#include "platform/x11/connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::x11 {

inline constexpr uint32_t kStickyDesktop = 0xFFFFFFFF;

constexpr uint64_t spaceIDForDesktop(uint32_t index) {
    return uint64_t{index} + 1;
}

// The desktop index of a managed Space id; empty for 0 and ids past 32 bits.
constexpr std::optional<uint32_t> desktopForSpaceID(uint64_t id) {
    if (id == 0 || id > uint64_t{kStickyDesktop})
        return std::nullopt;
    return static_cast<uint32_t>(id - 1);
}

// The Space ids of a window whose _NET_WM_DESKTOP is `desktop`: sticky lies on
// every desktop, an index past the last desktop on none.
std::vector<uint64_t> spaceIDsForWindowDesktop(uint32_t desktop, uint32_t desktopCount);

// _NET_NUMBER_OF_DESKTOPS as read; empty when missing or past kMaxDesktops
// (a count no window manager gives: taken as no desktops at all).
std::optional<uint32_t> boundedDesktopCount(std::optional<uint32_t> count);

struct DesktopState {
    uint32_t count = 0;              // at most kMaxDesktops
    std::optional<uint32_t> current; // below count
    std::vector<std::string> names;  // at most count; may be shorter
};

// Sends the requests for the desktop state; collect() reads the replies. Split
// so that callers can pipeline other requests in the same round trip.
struct DesktopRequest {
    DesktopRequest(const Connection& conn, bool withNames);
    // Empty when no EWMH window manager with desktops runs, or it reports an
    // absurd desktop count.
    std::optional<DesktopState> collect();

  private:
    const Connection& conn_;
    xcb_window_t knownCheck_;
    Cardinal check_, knownCheckSelf_, count_, current_;
    Text names_;
};

inline std::optional<DesktopState> readDesktops(const Connection& conn, bool withNames = true) {
    return DesktopRequest(conn, withNames).collect();
}

} // namespace vantorel::x11
