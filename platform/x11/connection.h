#pragma once
// One xcb connection to the X display with the atoms this program reads.

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::x11 {

struct Atoms {
    xcb_atom_t NET_SUPPORTING_WM_CHECK;
    xcb_atom_t NET_NUMBER_OF_DESKTOPS;
    xcb_atom_t NET_CURRENT_DESKTOP;
    xcb_atom_t NET_DESKTOP_NAMES;
    xcb_atom_t NET_CLIENT_LIST;
    xcb_atom_t NET_CLIENT_LIST_STACKING;
    xcb_atom_t NET_ACTIVE_WINDOW;
    xcb_atom_t NET_WM_DESKTOP;
    xcb_atom_t NET_WM_NAME;
    xcb_atom_t NET_WM_PID;
    xcb_atom_t NET_WM_STATE;
    xcb_atom_t NET_WM_STATE_ABOVE;
    xcb_atom_t NET_WM_WINDOW_TYPE;
    xcb_atom_t NET_WM_WINDOW_TYPE_NORMAL;
    xcb_atom_t NET_WM_WINDOW_TYPE_DIALOG;
    xcb_atom_t NET_WM_WINDOW_TYPE_UTILITY;
    xcb_atom_t NET_WM_WINDOW_TYPE_DESKTOP;
    xcb_atom_t NET_WM_WINDOW_TYPE_DOCK;
    xcb_atom_t NET_WM_WINDOW_TYPE_TOOLBAR;
    xcb_atom_t NET_WM_WINDOW_TYPE_MENU;
    xcb_atom_t NET_WM_WINDOW_TYPE_SPLASH;
    xcb_atom_t NET_WM_WINDOW_TYPE_NOTIFICATION;
    xcb_atom_t NET_WM_WINDOW_OPACITY;
    xcb_atom_t NET_FRAME_EXTENTS;
    xcb_atom_t UTF8_STRING;
    xcb_atom_t WM_STATE;
};

class Connection {
public:
    // Connects to `display` ($DISPLAY when null). Empty when there is no usable display.
    static std::unique_ptr<Connection> open(const char* display = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* xcb() const { return c_; }
    xcb_window_t root() const { return root_; }
    const Atoms& atoms() const { return atoms_; }
    // Asked on first use only: most callers never need the extension.
    bool hasResExtension() const;
    // A stable text naming the X screen, such as ":3.0".
    const std::string& screenIdentifier() const { return screenId_; }
    bool broken() const { return xcb_connection_has_error(c_) != 0; }

private:
    Connection() = default;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    Atoms atoms_{};
    std::string screenId_;
};

// Reply-owning pointer for xcb's malloc'd replies.
struct FreeDeleter {
    void operator()(void* p) const noexcept;
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The CARDINAL/WINDOW/ATOM values of a 32-bit property reply.
std::vector<uint32_t> cardinals(const xcb_get_property_reply_t* reply);
std::optional<uint32_t> firstCardinal(const xcb_get_property_reply_t* reply);
// The bytes of an 8-bit property reply.
std::string bytes(const xcb_get_property_reply_t* reply);

xcb_get_property_cookie_t getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop,
                                      xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY,
                                      uint32_t longLength = 1024);

} // namespace vantorel::x11
