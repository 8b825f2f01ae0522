/*
 * Lets one test run against an X11, sway or GNOME session through the AnyDesktop interface.
 * AnyDesktop::start() picks the class for the platform; FixtureDesktop forwards home, environment
 * and process calls to the fixture it owns, and each subclass turns window, Space and key requests
 * into what its desktop understands. Spaces are positions counted from 1 in this interface,
 * whatever the desktop counts from. X11 and sway get a new fixture for each start, while GNOME
 * reuses one. The yabai helpers at the end rest on the virtual calls alone, so they serve all
 * three.
 */
#include "any_desktop.h"

#include "gnome_desktop.h"
#include "sway_desktop.h"
#include "test_desktop.h"
#include "yabai/socket_path.h"

#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vantorel::test {

namespace fs = std::filesystem;

namespace {

// Always throws; being noreturn, it can also end functions that must return a value.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("AnyDesktop: " + what);
}

// Empty parts between separators are kept, but a trailing one is dropped: "a++b" gives "a", "",
// "b", while "a+" gives only "a". Empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// What both fixtures offer alike: their home, environment and processes.
template <class Fixture> class FixtureDesktop : public AnyDesktop {
  public:
    template <class... Args>
    explicit FixtureDesktop(Args&&... args) : desktop_(std::forward<Args>(args)...) {}

    const fs::path& home() const override { return desktop_.home(); }
    const std::vector<std::string>& env() const override { return desktop_.env(); }

    RunResult runCapture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::vector<std::string>& extraEnv) override {
        return desktop_.runCapture(argv, timeout, extraEnv);
    }
    pid_t spawn(const std::vector<std::string>& argv,
                const std::vector<std::string>& extraEnv) override {
        return desktop_.spawn(argv, extraEnv);
    }
    std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout) override {
        return desktop_.wait(pid, timeout);
    }
    int stop(pid_t pid) override { return desktop_.stop(pid); }
    Waited waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                   std::source_location where) override {
        return desktop_.waitFor(condition, timeout, where);
    }

  protected:
    Fixture desktop_;
    // Filled by the X11 and sway classes and never pruned, so a closed window stays listed there.
    // GNOME asks its fixture instead.
    std::vector<AnyWindow> windows_;
};

class X11Desktop final : public FixtureDesktop<TestDesktop> {
  public:
    // names() is static because it is called to build the base class, before this object's own
    // part exists.
    explicit X11Desktop(const AnyDesktopOptions& options)
        : FixtureDesktop(
              DesktopOptions{.desktops = options.spaces, .desktopNames = names(options)}) {
        if (options.displays != 1)
            throw std::invalid_argument("AnyDesktop: X11 serves one display");
    }

    Platform platform() const override { return Platform::x11; }
    std::string sessionName() const override { return "display " + desktop_.display() + ".0"; }
    std::string windowOwner() const override { return "testwin"; }

    AnyWindow openWindow(const std::string& title, int space) override {
        // Desktops count from 0 and Spaces from 1, so Space 2 opens on desktop 1. The space must
        // be at least 1, since 0 would wrap to the largest uint32_t.
        const Window w =
            desktop_.openWindow({.title = title, .desktop = static_cast<uint32_t>(space - 1)});
        windows_.push_back({w.id(), title});
        return windows_.back();
    }
    std::vector<AnyWindow> windows() const override { return windows_; }
    void focus(const AnyWindow& window) override {
        if (desktop_.runCapture({"wmctrl", "-i", "-a", hexWindowID(window.id)}).status != 0)
            fail("wmctrl could not activate " + window.title);
        // A zero exit from wmctrl means only that the request was sent. The window manager acts on
        // it later, so the active window is polled before the test goes on.
        if (!desktop_.waitFor([&] { return desktop_.activeWindow() == window.id; }))
            fail(window.title + " did not become active");
    }
    // Asks the window to close and does not wait; a caller that needs it gone must wait for that
    // itself.
    void close(uint32_t window) override {
        if (desktop_.runCapture({"wmctrl", "-i", "-c", hexWindowID(window)}).status != 0)
            fail("wmctrl could not close " + hexWindowID(window));
    }
    std::optional<uint32_t> findWindow(pid_t pid, const std::string& title) override {
        // Both title and pid must match, so a window of another process with the same title is
        // passed over.
        for (uint32_t w : desktop_.clientList())
            if (desktop_.windowName(w) == title &&
                desktop_.windowPid(w) == static_cast<uint32_t>(pid))
                return w;
        return std::nullopt;
    }

