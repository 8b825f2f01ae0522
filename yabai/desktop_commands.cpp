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

// Enough for any real session's client list.
constexpr uint32_t kMaxClientListLongs = 1 << 16;
// A count past this is a broken window manager; listing it would stall the server for good.
constexpr uint32_t kMaxDesktops = 4096;
// _NET_WM_DESKTOP client messages from a pager are honoured by WMs that ignore applications.
constexpr uint32_t kSourcePager = 2;

Response failure(std::string message) {
    return Response{kStatusFailed, {}, std::move(message) + "\n"};
}

Response noWindowManager() {
    return failure("no EWMH window manager with desktops is running");
}

std::optional<uint32_t> windowDesktop(const x11::Connection& conn, xcb_window_t window) {
    x11::Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn.xcb(),
        x11::getProperty(conn.xcb(), window, conn.atoms().NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1),
        nullptr));
    return x11::firstCardinal(r.get());
}

void selectEvents(const x11::Connection& conn, xcb_window_t window, uint32_t mask) {
    xcb_change_window_attributes(conn.xcb(), window, XCB_CW_EVENT_MASK, &mask);
}

void sendDesktopMessage(const x11::Connection& conn, xcb_window_t window, uint32_t desktop) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = conn.atoms().NET_WM_DESKTOP;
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
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                changed |= pn->window == window && pn->atom == conn.atoms().NET_WM_DESKTOP &&
                           pn->state == XCB_PROPERTY_NEW_VALUE;
            }
            std::free(ev);
        }
        if (changed && windowDesktop(conn, window) == desktop)
            return true;
        if (conn.broken())
            return false;
        const int timeout = pollTimeout(deadline);
        if (timeout == 0)
            return false;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, timeout);
    }
}

} // namespace

Response querySpaces(const x11::Connection& conn) {
    const std::optional<x11::DesktopState> desktops = x11::readDesktops(conn, true);
    if (!desktops)
        return noWindowManager();
    if (desktops->count > kMaxDesktops)
        return failure("the window manager reports " + std::to_string(desktops->count) +
                       " desktops");
    nlohmann::ordered_json spaces = nlohmann::ordered_json::array();
    for (uint32_t i = 0; i < desktops->count; ++i) {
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
    const auto deadline = std::chrono::steady_clock::now() + settle;

    // Desktops and the client list in one round trip.
    const x11::DesktopCookies desktopCookies = x11::requestDesktops(conn, false);
    const xcb_get_property_cookie_t listCookie = x11::getProperty(
        c, conn.root(), conn.atoms().NET_CLIENT_LIST, XCB_ATOM_WINDOW, kMaxClientListLongs);
    const std::optional<x11::DesktopState> desktops = x11::collectDesktops(conn, desktopCookies);
    x11::Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(c, listCookie, nullptr));
    if (!desktops)
        return noWindowManager();
    const std::vector<uint32_t> clients = x11::cardinals(list.get());
    if (std::find(clients.begin(), clients.end(), move.window) == clients.end())
        return failure("could not locate the window with id " + std::to_string(move.window));
    if (move.spaceIndex == 0 || move.spaceIndex > desktops->count)
        return failure("could not locate space with index " + std::to_string(move.spaceIndex));
    const uint32_t target = move.spaceIndex - 1;

    // Listen before reading, so a change between the read and the wait is not missed.
    selectEvents(conn, move.window, XCB_EVENT_MASK_PROPERTY_CHANGE);
    bool applied = windowDesktop(conn, move.window) == target;
    if (!applied) {
        sendDesktopMessage(conn, move.window, target);
        xcb_flush(c);
        applied = awaitDesktop(conn, move.window, target, deadline);
    }
    selectEvents(conn, move.window, XCB_EVENT_MASK_NO_EVENT);
    xcb_flush(c);
    if (conn.broken())
        return failure("lost the connection to the X server");
    if (!applied)
        return failure("the window manager did not move window " + std::to_string(move.window) +
                       " to space " + std::to_string(move.spaceIndex) + " within " +
                       std::to_string(settle.count()) + " ms");
    return Response{};
}

Response runCommand(const x11::Connection& conn, const Command& command) {
    using namespace std::chrono_literals;
    if (const auto* move = std::get_if<MoveWindow>(&command))
        return moveWindow(conn, *move, 1000ms);
    return querySpaces(conn);
}

} // namespace vantorel::yabai
