#pragma once
// The own-windows seam: what a window of the application needs from the
// window system beyond what its toolkit does. The default does nothing.

#include "spaces/window_server.h"

namespace vantorel {

class OwnWindows {
  public:
    virtual ~OwnWindows() = default;
    // The user asked for `window` (shown, and managed by the window system):
    // puts it on the current Space, raises it and gives it the focus. A
    // toolkit's raise does not reach a window left on another Space, and its
    // activation may be refused as focus stealing.
    virtual void bringToFront(CGWindowID window) = 0;
};

// Main thread only. The caller keeps `windows` alive; null restores the default.
OwnWindows& ownWindows();
void installOwnWindows(OwnWindows* windows);

} // namespace vantorel
