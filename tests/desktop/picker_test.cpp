// The Space picker in the running application on a test desktop: opened by
// its hot key or a shift+super click on a title bar, placed under the
// pointer, closed by the key, Escape or a pick; a pick moves the captured
// window. Buttons are found the way assistive technology finds them (AT-SPI),
// clicks and keys come from xdotool, results are read from the X server.

#include "atspi_controls.h"
#include "hotkeys/hot_key_adapter.h"
#include "hotkeys/hot_key_manager.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_hot_keys.h"
#include "session_bus.h"
#include "test_desktop.h"
#include "yabai_server.h"

#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
};

using Control = AccessibleControl;

class Picker : public ::testing::Test {
  protected:
    Picker() : desktop(DesktopOptions{.desktops = 4}) {
        bus.startNotificationServer(desktop);
        bus.startMonitor();
        x = x11::Connection::open(desktop.display().c_str());
    }

    ~Picker() override {
        stopApplication(desktop, app);
        std::vector<pid_t> left;
        if (atspi > 0) {
            const std::vector<pid_t> a11yBus = childrenOf(atspi);
            left.insert(left.end(), a11yBus.begin(), a11yBus.end());
            desktop.stop(atspi);
        }
        for (pid_t pid : left)
            stopForeignProcess(pid);
    }

    // The accessibility bus, for finding the picker's buttons; before start().
    void startAccessibility() {
        atspi = desktop.spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                              {bus.envEntry()});
        ASSERT_TRUE(desktop.waitFor([&] { return bus.nameHasOwner("org.a11y.Bus"); }, 10s));
    }

    void start() {
        app = desktop.spawn({(desktop.binDir() / "vantorel").string()},
                            {bus.envEntry(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
        const auto yabai = (desktop.binDir() / "yabai").string();
        ASSERT_TRUE(desktop.waitFor(
            [&] {
                return desktop.runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0;
            },
            15s))
            << "no yabai server came up";
    }

    void run(const std::vector<std::string>& argv) {
        ASSERT_EQ(desktop.runCapture(argv).status, 0) << argv.at(1);
    }

    void focus(std::uint32_t window) {
        run({"wmctrl", "-i", "-a", hexWindowID(window)});
        ASSERT_TRUE(desktop.waitFor([&] { return desktop.activeWindow() == window; }));
    }

    std::optional<std::uint32_t> picker() {
        for (std::uint32_t w : desktop.clientList())
            if (desktop.windowName(w) == "Vantorel")
                return w;
        return std::nullopt;
    }

    std::optional<std::uint32_t> waitForPicker(std::chrono::milliseconds bound = 5s) {
        std::optional<std::uint32_t> found;
        desktop.waitFor([&] { return (found = picker()).has_value(); }, bound);
        return found;
    }

    bool waitForNoPicker(std::chrono::milliseconds bound = 5s) {
        return static_cast<bool>(desktop.waitFor([&] { return !picker(); }, bound));
    }

    // The window's frame in root coordinates: the client grown by _NET_FRAME_EXTENTS.
    Frame frame(std::uint32_t window) {
        xcb_connection_t* c = x->xcb();
        auto geometryCookie = xcb_get_geometry(c, window);
        auto originCookie = xcb_translate_coordinates(c, window, x->root(), 0, 0);
        x11::Cardinals extentsRequest = x->requestCardinals(
            window, x->atom(x11::Atom::NET_FRAME_EXTENTS), XCB_ATOM_CARDINAL, 4);
        x11::Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, geometryCookie, nullptr));
        x11::Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, originCookie, nullptr));
        if (!geometry || !origin)
            return {};
        std::vector<std::uint32_t> e = extentsRequest.get().value_or(std::vector<std::uint32_t>{});
        e.resize(4, 0);
        return {origin->dst_x - int(e[0]), origin->dst_y - int(e[2]),
                geometry->width + int(e[0] + e[1]), geometry->height + int(e[2] + e[3])};
    }

    // The modifier and lock state the X server reports for the pointer.
    std::uint16_t pointerState() {
        x11::Reply<xcb_query_pointer_reply_t> r(
            xcb_query_pointer_reply(x->xcb(), xcb_query_pointer(x->xcb(), x->root()), nullptr));
        return r ? r->mask : 0;
    }

    std::vector<std::uint32_t> atoms(std::uint32_t window, xcb_atom_t property) {
        return x->cardinals(window, property, XCB_ATOM_ATOM, 32)
            .value_or(std::vector<std::uint32_t>{});
    }

    xcb_atom_t atom(const char* name) {
        x11::Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            x->xcb(), xcb_intern_atom(x->xcb(), 0, std::uint16_t(std::strlen(name)), name),
            nullptr));
        return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // What assistive technology sees of the application.
    std::vector<Control> controls() {
        return accessibleControls(
            desktop.runCapture(atspiControlsCommand("Vantorel", false), 10s, {bus.envEntry()}).out);
    }

    // The picker's button whose accessible name starts with `prefix`, once shown.
    std::optional<Control> button(const std::string& prefix) {
        std::optional<Control> found;
        desktop.waitFor(
            [&] {
                for (const Control& c : controls())
                    if (c.role == "push button" && c.name.rfind(prefix, 0) == 0 && c.width > 0)
                        found = c;
                return found.has_value();
            },
            10s);
        return found;
    }

    void click(int px, int py, const std::string& modifiers = "") {
        std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(px),
                                         std::to_string(py)};
        if (!modifiers.empty())
            argv.insert(argv.end(), {"keydown", modifiers});
        argv.insert(argv.end(), {"click", "1"});
        if (!modifiers.empty())
            argv.insert(argv.end(), {"keyup", modifiers});
        run(argv);
    }

    void clickControl(const Control& c) { click(c.x + c.width / 2, c.y + c.height / 2); }

    std::vector<std::string> notifications(std::size_t count,
                                           std::chrono::milliseconds bound = 5s) {
        std::vector<std::string> seen;
        desktop.waitFor(
            [&] {
                seen.clear();
                for (const NotifyCall& call : bus.notifyCalls())
                    seen.push_back(call.summary + ": " + call.body);
                return seen.size() >= count;
            },
            bound);
        return seen;
    }

    // The button events a recording test window received, one a line.
    std::vector<std::string> recorded(const std::filesystem::path& file) {
        std::vector<std::string> out;
        std::istringstream lines(readFile(file));
        for (std::string line; std::getline(lines, line);)
            out.push_back(line.substr(0, line.find(' ')));
        return out;
    }

    TestDesktop desktop;
    SessionBus bus;
    std::unique_ptr<x11::Connection> x;
    pid_t app = -1;
    pid_t atspi = -1;
};

