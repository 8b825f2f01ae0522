#pragma once
// The own-windows seam on X11: EWMH requests to the window manager, sent as a
// pager sends them, since the user asked for the window.

#include "platform/x11/connection.h"
#include "spaces/own_windows.h"

namespace vantorel::x11 {

class X11OwnWindows final : public OwnWindows {
  public:
    explicit X11OwnWindows(const Connection& conn) : conn_(conn) {}
    // A _NET_WM_DESKTOP request for the current desktop (unless the window is
    // there or on all of them), then _NET_ACTIVE_WINDOW, which raises and
    // focuses it; the window manager handles the two in that order. Nothing
    // for a window it does not manage yet.
    void bringToFront(CGWindowID window) override;

  private:
    const Connection& conn_;
};

} // namespace vantorel::x11
