#pragma once
// The platform of the command-line modes: the X11 window server and
// accessibility, nothing that needs Qt or a session bus.

#include "platform/seams.h"
#include "platform/x11/x11_accessibility.h"
#include "platform/x11/x11_window_server.h"

namespace vantorel {

class CommandLinePlatform {
  public:
    // The bundle over this object's implementations; the rest are defaults.
    Seams seams();

  private:
    x11::X11WindowServer windowServer_;
    x11::X11Accessibility accessibility_;
};

} // namespace vantorel