    std::vector<AnySpace> spaces() override {
        const uint32_t count = desktop_.numberOfDesktops();
        const uint32_t current = desktop_.currentDesktop();
        const std::vector<std::string> names = desktop_.desktopNames();
        std::vector<AnySpace> out;
        // The window manager may give fewer names than desktops; those left over get an empty
        // name. With a single display, the current desktop is both the visible and the focused
        // one.
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({i + 1, i < names.size() ? names[i] : "", desktop_.display() + ".0",
                           i == current, i == current});
        return out;
    }
    std::optional<int> spaceOf(uint32_t window) override {
        const auto desktop = desktop_.windowDesktop(window);
        // A window shown on all desktops has no single Space, so it is answered like one whose
        // desktop is unknown.
        if (!desktop || *desktop == kAllDesktops)
            return std::nullopt;
        return static_cast<int>(*desktop) + 1;
    }

    void pressKeys(const std::string& combination) override {
        const RunResult r = desktop_.runCapture({"xdotool", "key", combination});
        if (r.status != 0)
            fail("xdotool key " + combination + ": " + r.err);
    }

  protected:
    fs::path runtimeDir() const override { return desktop_.home() / "runtime"; }

  private:
    // Names of our own, so that a label read from the window manager's defaults shows.
    static std::vector<std::string> names(const AnyDesktopOptions& options) {
        std::vector<std::string> out;
        for (int n = 1; n <= options.spaces; ++n)
            out.push_back("desk " + std::to_string(n));
        return out;
    }
};

class SwayAnyDesktop final : public FixtureDesktop<SwayDesktop> {
  public:
    explicit SwayAnyDesktop(const AnyDesktopOptions& options)
        : FixtureDesktop(
              SwayDesktopOptions{.outputs = options.displays, .workspaces = options.spaces}) {
        // The fixture opens windows of its own at start; recording them here makes windows() list
        // them along with later ones.
        for (const SwayWindow& w : desktop_.initialWindows())
            windows_.push_back({w.id, w.title});
        // A keyboard that stays, as a real seat has: each wtype run alone would add one and take
        // it away again, and a client binds its keyboard anew each time, too late for the first
        // press.
        desktop_.spawn({"wtype", "-s", "3600000"});
    }

    Platform platform() const override { return Platform::sway; }
    std::string sessionName() const override { return "sway session " + desktop_.waylandDisplay(); }
    std::string windowOwner() const override { return "foot"; }

