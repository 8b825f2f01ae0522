/*
 * Answers commands on an X11 connection by way of the EWMH desktop properties. A query reads the
 * desktops once and prints them as JSON. A move checks its window and index, asks the window
 * manager with a client message, then waits for the property change that proves it was done. For
 * that wait, moveWindow must select property events on the window before it reads the current
 * desktop, and awaitDesktop takes the events off the connection's queue.
 */
#include "yabai/desktop_commands.h"

#include "platform/x11/desktops.h"
#include "yabai/io.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>

namespace vantorel::yabai {

namespace {

// _NET_WM_DESKTOP client messages from a pager are honoured by WMs that ignore applications.
constexpr uint32_t kSourcePager = 2;

Response failure(std::string message) {
    return Response{kStatusFailed, {}, std::move(message) + "\n"};
}

Response noWindowManager() {
    return failure("no EWMH window manager with desktops is running");
}

std::optional<uint32_t> windowDesktop(const x11::Connection& conn, xcb_window_t window) {
    return conn.cardinal(window, conn.atom(x11::Atom::NET_WM_DESKTOP));
}

// Sets the whole mask this connection has on the window, replacing an earlier one. Masks that
// other clients hold there stay as they are.
void selectEvents(const x11::Connection& conn, xcb_window_t window, uint32_t mask) {
    xcb_change_window_attributes(conn.xcb(), window, XCB_CW_EVENT_MASK, &mask);
}

// Only queues the message: the caller has to flush. It goes to the root window with the
// substructure masks, which is how EWMH has a request reach the window manager.
void sendDesktopMessage(const x11::Connection& conn, xcb_window_t window, uint32_t desktop) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = conn.atom(x11::Atom::NET_WM_DESKTOP);
    ev.data.data32[0] = desktop;
    ev.data.data32[1] = kSourcePager;
    xcb_send_event(conn.xcb(), 0, conn.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// Waits until the window's _NET_WM_DESKTOP reads `desktop`, up to `deadline`; whether it does.
bool awaitDesktop(const x11::Connection& conn, xcb_window_t window, uint32_t desktop,
                  std::chrono::steady_clock::time_point deadline) {
    xcb_connection_t* c = conn.xcb();
    for (;;) {
        bool changed = false;
        // Drained before the first poll, as events that arrived along with earlier replies already
        // sit in xcb's queue, where poll on the socket can't see them. Events of other kinds are
        // freed unread, so nothing else can count on them during a wait.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            // The top bit only marks events made by another client with SendEvent, so it is masked
            // off.
            if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                changed |= pn->window == window &&
                           pn->atom == conn.atom(x11::Atom::NET_WM_DESKTOP) &&
                           pn->state == XCB_PROPERTY_NEW_VALUE;
            }
            std::free(ev);
        }
        // The event tells that the property changed, not its value, so the value is read again. A
        // change to some other desktop does not end the wait.
        if (changed && windowDesktop(conn, window) == desktop)
            return true;
        // xcb_poll_for_event returns null for an empty queue and for a lost connection alike, so
        // this tells them apart.
        if (conn.broken())
            return false;
        const int timeout = pollTimeout(deadline);
        if (timeout == 0)
            return false;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        // The result can be ignored: after an event, a signal or a timeout the loop drains the
        // queue once more, then looks at the deadline.
        poll(&p, 1, timeout);
    }
}

} // namespace

