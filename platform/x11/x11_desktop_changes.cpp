#include "platform/x11/x11_desktop_changes.h"

#include <cstdlib>
#include <utility>
#include <vector>
#include <xcb/xcbext.h>

namespace vantorel::x11 {

X11DesktopChanges::X11DesktopChanges(EventLoop& loop, std::unique_ptr<Connection> conn)
    : conn_(std::move(conn)), reader_(loop, conn_->xcb(), [this](const xcb_generic_event_t* event) {
          handleEvent(event);
      }) {
    reader_.onDrained([this] { drained(); });
}

X11DesktopChanges::~X11DesktopChanges() {
    stop();
}

void X11DesktopChanges::select(xcb_window_t window, bool on) {
    const uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    // Masks are per client: this leaves every other client's selection alone.
    // A window already gone answers BadWindow, which the reader drops.
    xcb_change_window_attributes(conn_->xcb(), window, XCB_CW_EVENT_MASK, &mask);
}

void X11DesktopChanges::start(std::function<void(const DesktopChange&)> changed) {
    const bool wasWatching = static_cast<bool>(changed_);
    changed_ = std::move(changed);
    if (wasWatching || !changed_)
        return;
    conn_->intern({Atom::NET_CLIENT_LIST, Atom::NET_NUMBER_OF_DESKTOPS, Atom::NET_CURRENT_DESKTOP,
                   Atom::NET_DESKTOP_NAMES, Atom::NET_WM_DESKTOP, Atom::NET_WM_NAME});
    // The root first, so that a client listed after the list is read below
    // still announces itself by a change of the list.
    select(conn_->root(), true);
    followClientList(conn_->windowList(conn_->root(), conn_->atom(Atom::NET_CLIENT_LIST)));
}

void X11DesktopChanges::stop() {
    if (!changed_)
        return;
    changed_ = nullptr;
    clientListChanged_ = false;
    if (listAsked_)
        xcb_discard_reply(conn_->xcb(), *std::exchange(listAsked_, std::nullopt));
    select(conn_->root(), false);
    for (xcb_window_t window : windows_)
        select(window, false);
    windows_.clear();
    xcb_flush(conn_->xcb());
}

X11DesktopChanges::ListChange
X11DesktopChanges::followClientList(const std::optional<std::vector<xcb_window_t>>& listed) {
    std::unordered_set<xcb_window_t> now;
    if (listed)
        now.insert(listed->begin(), listed->end());
    ListChange change;
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (now.count(*it)) {
            ++it;
            continue;
        }
        // Unmanaged but maybe still alive (withdrawn): nothing of it is shown any more.
        select(*it, false);
        change.gone.push_back(*it);
        it = windows_.erase(it);
    }
    for (xcb_window_t window : now)
        if (windows_.insert(window).second) {
            select(window, true);
            change.added.push_back(window);
        }
    xcb_flush(conn_->xcb());
    return change;
}

void X11DesktopChanges::drained() {
    if (!changed_)
        return;
    xcb_connection_t* c = conn_->xcb();
    if (listAsked_) {
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(c, *listAsked_, &answer, &error))
            return; // not answered yet: the answer makes the connection readable
        listAsked_.reset();
        std::free(error);
        auto* reply = static_cast<xcb_get_property_reply_t*>(answer);
        std::optional<std::vector<xcb_window_t>> listed;
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            listed.emplace(ids, ids + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        // Each window that came or went is told alone. The callback may stop
        // us (the Grid closed meanwhile).
        const ListChange list = followClientList(listed);
        using Kind = DesktopChange::Kind;
        for (xcb_window_t window : list.added)
            if (changed_)
                changed_({Kind::windowAdded, window});
        for (xcb_window_t window : list.gone)
            if (changed_)
                changed_({Kind::windowGone, window});
        if (!changed_)
            return;
    }
    // Changed while the last answer was on its way: asked again.
    if (!std::exchange(clientListChanged_, false))
        return;
    listAsked_ = xcb_get_property(c, 0, conn_->root(), conn_->atom(Atom::NET_CLIENT_LIST),
                                  XCB_ATOM_WINDOW, 0, kMaxClientWindows)
                     .sequence;
    xcb_flush(c);
}

void X11DesktopChanges::handleEvent(const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY || !changed_)
        return;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    const xcb_atom_t atom = notify->atom;
    const Connection& c = *conn_;
    using Kind = DesktopChange::Kind;
    DesktopChange change;
    if (notify->window == c.root()) {
        if (atom == c.atom(Atom::NET_CLIENT_LIST)) {
            // Read once the events at hand are handled: a thousand windows
            // closing at once change the list a thousand times.
            clientListChanged_ = true;
            return;
        }
        if (atom != c.atom(Atom::NET_NUMBER_OF_DESKTOPS) &&
            atom != c.atom(Atom::NET_CURRENT_DESKTOP) && atom != c.atom(Atom::NET_DESKTOP_NAMES))
            return; // the active window, the stacking order: nothing the Grid shows
    } else {
        if (atom != c.atom(Atom::NET_WM_DESKTOP) && atom != c.atom(Atom::NET_WM_NAME) &&
            atom != XCB_ATOM_WM_NAME)
            return;
        if (!windows_.count(notify->window))
            return; // a late event of a window already forgotten
        change = {atom == c.atom(Atom::NET_WM_DESKTOP) ? Kind::windowSpaces : Kind::windowTitle,
                  notify->window};
    }
    // The callback may stop us (the Grid closed meanwhile); it is called last.
    if (changed_)
        changed_(change);
}

} // namespace vantorel::x11
