#pragma once
// The window-server seam on sway. Displays are the active outputs (identified
// by name), Spaces the workspaces that exist, each output's in sway's order,
// with sway's workspace node id as the managed Space id; the active Space is
// the focused workspace. The window list is every container with a process:
// Wayland and Xwayland clients, tiled, floating and sticky, and the
// scratchpad's windows, which lie on no Space.
//
// Each call asks sway afresh. The one exception: the window list's tree also
// answers the per-window Space lookups that follow it on the same thread
// (each window once, within a moment), as the window enumeration asks them.

#include "platform/sway/sway_connection.h"
#include "spaces/window_server.h"

namespace vantorel::sway {

// Layers of the non-normal Xwayland window types, in the usual stacking bands.
int64_t layerForWindowType(const std::string& type);

// One window of the list, as the enumeration reads it.
Value::Dict windowDict(const View& view, const std::string& ownerName);

class SwayWindowServer final : public WindowServer {
  public:
    // Uses `conn` when given, else the shared connection.
    explicit SwayWindowServer(SwayConnection* conn = nullptr)
        : conn_(conn ? *conn : SwayConnection::shared()) {}

    CGSConnectionID mainConnectionID() override;
    std::optional<Value> copyManagedDisplaySpaces(CGSConnectionID conn) override;
    CGSSpaceID getActiveSpace(CGSConnectionID conn) override;
    std::optional<Value> copySpacesForWindows(CGSConnectionID conn, int mask,
                                              const Value& windowIDs) override;
    CGSSpaceType spaceGetType(CGSConnectionID conn, CGSSpaceID space) override;
    std::optional<std::string> spaceCopyName(CGSConnectionID conn, CGSSpaceID space) override;
    std::optional<Value> copyWindowInfo(uint32_t options, CGWindowID relativeTo) override;

  private:
    SwayConnection& conn_;
};

} // namespace vantorel::sway
