#pragma once
// The focus and the hit test on X11. The focused window is _NET_ACTIVE_WINDOW,
// owned by the process the X-Resource extension (else _NET_WM_PID) names.
//
// The window at a point is found down from the root through the mapped
// windows there, a window manager's frame (or its decorations) resolved to
// the client window it holds, the one that carries WM_STATE; only a client of
// the normal layer counts, so that a click on a panel, the desktop or an
// always-on-top window finds nothing. A window's frame is its client grown by
// the decorations, so its top band is its title bar. Every request waits at
// most the time-out given, and after one request timed out the following
// ones give up at once for as long again: one hit test stays within about one
// time-out.

#include "platform/x11/connection.h"
#include "spaces/window_system.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

namespace vantorel::x11 {

class X11HitTest {
  public:
    // Uses `conn` when given, else the process's shared connection.
    explicit X11HitTest(Connection* conn = nullptr) : conn_(conn) {}

    // Unreachable without a usable X connection.
    Result<std::optional<WindowFacts>, Unreachable> focusedWindow();
    Result<std::optional<WindowFacts>, Unreachable> windowAt(double x, double y,
                                                             std::chrono::milliseconds timeout);
    Result<std::optional<WindowFacts>, Unreachable> window(CGWindowID window);

  private:
    Connection* connection() const;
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
    std::string collectTitle(const Connection& conn, const TitleRequest& request);
    std::optional<Rect> frame(const Connection& conn, xcb_window_t window);
    std::optional<int32_t> pid(const Connection& conn, xcb_window_t window);
    // A client's facts, frame included; none when it went away or a request timed out.
    std::optional<WindowFacts> describe(const Connection& conn, xcb_window_t window);
    // Which of `windows` are clients the window list could list: they carry
    // WM_STATE and lie in the normal layer. Empty on a time-out.
    std::optional<std::vector<bool>> normalClients(const Connection& conn,
                                                   const std::vector<xcb_window_t>& windows);
    // The normal-layer client inside a top-level window (a frame); none if none.
    std::optional<xcb_window_t> clientIn(const Connection& conn, xcb_window_t topLevel);
    // The client under (x, y); none where there is none. Empty-handed on a time-out.
    Result<std::optional<xcb_window_t>, Unreachable> clientAt(const Connection& conn, double x,
                                                              double y);

    ConnectionRef conn_;
    // Atomic: the title-bar tap runs hit tests on a thread of its own.
    using Ticks = std::chrono::steady_clock::duration::rep;
    std::atomic<Ticks> timeout_{std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::milliseconds(250))
                                    .count()};
    std::atomic<Ticks> stalledUntil_{0}; // steady_clock ticks since its epoch
};

} // namespace vantorel::x11
