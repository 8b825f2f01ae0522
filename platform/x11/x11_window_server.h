#pragma once
// The window-server seam on X11 with an EWMH window manager: Spaces are the
// WM's desktops, the window list is its managed client windows.

#include <memory>
#include <mutex>

#include "platform/x11/connection.h"
#include "spaces/window_server.h"

namespace vantorel::x11 {

// The process's one connection to $DISPLAY, opened on first use (thread-safe).
// Null when there is no usable display.
Connection* sharedConnection();

class X11WindowServer final : public WindowServer {
public:
    // Uses `conn` when given, else the shared connection.
    explicit X11WindowServer(Connection* conn = nullptr) : fixed_(conn) {}

    CGSConnectionID mainConnectionID() override;
    std::optional<Value> copyManagedDisplaySpaces(CGSConnectionID conn) override;
    CGSSpaceID getActiveSpace(CGSConnectionID conn) override;
    std::optional<Value> copySpacesForWindows(CGSConnectionID conn, int mask,
                                              const Value& windowIDs) override;
    CGSSpaceType spaceGetType(CGSConnectionID conn, CGSSpaceID space) override;
    std::optional<std::string> spaceCopyName(CGSConnectionID conn, CGSSpaceID space) override;
    std::optional<Value> copyWindowInfo(uint32_t options, CGWindowID relativeTo) override;

private:
    Connection* connection() const;
    Connection* fixed_;
};

} // namespace vantorel::x11
