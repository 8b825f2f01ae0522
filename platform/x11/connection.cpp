#include "platform/x11/connection.h"

#include <xcb/res.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vantorel::x11 {

void FreeDeleter::operator()(void* p) const noexcept { std::free(p); }

namespace {

struct AtomName {
    xcb_atom_t Atoms::*field;
    const char* name;
};

constexpr AtomName kAtomNames[] = {
    {&Atoms::NET_SUPPORTING_WM_CHECK, "_NET_SUPPORTING_WM_CHECK"},
    {&Atoms::NET_NUMBER_OF_DESKTOPS, "_NET_NUMBER_OF_DESKTOPS"},
    {&Atoms::NET_CURRENT_DESKTOP, "_NET_CURRENT_DESKTOP"},
    {&Atoms::NET_DESKTOP_NAMES, "_NET_DESKTOP_NAMES"},
    {&Atoms::NET_CLIENT_LIST, "_NET_CLIENT_LIST"},
    {&Atoms::NET_CLIENT_LIST_STACKING, "_NET_CLIENT_LIST_STACKING"},
    {&Atoms::NET_ACTIVE_WINDOW, "_NET_ACTIVE_WINDOW"},
    {&Atoms::NET_WM_DESKTOP, "_NET_WM_DESKTOP"},
    {&Atoms::NET_WM_NAME, "_NET_WM_NAME"},
    {&Atoms::NET_WM_PID, "_NET_WM_PID"},
    {&Atoms::NET_WM_STATE, "_NET_WM_STATE"},
    {&Atoms::NET_WM_STATE_ABOVE, "_NET_WM_STATE_ABOVE"},
    {&Atoms::NET_WM_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE"},
    {&Atoms::NET_WM_WINDOW_TYPE_NORMAL, "_NET_WM_WINDOW_TYPE_NORMAL"},
    {&Atoms::NET_WM_WINDOW_TYPE_DIALOG, "_NET_WM_WINDOW_TYPE_DIALOG"},
    {&Atoms::NET_WM_WINDOW_TYPE_UTILITY, "_NET_WM_WINDOW_TYPE_UTILITY"},
    {&Atoms::NET_WM_WINDOW_TYPE_DESKTOP, "_NET_WM_WINDOW_TYPE_DESKTOP"},
    {&Atoms::NET_WM_WINDOW_TYPE_DOCK, "_NET_WM_WINDOW_TYPE_DOCK"},
    {&Atoms::NET_WM_WINDOW_TYPE_TOOLBAR, "_NET_WM_WINDOW_TYPE_TOOLBAR"},
    {&Atoms::NET_WM_WINDOW_TYPE_MENU, "_NET_WM_WINDOW_TYPE_MENU"},
    {&Atoms::NET_WM_WINDOW_TYPE_SPLASH, "_NET_WM_WINDOW_TYPE_SPLASH"},
    {&Atoms::NET_WM_WINDOW_TYPE_NOTIFICATION, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
    {&Atoms::NET_WM_WINDOW_OPACITY, "_NET_WM_WINDOW_OPACITY"},
    {&Atoms::NET_FRAME_EXTENTS, "_NET_FRAME_EXTENTS"},
    {&Atoms::UTF8_STRING, "UTF8_STRING"},
    {&Atoms::WM_STATE, "WM_STATE"},
};

} // namespace

std::unique_ptr<Connection> Connection::open(const char* display) {
    if (!display && !std::getenv("DISPLAY"))
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<Connection> conn(new Connection);
    conn->c_ = c;

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return nullptr;
    conn->root_ = it.data->root;

    // The display name without host, normalised to ":D.S".
    char* host = nullptr;
    int displayNumber = 0;
    if (xcb_parse_display(display, &host, &displayNumber, nullptr))
        std::free(host);
    conn->screenId_ = std::string(":").append(std::to_string(displayNumber)).append(".").append(
        std::to_string(screenNumber));

    // Every atom in one round trip.
    constexpr size_t n = std::size(kAtomNames);
    xcb_intern_atom_cookie_t cookies[n];
    for (size_t i = 0; i < n; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i].name)),
                                     kAtomNames[i].name);
    for (size_t i = 0; i < n; ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
        conn->atoms_.*(kAtomNames[i].field) = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    if (conn->broken())
        return nullptr;
    return conn;
}

bool Connection::hasResExtension() const {
    // xcb caches the answer and serialises concurrent first calls.
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c_, &xcb_res_id);
    return res && res->present;
}

Connection::~Connection() {
    if (c_)
        xcb_disconnect(c_);
}

xcb_get_property_cookie_t getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                      xcb_atom_t type, uint32_t longLength) {
    return xcb_get_property(c, 0, w, prop, type, 0, longLength);
}

std::vector<uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32)
        return {};
    auto* data = static_cast<const uint32_t*>(
        xcb_get_property_value(reply));
    const int len = xcb_get_property_value_length(reply) / 4;
    return std::vector<uint32_t>(data, data + len);
}

std::optional<uint32_t> firstCardinal(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(
        xcb_get_property_value(reply));
}

std::string bytes(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8)
        return {};
    auto* data = static_cast<const char*>(
        xcb_get_property_value(reply));
    return std::string(data, static_cast<size_t>(xcb_get_property_value_length(reply)));
}

} // namespace vantorel::x11
