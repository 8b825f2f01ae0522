/*
 * Turns requests for spaces and windows into EWMH messages to the window manager, and reports
 * success when the X server's own properties show the result. Focusing and moving follow one
 * pattern: check the target against the current desktops or client list, select property changes,
 * read the property, send a message if it differs, then sleep in poll until it matches or the
 * deadline passes. Event selection lasts just for such a wait, so the shared connection stays
 * quiet between requests, when drain() empties what is left. Space indices count from 1 and EWMH
 * desktops from 0.
 */
#include "platform/x11/x11_server_backend.h"

#include "common/fd.h"
#include "platform/x11/desktops.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <poll.h>

namespace vantorel::x11 {

namespace {

// _NET_WM_DESKTOP client messages from a pager are honoured by WMs that ignore applications.
constexpr uint32_t kSourcePager = 2;
constexpr const char* kNoWindowManager = "no EWMH window manager with desktops is running";
constexpr const char* kLost = "lost the connection to the X server";

std::optional<uint32_t> windowDesktop(const Connection& conn, xcb_window_t window) {
    return conn.cardinal(window, conn.atom(Atom::NET_WM_DESKTOP));
}

// The mask replaces whatever this connection had selected on the window; other clients' selections
// stay as they are. The request has no reply: it sits in the output buffer until a flush or a
// later round trip, and a bad window shows up as an error in the event queue.
void selectEvents(const Connection& conn, xcb_window_t window, uint32_t mask) {
    xcb_change_window_attributes(conn.xcb(), window, XCB_CW_EVENT_MASK, &mask);
}

// A client does not write _NET_WM_DESKTOP on a managed window itself: the message goes to the root
// with the substructure masks, which delivers it to the window manager, and that decides whether
// to comply. Hence the wait that follows in moveWindow.
void sendDesktopMessage(const Connection& conn, xcb_window_t window, uint32_t desktop) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = conn.atom(Atom::NET_WM_DESKTOP);
    ev.data.data32[0] = desktop;
    ev.data.data32[1] = kSourcePager;
    xcb_send_event(conn.xcb(), 0, conn.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// Waits until the window's _NET_WM_DESKTOP reads `desktop`, up to `deadline`; whether it does.
bool awaitDesktop(const Connection& conn, xcb_window_t window, uint32_t desktop,
                  std::chrono::steady_clock::time_point deadline) {
    // Relies on the caller having selected property changes on the window and flushed the message.
    // A change is what triggers the read, so a desktop that already matched beforehand would not
    // end the wait; moveWindow rules that case out first.
    xcb_connection_t* c = conn.xcb();
    for (;;) {
        bool changed = false;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            // The top bit marks events sent with SendEvent, so it is masked off before the type is
            // compared. Errors arrive in the same queue with type 0 and are freed unused.
            if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                changed |= pn->window == window && pn->atom == conn.atom(Atom::NET_WM_DESKTOP) &&
                           pn->state == XCB_PROPERTY_NEW_VALUE;
            }
            std::free(ev);
        }
        // The event tells that the property was written, not its value. If the window manager
        // wrote some other desktop, the wait goes on.
        if (changed && windowDesktop(conn, window) == desktop)
            return true;
        if (conn.broken())
            return false;
        // Checked after the queue was emptied, so a change that has already arrived still counts
        // when the time is up.
        const int timeout = pollTimeout(deadline);
        if (timeout == 0)
            return false;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, timeout);
    }
}

