#pragma once
// The window-server seam over a WindowSystem: the display and window lists
// as the dictionaries the Space model and the window enumeration read, and
// the typed list passed through for the cheap road.

#include "spaces/window_server.h"
#include "spaces/window_system.h"

namespace vantorel {

// A window's dictionary of the window list (kCGWindowNumber, kCGWindowBounds, …).
Value::Dict windowDictionary(const WindowListing& window, bool withNames);
// The display list's dictionaries ("Display Identifier", "Spaces", "Current Space").
Value displayDictionaries(const std::vector<DisplayEntry>& displays);

class WindowServerAdapter final : public WindowServer {
  public:
    explicit WindowServerAdapter(WindowSystem& system) : system_(system) {}

    // No connection handle on this side: the window system keeps its own.
    CGSConnectionID mainConnectionID() override { return 1; }
    std::optional<Value> copyManagedDisplaySpaces(CGSConnectionID conn) override;
    CGSSpaceID getActiveSpace(CGSConnectionID conn) override;
    std::optional<Value> copySpacesForWindows(CGSConnectionID conn, int mask,
                                              const Value& windowIDs) override;
    // None of the window systems has fullscreen Spaces: every Space is ordinary.
    CGSSpaceType spaceGetType(CGSConnectionID, CGSSpaceID) override { return 0; }
    std::optional<std::string> spaceCopyName(CGSConnectionID conn, CGSSpaceID space) override;
    std::optional<Value> copyWindowInfo(uint32_t options, CGWindowID relativeTo) override;
    std::optional<std::vector<WindowListing>> listWindows(bool withNames) override {
        return system_.windows(withNames);
    }
    std::optional<std::vector<WindowListing>>
    listWindowsAmong(const std::vector<CGWindowID>& windows, bool withNames) override {
        return system_.windowsAmong(windows, withNames);
    }
    std::optional<std::vector<CGWindowID>> windowOrder() override { return system_.windowOrder(); }
    std::function<std::optional<std::vector<WindowListing>>()>
    requestWindowListing(bool withNames) override {
        return system_.requestWindows(withNames);
    }
    std::optional<IconImage> windowIcon(CGWindowID window, uint32_t size) override {
        return system_.windowIcon(window, size);
    }

  private:
    WindowSystem& system_;
};

} // namespace vantorel
