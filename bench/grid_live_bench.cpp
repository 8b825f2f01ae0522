// The Grid following an outside move: with the Grid shown on the test desktop
// (the real desktop platform, as the application runs it), a window is moved
// by a raw _NET_WM_DESKTOP request from another X client, as a pager or
// `wmctrl -t` sends it, and the time until the Grid has painted the move (the
// window's row appearing in or leaving the cell on screen) is measured. The floor is the same move
// observed by a bare xcb client waiting for the window's _NET_WM_DESKTOP to change; floor and Grid
// samples are interleaved in one process, one move each. Then the same for an
// outside rename (the window's _NET_WM_NAME set by another client, as
// `xdotool set_window --name` does), until the row shows the new title.
//
//   grid_live_bench            prints the figures; exits 1 when a target is missed
//   grid_live_bench --child    (on a test desktop) the samples, printed as lines

#include "bench_util.h"
#include "grid/view/grid_panel.h"
#include "grid/view/grid_view.h"
#include "grid/view/space_cell_view.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/platform_factory.h"
#include "platform/seams.h"
#include "test_desktop.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

using namespace vantorel;
using Clock = std::chrono::steady_clock;

constexpr int kDesktops = 4;
constexpr int kMoves = 21;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The outside client: sends the move requests and, for the floor, waits for
// the window manager's answer on the window's property.
class Mover {
  public:
    Mover(xcb_window_t window) : window_(window) {
        c_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        desktopAtom_ = intern("_NET_WM_DESKTOP");
        nameAtom_ = intern("_NET_WM_NAME");
        utf8Atom_ = intern("UTF8_STRING");
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, window_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    ~Mover() { xcb_disconnect(c_); }

    void requestMove(uint32_t desktop) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            std::free(e);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window_;
        message.type = desktopAtom_;
        message.data.data32[0] = desktop;
        message.data.data32[1] = 2; // from a pager
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
    }

    void rename(const std::string& title) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            std::free(e);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, nameAtom_, utf8Atom_, 8,
                            static_cast<uint32_t>(title.size()), title.data());
        xcb_flush(c_);
    }

    // Blocks until the window's _NET_WM_DESKTOP (or with `name`, _NET_WM_NAME) changes.
    void waitForChange(bool name = false) {
        const xcb_atom_t atom = name ? nameAtom_ : desktopAtom_;
        while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
            const bool done = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                              reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == atom;
            std::free(e);
            if (done)
                return;
        }
    }

  private:
    xcb_atom_t intern(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return atom;
    }
    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_window_t window_;
    xcb_atom_t desktopAtom_, nameAtom_, utf8Atom_;
};