TEST_F(Picker, TheHotKeyOpensItUnderThePointerAndClosesItAsEscapeDoes) {
    const Window mail = desktop.openWindow({.title = "Mail", .focus = true});
    start();
    EXPECT_THAT(notifications(0, 0ms), IsEmpty());

    run({"xdotool", "mousemove", "500", "300"});
    run({"xdotool", "key", "ctrl+alt+super+space"});
    const auto panel = waitForPicker();
    ASSERT_TRUE(panel) << "no picker opened";
    // Top edge 10 below the pointer, centred on it (frame included).
    Frame f;
    EXPECT_TRUE(desktop.waitFor(
        [&] {
            f = frame(*panel);
            return f.y == 310 && std::abs(f.x + f.width / 2 - 500) <= 1;
        },
        2s))
        << "frame at " << f.x << "," << f.y << " size " << f.width << "x" << f.height;
    EXPECT_GE(f.width, 320);
    // An always-on-top tool window.
    EXPECT_THAT(atoms(*panel, atom("_NET_WM_STATE")),
                ::testing::Contains(atom("_NET_WM_STATE_ABOVE")));
    EXPECT_THAT(atoms(*panel, atom("_NET_WM_WINDOW_TYPE")),
                ::testing::Contains(atom("_NET_WM_WINDOW_TYPE_UTILITY")));
    // It has the keyboard, so that Escape reaches it; the window to move stays Mail.
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.activeWindow() == *panel; }));

    run({"xdotool", "key", "ctrl+alt+super+space"});
    EXPECT_TRUE(waitForNoPicker()) << "the second press did not close it";

    focus(mail.id());
    run({"xdotool", "key", "ctrl+alt+super+space"});
    const auto again = waitForPicker();
    ASSERT_TRUE(again);
    ASSERT_TRUE(desktop.waitFor([&] { return desktop.activeWindow() == *again; }));
    run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(waitForNoPicker()) << "Escape did not close it";
    EXPECT_EQ(desktop.windowDesktop(mail.id()), 0u);

    // A later opening goes under the pointer where it is then.
    focus(mail.id());
    run({"xdotool", "mousemove", "300", "420"});
    run({"xdotool", "key", "ctrl+alt+super+space"});
    const auto moved = waitForPicker();
    ASSERT_TRUE(moved);
    EXPECT_TRUE(desktop.waitFor(
        [&] {
            f = frame(*moved);
            return f.y == 430 && std::abs(f.x + f.width / 2 - 300) <= 1;
        },
        2s))
        << "frame at " << f.x << "," << f.y << " size " << f.width << "x" << f.height;
    run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(waitForNoPicker());

    // Its own close button hides it; the hot key then opens a new one.
    focus(mail.id());
    run({"xdotool", "key", "ctrl+alt+super+space"});
    const auto closable = waitForPicker();
    ASSERT_TRUE(closable);
    run({"wmctrl", "-i", "-c", hexWindowID(*closable)});
    EXPECT_TRUE(waitForNoPicker()) << "the close button did not close it";
    run({"xdotool", "key", "ctrl+alt+super+space"});
    EXPECT_TRUE(waitForPicker()) << "the hot key did not open it after the close button";
}