    AnyWindow openWindow(const std::string& title, int space) override {
        // The space is passed on as it is, without the shift to 0 that X11 needs.
        const SwayWindow w = desktop_.openWindow(title, space);
        windows_.push_back({w.id, title});
        return windows_.back();
    }
    std::vector<AnyWindow> windows() const override { return windows_; }
    void focus(const AnyWindow& window) override {
        desktop_.command("[con_id=" + std::to_string(window.id) + "] focus");
        // Polls the tree until sway itself reports the focus; a node without a "focused" field
        // counts as not focused.
        if (!desktop_.waitFor([&] { return desktop_.node(window.id).value("focused", false); }))
            fail(window.title + " did not get the focus");
    }
    void close(uint32_t window) override {
        desktop_.command("[con_id=" + std::to_string(window) + "] kill");
    }
    std::optional<uint32_t> findWindow(pid_t pid, const std::string& title) override {
        std::optional<uint32_t> found;
        // Walks the tree with a stack of its own instead of recursion. The search does not stop at
        // a match, so if several nodes fit, the last one visited is returned.
        std::vector<nlohmann::json> stack{desktop_.tree()};
        while (!stack.empty()) {
            // Moved out before pop_back(), since pushing the children may reallocate the stack and
            // would invalidate a reference into it.
            const nlohmann::json node = std::move(stack.back());
            stack.pop_back();
            // The pid is compared first, so the name is read only from nodes of that process;
            // value() would throw on a name that is present but null.
            if (node.value("pid", -1) == pid && node.value("name", "") == title)
                found = node["id"].get<uint32_t>();
            // Floating windows hang in a list apart from the tiled ones, so both must be followed.
            for (const char* key : {"nodes", "floating_nodes"})
                for (const auto& child : node.value(key, nlohmann::json::array()))
                    stack.push_back(child);
        }
        return found;
    }

    std::vector<AnySpace> spaces() override {
        std::vector<AnySpace> out;
        for (const auto& ws : desktop_.workspaces())
            out.push_back({ws["id"].get<uint64_t>(), ws["name"].get<std::string>(),
                           ws["output"].get<std::string>(), ws.value("visible", false),
                           ws.value("focused", false)});
        return out;
    }
    std::optional<int> spaceOf(uint32_t window) override {
        const std::string name = desktop_.workspaceOf(window);
        if (name.empty())
            return std::nullopt;
        // sway tells the workspace by name, so its position is looked up in spaces(). If the list
        // holds "1" and "3", a window on "3" is on Space 2: the position counts, not the number in
        // the name.
        const std::vector<AnySpace> all = spaces();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].name == name)
                return static_cast<int>(i) + 1;
        return std::nullopt;
    }

    // wtype holds the modifiers while it types the key.
    void pressKeys(const std::string& combination) override {
        // "super+shift+a" becomes wtype -M logo -M shift a -m shift -m logo. The combination must
        // not be empty, because the last part is taken as the key.
        std::vector<std::string> parts = split(combination, '+');
        const std::string key = parts.back();
        parts.pop_back();
        std::vector<std::string> argv{"wtype"};
        for (std::string& modifier : parts) {
            // wtype knows the super modifier as "logo". The change is made in place, so the
            // release below uses the same name.
            if (modifier == "super")
                modifier = "logo";
            argv.insert(argv.end(), {"-M", modifier});
        }
        // A single character is typed as text; anything longer, such as "Left", is a key name and
        // needs -k.
        if (key.size() == 1)
            argv.push_back(key);
        else
            argv.insert(argv.end(), {"-k", key});
        // Releases in the reverse order of pressing, so the modifier pressed first is held
        // longest.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            argv.insert(argv.end(), {"-m", *it});
        const RunResult r = desktop_.runCapture(argv);
        if (r.status != 0)
            fail("wtype " + combination + ": " + r.err);
    }

  protected:
    fs::path runtimeDir() const override { return desktop_.runtimeDir(); }
};

class GnomeAnyDesktop final : public FixtureDesktop<GnomeDesktop> {
  public:
    GnomeAnyDesktop() = default;

    void setExtensionEnabled(bool enabled) override { desktop_.setExtensionEnabled(enabled); }
    // What the test before left: its windows, its yabai, another workspace shown.
    void reset() override {
        // The server need not be a child of the fixture, so it is found through its socket and
        // ended as a foreign process.
        if (const auto server = yabaiServerPid())
            stopForeignProcess(*server);
        desktop_.reset();
    }

    Platform platform() const override { return Platform::gnome; }
    std::string sessionName() const override { return "GNOME session wayland-0"; }
    std::string windowOwner() const override { return "Foot"; }

