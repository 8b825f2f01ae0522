/*
 * Asks the window manager to move a window to the current desktop and activate it. bringToFront()
 * reads both desktops, then has sendToRoot() queue one or two client messages, which a single
 * flush sends; the outcome is not awaited.
 */
#include "platform/x11/x11_own_windows.h"

#include "platform/x11/desktops.h"

#include <algorithm>

namespace vantorel::x11 {

namespace {

// A request from a pager: the user's own, which no focus-stealing rule refuses.
constexpr uint32_t kSourcePager = 2;

void sendToRoot(const Connection& conn, xcb_window_t window, Atom type,
                std::initializer_list<uint32_t> data) {
    // Zeroed first, so values not given go out as 0; data32 has room for five at most.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = conn.atom(type);
    std::copy(data.begin(), data.end(), ev.data.data32);
    xcb_send_event(conn.xcb(), 0, conn.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

} // namespace

void X11OwnWindows::bringToFront(CGWindowID window) {
    conn_.intern({Atom::NET_WM_DESKTOP, Atom::NET_CURRENT_DESKTOP, Atom::NET_ACTIVE_WINDOW});
    const std::optional<uint32_t> desktop =
        conn_.cardinal(window, conn_.atom(Atom::NET_WM_DESKTOP));
    // The window manager sets it on the windows it manages.
    if (!desktop)
        return;
    const std::optional<uint32_t> current =
        conn_.cardinal(conn_.root(), conn_.atom(Atom::NET_CURRENT_DESKTOP));
    // When the current desktop cannot be read the move is left out, and the activation is still
    // sent.
    if (current && *desktop != *current && *desktop != kStickyDesktop)
        sendToRoot(conn_, window, Atom::NET_WM_DESKTOP, {*current, kSourcePager});
    sendToRoot(conn_, window, Atom::NET_ACTIVE_WINDOW, {kSourcePager, XCB_CURRENT_TIME, 0});
    xcb_flush(conn_.xcb());
}

} // namespace vantorel::x11