// A root message of type `type` about `window`, as a pager sends it.
void sendRootMessage(const Connection& conn, xcb_window_t window, Atom type,
                     std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = conn.atom(type);
    // The message holds five 32-bit values, so `data` may have at most five; those not given stay
    // zero from the initialiser.
    std::copy(data.begin(), data.end(), ev.data.data32);
    xcb_send_event(conn.xcb(), 0, conn.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// Sends the message with the root's property changes selected, then waits
// until the root's `property` reads `wanted`, up to `deadline`; whether it does.
bool sendAndAwaitRoot(const Connection& conn, xcb_window_t window, Atom type,
                      std::initializer_list<uint32_t> data, Atom property, uint32_t wanted,
                      std::chrono::steady_clock::time_point deadline) {
    xcb_connection_t* c = conn.xcb();
    const xcb_atom_t atom = conn.atom(property);
    // The server returns no value when the requested type differs from the stored one, so the
    // active window must be read as WINDOW and the current desktop as CARDINAL.
    const auto reads = [&] {
        return conn.cardinal(conn.root(), atom,
                             property == Atom::NET_ACTIVE_WINDOW ? XCB_ATOM_WINDOW
                                                                 : XCB_ATOM_CARDINAL) == wanted;
    };
    // An event mask is per connection: this one is the server's own.
    selectEvents(conn, conn.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    // Read after selecting: a change made before this read is seen here, a later one arrives as an
    // event. If the property already has the wanted value, no message is sent, since there might
    // be no change to wait for.
    bool done = reads();
    if (!done) {
        sendRootMessage(conn, window, type, data);
        xcb_flush(c);
    }
    while (!done && !conn.broken()) {
        bool changed = false;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                changed |= pn->window == conn.root() && pn->atom == atom;
            }
            std::free(ev);
        }
        if (changed && reads()) {
            done = true;
            break;
        }
        const int timeout = pollTimeout(deadline);
        if (timeout == 0)
            break;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, timeout);
    }
    // Left selected, the root's property changes would keep waking the server's loop. The flush is
    // needed because nothing after this waits for a reply.
    selectEvents(conn, conn.root(), XCB_EVENT_MASK_NO_EVENT);
    xcb_flush(c);
    return done;
}

} // namespace

Status<std::string> X11ServerBackend::focusSpace(uint32_t spaceIndex) {
    const auto deadline = std::chrono::steady_clock::now() + settle_;
    conn_.intern({Atom::NET_CURRENT_DESKTOP});
    const std::optional<DesktopState> desktops = readDesktops(conn_, false);
    if (!desktops)
        return Failed{std::string(kNoWindowManager)};
    // Zero is refused before the subtraction, which would wrap it to 4294967295. With 4 desktops,
    // space 4 becomes desktop 3 and space 5 is refused.
    if (spaceIndex == 0 || spaceIndex > desktops->count)
        return Failed{"could not locate space with index " + std::to_string(spaceIndex)};
    const uint32_t target = spaceIndex - 1;
    const bool shown =
        sendAndAwaitRoot(conn_, conn_.root(), Atom::NET_CURRENT_DESKTOP, {target, XCB_CURRENT_TIME},
                         Atom::NET_CURRENT_DESKTOP, target, deadline);
    // A lost connection also leaves `shown` false, so it is tested first to keep it from being
    // reported as a slow window manager.
    if (conn_.broken())
        return Failed{std::string(kLost)};
    if (!shown)
        return Failed{"the window manager did not show space " + std::to_string(spaceIndex) +
                      " within " + std::to_string(settle_.count()) + " ms"};
    return Unit{};
}

Status<std::string> X11ServerBackend::focusWindow(uint32_t window) {
    const auto deadline = std::chrono::steady_clock::now() + settle_;
    conn_.intern({Atom::NET_CLIENT_LIST, Atom::NET_ACTIVE_WINDOW});
    const std::vector<uint32_t> clients =
        conn_
            .cardinals(conn_.root(), conn_.atom(Atom::NET_CLIENT_LIST), XCB_ATOM_WINDOW,
                       kMaxClientWindows)
            .value_or(std::vector<uint32_t>{});
    // A missing client list counts as empty, so the window is then reported as not found.
    if (std::find(clients.begin(), clients.end(), window) == clients.end())
        return Failed{"could not locate the window with id " + std::to_string(window)};
    // The values are the source, the time and the requester's own active window, 0 for none.
    const bool focused = sendAndAwaitRoot(conn_, window, Atom::NET_ACTIVE_WINDOW,
                                          {kSourcePager, XCB_CURRENT_TIME, 0},
                                          Atom::NET_ACTIVE_WINDOW, window, deadline);
    if (conn_.broken())
        return Failed{std::string(kLost)};
    if (!focused)
        return Failed{"the window manager did not focus window " + std::to_string(window) +
                      " within " + std::to_string(settle_.count()) + " ms"};
    return Unit{};
}