Response querySpaces(const x11::Connection& conn) {
    const std::optional<x11::DesktopState> desktops = x11::readDesktops(conn, true);
    if (!desktops)
        return noWindowManager();
    nlohmann::ordered_json spaces = nlohmann::ordered_json::array();
    for (uint32_t i = 0; i < desktops->count; ++i) {
        // Desktops count from 0 and indexes from 1, so desktop 0 is listed with index 1, and
        // moveWindow takes the 1 off again. A window manager may name fewer desktops than it has,
        // and the rest get an empty label.
        nlohmann::ordered_json space = {
            {"id", x11::spaceIDForDesktop(i)},
            {"uuid", ""},
            {"index", uint64_t{i} + 1},
            {"label", i < desktops->names.size() ? desktops->names[i] : std::string()},
            {"type", "user"},
            {"display", 1},
            {"has-focus", desktops->current == i},
        };
        spaces.push_back(std::move(space));
    }
    // Desktop names come from other clients and need not be valid UTF-8.
    return Response{kStatusOK,
                    spaces.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                    {}};
}

Response moveWindow(const x11::Connection& conn, const MoveWindow& move,
                    std::chrono::milliseconds settle) {
    xcb_connection_t* c = conn.xcb();
    // Taken before the reads, so the time they use comes out of `settle` too.
    const auto deadline = std::chrono::steady_clock::now() + settle;

    // Desktops, the client list and the window's desktop in one round trip.
    // Listen before reading, so a change between the read and the wait is not
    // missed; on a window that turns out not to be a client that costs nothing.
    conn.intern({x11::Atom::NET_CLIENT_LIST, x11::Atom::NET_WM_DESKTOP});
    x11::DesktopRequest desktopRequest(conn, false);
    x11::Cardinals list = conn.requestCardinals(conn.root(), conn.atom(x11::Atom::NET_CLIENT_LIST),
                                                XCB_ATOM_WINDOW, x11::kMaxClientWindows);
    selectEvents(conn, move.window, XCB_EVENT_MASK_PROPERTY_CHANGE);
    x11::Cardinal current = conn.requestCardinal(move.window, conn.atom(x11::Atom::NET_WM_DESKTOP));
    const std::optional<x11::DesktopState> desktops = desktopRequest.collect();
    // Without a client list the window counts as not found.
    const std::vector<uint32_t> clients = list.get().value_or(std::vector<uint32_t>{});

    // The checks below set a response rather than return, so that the event mask is cleared again
    // on each path. Index 0 is refused before 1 is subtracted, which would wrap it to 4294967295.
    // With 4 desktops, index 3 gives target 2 and index 5 is refused. A window already on the
    // target keeps the default success: nothing would change, so waiting for a change would only
    // time out.
    Response response;
    bool applied = true;
    if (!desktops)
        response = noWindowManager();
    else if (std::find(clients.begin(), clients.end(), move.window) == clients.end())
        response = failure("could not locate the window with id " + std::to_string(move.window));
    else if (move.spaceIndex == 0 || move.spaceIndex > desktops->count)
        response = failure("could not locate space with index " + std::to_string(move.spaceIndex));
    else if (const uint32_t target = move.spaceIndex - 1; current.get() != target) {
        sendDesktopMessage(conn, move.window, target);
        // The message must leave xcb's buffer now, since polling the socket does not send it.
        xcb_flush(c);
        applied = awaitDesktop(conn, move.window, target, deadline);
    }
    selectEvents(conn, move.window, XCB_EVENT_MASK_NO_EVENT);
    xcb_flush(c);
    if (response.status != kStatusOK)
        return response;
    // Tested before `applied`, which is false after a lost connection too and would put the blame
    // on the window manager.
    if (conn.broken())
        return failure("lost the connection to the X server");
    if (!applied)
        return failure("the window manager did not move window " + std::to_string(move.window) +
                       " to space " + std::to_string(move.spaceIndex) + " within " +
                       std::to_string(settle.count()) + " ms");
    return response;
}

Response runCommand(const x11::Connection& conn, const Command& command) {
    using namespace std::chrono_literals;
    // The wait has to stay well below the client's 10 second socket timeout, or the client gives
    // up before it gets the answer.
    if (const auto* move = std::get_if<MoveWindow>(&command))
        return moveWindow(conn, *move, 1000ms);
    return querySpaces(conn);
}

} // namespace vantorel::yabai
