#pragma once
// sway as the window system. Displays are the active outputs (identified by
// name), Spaces the workspaces that exist, each output's in sway's order,
// with sway's workspace node id as the Space id; the active Space is the
// focused workspace. The window list is every container with a process:
// Wayland and Xwayland clients, tiled, floating and sticky, and the
// scratchpad's windows, which lie on no Space. The focus is the tree's
// focused view, the window at a point the view shown there. Each call asks
// sway afresh.

#include "platform/sway/sway_connection.h"
#include "spaces/window_system.h"

namespace vantorel::sway {

// Layers of the non-normal Xwayland window types, in the usual stacking bands.
int64_t layerForWindowType(const std::string& type);

class SwayWindowSystem final : public WindowSystem {
  public:
    // Uses `conn` when given, else the shared connection.
    explicit SwayWindowSystem(SwayConnection* conn = nullptr)
        : conn_(conn ? *conn : SwayConnection::shared()) {}

    std::optional<std::vector<DisplayEntry>> displays() override;
    CGSSpaceID activeSpace() override;
    std::optional<std::vector<CGSSpaceID>> spacesOf(CGWindowID window) override;
    std::optional<std::vector<WindowListing>> windows(bool withNames) override;

    Result<std::optional<WindowFacts>, Unreachable> focusedWindow() override;
    Result<std::optional<WindowFacts>, Unreachable>
    windowAt(double x, double y, std::chrono::milliseconds timeout) override;
    Result<std::optional<WindowFacts>, Unreachable> window(CGWindowID window) override;

  private:
    SwayConnection& conn_;
};

} // namespace vantorel::sway
