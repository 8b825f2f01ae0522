#pragma once
// Our `yabai` server's side of X11: the EWMH desktops as Spaces, and a move as
// the window manager's desktop change, waited for until it shows.

#include "platform/platform.h"
#include "platform/x11/connection.h"

#include <chrono>

namespace vantorel::x11 {

class X11ServerBackend final : public ServerBackend {
  public:
    // `settle`: how long a move waits for the window manager to apply it.
    X11ServerBackend(Connection& conn, std::chrono::milliseconds settle)
        : conn_(conn), settle_(settle) {}

    std::optional<std::string> notReady() override;
    int fd() const override;
    std::optional<std::string> drain() override;
    Result<std::vector<ServerSpace>, std::string> spaces() override;
    Status<std::string> moveWindow(uint32_t window, uint32_t spaceIndex) override;
    Status<std::string> focusSpace(uint32_t spaceIndex) override;
    Status<std::string> focusWindow(uint32_t window) override;

  private:
    Connection& conn_;
    std::chrono::milliseconds settle_;
};

} // namespace vantorel::x11
