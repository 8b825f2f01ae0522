#pragma once
// The desktop-changes seam on X11: property changes on a connection of its
// own, read by the application's event loop. While started it selects
// PropertyChange on the root window (client list, desktop count, current
// desktop, desktop names) and on every listed client (its desktop and
// title), following the client list as windows come and go; stopped, it
// selects nothing, so an idle desktop wakes nobody. While it follows, the
// client list is asked for without waiting: a busy X server (a thousand
// windows closing) never holds up the main thread.

#include "platform/platform.h"
#include "platform/x11/connection.h"
#include "platform/x11/event_reader.h"
#include "spaces/desktop_changes.h"

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vantorel::x11 {

class X11DesktopChanges final : public DesktopChanges {
  public:
    X11DesktopChanges(EventLoop& loop, std::unique_ptr<Connection> conn);
    ~X11DesktopChanges() override;
    X11DesktopChanges(const X11DesktopChanges&) = delete;
    X11DesktopChanges& operator=(const X11DesktopChanges&) = delete;

    void start(std::function<void(const DesktopChange&)> changed) override;
    void stop() override;

    // The clients whose properties are selected now.
    std::size_t windowsWatched() const { return windows_.size(); }

  private:
    void handleEvent(const xcb_generic_event_t* event);
    void select(xcb_window_t window, bool on);
    // Selects the clients that appeared in the client list, forgets those that
    // went; says which did.
    struct ListChange {
        std::vector<xcb_window_t> added, gone;
    };
    ListChange followClientList(const std::optional<std::vector<xcb_window_t>>& listed);
    // After a batch of events: the client list asked for, once, if it changed
    // in it; its answer taken once it came.
    void drained();

    std::unique_ptr<Connection> conn_;
    EventReader reader_;
    std::function<void(const DesktopChange&)> changed_;
    std::unordered_set<xcb_window_t> windows_;
    bool clientListChanged_ = false;
    // The client list asked for and not answered yet: its request's sequence number.
    std::optional<unsigned int> listAsked_;
};

} // namespace vantorel::x11