TEST_F(Picker, ClickingASpaceMovesTheCapturedWindowAndClosesAtOnce) {
    startAccessibility();
    const Window notes = desktop.openWindow({.title = "Notes", .desktop = 0});
    const Window mail = desktop.openWindow({.title = "Mail", .focus = true});
    start();
    run({"xdotool", "mousemove", "640", "100"});
    run({"xdotool", "key", "ctrl+alt+super+space"});
    ASSERT_TRUE(waitForPicker());

    // Desktop 1 holds both windows; numbers and counts as a screen reader reads them.
    const auto first = button("Space 1,");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Space 1, 2 windows");
    const auto third = button("Space 3,");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->name, "Space 3, 0 windows");
    EXPECT_EQ(third->width, 44);
    EXPECT_EQ(third->height, 44);

    clickControl(*third);
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(mail.id()) == 2u; }))
        << "Mail is on " << desktop.windowDesktop(mail.id()).value_or(99);
    EXPECT_TRUE(waitForNoPicker(1s));
    EXPECT_EQ(desktop.windowDesktop(notes.id()), 0u);
    EXPECT_THAT(notifications(0, 0ms), IsEmpty());
}

// Typed into the open picker: a digit picks that Space; with shift the user goes along.
TEST_F(Picker, ADigitPicksThatSpaceAndShiftFollows) {
    const Window mail = desktop.openWindow({.title = "Mail", .focus = true});
    start();
    run({"xdotool", "mousemove", "640", "100"});
    run({"xdotool", "key", "ctrl+alt+super+space"});
    ASSERT_TRUE(waitForPicker());
    run({"xdotool", "key", "3"});
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(mail.id()) == 2u; }))
        << "Mail is on " << desktop.windowDesktop(mail.id()).value_or(99);
    EXPECT_TRUE(waitForNoPicker(1s));
    EXPECT_EQ(desktop.currentDesktop(), 0u);

    const Window notes = desktop.openWindow({.title = "Notes", .focus = true});
    run({"xdotool", "key", "ctrl+alt+super+space"});
    ASSERT_TRUE(waitForPicker());
    run({"xdotool", "key", "shift+4"});
    EXPECT_TRUE(desktop.waitFor([&] {
        return desktop.windowDesktop(notes.id()) == 3u && desktop.currentDesktop() == 3u;
    })) << "Notes is on "
        << desktop.windowDesktop(notes.id()).value_or(99) << ", the user on "
        << desktop.currentDesktop();
    EXPECT_THAT(notifications(0, 0ms), IsEmpty());
}

TEST_F(Picker, AShiftSuperClickOnATitleBarPicksThatWindowAndIsConsumed) {
    startAccessibility();
    const std::filesystem::path events = desktop.home() / "notes-events";
    const Window notes = desktop.openWindow({.title = "Notes", .desktop = 0, .record = events});
    const Window mail = desktop.openWindow({.title = "Mail", .focus = true});
    start();
    const Frame f = frame(notes.id());
    ASSERT_GT(f.width, 0);

    // Below the band and plain clicks pass through, to the window or its frame.
    click(f.x + f.width / 2, f.y + 40, "shift+super");
    EXPECT_TRUE(desktop.waitFor([&] { return recorded(events).size() == 2; }));
    EXPECT_THAT(recorded(events), ElementsAre("press", "release"));
    click(f.x + f.width / 2, f.y + 10);
    click(f.x + f.width / 2, f.y + 60);
    EXPECT_TRUE(desktop.waitFor([&] { return recorded(events).size() == 4; }));
    EXPECT_FALSE(picker());

    // In the top band: the picker opens for Notes, which hears nothing of it. Mail has the
    // focus, so a picker for the focused window would move the wrong one.
    focus(mail.id());
    click(f.x + f.width / 2, f.y + 10, "shift+super");
    const auto panel = waitForPicker();
    ASSERT_TRUE(panel);
    const auto second = button("Space 2,");
    ASSERT_TRUE(second);
    EXPECT_EQ(recorded(events).size(), 4u) << "the consumed click reached the window";

    clickControl(*second);
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(notes.id()) == 1u; }))
        << "Notes is on " << desktop.windowDesktop(notes.id()).value_or(99);
    EXPECT_EQ(desktop.windowDesktop(mail.id()), 0u);
    EXPECT_TRUE(waitForNoPicker(1s));
}

