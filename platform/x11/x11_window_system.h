#pragma once
// X11 with an EWMH window manager as the window system: the Spaces are the
// window manager's desktops (one display per X screen), the windows its
// managed clients, the focus _NET_ACTIVE_WINDOW; the hit test and the focus
// reads are x11_hit_test.h's.

#include "platform/x11/connection.h"
#include "platform/x11/x11_hit_test.h"
#include "spaces/window_system.h"

namespace vantorel::x11 {

class X11WindowSystem final : public WindowSystem {
  public:
    // Uses `conn` when given, else the shared connection.
    explicit X11WindowSystem(Connection* conn = nullptr) : conn_(conn), hitTest_(conn) {}

    std::optional<std::vector<DisplayEntry>> displays() override;
    CGSSpaceID activeSpace() override;
    std::optional<std::vector<CGSSpaceID>> spacesOf(CGWindowID window) override;
    std::optional<std::vector<WindowListing>> windows(bool withNames) override;
    std::optional<std::vector<WindowListing>> windowsAmong(const std::vector<CGWindowID>& among,
                                                           bool withNames) override;
    std::optional<std::vector<CGWindowID>> windowOrder() override;
    // The stacking order is read at once (one round trip), every window's
    // properties are asked for and read by the returned call.
    std::function<std::optional<std::vector<WindowListing>>()>
    requestWindows(bool withNames) override;

    Result<std::optional<WindowFacts>, Unreachable> focusedWindow() override {
        return hitTest_.focusedWindow();
    }
    Result<std::optional<WindowFacts>, Unreachable>
    windowAt(double x, double y, std::chrono::milliseconds timeout) override {
        return hitTest_.windowAt(x, y, timeout);
    }
    Result<std::optional<WindowFacts>, Unreachable> window(CGWindowID window) override {
        return hitTest_.window(window);
    }
    // _NET_WM_ICON, read bounded in size and time.
    std::optional<IconImage> windowIcon(CGWindowID window, uint32_t size) override;

  private:
    ConnectionRef conn_;
    X11HitTest hitTest_;
};

} // namespace vantorel::x11
