// The Space picker in the running application on a test desktop with 200
// other windows: control-option-command Space (sent through XTest) to the
// picker mapped and painted, against the floor measured in the same rounds
// (picker_floor: an already-running Qt process showing a new widget on a
// key), and the application's CPU time per opening and closing; a shift+super
// click on a title bar to the picker mapped; and how long a plain click takes
// to reach a window with and without the application (its button grab must
// not touch plain clicks).
// Usage: picker_bench [ROUNDS]   (50 by default). Exits 1 when a target is missed.

#include "bench_util.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_hot_keys.h"
#include "session_bus.h"
#include "yabai_server.h"

#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace vantorel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Fractional milliseconds, so that sub-millisecond clicks keep their precision; the clock is the
// steady one, which a change of the system time does not move.
double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits (bounded) for an event that `match` accepts; other events are dropped.
template <typename Match>
bool waitEvent(xcb_connection_t* c, Match match, std::chrono::milliseconds bound) {
    // The deadline is fixed once, and each pass polls only for what is left of it, so an unrelated
    // event does not restart the bound.
    const auto deadline = Clock::now() + bound;
    for (;;) {
        // The queue is emptied before polling: xcb may already have read an event off the socket,
        // and the descriptor would then not signal it. The event is freed right after the match,
        // so a predicate must not keep the pointer.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool hit = match(event);
            std::free(event);
            if (hit)
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The rest is cut to whole milliseconds, so less than 1 ms left counts as expired. A
        // broken connection ends the wait at once, since its descriptor could keep waking the poll
        // with nothing to read.
        if (left.count() <= 0 || xcb_connection_has_error(c))
            return false;
        // The result is not needed: after data, a timeout or a signal, the loop looks at the queue
        // and the deadline again.
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// The condition is tried before the deadline is looked at, so it runs at least once. The time it
// takes itself is not cut short, and together with the 200 us pause it limits how finely a change
// can be timed.
template <typename Condition> bool waitUntil(Condition condition, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

class Input {
  public:
    // Borrows the connection, which must outlive this object.
    explicit Input(x11::Connection& conn) : c_(conn.xcb()) {}
    xcb_keycode_t key(std::uint32_t keysym) { return *x11::keycodeForKeysym(c_, keysym); }
    // Sends the keys in the order given, so callers list modifiers first when pressing and last
    // when releasing. The requests are only queued here; the caller flushes.
    void keys(const std::vector<std::uint32_t>& keysyms, bool down) {
        for (std::uint32_t k : keysyms)
            xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key(k),
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // Detail 0 makes the coordinates absolute, and no root window means the screen the pointer is
    // on.
    void move(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE,
                            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    }
    void button(bool down) {
        xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
    }
    // The space key goes down after the modifiers and up before them, so its press carries all
    // three in its state, as a key grab requires. One flush sends the whole chord.
    void hotKey() {
        keys({XK_Control_L, XK_Alt_L, XK_Super_L, XK_space}, true);
        keys({XK_space, XK_Super_L, XK_Alt_L, XK_Control_L}, false);
        xcb_flush(c_);
    }
    // Shift and super are held around both the press and the release. The server handles the
    // requests in order, so the pointer is in place before the button goes down.
    void click(int x, int y, bool shiftSuper) {
        move(x, y);
        if (shiftSuper)
            keys({XK_Shift_L, XK_Super_L}, true);
        button(true);
        button(false);
        if (shiftSuper)
            keys({XK_Super_L, XK_Shift_L}, false);
        xcb_flush(c_);
    }

  private:
    xcb_connection_t* c_;
};

// The screen's pixels in a rectangle, to see when something is painted there.
std::string pixels(xcb_connection_t* c, xcb_window_t root, int x, int y, int w, int h) {
    x11::Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), ~0u),
        nullptr));
    // The read fails, for example, when the rectangle reaches beyond the screen; the result is
    // then empty.
    if (!image)
        return {};
    return std::string(reinterpret_cast<const char*>(xcb_get_image_data(image.get())),
                       xcb_get_image_data_length(image.get()));
}