std::optional<std::string> X11ServerBackend::notReady() {
    if (!readDesktops(conn_, false))
        return std::string(kNoWindowManager) + " on the display";
    return std::nullopt;
}

int X11ServerBackend::fd() const {
    return xcb_get_file_descriptor(conn_.xcb());
}

std::optional<std::string> X11ServerBackend::drain() {
    // Nothing is selected while idle: what arrives are errors of past requests.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_.xcb()))
        std::free(ev);
    // xcb_poll_for_event returns null both for an empty queue and for a failed connection; this
    // tells them apart.
    if (conn_.broken())
        return std::string(kLost);
    return std::nullopt;
}

Result<std::vector<ServerSpace>, std::string> X11ServerBackend::spaces() {
    const std::optional<DesktopState> desktops = readDesktops(conn_, true);
    if (!desktops)
        return Failed{std::string(kNoWindowManager)};
    std::vector<ServerSpace> spaces;
    spaces.reserve(desktops->count);
    // Desktop 0 becomes index 1. There may be fewer names than desktops, in which case the rest
    // get an empty label. Without a known current desktop, no space is focused.
    for (uint32_t i = 0; i < desktops->count; ++i)
        spaces.push_back(ServerSpace{
            .id = spaceIDForDesktop(i),
            .index = i + 1,
            .label = i < desktops->names.size() ? desktops->names[i] : std::string(),
            .display = 1,
            .focused = desktops->current == i,
        });
    return spaces;
}

Status<std::string> X11ServerBackend::moveWindow(uint32_t window, uint32_t spaceIndex) {
    const Connection& conn = conn_;
    xcb_connection_t* c = conn.xcb();
    const auto deadline = std::chrono::steady_clock::now() + settle_;

    // Desktops, the client list and the window's desktop in one round trip.
    // Listen before reading, so a change between the read and the wait is not
    // missed; on a window that turns out not to be a client that costs nothing.
    conn.intern({Atom::NET_CLIENT_LIST, Atom::NET_WM_DESKTOP});
    DesktopRequest desktopRequest(conn, false);
    Cardinals list = conn.requestCardinals(conn.root(), conn.atom(Atom::NET_CLIENT_LIST),
                                           XCB_ATOM_WINDOW, kMaxClientWindows);
    selectEvents(conn, window, XCB_EVENT_MASK_PROPERTY_CHANGE);
    Cardinal current = conn.requestCardinal(window, conn.atom(Atom::NET_WM_DESKTOP));
    const std::optional<DesktopState> desktops = desktopRequest.collect();
    const std::vector<uint32_t> clients = list.get().value_or(std::vector<uint32_t>{});

    // Outcomes are kept in variables instead of returned at once, so that every path reaches the
    // deselection below.
    std::optional<std::string> refused;
    bool applied = true;
    if (!desktops)
        refused = kNoWindowManager;
    else if (std::find(clients.begin(), clients.end(), window) == clients.end())
        refused = "could not locate the window with id " + std::to_string(window);
    else if (spaceIndex == 0 || spaceIndex > desktops->count)
        refused = "could not locate space with index " + std::to_string(spaceIndex);
    else if (const uint32_t target = spaceIndex - 1; current.get() != target) {
        sendDesktopMessage(conn, window, target);
        xcb_flush(c);
        applied = awaitDesktop(conn, window, target, deadline);
    }
    selectEvents(conn, window, XCB_EVENT_MASK_NO_EVENT);
    xcb_flush(c);
    if (refused)
        return Failed{*refused};
    if (conn.broken())
        return Failed{std::string(kLost)};
    if (!applied)
        return Failed{"the window manager did not move window " + std::to_string(window) +
                      " to space " + std::to_string(spaceIndex) + " within " +
                      std::to_string(settle_.count()) + " ms"};
    return Unit{};
}

} // namespace vantorel::x11
