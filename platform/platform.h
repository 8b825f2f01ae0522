#pragma once
// The window system Vantorel runs on. It is chosen once, at start, by
// openPlatform() (platform_factory.h) and handed to the rest: the command-line
// modes, the application and our `yabai` server know this interface, never the
// window system behind it. Each window system lives in a folder of its own
// (platform/x11) and implements this file and spaces/window_system.h; what
// else adding one touches is listed in HACKING.md ("How to add a platform").

#include "common/result.h"
#include "platform/seams.h"
#include "spaces/accessibility_adapter.h"
#include "spaces/window_server_adapter.h"
#include "spaces/window_system.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// The application's event loop as a window system sees it: descriptors it
// reads on the main thread, so that key presses and clicks arrive there.
class EventLoop {
  public:
    virtual ~EventLoop() = default;
    // Calls `readable` on the main thread whenever `fd` has data, and `idle`
    // each time before the loop goes to sleep (a reply read on the main thread
    // may have queued events without the descriptor becoming readable).
    // Once `readable` returns false (its connection broke) `fd` is no longer watched.
    virtual void watch(int fd, std::function<bool()> readable, std::function<void()> idle) = 0;
    // Stops watching `fd` (before it is closed); safe from within its `readable`.
    virtual void unwatch(int fd) = 0;
};

// What the application's session with the window system offers: typed
// parts only (the core's adapters give the key grabs and the click trigger
// their seams' shapes). A null member is one the window system lacks.
struct DesktopParts {
    KeyGrabs* keys = nullptr;
    ClickTrigger* titleBarClicks = nullptr;
    Permissions* permissions = nullptr;
    // Null where the toolkit's raise and activation suffice.
    OwnWindows* ownWindows = nullptr;
    // Null where the Grid refreshes only when asked.
    DesktopChanges* desktopChanges = nullptr;
    // Null where our windows place themselves (X11).
    WindowPlacement* windowPlacement = nullptr;
};

// The application's side of the window system, live as long as this object.
class DesktopSession {
  public:
    virtual ~DesktopSession() = default;
    virtual DesktopParts parts() = 0;
    // The application quits: gives back what the window system would keep
    // after us (on sway, the bindings made for us). The process ends without
    // destructors, so this is the last word.
    virtual void close() {}
};

// One Space as our `yabai` server reports it.
struct ServerSpace {
    uint64_t id = 0;
    uint32_t index = 0; // 1-based, as `window W --space I` takes it
    std::string label;  // may hold bytes that are not UTF-8
    uint32_t display = 1;
    bool focused = false;
};

// What our `yabai` server carries out its commands through. Used from one thread.
class ServerBackend {
  public:
    virtual ~ServerBackend() = default;
    // Why commands cannot be served now (no window manager runs); empty when they can.
    virtual std::optional<std::string> notReady() = 0;
    // The descriptor the server's poll loop watches besides its sockets.
    virtual int fd() const = 0;
    // Drops whatever arrived while idle; the reason once the connection to the
    // window system is lost for good.
    virtual std::optional<std::string> drain() = 0;
    virtual Result<std::vector<ServerSpace>, std::string> spaces() = 0;
    // Moves the window and answers once the window system shows it on the
    // Space, or with the reason it did not.
    virtual Status<std::string> moveWindow(uint32_t window, uint32_t spaceIndex) = 0;
    // Shows the Space (the display's current one becomes it) and answers
    // once the window system shows it, or with the reason it does not.
    virtual Status<std::string> focusSpace(uint32_t spaceIndex) = 0;
    // Gives the window the keyboard focus, on the Space it is on, and answers
    // once the window system has it focused, or with the reason it has not.
    virtual Status<std::string> focusWindow(uint32_t window) = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;
    // The session for messages to the user, such as "display :3.0".
    virtual std::string sessionName() const = 0;
    // Why the window system shows no Spaces, in one line, for the user who
    // asked for a dump: "no EWMH window manager answers on display :3".
    virtual std::string noSpacesReason() const = 0;
    // Why the desktop cannot be read at all now, in one line; none when it
    // can. The command-line modes stop there rather than answer empty. Only a
    // platform that opens without its window system answering has one.
    virtual std::optional<std::string> notReadable() { return std::nullopt; }
    // What the application loses when the window system goes away: "X display".
    virtual std::string displayKind() const = 0;
    // The Qt platform plugin the application must run on: Qt would otherwise
    // choose by the environment (a sway session with Xwayland has both).
    virtual std::string qtPlatformName() const = 0;
    // Why the application's windows cannot be shown on this session, in one
    // line, checked before the toolkit starts (which would abort instead):
    // on sway, a WAYLAND_DISPLAY unset or answering nowhere. Nothing when
    // they can.
    virtual std::optional<std::string> windowsUnavailable() const = 0;
    // One application runs per user and key, such as "3.0": the key of
    // everything kept per session (the instance lock, the activation socket,
    // our `yabai` server's socket), so it names the session this platform
    // opened, the same however the environment spells it.
    virtual std::string instanceKey() const = 0;
    // Claims this session for the running application, for the life of the
    // process, through the window system itself (so that it holds whatever
    // the environment): false when another process holds it.
    virtual Result<bool, std::string> claimSession() = 0;
    // Reading the desktop: the Spaces, the windows, the focus, the hit test.
    virtual WindowSystem& windowSystem() = 0;
    // The application's window-system seams, read by `loop`. `lost` runs once
    // on the main thread when the window system goes away. Fails with a
    // one-line reason.
    virtual Result<std::unique_ptr<DesktopSession>, std::string>
    openDesktop(EventLoop& loop, std::function<void()> lost) = 0;
    // Our `yabai` server's side of the window system, on a connection of its own.
    virtual Result<std::unique_ptr<ServerBackend>, std::string> openServerBackend() = 0;
};

// The command-line modes' seams over a window system: the window server and
// accessibility.
class ReadingSeams {
  public:
    explicit ReadingSeams(WindowSystem& system) : windowServer_(system), accessibility_(system) {}
    Seams seams() {
        Seams s;
        s.windowServer = &windowServer_;
        s.accessibility = &accessibility_;
        return s;
    }

  private:
    WindowServerAdapter windowServer_;
    AccessibilityAdapter accessibility_;
};

} // namespace vantorel
