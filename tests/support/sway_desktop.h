#pragma once
// The sway test desktop: a headless sway run as an unprivileged user (sway refuses root) with a
// runtime folder of its own, and foot terminals as windows. Mirrors TestDesktop: a temporary
// HOME, env() for the programs under test, bounded waits, and everything started here stopped
// by pid (never by name).
//
// Run as root (as CI does), sway runs as nobody (65534); run as anyone else, as that user. It
// runs with WLR_BACKENDS=headless, WLR_RENDERER=pixman and no input devices; its IPC socket and
// the Wayland display appear in the runtime folder, where clients run as root connect too.
// Windows are foot terminals started as the same user, so the process sway reports for a window
// is the pid openWindow() returns.
//
// sway keeps an empty workspace only while it is shown: the fixture puts a window on each of
// the first `workspaces` workspaces ("ws 1", "ws 2"...) and then shows workspace 1.
//
// Ground truth comes from swaymsg, not from the client under test. Not thread-safe.

#include "process.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vantorel::test {

struct SwayDesktopOptions {
    int outputs = 1; // HEADLESS-1...; workspace n goes to output ((n-1) * outputs / workspaces) + 1
    int workspaces = 4; // each with one window "ws n"
    std::vector<std::string> extraConfig{};
    // Files beside the configuration (name, text), for it to include.
    std::vector<std::pair<std::string, std::string>> configFiles{};
};

struct SwayWindow {
    pid_t pid = -1;
    uint32_t id = 0; // sway's con_id
    std::string title;
};

class SwayDesktop {
  public:
    using Options = SwayDesktopOptions;

    // Empty when sway, foot and setpriv are installed; else why the sway tests skip.
    static std::optional<std::string> unavailable();

    // Starts sway and the windows; throws std::runtime_error (with sway's log) when it fails.
    explicit SwayDesktop(Options options = {});
    ~SwayDesktop();
    SwayDesktop(const SwayDesktop&) = delete;
    SwayDesktop& operator=(const SwayDesktop&) = delete;

    const std::filesystem::path& home() const { return home_.path(); }
    const std::filesystem::path& runtimeDir() const { return runtime_; }
    const std::string& swaySocket() const { return swaySocket_; }
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    // The parent's environment with SWAYSOCK, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and HOME pointing
    // here; DISPLAY, XAUTHORITY and DBUS_SESSION_BUS_ADDRESS removed.
    const std::vector<std::string>& env() const { return env_; }
    pid_t swayPid() const { return swayPid_; }
    // The windows the fixture opened at start, workspace 1 first.
    const std::vector<SwayWindow>& initialWindows() const { return initial_; }

    // Opens a foot window titled `title` (on the focused workspace, or moved to workspace
    // number `workspace`) that runs `shell`; returns once sway lists it there.
    SwayWindow openWindow(const std::string& title, std::optional<int> workspace = {},
                          const std::string& shell = "sleep 600");
    // Ends the window's process and waits until sway no longer lists it.
    void closeWindow(const SwayWindow& window);

    // swaymsg with `args`; throws when it fails. Its JSON answer.
    nlohmann::json swaymsg(const std::vector<std::string>& args);
    // Runs commands; throws when sway refuses one.
    void command(const std::string& commands);
    nlohmann::json tree();       // swaymsg -t get_tree
    nlohmann::json workspaces(); // swaymsg -t get_workspaces
    nlohmann::json outputs();    // swaymsg -t get_outputs
    // The con of the window `id` in the tree; null when sway does not list it.
    nlohmann::json node(uint32_t id);
    // The name of the workspace that holds window `id`; empty when none (the scratchpad).
    std::string workspaceOf(uint32_t id);

    RunResult runCapture(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = 30s,
                         const std::vector<std::string>& extraEnv = {});
    pid_t spawn(const std::vector<std::string>& argv,
                const std::vector<std::string>& extraEnv = {});
    std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout);
    int stop(pid_t pid);

    // Looks at `condition` every 20 ms until it holds or time runs out.
    Waited waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s,
                   std::source_location where = std::source_location::current());

  private:
    void start();
    void shutdown();
    std::optional<uint32_t> conOfPid(pid_t pid);

    Options options_;
    // Under /tmp rather than $TMPDIR: sway runs as nobody and must reach it. Removed once
    // shutdown() has stopped everything.
    TempDir home_{"vantorel-sway", "/tmp"};
    std::filesystem::path runtime_;
    std::string swaySocket_, waylandDisplay_;
    std::vector<std::string> env_;
    pid_t swayPid_ = -1;
    Children children_;
    std::vector<SwayWindow> initial_;
};

} // namespace vantorel::test
