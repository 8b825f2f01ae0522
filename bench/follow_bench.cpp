// Move and follow against its parts, with the application running on a test
// desktop with 200 other windows. Taken in turn, so that all three see the
// same load:
//   - the move alone: control-alt-super + digit (through XTest) to the focused
//     window on the digit's desktop;
//   - a desktop switch by the window manager's own tool: `wmctrl -s N` started
//     to _NET_CURRENT_DESKTOP = N;
//   - move and follow: control-alt-super-shift + digit to the window on the
//     digit's desktop, that desktop current and the window active.
// Target: the median move-and-follow at most 1.3 times the median move plus
// the median switch.
//
//   follow_bench [ROUNDS]    prints the figures; exits 1 when the target is missed

#include "bench_util.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_hot_keys.h"
#include "session_bus.h"
#include "yabai_server.h"

#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace vantorel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits on property changes of the root window and of one window until a
// condition on them holds.
class PropertyWatch {
  public:
    PropertyWatch(x11::Connection& conn, xcb_window_t window) : conn_(conn) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        for (xcb_window_t w : {conn_.root(), window})
            xcb_change_window_attributes(conn_.xcb(), w, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_.xcb());
    }

    bool waitUntil(const std::function<bool()>& holds, std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (!holds()) {
            for (;;) {
                xcb_generic_event_t* event = xcb_poll_for_event(conn_.xcb());
                if (event) {
                    std::free(event);
                    break;
                }
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    return false;
                pollfd fd{xcb_get_file_descriptor(conn_.xcb()), POLLIN, 0};
                ::poll(&fd, 1, static_cast<int>(left.count()));
            }
        }
        return true;
    }

  private:
    x11::Connection& conn_;
};

// Presses and releases control + alt + super (+ shift) + `keysym` through XTest.
void pressHotKey(x11::Connection& conn, uint32_t keysym, bool shift) {
    xcb_connection_t* c = conn.xcb();
    std::vector<xcb_keycode_t> keys = {*x11::keycodeForKeysym(c, XK_Control_L),
                                       *x11::keycodeForKeysym(c, XK_Alt_L),
                                       *x11::keycodeForKeysym(c, XK_Super_L)};
    if (shift)
        keys.push_back(*x11::keycodeForKeysym(c, XK_Shift_L));
    keys.push_back(*x11::keycodeForKeysym(c, keysym));
    for (xcb_keycode_t key : keys)
        xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;

    bench::helperOutputToLog("follow_bench");
    test::TestDesktop desktop({.desktops = 4});
    test::SessionBus bus; // notifications go nowhere, and nothing reaches a real session
    desktop.openWindow({.title = "other", .desktop = 0, .count = 200});
    const uint32_t wid = desktop.openWindow({.title = "moved", .desktop = 0, .focus = true}).id();

    auto conn = x11::Connection::open(desktop.display().c_str());
    const pid_t app = desktop.spawn({bench::binDir() + "/vantorel"}, {bus.envEntry()});
    const std::string yabai = bench::binDir() + "/yabai";
    if (!desktop.waitFor(
            [&] {
                return desktop.runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0;
            },
            20s)) {
        std::fprintf(bench::errors, "the application's yabai did not come up\n");
        return 1;
    }
    std::this_thread::sleep_for(500ms); // let start-up settle

    PropertyWatch watch(*conn, wid);
    const auto windowDesktop = [&] {
        return conn->cardinal(wid, conn->atom(x11::Atom::NET_WM_DESKTOP));
    };
    const auto currentDesktop = [&] {
        return conn->cardinal(conn->root(), conn->atom(x11::Atom::NET_CURRENT_DESKTOP));
    };
    const auto activeWindow = [&] {
        return conn->cardinal(conn->root(), conn->atom(x11::Atom::NET_ACTIVE_WINDOW),
                              XCB_ATOM_WINDOW);
    };
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", wid);
    // Untimed: the window's desktop current and the window active again.
    const auto backToTheWindow = [&] {
        desktop.runCapture({"wmctrl", "-i", "-a", id});
        watch.waitUntil(
            [&] { return activeWindow() == wid && currentDesktop() == windowDesktop(); }, 5s);
    };

    std::vector<double> moves, switches, follows;
    int missed = 0;
    for (int i = 0; i < rounds; ++i) {
        backToTheWindow();
        uint32_t here = windowDesktop().value_or(0);
        uint32_t target = here == 1 ? 2 : 1; // digit 3 or 2
        auto start = Clock::now();
        pressHotKey(*conn, target == 1 ? XK_2 : XK_3, false);
        if (watch.waitUntil([&] { return windowDesktop() == target; }, 5s))
            moves.push_back(msSince(start));
        else
            ++missed;

        backToTheWindow();
        here = currentDesktop().value_or(0);
        target = here == 1 ? 2 : 1;
        start = Clock::now();
        desktop.runCapture({"wmctrl", "-s", std::to_string(target)});
        if (watch.waitUntil([&] { return currentDesktop() == target; }, 5s))
            switches.push_back(msSince(start));
        else
            ++missed;

        backToTheWindow();
        here = windowDesktop().value_or(0);
        target = here == 1 ? 2 : 1;
        start = Clock::now();
        pressHotKey(*conn, target == 1 ? XK_2 : XK_3, true);
        if (watch.waitUntil(
                [&] {
                    return windowDesktop() == target && currentDesktop() == target &&
                           activeWindow() == wid;
                },
                5s))
            follows.push_back(msSince(start));
        else
            ++missed;
    }

    desktop.stop(app);
    // The application leaves its yabai running.
    if (const auto server = test::yabaiServerPid(desktop))
        test::stopForeignProcess(*server);
    if (moves.empty() || switches.empty() || follows.empty()) {
        std::printf("no figures: %d of %d rounds missed\n", missed, rounds * 3);
        return bench::verdict(false);
    }
    const double move = bench::median(moves), switched = bench::median(switches),
                 follow = bench::median(follows), target = 1.3 * (move + switched);
    std::printf("rounds: %d, 200 other windows; missed: %d\n", rounds, missed);
    std::printf("  move alone (key to moved)            median %7.2f ms\n", move);
    std::printf("  wmctrl -s (started to switched)      median %7.2f ms\n", switched);
    std::printf("  move and follow (key to followed)    median %7.2f ms (target <= 1.3 x %.2f = "
                "%.2f) %s\n",
                follow, move + switched, target, follow <= target ? "ok" : "MISSED");
    return bench::verdict(follow <= target);
}
