#pragma once
// The window-server seam: the platform operations the Space model and the
// window list are read through. An implementation answers "nothing" (an empty
// optional) when the window server gives nothing; it never throws.

#include "spaces/value.h"
#include "spaces/window_system.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

using CGSConnectionID = int32_t;
using CGSSpaceType = uint32_t;

// The only mask the system passes to copySpacesForWindows.
inline constexpr int kCGSAllSpacesMask = 7;
// CGWindowListCopyWindowInfo options: desktop elements excluded, every Space listed.
inline constexpr uint32_t kCGWindowListExcludeDesktopElements = 16;
// Ours, added to the above: the entries may leave out the names (kCGWindowName,
// kCGWindowOwnerName) and the frame's place (the bounds' X and Y; the size
// stays), for a reader that only counts windows; reading the titles is most
// of the list's cost.
inline constexpr uint32_t kWindowListWithoutNames = 1u << 30;

// Keys of the window list's dictionaries.
namespace cgkey {
inline constexpr const char* layer = "kCGWindowLayer";
inline constexpr const char* number = "kCGWindowNumber";
inline constexpr const char* ownerPID = "kCGWindowOwnerPID";
inline constexpr const char* bounds = "kCGWindowBounds";
inline constexpr const char* alpha = "kCGWindowAlpha";
inline constexpr const char* ownerName = "kCGWindowOwnerName";
inline constexpr const char* name = "kCGWindowName";
// Ours: WindowListing::appID, with the names.
inline constexpr const char* appID = "VantorelAppID";
} // namespace cgkey

class WindowServer {
  public:
    virtual ~WindowServer() = default;

    virtual CGSConnectionID mainConnectionID() = 0;
    // A list of display dictionaries ("Display Identifier", "Spaces", "Current Space").
    virtual std::optional<Value> copyManagedDisplaySpaces(CGSConnectionID conn) = 0;
    virtual CGSSpaceID getActiveSpace(CGSConnectionID conn) = 0;
    // A list of numbers: the Spaces the given windows lie on.
    virtual std::optional<Value> copySpacesForWindows(CGSConnectionID conn, int mask,
                                                      const Value& windowIDs) = 0;
    virtual CGSSpaceType spaceGetType(CGSConnectionID conn, CGSSpaceID space) = 0;
    virtual std::optional<std::string> spaceCopyName(CGSConnectionID conn, CGSSpaceID space) = 0;
    // A list of window dictionaries, front-most first.
    virtual std::optional<Value> copyWindowInfo(uint32_t options, CGWindowID relativeTo) = 0;
    // The window list (as copyWindowInfo with desktop elements excluded),
    // each window with its Spaces, read together and without positions or
    // dictionaries: the cheap road for a list of a thousand windows. An empty
    // optional where a window server does not offer it; the list is then
    // read through copyWindowInfo() and copySpacesForWindows().
    virtual std::optional<std::vector<WindowListing>> listWindows(bool withNames) {
        (void)withNames;
        return std::nullopt;
    }
    // listWindows() for `windows` alone: those of them the list holds, in its
    // order. By default the whole list is read and the rest left out.
    virtual std::optional<std::vector<WindowListing>>
    listWindowsAmong(const std::vector<CGWindowID>& windows, bool withNames) {
        std::optional<std::vector<WindowListing>> listed = listWindows(withNames);
        if (listed)
            std::erase_if(*listed, [&](const WindowListing& w) {
                return std::find(windows.begin(), windows.end(), w.windowID) == windows.end();
            });
        return listed;
    }
    // The ids of the window list, front-most first, without reading the
    // windows themselves. An empty optional (the default) where that costs
    // about what the list does.
    virtual std::optional<std::vector<CGWindowID>> windowOrder() { return std::nullopt; }
    // listWindows() in two steps, for a caller with other work while the
    // window server answers: the requests go out now, the returned call reads
    // the answers (once). Other requests made meanwhile may be answered only
    // after these. By default the list is read at once.
    virtual std::function<std::optional<std::vector<WindowListing>>()>
    requestWindowListing(bool withNames) {
        return [list = listWindows(withNames)]() mutable { return std::move(list); };
    }
    // Ours: the icon a window carries itself (WindowSystem::windowIcon).
    virtual std::optional<IconImage> windowIcon(CGWindowID window, uint32_t size) {
        (void)window;
        (void)size;
        return std::nullopt;
    }
};

// The implementation the model talks to. Installed once at start-up (tests
// install fakes); the caller keeps it alive.
WindowServer& windowServer();
void installWindowServer(WindowServer* server);

} // namespace vantorel