// Only windows the window list lists can be picked: a panel or the desktop
// would be moved off the other desktops. The click reaches them as usual.
TEST_F(Picker, AShiftSuperClickOnAPanelOrTheDesktopPassesThrough) {
    start();
    for (const char* type : {"dock", "desktop"}) {
        SCOPED_TRACE(type);
        const std::filesystem::path events = desktop.home() / (std::string(type) + "-events");
        const Window w = desktop.openWindow(
            {.title = type, .width = 400, .height = 120, .type = type, .record = events});
        const Frame f = frame(w.id());
        ASSERT_GT(f.width, 0);

        click(f.x + 30, f.y + 5, "shift+super");
        EXPECT_TRUE(desktop.waitFor([&] { return recorded(events).size() == 2; }))
            << "the click did not reach the " << type;
        EXPECT_THAT(recorded(events), ElementsAre("press", "release"));
        EXPECT_FALSE(waitForPicker(1s)) << "a picker opened for the " << type;
        desktop.closeWindows(w);
    }
}

// Whatever the lock keys: many users keep NumLock on.
TEST_F(Picker, ALaterOrdinaryClickArrivesInFullAfterAConsumedOne) {
    const std::filesystem::path events = desktop.home() / "events";
    const Window notes = desktop.openWindow({.title = "Notes", .record = events});
    start();
    const Frame f = frame(notes.id());
    const std::uint16_t numLock = x11::numLockMask(x->xcb());
    ASSERT_NE(numLock, 0);
    struct Case {
        std::vector<std::string> locks;
        std::uint16_t state;
    };
    const Case cases[] = {
        {{}, 0},
        {{"Num_Lock"}, numLock},
        {{"Caps_Lock", "Num_Lock"}, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)}};
    std::vector<std::string> heard;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.locks));
        for (const auto& lock : c.locks)
            run({"xdotool", "key", lock});
        // The lock really is on, else this case would prove nothing.
        ASSERT_EQ(pointerState() & (XCB_MOD_MASK_LOCK | numLock), c.state);

        click(f.x + 30, f.y + 5, "shift+super");
        ASSERT_TRUE(waitForPicker());
        run({"xdotool", "key", "Escape"}); // whether or not it has the keyboard by then
        ASSERT_TRUE(waitForNoPicker());
        click(f.x + 30, f.y + 80);
        heard.insert(heard.end(), {"press", "release"});
        EXPECT_TRUE(desktop.waitFor([&] { return recorded(events).size() == heard.size(); }));
        EXPECT_EQ(recorded(events), heard);

        for (const auto& lock : c.locks)
            run({"xdotool", "key", lock});
    }
}

TEST_F(Picker, ACombinationHeldByAnotherClientIsReported) {
    // The hot key and the title-bar click, each held before start-up.
    xcb_connection_t* c = x->xcb();
    const xcb_keycode_t space = x11::keycodeForKeysym(c, XK_space).value();
    ASSERT_EQ(
        xcb_request_check(c, xcb_grab_key_checked(c, 1, x->root(),
                                                  x11::xModifiers(modifiersOf(kHotKeyModifiers)),
                                                  space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        nullptr);
    ASSERT_EQ(xcb_request_check(
                  c, xcb_grab_button_checked(c, 0, x->root(), XCB_EVENT_MASK_BUTTON_PRESS,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                             XCB_NONE, 1, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4)),
              nullptr);
    desktop.openWindow({.title = "Mail", .focus = true});
    start();
    EXPECT_THAT(notifications(2),
                ElementsAre("Vantorel: These shortcuts are taken by another app and will not "
                            "work: ⌃⌥⌘ Space",
                            "Vantorel: Grant Input Monitoring to enable ⌘⇧ click on title bars."));
    // The digits still work.
    run({"xdotool", "key", "ctrl+alt+super+2"});
    EXPECT_FALSE(picker());
}

} // namespace
} // namespace vantorel::test
