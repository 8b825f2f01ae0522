#pragma once
// The test desktop: a private Xvfb with openbox on it, a temporary HOME, and helpers to open test
// windows (testwin), run programs against it and read what the window manager says.
//
// Binaries: testwin is looked up in Options::binDir; when that is empty, in $VANTOREL_BIN_DIR;
// when that is unset, in the build's bin folder (compile-time VANTOREL_BIN_DIR). Xvfb, openbox
// and other tools come from PATH.
//
// Openbox runs with a minimal rc.xml in the temporary HOME. It does not focus new windows, so a
// window becomes active only when asked (WindowSpec::focus); it will not activate a window on
// another desktop that way (it marks it as demanding attention instead).
//
// Everything started here is stopped by pid (SIGTERM, bounded wait, SIGKILL) and reaped by pid;
// nothing is ever killed by name. Not thread-safe: use one TestDesktop from one thread.

#include "process.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

struct xcb_connection_t;

namespace vantorel::test {

// A window id as wmctrl and xprop print and take it: "0x01c00007".
inline std::string hexWindowID(std::uint32_t window) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", window);
    return text;
}

struct DesktopOptions {
    int desktops = 4;
    std::vector<std::string> desktopNames{}; // openbox names the rest itself
    bool startWindowManager = true;
    int screens = 1;                // the window manager runs on screen 0 only
    std::filesystem::path binDir{}; // see the top of this file
};

// What testwin is asked to open. Mirrors testwin's options.
struct WindowSpec {
    std::string title = "testwin";
    std::string wmClass{}; // empty: testwin's default, "testwin"
    int width = 300, height = 200;
    std::string type{};              // normal|dialog|utility|dock|desktop|toolbar|...; empty: unset
    std::optional<double> opacity{}; // 0..1
    std::optional<uint32_t> desktop{}; // 0-based, set before mapping
    bool sticky = false;               // desktop 0xFFFFFFFF
    bool noPid = false;
    bool noNetName = false; // WM_NAME only
    bool noClass = false;   // no WM_CLASS
    std::string icon{};     // "rrggbb": _NET_WM_ICON, 16 and 32 pixels square in that colour
    bool above = false;
    bool focus = false;             // activate the last window (see the top of this file)
    int count = 1;                  // titles get " 1", " 2"... when more than one
    std::filesystem::path record{}; // button events of the windows go here, one a line
};

// Windows opened by testwin processes: their XIDs, and the processes that own them.
struct Window {
    std::vector<pid_t> pids;
    std::vector<uint32_t> ids;
    uint32_t id() const { return ids.at(0); }
};

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

class TestDesktop {
  public:
    using Options = DesktopOptions;

    // Starts Xvfb and (unless disabled) openbox; throws std::runtime_error when they fail.
    explicit TestDesktop(Options options = {});
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    const std::string& display() const { return display_; } // like ":5"
    const std::filesystem::path& home() const { return home_.path(); }
    const std::filesystem::path& binDir() const { return binDir_; }
    // The parent's environment with DISPLAY, HOME and XDG_*_HOME/XDG_RUNTIME_DIR pointing here;
    // XAUTHORITY, WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS removed so nothing reaches the
    // real session.
    const std::vector<std::string>& env() const { return env_; }

    // Runs testwin; returns once the window manager manages the windows (testwin waits up to
    // 5 s + 30 ms a window for that, then goes on with a warning; likewise for spec.focus).
    // Openbox needs seconds for 1000 windows, less when they are on another desktop. The fixture
    // then watches the windows so waitFor() wakes on their property changes.
    Window openWindow(const WindowSpec& spec = {});
    // Ends the testwin processes and waits until their windows are destroyed and, with a window
    // manager, gone from _NET_CLIENT_LIST.
    void closeWindows(const Window& windows);

    // Stops openbox and waits until the X server has dropped its windows and its
    // SubstructureRedirect. The root properties it set are left as a dead WM leaves them.
    void stopWindowManager();
    // Starts openbox (no-op if running) and waits until _NET_NUMBER_OF_DESKTOPS == desktops and
    // its event loop answers. Throws std::runtime_error (with openbox's log) when it does not.
    void startWindowManager();
    bool windowManagerRunning() const { return wmPid_ > 0; }
    // openbox's pid while it runs, for tests that pause it (SIGSTOP, then SIGCONT before the end).
    pid_t windowManagerPid() const { return wmPid_; }
    // Kills the X server outright (SIGKILL) and reaps it, as when a display dies under its
    // clients. The fixture's own queries do not work afterwards.
    void killXServer();

    // Runs a child in this desktop's environment (plus extraEnv, see withEnv) to its end.
    RunResult runCapture(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = 30s,
                         const std::vector<std::string>& extraEnv = {});
    // Starts a child in this desktop's environment with inherited stdio; it is stopped with the
    // desktop unless waited for or stopped first.
    pid_t spawn(const std::vector<std::string>& argv,
                const std::vector<std::string>& extraEnv = {});
    // Waits up to `timeout` for a child from spawn(); its wait status once it ended.
    std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout);
    // SIGTERM, bounded wait, SIGKILL; returns the wait status.
    int stop(pid_t pid);

    // X queries, each a round trip on the fixture's own connection.
    std::optional<uint32_t> windowDesktop(uint32_t window);
    std::optional<std::string> windowName(uint32_t window); // _NET_WM_NAME
    std::optional<uint32_t> windowPid(uint32_t window);
    bool windowExists(uint32_t window);
    std::optional<uint32_t> activeWindow(); // nothing when unset or None
    uint32_t currentDesktop();              // 0 when unset
    uint32_t numberOfDesktops();            // 0 when unset
    std::vector<std::string> desktopNames();
    std::vector<uint32_t> clientList(); // _NET_CLIENT_LIST, empty when unset
    // The _NET_SUPPORTING_WM_CHECK window, only if it still exists.
    std::optional<uint32_t> supportingWmCheck();
    // Does some client hold SubstructureRedirect on the root (i.e. act as window manager)?
    bool rootRedirected();

    // Re-evaluates `condition` whenever the X server reports a change on the root window or on a
    // window from openWindow() (and at least every 100 ms) until it holds or time runs out.
    Waited waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s,
                   std::source_location where = std::source_location::current());

    // The fixture's connection, for tests that need a query not offered here.
    xcb_connection_t* connection() const { return conn_; }
    uint32_t root() const { return root_; }

  private:
    void start();
    void shutdown();
    void writeOpenboxConfig() const;
    void watch(const std::vector<uint32_t>& windows);
    uint32_t atom(const char* name);
    std::optional<uint32_t> cardinal(uint32_t window, const char* prop, uint32_t type);
    std::vector<uint32_t> cardinals(uint32_t window, const char* prop, uint32_t type);

    Options options_;
    TempDir home_{"vantorel-desktop"}; // removed once shutdown() has stopped everything
    std::filesystem::path binDir_;
    std::string display_;
    std::vector<std::string> env_;
    pid_t xvfbPid_ = -1;
    pid_t wmPid_ = -1;
    Children children_; // testwin and spawn() children still running
    xcb_connection_t* conn_ = nullptr;
    uint32_t root_ = 0;
    std::unordered_map<std::string, uint32_t> atoms_;
};

} // namespace vantorel::test
