#include "platform/x11/x11_platform.h"

#include "platform/x11/event_reader.h"
#include "platform/x11/x11_click_trigger.h"
#include "platform/x11/x11_desktop_changes.h"
#include "platform/x11/x11_hot_keys.h"
#include "platform/x11/x11_own_windows.h"
#include "platform/x11/x11_permissions.h"
#include "platform/x11/x11_server_backend.h"

#include <cstdlib>

namespace vantorel::x11 {

namespace {

using namespace std::chrono_literals;

// Far longer than a window manager takes; the client checks the outcome itself.
constexpr auto kMoveSettle = 1000ms;

// Key grabs, the title-bar button grab and the desktop's changes each on an X
// connection of their own: the keys and the changes read by the application's
// event loop, the button grab by a thread of the tap's own (a grabbed press
// freezes the pointer until answered).
class X11DesktopSession final : public DesktopSession {
  public:
    X11DesktopSession(EventLoop& loop, const Connection& conn,
                      std::unique_ptr<Connection> hotKeyConnection, std::function<void()> lost)
        : ownWindows_(conn), hotKeyConnection_(std::move(hotKeyConnection)),
          keys_(hotKeyConnection_.get()),
          hotKeyEvents_(
              loop, hotKeyConnection_->xcb(),
              [this](const xcb_generic_event_t* event) { keys_.handleEvent(event); },
              std::move(lost)),
          tapConnection_(Connection::open()),
          clicks_(std::make_unique<X11ClickTrigger>(tapConnection_.get())) {
        if (std::unique_ptr<Connection> changesConnection = Connection::open())
            desktopChanges_ =
                std::make_unique<X11DesktopChanges>(loop, std::move(changesConnection));
    }

    DesktopParts parts() override {
        DesktopParts p;
        p.keys = &keys_;
        p.titleBarClicks = clicks_.get();
        p.permissions = &permissions_;
        p.ownWindows = &ownWindows_;
        p.desktopChanges = desktopChanges_.get();
        return p;
    }

  private:
    // On the platform's connection, which the application's windows share the main thread with.
    X11OwnWindows ownWindows_;
    std::unique_ptr<Connection> hotKeyConnection_;
    X11KeyGrabs keys_;
    EventReader hotKeyEvents_;
    X11Permissions permissions_;
    // Null when that connection cannot be opened: the trigger is then refused.
    std::unique_ptr<Connection> tapConnection_;
    std::unique_ptr<X11ClickTrigger> clicks_;
    // Null when its connection cannot be opened: the Grid then refreshes only when asked.
    std::unique_ptr<X11DesktopChanges> desktopChanges_;
};

} // namespace

std::string cannotOpenDisplay() {
    const char* display = std::getenv("DISPLAY");
    return std::string("cannot open the X display ") +
           (display && *display ? display : "(DISPLAY is not set)");
}

std::string X11Platform::noSpacesReason() const {
    // As the user named the display.
    const char* display = std::getenv("DISPLAY");
    return std::string("no EWMH window manager answers on display ") +
           (display && *display ? display : "(DISPLAY is not set)");
}

Result<bool, std::string> X11Platform::claimSession() {
    xcb_connection_t* c = conn_.xcb();
    const std::string name = "_VANTOREL_S" + std::to_string(conn_.screen());
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    if (!atom)
        return Failed{"cannot intern " + name};
    // The owner: a window of ours that lives as long as the shared connection,
    // that is as long as the process.
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, conn_.root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Look and take in one step, so that two starts at once cannot both take it.
    xcb_grab_server(c);
    Reply<xcb_get_selection_owner_reply_t> before(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    const bool free = before && before->owner == XCB_NONE;
    if (free)
        xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
    Reply<xcb_get_selection_owner_reply_t> after(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    xcb_ungrab_server(c);
    if (!free)
        xcb_destroy_window(c, owner);
    xcb_flush(c);
    if (!before || !after)
        return Failed{"cannot read the owner of " + name};
    if (!free)
        return false;
    if (after->owner != owner)
        return Failed{"cannot own " + name};
    return true;
}

Result<std::unique_ptr<DesktopSession>, std::string>
X11Platform::openDesktop(EventLoop& loop, std::function<void()> lost) {
    std::unique_ptr<Connection> hotKeyConnection = Connection::open();
    if (!hotKeyConnection)
        return Failed{cannotOpenDisplay()};
    return std::unique_ptr<DesktopSession>(std::make_unique<X11DesktopSession>(
        loop, conn_, std::move(hotKeyConnection), std::move(lost)));
}

Result<std::unique_ptr<ServerBackend>, std::string> X11Platform::openServerBackend() {
    return std::unique_ptr<ServerBackend>(std::make_unique<X11ServerBackend>(conn_, kMoveSettle));
}

} // namespace vantorel::x11

namespace vantorel {

// The entry point platform_factory.cpp lists.

Result<std::unique_ptr<Platform>, std::string> open_x11_platform() {
    x11::Connection* conn = x11::Connection::shared();
    if (!conn)
        return Failed{x11::cannotOpenDisplay()};
    return std::unique_ptr<Platform>(std::make_unique<x11::X11Platform>(*conn));
}

} // namespace vantorel
