#pragma once
// The accessibility seam on X11: the frontmost application is the process that
// owns _NET_ACTIVE_WINDOW, and its focused window is that window.
//
// The hit test: the element at a point is the deepest X window there, with a
// window manager's frame (or its decorations) resolved to the client window it
// holds, the one that carries WM_STATE. A managed client of the normal layer
// has the role "AXWindow"; a panel, the desktop or an always-on-top window is
// no window here, so that a click on it picks nothing. A window's position
// and size are its frame rectangle, decorations
// included, so a window's top band is its title bar. Every request of the hit
// test waits at most the messaging time-out, and after one request timed out
// the following ones give up at once for as long again: one hit test stays
// within about one time-out.

#include "platform/x11/connection.h"
#include "spaces/accessibility.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

namespace vantorel::x11 {

class X11Accessibility final : public Accessibility {
  public:
    // Uses `conn` when given, else the process's shared connection.
    explicit X11Accessibility(Connection* conn = nullptr) : conn_(conn) {}

    // Without a usable X connection nothing is frontmost: the answer is empty.
    std::optional<int32_t> frontmostApplicationPID() override;
    AXElement createApplication(int32_t pid) override;
    // Without a usable X connection every attribute read is refused
    // (kAXErrorAPIDisabled), as for a process without accessibility rights.
    AXError copyAttributeValue(const AXElement& element, const std::string& attribute,
                               AXValue& value) override;
    AXError getWindow(const AXElement& element, uint32_t& windowID) override;

    AXElement createSystemWide() override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;
    AXError copyElementAtPosition(const AXElement& element, float x, float y,
                                  AXElement& found) override;
    AXError getPid(const AXElement& element, int32_t& pid) override;

  private:
    struct Frame {
        double x, y, width, height;
    };

    Connection* connection() const;
    std::optional<xcb_window_t> activeWindow(const Connection& conn) const;
    // The deadline of a request sent now; none when requests give up at once.
    std::optional<std::chrono::steady_clock::time_point> deadline() const;
    // Waits for a reply within the time-out; a miss makes the next requests give up.
    template <typename T> Reply<T> reply(xcb_connection_t* c, unsigned sequence);
    // A window's title in two steps, so that its requests can share a round
    // trip with others; collected exactly once.
    struct TitleRequest {
        bool sent = false;
        unsigned netName = 0, name = 0;
    };
    TitleRequest requestTitle(const Connection& conn, xcb_window_t window);
    AXError collectTitle(const Connection& conn, const TitleRequest& request, AXValue& value);
    std::optional<Frame> frame(const Connection& conn, xcb_window_t window);
    // Which of `windows` are clients the window list could list: they carry
    // WM_STATE and lie in the normal layer. Empty on a time-out.
    std::optional<std::vector<bool>> normalClients(const Connection& conn,
                                                   const std::vector<xcb_window_t>& windows);
    // The normal-layer client inside a top-level window (a frame); none if none.
    std::optional<xcb_window_t> clientIn(const Connection& conn, xcb_window_t topLevel);

    ConnectionRef conn_;
    // Atomic: the title-bar tap runs hit tests on a thread of its own.
    using Ticks = std::chrono::steady_clock::duration::rep;
    std::atomic<Ticks> timeout_{std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::milliseconds(250))
                                    .count()};
    std::atomic<Ticks> stalledUntil_{0}; // steady_clock ticks since its epoch
};

} // namespace vantorel::x11
