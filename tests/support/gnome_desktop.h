#pragma once
// The GNOME test desktop: a headless GNOME Shell on Wayland (no X server) with private system
// and session buses, four static workspaces, Vantorel's extension from the build tree and a
// test-only extension (gnome_test_extension/) for ground truth: the shell's own view of the
// windows, the focus and the workspaces, read apart from the extension under test. Started by
// scripts/gnome-session.sh, the recipe the demo uses too, and stopped by closing its standard
// input (then by its pid). Keys and the pointer go through Mutter's RemoteDesktop API
// (gnome_input.py, one long-lived process). foot terminals are the windows.
//
// A start costs several seconds: a test program starts one and shares it (reset() between
// tests). Not thread-safe.

#include "process.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace vantorel::test {

struct GnomeWindow {
    pid_t pid = -1;
    uint32_t id = 0; // the shell's window id, as Vantorel prints it
    std::string title;
};

class GnomeDesktop {
  public:
    // Empty when gnome-shell, foot and python3-gi are installed; else why the GNOME tests skip.
    static std::optional<std::string> unavailable();

    // Starts the shell; throws std::runtime_error (with the shell's log) when it fails.
    GnomeDesktop();
    ~GnomeDesktop();
    GnomeDesktop(const GnomeDesktop&) = delete;
    GnomeDesktop& operator=(const GnomeDesktop&) = delete;

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& runtimeDir() const { return runtime_; }
    // The environment the session gives its programs (WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS,
    // XDG_RUNTIME_DIR, XDG_CURRENT_DESKTOP=GNOME, HOME…); no DISPLAY.
    const std::vector<std::string>& env() const { return env_; }

    // Closes the windows opened here, shows workspace 1, stops what tests started.
    void reset();

    // A foot window titled `title`, moved to workspace `workspace` (1-based); returns once the
    // shell lists it there.
    GnomeWindow openWindow(const std::string& title, int workspace = 1);
    const std::vector<GnomeWindow>& windows() const { return windows_; }

    // The shell's own view: {workspaces, active, focus, pointer, windows[{id, pid, title,
    // workspace, frame}]}, workspace and active 0-based, -1 for a window on all of them.
    nlohmann::json state();
    // Its windows alone, by value: loops over state()["windows"] would outlive the state.
    nlohmann::json windowsNow() { return state()["windows"]; }
    // A call to the test extension: "Focus", "Close", "Move", "ShowWorkspace".
    void testCall(const std::string& method, const std::vector<uint32_t>& args);
    // When the shell last moved `window` to another workspace, when it last took a grabbed
    // shortcut, and when it drew the first frame of the latest window titled `title`: its
    // monotonic clock (steady_clock's) in microseconds, 0 when not yet.
    int64_t movedAt(uint32_t window);
    int64_t acceleratorAt();
    int64_t firstFrameAt(const std::string& title);
    // Vantorel's extension's own desktop (its Space ids); null when it does not answer.
    nlohmann::json extensionDesktop();
    // The same through GetDesktopFor: the focus and `window` alone.
    nlohmann::json extensionDesktopFor(uint32_t window);
    // Turns Vantorel's extension off or on, as `gnome-extensions disable` does.
    void setExtensionEnabled(bool enabled);

    // Sends a line to the input helper ("keys ctrl+alt+super+3", "move 10 0", "button click").
    void input(const std::string& command);

    RunResult runCapture(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = 30s,
                         const std::vector<std::string>& extraEnv = {});
    pid_t spawn(const std::vector<std::string>& argv,
                const std::vector<std::string>& extraEnv = {});
    std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout);
    int stop(pid_t pid);
    Waited waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s,
                   std::source_location where = std::source_location::current());

  private:
    void start();
    void shutdown();
    nlohmann::json call(const std::string& dest, const std::string& path,
                        const std::string& interface, const std::string& method,
                        const std::vector<uint32_t>& args);
    // The answer (the caller unrefs it), or null with `error` set.
    sd_bus_message* rawCall(const std::string& dest, const std::string& path,
                            const std::string& interface, const std::string& method,
                            const std::function<void(sd_bus_message*)>& append, std::string& error);
    int64_t shellTime(const std::string& method,
                      const std::function<void(sd_bus_message*)>& append);

    TempDir work_{"vantorel-gnome-fixture"};
    std::filesystem::path home_, runtime_;
    std::vector<std::string> env_;
    pid_t session_ = -1;
    int sessionIn_ = -1; // closing it ends the session
    pid_t input_ = -1;
    int inputIn_ = -1, inputOut_ = -1;
    Children children_;
    std::vector<GnomeWindow> windows_;
    sd_bus* bus_ = nullptr; // opened at the first call
};

} // namespace vantorel::test