// Runs the event loop until the Grid has painted a cell after a redraw from a
// model that lists `window` on `space` (with `title`, when given); the time
// since `start`, or nothing after 5 s.
std::optional<double> untilShown(GridPanel& panel, xcb_window_t window, CGSSpaceID space,
                                 Clock::time_point start,
                                 const std::optional<std::string>& title = std::nullopt) {
    const int redraws = panel.view()->redrawCount();
    const auto listed = [&] {
        if (panel.view()->redrawCount() == redraws)
            return false;
        for (const WindowRecord& r : panel.model().windowsOn(space))
            if (r.windowID == window && (!title || r.title == *title))
                return true;
        return false;
    };
    struct PaintAfter : QObject {
        std::function<bool()> ready;
        std::optional<Clock::time_point> painted;
        bool eventFilter(QObject* target, QEvent* event) override {
            if (!painted && event->type() == QEvent::Paint &&
                dynamic_cast<SpaceCellView*>(target) && ready())
                painted = Clock::now();
            return false;
        }
    } watch;
    watch.ready = listed;
    QApplication::instance()->installEventFilter(&watch);
    const auto deadline = start + std::chrono::seconds(5);
    while (!watch.painted && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QApplication::instance()->removeEventFilter(&watch);
    if (!watch.painted) {
        std::fprintf(stderr,
                     "grid_live_bench: window %u, Space %llu: %d redraws then %d, listed:", window,
                     static_cast<unsigned long long>(space), redraws, panel.view()->redrawCount());
        for (const DisplaySpaces& display : panel.model().displays.get())
            for (const auto& s : display.spaces)
                for (const WindowRecord& r : panel.model().windowsOn(s.id))
                    if (r.windowID == window)
                        std::fprintf(stderr, " on %llu", static_cast<unsigned long long>(s.id));
        std::fprintf(stderr, "\n");
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(*watch.painted - start).count();
}

int child(int argc, char** argv, xcb_window_t window) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const Result<Platform*, std::string> windowSystem = openPlatform();
    if (!windowSystem) {
        std::fprintf(stderr, "grid_live_bench: %s\n", windowSystem.error().c_str());
        return 1;
    }
    auto* platform = new DesktopPlatform(*windowSystem.value(), std::string());
    if (const Status<std::string> open = platform->open(); !open) {
        std::fprintf(stderr, "grid_live_bench: %s\n", open.error().c_str());
        return 1;
    }
    installSeams(platform->seams());
    GridPanel& panel = GridPanel::shared();
    panel.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    // The window goes back and forth between the first two Spaces: the first
    // cell, on screen at the top, gains or loses its row with every move; then
    // it is renamed where it lies. Floor and Grid samples alternate, each pair
    // printed as one line under `key`. `change` makes the change and says the
    // title the row must then show, if any.
    Mover mover(window);
    uint32_t desktop = 0;
    const auto samples =
        [&](const char* key, bool renames,
            const std::function<std::optional<std::string>(bool grid, int i)>& change) {
            for (int i = 0; i < kMoves; ++i) {
                double floor = 0, shown = 0;
                for (const bool grid : {i % 2 == 1, i % 2 == 0}) {
                    const auto start = Clock::now();
                    const std::optional<std::string> title = change(grid, i);
                    if (!grid) {
                        // The floor: a bare client sees the window's property change.
                        mover.waitForChange(renames);
                        floor = msSince(start);
                    }
                    // The Grid's sample; after a floor sample, it only catches up.
                    const std::optional<double> painted =
                        untilShown(panel, window, desktop + 1, start, title);
                    if (!painted) {
                        std::fprintf(stderr, "grid_live_bench: the Grid did not follow a %s\n",
                                     key);
                        return false;
                    }
                    if (grid)
                        shown = *painted;
                    for (int k = 0; k < 3; ++k)
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
                std::printf("%s %.2f %.2f\n", key, floor, shown);
            }
            return true;
        };
    const bool followed =
        samples("move", false,
                [&](bool, int) -> std::optional<std::string> {
                    desktop ^= 1u;
                    mover.requestMove(desktop);
                    return std::nullopt;
                }) &&
        samples("rename", true, [&](bool grid, int i) -> std::optional<std::string> {
            const std::string title = "renamed " + std::to_string(i) + (grid ? "g" : "f");
            mover.rename(title);
            return title;
        });
    if (!followed)
        return 1;
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--child")
        return child(argc, argv, static_cast<xcb_window_t>(std::stoul(argv[2])));

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    test::TestDesktop desktop;
    bool ok = true;
    int opened = 0;
    for (const int total : {200, 1000}) {
        const int perDesktop = (total - opened) / kDesktops;
        std::vector<test::Window> windows;
        for (std::uint32_t d = 0; d < kDesktops; ++d)
            windows.push_back(desktop.openWindow({.title = "bench window",
                                                  .wmClass = "Bench",
                                                  .width = 200,
                                                  .height = 120,
                                                  .desktop = d,
                                                  .count = perDesktop}));
        opened = total;
        const std::uint32_t moved = windows.front().id();
        const test::RunResult r =
            desktop.runCapture({self, "--child", std::to_string(moved)}, std::chrono::seconds(300),
                               {"QT_QPA_PLATFORM=xcb"});
        std::vector<double> floors, shown, renameFloors, renamed;
        std::istringstream in(r.out);
        for (std::string key; in >> key;) {
            double f = 0, s = 0;
            in >> f >> s;
            (key == "rename" ? renameFloors : floors).push_back(f);
            (key == "rename" ? renamed : shown).push_back(s);
        }
        if (r.status != 0 || shown.empty()) {
            std::fprintf(stderr, "grid_live_bench --child failed (%d): %s%s\n", r.status,
                         r.out.c_str(), r.err.c_str());
            return 1;
        }
        const double floor = bench::median(floors), grid = bench::median(shown);
        std::printf("outside move with %d windows, median of %zu moves:\n", total, shown.size());
        std::printf("  %-34s %8.2f ms\n", "floor: bare xcb client sees it", floor);
        const bool met = grid <= 50;
        std::printf("  %-34s %8.2f ms (target <= 50) %-6s  %.2fx the floor\n",
                    "grid: move -> painted", grid, met ? "ok" : "MISSED",
                    floor > 0 ? grid / floor : 0);
        if (total == 1000)
            ok &= met;
        if (!renamed.empty()) {
            const double renameFloor = bench::median(renameFloors);
            const double renameGrid = bench::median(renamed);
            std::printf("outside rename with %d windows, median of %zu renames:\n", total,
                        renamed.size());
            std::printf("  %-34s %8.2f ms\n", "floor: bare xcb client sees it", renameFloor);
            std::printf("  %-34s %8.2f ms  %.2fx the floor\n", "grid: rename -> painted",
                        renameGrid, renameFloor > 0 ? renameGrid / renameFloor : 0);
        }
    }
    return ok ? 0 : 1;
}
