#pragma once
// One xcb connection to the X display, the atoms this program reads, and
// typed, bounded reads of window properties.
//
// Everything read from the X server comes from other clients and may be
// hostile: every property read names a bound, and a reply that breaks it, is
// of another type or format, or is missing reads as nothing.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace vantorel::x11 {

// The atoms this program reads: the enum name, then the atom's name.
#define VANTOREL_X11_ATOMS(X)                                                                      \
    X(NET_SUPPORTING_WM_CHECK, "_NET_SUPPORTING_WM_CHECK")                                         \
    X(NET_NUMBER_OF_DESKTOPS, "_NET_NUMBER_OF_DESKTOPS")                                           \
    X(NET_CURRENT_DESKTOP, "_NET_CURRENT_DESKTOP")                                                 \
    X(NET_DESKTOP_NAMES, "_NET_DESKTOP_NAMES")                                                     \
    X(NET_CLIENT_LIST, "_NET_CLIENT_LIST")                                                         \
    X(NET_CLIENT_LIST_STACKING, "_NET_CLIENT_LIST_STACKING")                                       \
    X(NET_ACTIVE_WINDOW, "_NET_ACTIVE_WINDOW")                                                     \
    X(NET_WM_DESKTOP, "_NET_WM_DESKTOP")                                                           \
    X(NET_WM_NAME, "_NET_WM_NAME")                                                                 \
    X(NET_WM_ICON, "_NET_WM_ICON")                                                                 \
    X(NET_WM_PID, "_NET_WM_PID")                                                                   \
    X(NET_WM_STATE, "_NET_WM_STATE")                                                               \
    X(NET_WM_STATE_ABOVE, "_NET_WM_STATE_ABOVE")                                                   \
    X(NET_WM_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE")                                                   \
    X(NET_WM_WINDOW_TYPE_NORMAL, "_NET_WM_WINDOW_TYPE_NORMAL")                                     \
    X(NET_WM_WINDOW_TYPE_DIALOG, "_NET_WM_WINDOW_TYPE_DIALOG")                                     \
    X(NET_WM_WINDOW_TYPE_UTILITY, "_NET_WM_WINDOW_TYPE_UTILITY")                                   \
    X(NET_WM_WINDOW_TYPE_DESKTOP, "_NET_WM_WINDOW_TYPE_DESKTOP")                                   \
    X(NET_WM_WINDOW_TYPE_DOCK, "_NET_WM_WINDOW_TYPE_DOCK")                                         \
    X(NET_WM_WINDOW_TYPE_TOOLBAR, "_NET_WM_WINDOW_TYPE_TOOLBAR")                                   \
    X(NET_WM_WINDOW_TYPE_MENU, "_NET_WM_WINDOW_TYPE_MENU")                                         \
    X(NET_WM_WINDOW_TYPE_SPLASH, "_NET_WM_WINDOW_TYPE_SPLASH")                                     \
    X(NET_WM_WINDOW_TYPE_NOTIFICATION, "_NET_WM_WINDOW_TYPE_NOTIFICATION")                         \
    X(NET_WM_WINDOW_OPACITY, "_NET_WM_WINDOW_OPACITY")                                             \
    X(NET_FRAME_EXTENTS, "_NET_FRAME_EXTENTS")                                                     \
    X(UTF8_STRING, "UTF8_STRING")                                                                  \
    X(WM_STATE, "WM_STATE")

enum class Atom : uint8_t {
#define VANTOREL_X11_ATOM_ENUM(id, name) id,
    VANTOREL_X11_ATOMS(VANTOREL_X11_ATOM_ENUM)
#undef VANTOREL_X11_ATOM_ENUM
};
inline constexpr size_t kAtomCount = 0
#define VANTOREL_X11_ATOM_COUNT(id, name) +1
    VANTOREL_X11_ATOMS(VANTOREL_X11_ATOM_COUNT)
#undef VANTOREL_X11_ATOM_COUNT
    ;

// The name of `atom` as the X server knows it.
const char* atomName(Atom atom);

// Bounds on what is read from the X server. Past them the answer is taken as
// nothing: no real desktop comes near, and a hostile one must not make us
// allocate or loop without limit.
inline constexpr uint32_t kMaxDesktops = 4096;
inline constexpr uint32_t kMaxDesktopNamesBytes = 1 << 16;
inline constexpr uint32_t kMaxClientWindows = 1 << 16;
inline constexpr uint32_t kMaxTextBytes = 4096;

// Reply-owning pointer for xcb's malloc'd replies.
struct FreeDeleter {
    void operator()(void* p) const noexcept;
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// One property read in flight: the request goes out when it is made, the
// reply is read by get(), so that many reads share a round trip. Reads nothing
// after the first get(); a reply never read is discarded.
template <typename T> class PendingProperty {
  public:
    PendingProperty() = default;
    PendingProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie, xcb_atom_t type,
                    uint8_t format, uint32_t cutAt = 0)
        : c_(c), cookie_(cookie), type_(type), format_(format), cutAt_(cutAt) {}
    PendingProperty(PendingProperty&& other) noexcept { *this = std::move(other); }
    PendingProperty& operator=(PendingProperty&& other) noexcept;
    PendingProperty(const PendingProperty&) = delete;
    PendingProperty& operator=(const PendingProperty&) = delete;
    ~PendingProperty() { discard(); }

    // Empty on an X error, a missing property, another type or format, or a
    // value longer than the bound it was asked with (text asked for with a
    // cut: that value's first cutAt bytes, ending on a UTF-8 character).
    std::optional<T> get();
    // As get(), with the reply waited for by `wait` (a bounded wait, say),
    // which returns the reply to request `sequence` or null.
    using Wait =
        std::function<Reply<xcb_get_property_reply_t>(xcb_connection_t*, unsigned sequence)>;
    std::optional<T> get(const Wait& wait);

  private:
    void discard();
    xcb_connection_t* c_ = nullptr;
    xcb_get_property_cookie_t cookie_{0};
    xcb_atom_t type_ = XCB_ATOM_NONE; // XCB_GET_PROPERTY_TYPE_ANY: any but None
    uint8_t format_ = 0;
    uint32_t cutAt_ = 0; // 0: a longer value is refused
};

using Cardinal = PendingProperty<uint32_t>;
using Cardinals = PendingProperty<std::vector<uint32_t>>;
using Text = PendingProperty<std::string>;

class Connection {
  public:
    // Connects to `display` ($DISPLAY when null). Empty when there is no usable display.
    static std::unique_ptr<Connection> open(const char* display = nullptr);
    // The process's one connection to $DISPLAY, opened on first use (thread-safe)
    // and never closed. Null when there is no usable display.
    static Connection* shared();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* xcb() const { return c_; }
    xcb_window_t root() const { return root_; }
    // The screen xcb_connect chose from the display name (":1.2" is screen 2).
    int screen() const { return screen_; }
    // A stable text naming the X screen, such as ":3.0".
    const std::string& screenIdentifier() const { return screenId_; }
    bool broken() const { return xcb_connection_has_error(c_) != 0; }

    // Atoms are interned when first asked for: a mode pays only for those it
    // reads. intern() asks for several at once, in one round trip.
    xcb_atom_t atom(Atom atom) const;
    void intern(std::initializer_list<Atom> atoms) const;

    // The window manager's check window last found valid on this connection:
    // a long-lived reader asks for its self-reference together with the root's
    // properties, saving a round trip while the window manager stays the same.
    xcb_window_t lastWmCheck() const { return wmCheck_.load(std::memory_order_relaxed); }
    void rememberWmCheck(xcb_window_t w) const { wmCheck_.store(w, std::memory_order_relaxed); }

    // Typed property reads (see PendingProperty). The get...() forms wait.
    Cardinal requestCardinal(xcb_window_t w, xcb_atom_t prop,
                             xcb_atom_t type = XCB_ATOM_CARDINAL) const;
    // Up to `maxItems` 32-bit values (CARDINAL, WINDOW, ATOM...).
    Cardinals requestCardinals(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                               uint32_t maxItems) const;
    // 8-bit text of `type`; XCB_GET_PROPERTY_TYPE_ANY takes any (WM_NAME may be
    // STRING or COMPOUND_TEXT).
    Text requestText(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                     uint32_t maxBytes = kMaxTextBytes) const;
    Text requestUtf8(xcb_window_t w, xcb_atom_t prop, uint32_t maxBytes = kMaxTextBytes) const {
        return requestText(w, prop, atom(Atom::UTF8_STRING), maxBytes);
    }
    // A window title: one longer than kMaxTextBytes is still the window's
    // title, so it is cut there (at a character boundary) rather than refused.
    Text requestTitle(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) const;

    std::optional<uint32_t> cardinal(xcb_window_t w, xcb_atom_t prop,
                                     xcb_atom_t type = XCB_ATOM_CARDINAL) const {
        return requestCardinal(w, prop, type).get();
    }
    std::optional<std::vector<uint32_t>> cardinals(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                                   uint32_t maxItems) const {
        return requestCardinals(w, prop, type, maxItems).get();
    }
    std::optional<std::string> utf8(xcb_window_t w, xcb_atom_t prop,
                                    uint32_t maxBytes = kMaxTextBytes) const {
        return requestUtf8(w, prop, maxBytes).get();
    }
    // _NET_CLIENT_LIST and its kin: at most kMaxClientWindows windows.
    std::optional<std::vector<xcb_window_t>> windowList(xcb_window_t w, xcb_atom_t prop) const {
        return cardinals(w, prop, XCB_ATOM_WINDOW, kMaxClientWindows);
    }

  private:
    Connection() = default;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    int screen_ = 0;
    std::string screenId_;
    mutable std::atomic<xcb_window_t> wmCheck_{XCB_NONE};
    // XCB_ATOM_NONE until interned; threads that race intern the same value.
    mutable std::array<std::atomic<xcb_atom_t>, kAtomCount> atoms_{};
};

// What a seam holds: the connection it was given (tests), else the process's
// shared one.
class ConnectionRef {
  public:
    explicit ConnectionRef(Connection* given = nullptr) : given_(given) {}
    // Null when there is no usable display.
    Connection* get() const { return given_ ? given_ : Connection::shared(); }

  private:
    Connection* given_;
};

} // namespace vantorel::x11