    AnyWindow openWindow(const std::string& title, int space) override {
        const GnomeWindow w = desktop_.openWindow(title, space);
        return {w.id, w.title};
    }
    // Read from the fixture on each call, which is why openWindow() above records nothing.
    std::vector<AnyWindow> windows() const override {
        std::vector<AnyWindow> out;
        for (const GnomeWindow& w : desktop_.windows())
            out.push_back({w.id, w.title});
        return out;
    }
    void focus(const AnyWindow& window) override {
        desktop_.testCall("Focus", {window.id});
        // The call only asks for the focus; the shell's own state tells when the window has it.
        if (!desktop_.waitFor([&] { return desktop_.state()["focus"] == window.id; }))
            fail(window.title + " did not get the focus");
    }
    void close(uint32_t window) override { desktop_.testCall("Close", {window}); }
    std::optional<uint32_t> findWindow(pid_t pid, const std::string& title) override {
        for (const auto& w : desktop_.windowsNow())
            if (w.value("pid", -1) == pid && w.value("title", "") == title)
                return w["id"].get<uint32_t>();
        return std::nullopt;
    }

    // The Space ids are the extension's own: GNOME's workspaces have none.
    std::vector<AnySpace> spaces() override {
        // The count and the active workspace come from the shell, the ids from the extension.
        // Where the extension lists no id, the Space gets 0: with three workspaces and two ids,
        // the third has id 0, and with no list at all every id is 0.
        const nlohmann::json truth = desktop_.state();
        const nlohmann::json ids =
            desktop_.extensionDesktop().value("workspaces", nlohmann::json());
        std::vector<AnySpace> out;
        for (int i = 0; i < truth["workspaces"].get<int>(); ++i) {
            const bool active = truth["active"] == i;
            const uint64_t id = ids.is_array() && static_cast<size_t>(i) < ids.size()
                                    ? ids[static_cast<size_t>(i)].get<uint64_t>()
                                    : 0;
            out.push_back({id, "", "GNOME Shell", active, active});
        }
        return out;
    }
    std::optional<int> spaceOf(uint32_t window) override {
        for (const auto& w : desktop_.windowsNow())
            if (w["id"] == window) {
                const int ws = w["workspace"].get<int>();
                // A negative index means the window belongs to no single workspace; otherwise
                // index 0 is Space 1.
                return ws < 0 ? std::nullopt : std::optional<int>(ws + 1);
            }
        return std::nullopt;
    }
    void pressKeys(const std::string& combination) override {
        desktop_.input("keys " + combination);
    }
    std::optional<Frame> frameOf(uint32_t window) override {
        for (const auto& w : desktop_.windowsNow())
            if (w["id"] == window) {
                const auto& f = w["frame"];
                return Frame{f["x"].get<int>(), f["y"].get<int>(), f["width"].get<int>(),
                             f["height"].get<int>()};
            }
        return std::nullopt;
    }
    void pointerButton(bool pressed) override {
        desktop_.input(pressed ? "button press" : "button release");
    }
    std::optional<uint32_t> focusedWindow() override {
        const auto focus = desktop_.state()["focus"].get<uint32_t>();
        // The state gives 0 when no window has the focus.
        return focus ? std::optional<uint32_t>(focus) : std::nullopt;
    }
    std::pair<int, int> movePointerBy(int dx, int dy) override {
        desktop_.input("move " + std::to_string(dx) + " " + std::to_string(dy));
        // Read back after the move, so the result is the position the pointer reached, not the
        // distance asked for.
        const nlohmann::json pointer = desktop_.state()["pointer"];
        return {pointer["x"].get<int>(), pointer["y"].get<int>()};
    }

  protected:
    fs::path runtimeDir() const override { return desktop_.runtimeDir(); }
};

} // namespace

