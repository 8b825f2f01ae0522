#pragma once
// The window-server seam on X11 with an EWMH window manager: Spaces are the
// WM's desktops, the window list is its managed client windows.

#include "platform/x11/connection.h"
#include "spaces/window_server.h"

namespace vantorel::x11 {

class X11WindowServer final : public WindowServer {
  public:
    // Uses `conn` when given, else the shared connection.
    explicit X11WindowServer(Connection* conn = nullptr) : conn_(conn) {}

    CGSConnectionID mainConnectionID() override;
    std::optional<Value> copyManagedDisplaySpaces(CGSConnectionID conn) override;
    CGSSpaceID getActiveSpace(CGSConnectionID conn) override;
    std::optional<Value> copySpacesForWindows(CGSConnectionID conn, int mask,
                                              const Value& windowIDs) override;
    CGSSpaceType spaceGetType(CGSConnectionID conn, CGSSpaceID space) override;
    std::optional<std::string> spaceCopyName(CGSConnectionID conn, CGSSpaceID space) override;
    std::optional<Value> copyWindowInfo(uint32_t options, CGWindowID relativeTo) override;
    std::optional<std::vector<WindowListing>> listWindows(bool withNames) override;
    std::optional<std::vector<CGWindowID>> windowOrder() override;
    std::optional<std::vector<WindowListing>>
    listWindowsAmong(const std::vector<CGWindowID>& windows, bool withNames) override;
    // The stacking order is read at once (one round trip), every window's
    // properties are asked for and read by the returned call.
    std::function<std::optional<std::vector<WindowListing>>()>
    requestWindowListing(bool withNames) override;

  private:
    ConnectionRef conn_;
};

} // namespace vantorel::x11
