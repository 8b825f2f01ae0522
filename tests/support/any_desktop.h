#pragma once
// One desktop for the tests every platform passes: an X11 TestDesktop (Xvfb + openbox, testwin
// windows, keys typed by xdotool), a SwayDesktop (headless sway, foot windows, keys typed by
// wtype) or a GnomeDesktop (headless GNOME Shell, foot windows, keys through Mutter's
// RemoteDesktop API) behind the few calls those tests make. Spaces are counted as the user counts
// them, all displays as one list, the first is 1. Everything started here is stopped with the
// desktop.

#include "process.h"
#include "wait_until.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorel::test {

enum class Platform { x11, sway, gnome };

inline const char* platformName(Platform platform) {
    return platform == Platform::x11 ? "x11" : platform == Platform::sway ? "sway" : "gnome";
}
inline std::ostream& operator<<(std::ostream& os, Platform platform) {
    return os << platformName(platform);
}

struct AnyDesktopOptions {
    int spaces = 4;
    int displays = 1; // X11 serves one display: the window manager runs on screen 0 only
};

struct AnyWindow {
    uint32_t id = 0; // the window id our programs print and take
    std::string title;
};

// A Space as the window system lists it.
struct AnySpace {
    uint64_t id = 0;     // the Space id our programs print
    std::string name;    // the desktop's or workspace's own name
    std::string display; // the display identifier the dump prints
    bool shown = false;  // the current one of its display
    bool focused = false;
};

class AnyDesktop {
  public:
    // Why `platform` cannot run here; nothing when it can.
    static std::optional<std::string> unavailable(Platform platform);
    // Starts the desktop; throws std::runtime_error when it cannot. GNOME's is started once per
    // test program and shared (a start takes seconds): each call hands it out reset.
    static std::shared_ptr<AnyDesktop> start(Platform platform, AnyDesktopOptions options = {});

    virtual ~AnyDesktop() = default;

    virtual Platform platform() const = 0;
    virtual const std::filesystem::path& home() const = 0;
    // The environment our programs run in on this desktop.
    virtual const std::vector<std::string>& env() const = 0;
    // What a second start names the session by ("display :5.0", "sway session wayland-1").
    virtual std::string sessionName() const = 0;
    // The owner the window dump prints for the windows openWindow() opens.
    virtual std::string windowOwner() const = 0;
    // Our program `name` from the build.
    static std::string program(const std::string& name);

    // A window titled `title` on Space `space`; returns once the window system lists it there.
    virtual AnyWindow openWindow(const std::string& title, int space) = 0;
    // Every window the desktop opened and still has, its own included.
    virtual std::vector<AnyWindow> windows() const = 0;
    // Gives `window` the keyboard; returns once the window system says it has it.
    virtual void focus(const AnyWindow& window) = 0;
    // Closes a window of any client, as its close button does.
    virtual void close(uint32_t window) = 0;
    // The window of process `pid` titled exactly `title`, when the window system lists one.
    virtual std::optional<uint32_t> findWindow(pid_t pid, const std::string& title) = 0;

    virtual std::vector<AnySpace> spaces() = 0; // in the user's order
    // The Space `window` lies on; nothing when none or the window is unknown.
    virtual std::optional<int> spaceOf(uint32_t window) = 0;
    int focusedSpace();

    // Where `window`'s frame is, and the pointer; moves the pointer by (dx, dy). Offered where
    // the tests need them (GNOME); elsewhere they throw.
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
    };
    virtual std::optional<Frame> frameOf(uint32_t window);
    virtual std::pair<int, int> movePointerBy(int dx, int dy);
    // The window that has the keyboard, and the pointer's left button (GNOME).
    virtual std::optional<uint32_t> focusedWindow();
    virtual void pointerButton(bool pressed);

    // Puts the desktop back as a new one is: GNOME's is shared between tests.
    virtual void reset() {}
    // Turns Vantorel's extension on or off where the platform has one (GNOME).
    virtual void setExtensionEnabled(bool) {}

    // Types a combination as "ctrl+alt+super+3" or "ctrl+alt+super+space".
    virtual void pressKeys(const std::string& combination) = 0;

    virtual RunResult runCapture(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds timeout = 30s,
                                 const std::vector<std::string>& extraEnv = {}) = 0;
    virtual pid_t spawn(const std::vector<std::string>& argv,
                        const std::vector<std::string>& extraEnv = {}) = 0;
    virtual std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout) = 0;
    virtual int stop(pid_t pid) = 0;
    virtual Waited waitFor(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout = 5s,
                           std::source_location where = std::source_location::current()) = 0;

    // The pid of the yabai server listening for this session, whoever started it.
    std::optional<pid_t> yabaiServerPid();
    // Starts our yabai; returns its pid once a client query answers. Throws when it does not.
    pid_t startYabai();
    // Stops the application `app` (when > 0), its children and the yabai server it left running.
    void stopApplication(pid_t app);

  protected:
    virtual std::filesystem::path runtimeDir() const = 0;
};

} // namespace vantorel::test