// Times of the rounds that succeeded, in ms; a round that ran into its bound adds to the missed
// count instead, so 48 times and 2 misses print as "missed 2 of 50".
struct Figures {
    std::vector<double> times;
    int missed = 0;
    void print(const char* what, double target) const {
        std::printf("%s: median %.2f ms (target: at most %.0f), fastest %.2f, slowest %.2f, "
                    "missed %d of %zu\n",
                    what, bench::median(times), target,
                    times.empty() ? 0.0 : *std::min_element(times.begin(), times.end()),
                    times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), missed,
                    times.size() + missed);
    }
    // One missed round fails the target however good the median is.
    bool met(double target) const {
        return missed == 0 && !times.empty() && bench::median(times) <= target;
    }
};

// A click target of the bench's own, on top of everything: the time from a
// click sent through XTest to its press arriving there.
class ClickProbe {
  public:
    explicit ClickProbe(x11::Connection& conn) : conn_(conn), c_(conn.xcb()) {
        window_ = xcb_generate_id(c_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        // The values must stand in the order of their mask bits: background, override-redirect,
        // event mask. Override-redirect keeps the window manager from framing or placing the
        // window, so it stays at the fixed position that is clicked.
        const std::uint32_t values[] = {
            screen->black_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, conn.root(), kX, kY, 100, 60, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        // A round trip: the server handles a connection's requests in order, so once this reply is
        // here the window has been created and mapped, and the first click can reach it.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // The clicks go out on the input's connection and the presses are read on the probe's own.
    // With shift and super held, the same click also exercises the application's button grab.
    Figures measure(Input& input, int rounds, bool shiftSuper) {
        Figures f;
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            // The middle of the 100 x 60 window.
            input.click(kX + 50, kY + 30, shiftSuper);
            auto isPress = [&](xcb_generic_event_t* e) {
                // The mask strips the top bit, which marks events sent by another client.
                return (e->response_type & 0x7f) == XCB_BUTTON_PRESS &&
                       reinterpret_cast<xcb_button_press_event_t*>(e)->event == window_;
            };
            if (!waitEvent(c_, isPress, 2s)) {
                ++f.missed;
                continue;
            }
            f.times.push_back(since(start));
            // Outside the timed part: the release is taken off the queue and the button is up
            // again before the next round starts its clock.
            waitEvent(
                c_,
                [](xcb_generic_event_t* e) {
                    return (e->response_type & 0x7f) == XCB_BUTTON_RELEASE;
                },
                1s);
        }
        return f;
    }

  private:
    static constexpr std::int16_t kX = 1150, kY = 700;
    x11::Connection& conn_;
    xcb_connection_t* c_;
    xcb_window_t window_;
};

// User and system CPU time of a process so far, all its threads.
double cpuMs(pid_t pid) {
    // Gives 0 when the process is gone or its entry cannot be parsed. Callers use the difference
    // of two readings.
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char buffer[1024] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    // After the command name's closing parenthesis: state is field 3, utime 14, stime 15.
    const char* p = std::strrchr(buffer, ')');
    // The last parenthesis is the one that counts, because the command name may itself contain
    // parentheses and spaces.
    if (!p || n == 0)
        return 0;
    unsigned long utime = 0, stime = 0;
    // Two characters on is the state, field 3; the ten skipped numbers are fields 4 to 13. Skipped
    // fields do not count in the result, so success is exactly 2. Fields 14 and 15 leave out child
    // processes.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
        2)
        return 0;
    // Clock ticks to milliseconds: at 100 ticks a second, 7 ticks are 70 ms. One tick is then 10
    // ms, too coarse for a single opening, which is why the callers sum over the rounds.
    return double(utime + stime) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    // A factor on the floor's median, then three limits in ms: CPU per opening and closing,
    // title-bar click to picker, and the delay a plain click may gain.
    constexpr double kKeyRatio = 1.3, kCpuTarget = 10, kClickTarget = 60, kPlainSlack = 1;

    test::TestDesktop desktop({.desktops = 4});
    test::SessionBus bus;
    desktop.openWindow({.title = "other", .desktop = 0, .count = 200});
    const test::Window moved = desktop.openWindow({.title = "moved", .desktop = 0, .focus = true});

    auto conn = x11::Connection::open(desktop.display().c_str());
    // The probe has a connection of its own, so that emptying the main connection's queue cannot
    // drop its presses.
    auto probeConn = x11::Connection::open(desktop.display().c_str());
    xcb_connection_t* c = conn->xcb();
    Input input(*conn);
    ClickProbe probe(*probeConn);
    // Must run before the application starts: it is one of the two baselines for plain clicks, the
    // other being taken after the application has stopped.
    const Figures plainBefore = probe.measure(input, rounds, false);

    const pid_t app = desktop.spawn({bench::binDir() + "/vantorel"}, {bus.envEntry()});
    const std::string yabai = bench::binDir() + "/yabai";
    // A Space query that succeeds shows that the application's yabai server answers.
    if (!desktop.waitFor(
            [&] {
                return desktop.runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0;
            },
            20s)) {
        std::fprintf(stderr, "the application's yabai did not come up\n");
        return 1;
    }
    const pid_t floor =
        desktop.spawn({bench::binDir() + "/../bench/picker_floor"}, {bus.envEntry()});
    std::this_thread::sleep_for(1500ms); // let both start-ups settle

    // Top-level maps are seen on the root.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Must precede the first opening. The map test accepts any top-level window, so nothing else
    // may appear while an opening is timed.
    xcb_change_window_attributes(c, conn->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    auto isMap = [](xcb_generic_event_t* e) { return (e->response_type & 0x7f) == XCB_MAP_NOTIFY; };
    // Untimed: the picker closed (by its hot key) before the next round.
    auto closeNamed = [&](const char* name, auto press) {
        auto shown = [&] {
            return desktop.waitFor(
                [&] {
                    for (std::uint32_t w : desktop.clientList())
                        if (desktop.windowName(w) == name)
                            return true;
                    return false;
                },
                0ms);
        };
        // The key toggles, so pressing it with no window shown would open one instead of closing
        // it.
        if (shown())
            press();
        desktop.waitFor([&] { return !shown(); }, 2s);
        // A map event left over from this round would end the next wait at once and record a time
        // near zero.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
    };
    auto closePicker = [&] { closeNamed("Vantorel", [&] { input.hotKey(); }); };
    auto floorKey = [&] {
        // The same modifiers and number of key events as the picker's hot key, so both sides bear
        // the same input cost.
        input.keys({XK_Control_L, XK_Alt_L, XK_Super_L, XK_0}, true);
        input.keys({XK_0, XK_Super_L, XK_Alt_L, XK_Control_L}, false);
        xcb_flush(c);
    };
    auto closeFloor = [&] { closeNamed("Floor", floorKey); };

    // Key press to the picker mapped and painted: the area the panel will
    // cover (under the pointer, below its title bar) changes.
    // The floor's rounds alternate with the picker's, under the same load.
    constexpr int px = 640, py = 200;
    auto opening = [&](auto press, Figures& mapped, Figures& painted) {
        input.move(px, py);
        xcb_flush(c);
        // Read before the clock starts, so its round trip is not timed; it also makes sure the
        // pointer has moved before the key is pressed. The rectangle spans x 540 to 739 and y 270
        // to 299.
        const std::string before = pixels(c, conn->root(), px - 100, py + 70, 200, 30);
        const auto start = Clock::now();
        press();
        // With no window mapped nothing can be painted, so the round counts as missed in both
        // figures.
        if (!waitEvent(c, isMap, 2s)) {
            ++mapped.missed;
            ++painted.missed;
            return;
        }
        mapped.times.push_back(since(start));
        // Both times run from the same start, so the painted time includes the mapped one. Any
        // changed pixel in the rectangle counts as painted.
        if (waitUntil([&] { return pixels(c, conn->root(), px - 100, py + 70, 200, 30) != before; },
                      2s))
            painted.times.push_back(since(start));
        else
            ++painted.missed;
    };
    Figures key, keyMapped, floorKeyPainted, floorKeyMapped;
    double appCpu = 0, floorCpu = 0;
    for (int i = 0; i < rounds; ++i) {
        // The two readings enclose the opening and the closing, so the sum covers both, along with
        // whatever the process does while the bench waits.
        const double appBefore = cpuMs(app);
        opening([&] { input.hotKey(); }, keyMapped, key);
        closePicker();
        appCpu += cpuMs(app) - appBefore;
        const double floorBefore = cpuMs(floor);
        opening(floorKey, floorKeyMapped, floorKeyPainted);
        closeFloor();
        floorCpu += cpuMs(floor) - floorBefore;
    }

    // A shift+super click on the title bar of the focused window to the picker mapped.
    std::vector<std::uint32_t> e =
        conn->cardinals(moved.id(), conn->atom(x11::Atom::NET_FRAME_EXTENTS), XCB_ATOM_CARDINAL, 4)
            .value_or(std::vector<std::uint32_t>{});
    // The client area's origin in root coordinates; under a reparenting window manager the
    // window's own position is relative to its frame.
    x11::Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, moved.id(), conn->root(), 0, 0), nullptr));
    // Without the property the extents become four zeros, so the index below stays valid.
    e.resize(4, 0);
    // The extents are left, right, top, bottom. With the client area at y 330 and a top extent of
    // 30 the click lands at 306, 6 pixels below the frame's upper edge.
    const int titleX = origin->dst_x + 40, titleY = origin->dst_y - int(e[2]) + 6;
    Figures click, clickPainted;
    for (int i = 0; i < rounds; ++i) {
        // The same offsets from the pointer as for the hot key: 100 pixels left, 70 down.
        const std::string before = pixels(c, conn->root(), titleX - 100, titleY + 70, 200, 30);
        const auto start = Clock::now();
        input.click(titleX, titleY, true);
        if (!waitEvent(c, isMap, 2s)) {
            ++click.missed;
            ++clickPainted.missed;
        } else {
            click.times.push_back(since(start));
            if (waitUntil(
                    [&] {
                        return pixels(c, conn->root(), titleX - 100, titleY + 70, 200, 30) !=
                               before;
                    },
                    2s))
                clickPainted.times.push_back(since(start));
            else
                ++clickPainted.missed;
        }
        // Runs after a missed round too, so that a picker that came late is closed and its map
        // event dropped.
        closePicker();
    }
    std::this_thread::sleep_for(1s); // the last opening settles
    // Both of these need the application still running, so they come before it is stopped.
    const Figures plainAfter = probe.measure(input, rounds, false);
    const Figures replayed = probe.measure(input, rounds, true);

    desktop.stop(app);
    desktop.stop(floor);
    // The closing baseline must run without the application's yabai server as well, so a server
    // still there is stopped by its process id.
    if (const auto server = test::yabaiServerPid(desktop))
        test::stopForeignProcess(*server);
    const Figures plainWithout = probe.measure(input, rounds, false);

    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("rounds: %d, 200 other windows; load average %.1f (%ld CPUs)\n", rounds, load[0],
                ::sysconf(_SC_NPROCESSORS_ONLN));
    // The limit moves with the machine: a floor median of 20 ms allows the picker 26 ms.
    const double keyTarget = kKeyRatio * bench::median(floorKeyPainted.times);
    keyMapped.print("hot key to picker mapped", keyTarget);
    key.print("hot key to picker mapped and painted", keyTarget);
    // The huge target marks a figure that is printed for information and takes no part in the
    // verdict.
    floorKeyMapped.print("floor: key to a new Qt widget mapped", 1e9);
    floorKeyPainted.print("floor: key to a new Qt widget mapped and painted", 1e9);
    std::printf("picker painted / floor painted: %.2fx (target: at most %.1fx)\n",
                bench::median(key.times) / bench::median(floorKeyPainted.times), kKeyRatio);
    const double cpuPerOpening = appCpu / rounds;
    std::printf("application CPU per opening and closing: %.2f ms (target: at most %.0f); "
                "floor: %.2f ms\n",
                cpuPerOpening, kCpuTarget, floorCpu / rounds);
    click.print("shift+super title-bar click to picker mapped", kClickTarget);
    clickPainted.print("shift+super title-bar click to picker mapped and painted", kClickTarget);
    plainBefore.print("plain click to window, application not running", 1e9);
    plainAfter.print("plain click to window, application running", 1e9);
    plainWithout.print("plain click to window, application stopped again", 1e9);
    // Against the nearer of the two runs without the application: the
    // machine's load drifts over the run.
    const double slack =
        bench::median(plainAfter.times) -
        std::max(bench::median(plainBefore.times), bench::median(plainWithout.times));
    // With medians of 0.40 before, 0.55 after stopping and 0.90 with the application running, the
    // slack is 0.90 - 0.55 = 0.35 ms. A negative value means clicks were faster with the
    // application.
    std::printf("plain click: %+.3f ms with the application (target: at most %+.0f)\n", slack,
                kPlainSlack);
    replayed.print("shift+super click outside a title bar (grabbed, tested, replayed)", 1e9);

    // A missed floor round fails the run because the key target is derived from the floor. The hot
    // key is judged by its painted time, the title-bar click by its mapped time.
    const bool ok = key.met(keyTarget) && floorKeyPainted.missed == 0 &&
                    cpuPerOpening <= kCpuTarget && click.met(kClickTarget) &&
                    plainAfter.missed == 0 && slack <= kPlainSlack;
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