std::optional<std::string> AnyDesktop::unavailable(Platform platform) {
    switch (platform) {
    case Platform::x11:
        return std::nullopt;
    case Platform::sway:
        return SwayDesktop::unavailable();
    case Platform::gnome:
        return GnomeDesktop::unavailable();
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new platform is not handled.
    return std::nullopt;
}

std::shared_ptr<AnyDesktop> AnyDesktop::start(Platform platform, AnyDesktopOptions options) {
    if (platform == Platform::x11)
        return std::make_shared<X11Desktop>(options);
    if (platform == Platform::sway)
        return std::make_shared<SwayAnyDesktop>(options);
    // Kept for the whole process, so each GNOME start returns the same desktop, and pointers from
    // earlier starts see it reset. The options are not used on this path. A desktop just made
    // needs no reset.
    static std::shared_ptr<GnomeAnyDesktop> shared;
    if (!shared)
        shared = std::make_shared<GnomeAnyDesktop>();
    else
        shared->reset();
    return shared;
}

// This and the three functions below are the defaults for desktops that do not override them. They
// throw, so a test that uses one on the wrong platform fails with the platform's name.
std::optional<AnyDesktop::Frame> AnyDesktop::frameOf(uint32_t) {
    fail(std::string("frameOf() is not offered on ") + platformName(platform()));
}

std::pair<int, int> AnyDesktop::movePointerBy(int, int) {
    fail(std::string("movePointerBy() is not offered on ") + platformName(platform()));
}

std::optional<uint32_t> AnyDesktop::focusedWindow() {
    fail(std::string("focusedWindow() is not offered on ") + platformName(platform()));
}

void AnyDesktop::pointerButton(bool) {
    fail(std::string("pointerButton() is not offered on ") + platformName(platform()));
}

// The folder is fixed at compile time by a macro, so tests run the programs of their own build.
std::string AnyDesktop::program(const std::string& name) {
    return std::string(VANTOREL_BIN_DIR) + "/" + name;
}

int AnyDesktop::focusedSpace() {
    const std::vector<AnySpace> all = spaces();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].focused)
            return static_cast<int>(i) + 1;
    // No Space counts as 0, so 0 stands for no focus.
    return 0;
}

std::optional<pid_t> AnyDesktop::yabaiServerPid() {
    std::error_code ec;
    // With the error code overload, a folder that does not exist yet gives an empty range instead
    // of an exception, and the answer is then that no server runs. The first socket for which a
    // pid is found decides.
    for (const auto& entry : fs::directory_iterator(runtimeDir() / "vantorel", ec))
        if (entry.path().extension() == ".socket")
            if (const auto pid = yabai_server::serverPID(entry.path().string()))
                return pid;
    return std::nullopt;
}

pid_t AnyDesktop::startYabai() {
    const std::string yabai = program("yabai");
    const pid_t pid = spawn({yabai});
    const Waited answers = waitFor(
        [&] {
            // Checked without blocking on every round, so a server that dies at start fails the
            // test at once with its exit code instead of using up the ten seconds.
            if (const auto status = wait(pid, 0ms))
                fail("yabai ended at start with " + std::to_string(exitCode(*status)));
            // The process being alive is not enough: a query has to succeed before the server
            // counts as started. The limit of 5s keeps one hanging query from blocking the wait
            // for good.
            return runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0;
        },
        10s);
    if (!answers) {
        // Stopped before the throw, because the caller never receives the pid and could not end
        // the process itself.
        stop(pid);
        fail("yabai did not answer: " + answers.message());
    }
    return pid;
}

void AnyDesktop::stopApplication(pid_t app) {
    std::vector<pid_t> left;
    if (app > 0) {
        // The children must be listed while the application still runs: once it ends, they get
        // another parent and can no longer be found through its pid.
        left = childrenOf(app);
        stop(app);
    }
    // Looked up through the socket as well, since a server need not be a child of the application.
    // This also runs when app is 0 or negative, which leaves only the server to stop.
    if (const auto server = yabaiServerPid())
        left.push_back(*server);
    for (pid_t pid : left)
        stopForeignProcess(pid);
}

} // namespace vantorel::test
