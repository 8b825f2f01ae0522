// Storms with the Grid shown (the real desktop platform, as the application runs it):
//   - X11 (a test desktop, 1000 windows of one testwin process): another client renames all
//     1000 windows in one burst (_NET_WM_NAME), then the process ends and all 1000 close at once;
//   - sway (a headless sway, 100 floating foot windows): each terminal retitles itself 10 times
//     in one burst, 1000 renames in all.
// For each: the longest turn of the Grid's main thread from the burst's start until the Grid
// has painted the truth (target: at most 50 ms), and the time from the burst's end (the window
// system has taken every change: the X server answered a round trip after the last request, or
// the window manager's client list holds none of the windows; sway has sent its last title
// event) to the Grid painted with the truth (target: at most 100 ms). The floor, in the same
// run: the window system's own worst reply during the burst (a bare client's round trips to
// the X server; sway's answer to a tree read, the read the Grid makes).
//
//   storm_bench                    prints the figures; exits 1 when a target is missed
//   storm_bench --child x11 PID    (on a test desktop) one line per storm
//   storm_bench --child sway GO N  (on a headless sway) the same

#include "bench_util.h"
#include "grid/view/grid_panel.h"
#include "grid/view/grid_view.h"
#include "grid/view/space_cell_view.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/platform_factory.h"
#include "platform/seams.h"
#include "platform/sway/ipc.h"
#include "sway_desktop.h"
#include "test_desktop.h"

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using namespace vantorel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kX11Windows = 1000;
constexpr int kSwayWindows = 100;
constexpr int kSwayRenamesEach = 10;
const std::string kFinal = "storm final";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The main thread's longest turn: the longest gap between the ticks of a timer due every
// millisecond, less that millisecond.
struct Turns {
    QTimer ticks;
    Clock::time_point last = Clock::now();
    double longest = 0;
    void attach() {
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest = std::max(longest, ms(now - last) - 1);
            last = now;
        });
        ticks.start();
    }
    void reset() {
        last = Clock::now();
        longest = 0;
    }
};

// The window system's own worst reply while the burst runs, on a thread of its own.
class Floor {
  public:
    explicit Floor(std::function<void()> roundTrip)
        : thread_([this, roundTrip = std::move(roundTrip)] {
              while (!stop_) {
                  const auto start = Clock::now();
                  roundTrip();
                  worst_ = std::max(worst_.load(), ms(Clock::now() - start));
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    double finish() {
        stop_ = true;
        thread_.join();
        return worst_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<double> worst_{0};
    std::thread thread_;
};

// Runs the event loop until a cell has painted from a model for which `truth` holds, or the
// view has redrawn from such a model and painted what it had to (the last changes may lie in
// cells scrolled out of sight, which paint nothing); the time it did, or nothing after 20 s.
std::optional<Clock::time_point> untilPainted(GridPanel& panel,
                                              const std::function<bool(GridModel&)>& truth) {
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
    watch.ready = [&] { return truth(panel.model()); };
    // The redraws the view had completed at the model's last change.
    int redrawsAtChange = panel.view()->redrawCount();
    const auto observer =
        panel.model().observe([&] { redrawsAtChange = panel.view()->redrawCount(); });
    QApplication::instance()->installEventFilter(&watch);
    const auto deadline = Clock::now() + 20s;
    while (!watch.painted && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!watch.painted && panel.view()->redrawCount() > redrawsAtChange &&
            !panel.view()->redrawing() && watch.ready()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!watch.painted)
                watch.painted = Clock::now();
        }
    }
    QApplication::instance()->removeEventFilter(&watch);
    panel.model().removeObserver(observer);
    return watch.painted;
}

// The windows the model lists with `title`.
int titled(GridModel& model, const std::function<bool(const std::string&)>& title) {
    std::set<CGWindowID> seen;
    for (const DisplaySpaces& display : model.displays.get())
        for (const auto& space : display.spaces)
            for (const WindowRecord& r : model.windowsOn(space.id))
                if (title(r.title))
                    seen.insert(r.windowID);
    return static_cast<int>(seen.size());
}

bool isStorm(const std::string& title) {
    return title.starts_with("storm");
}

// One storm: `burst` runs on a thread of its own and returns when the window system has taken
// all of it; prints "<name> <longest turn> <end to truth> <floor> <burst>".
bool storm(const char* name, GridPanel& panel, Turns& turns, std::function<void()> roundTrip,
           const std::function<void()>& burst, const std::function<bool(GridModel&)>& truth) {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Floor floor(std::move(roundTrip));
    std::atomic<int64_t> ended{0};
    const auto start = Clock::now();
    turns.reset();
    std::thread burster([&] {
        burst();
        ended = Clock::now().time_since_epoch().count();
    });
    const std::optional<Clock::time_point> painted = untilPainted(panel, truth);
    burster.join();
    const double worst = floor.finish();
    if (!painted) {
        std::fprintf(stderr, "storm_bench: the Grid did not show the truth after the %s\n", name);
        return false;
    }
    const Clock::time_point end{Clock::duration(ended.load())};
    std::printf("%s %.2f %.2f %.2f %.2f\n", name, turns.longest, ms(*painted - end), worst,
                ms(end - start));
    std::fflush(stdout);
    return true;
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return atom;
}

void roundTrip(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

int x11Child(GridPanel& panel, Turns& turns, const std::vector<pid_t>& owners) {
    std::vector<xcb_window_t> windows;
    for (const DisplaySpaces& display : panel.model().displays.get())
        for (const auto& space : display.spaces)
            for (const WindowRecord& r : panel.model().windowsOn(space.id))
                if (isStorm(r.title))
                    windows.push_back(r.windowID);
    if (windows.size() != kX11Windows) {
        std::fprintf(stderr, "storm_bench: the Grid lists %zu of %d windows\n", windows.size(),
                     kX11Windows);
        return 1;
    }
    xcb_connection_t* pinger = xcb_connect(nullptr, nullptr);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t name = intern(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    const xcb_atom_t clients = intern(c, "_NET_CLIENT_LIST");
    const auto ping = [pinger] { roundTrip(pinger); };
    const bool renamed = storm(
        "x11-rename", panel, turns, ping,
        [&] {
            for (xcb_window_t w : windows)
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, utf8, 8,
                                    static_cast<uint32_t>(kFinal.size()), kFinal.data());
            roundTrip(c);
        },
        [](GridModel& m) {
            return titled(m, [](const std::string& t) { return t == kFinal; }) == kX11Windows;
        });
    const std::set<xcb_window_t> ours(windows.begin(), windows.end());
    const bool closed =
        renamed &&
        storm(
            "x11-close", panel, turns, ping,
            [&] {
                for (pid_t owner : owners)
                    ::kill(owner, SIGKILL);
                // Until the window manager lists none of them.
                for (;;) {
                    xcb_get_property_reply_t* r = xcb_get_property_reply(
                        c, xcb_get_property(c, 0, root, clients, XCB_ATOM_WINDOW, 0, 1u << 20),
                        nullptr);
                    bool any = false;
                    if (r) {
                        const auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(r));
                        const int n = xcb_get_property_value_length(r) / 4;
                        for (int i = 0; i < n && !any; ++i)
                            any = ours.count(ids[i]) > 0;
                    }
                    std::free(r);
                    if (!any)
                        return;
                    std::this_thread::sleep_for(1ms);
                }
            },
            [](GridModel& m) { return titled(m, isStorm) == 0; });
    xcb_disconnect(c);
    xcb_disconnect(pinger);
    return closed ? 0 : 1;
}

int swayChild(GridPanel& panel, Turns& turns, const std::string& go, int windows) {
    const std::string socket = std::getenv("SWAYSOCK");
    auto events = sway::IpcEventStream::subscribe(socket, {sway::EventType::window});
    auto pinger = sway::IpcConnection::connect(socket);
    if (!events || !pinger) {
        std::fprintf(stderr, "storm_bench: cannot reach sway\n");
        return 1;
    }
    const bool renamed = storm(
        "sway-rename", panel, turns,
        [&] { (void)pinger.value().request(sway::MessageType::getTree); },
        [&] {
            // Every terminal waits on the pipe: opened and closed, it lets them all go.
            if (const int fd = ::open(go.c_str(), O_WRONLY | O_CLOEXEC); fd >= 0)
                ::close(fd);
            // Until sway has told every window's last title.
            std::set<uint64_t> done;
            while (static_cast<int>(done.size()) < windows) {
                auto got = events.value().waitForEvents(5s);
                if (!got || got.value().empty())
                    return;
                for (const sway::IpcEvent& e : got.value()) {
                    const auto& con = e.payload.value("container", nlohmann::json::object());
                    if (e.payload.value("change", "") == "title" && con.value("name", "") == kFinal)
                        done.insert(con.value("id", uint64_t{0}));
                }
            }
        },
        [windows](GridModel& m) {
            return titled(m, [](const std::string& t) { return t == kFinal; }) == windows;
        });
    return renamed ? 0 : 1;
}

int child(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const Result<Platform*, std::string> windowSystem = openPlatform();
    if (!windowSystem) {
        std::fprintf(stderr, "storm_bench: %s\n", windowSystem.error().c_str());
        return 1;
    }
    auto* platform = new DesktopPlatform(*windowSystem.value(), std::string());
    if (const Status<std::string> open = platform->open(); !open) {
        std::fprintf(stderr, "storm_bench: %s\n", open.error().c_str());
        return 1;
    }
    installSeams(platform->seams());
    GridPanel& panel = GridPanel::shared();
    panel.show();
    const int expected = std::string(argv[2]) == "x11" ? kX11Windows : std::stoi(argv[4]);
    const auto listed = [&] { return titled(panel.model(), isStorm) == expected; };
    const auto deadline = Clock::now() + 120s;
    while (!listed() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!listed()) {
        std::fprintf(stderr, "storm_bench: the Grid lists %d of %d windows\n",
                     titled(panel.model(), isStorm), expected);
        return 1;
    }
    Turns turns;
    turns.attach();
    std::vector<pid_t> owners;
    for (int i = 3; std::string(argv[2]) == "x11" && i < argc; ++i)
        owners.push_back(static_cast<pid_t>(std::stol(argv[i])));
    const int status = std::string(argv[2]) == "x11" ? x11Child(panel, turns, owners)
                                                     : swayChild(panel, turns, argv[3], expected);
    std::fflush(stdout);
    std::_Exit(status);
}

struct Figures {
    double turn = 0, truth = 0, floor = 0, burst = 0;
};

std::optional<Figures> figures(const std::string& out, const std::string& name) {
    std::istringstream in(out);
    for (std::string key; in >> key;) {
        Figures f;
        in >> f.turn >> f.truth >> f.floor >> f.burst;
        if (key == name)
            return f;
    }
    return std::nullopt;
}

bool report(const char* what, const std::optional<Figures>& f) {
    if (!f) {
        std::printf("%s: no figures\n", what);
        return false;
    }
    const bool turnMet = f->turn <= 50, truthMet = f->truth <= 100;
    std::printf("%s (burst %.0f ms):\n", what, f->burst);
    std::printf("  %-44s %8.2f ms\n", "floor: the window system's worst reply", f->floor);
    std::printf("  %-44s %8.2f ms (target <= 50)  %s\n", "longest main-thread turn", f->turn,
                turnMet ? "ok" : "MISSED");
    std::printf("  %-44s %8.2f ms (target <= 100) %s\n", "burst's end -> the Grid shows the truth",
                f->truth, truthMet ? "ok" : "MISSED");
    return turnMet && truthMet;
}

bool x11Storms(const std::string& self) {
    test::TestDesktop desktop;
    // In one process, so that ending it closes them all at once; the window manager takes its
    // time to manage a thousand, so they come in four rounds of their own.
    std::vector<pid_t> owners;
    for (int round = 0; round < 4; ++round)
        owners.push_back(desktop
                             .openWindow({.title = "storm",
                                          .wmClass = "Storm",
                                          .width = 200,
                                          .height = 120,
                                          .desktop = static_cast<uint32_t>(1 + round % 3),
                                          .count = kX11Windows / 4})
                             .pids.at(0));
    const test::RunResult r = desktop.runCapture(
        {self, "--child", "x11", std::to_string(owners[0]), std::to_string(owners[1]),
         std::to_string(owners[2]), std::to_string(owners[3])},
        300s, {"QT_QPA_PLATFORM=xcb"});
    if (r.status != 0)
        std::fprintf(stderr, "storm_bench --child x11 failed (%d): %s%s\n", r.status, r.out.c_str(),
                     r.err.c_str());
    const bool renames = report("X11: 1000 windows renamed at once", figures(r.out, "x11-rename"));
    const bool closes = report("X11: 1000 windows closed at once", figures(r.out, "x11-close"));
    return r.status == 0 && renames && closes;
}

bool swayStorms(const std::string& self) {
    if (auto why = test::SwayDesktop::unavailable()) {
        std::printf("sway: skipped (%s)\n", why->c_str());
        return true;
    }
    test::SwayDesktop desktop(
        {.workspaces = 1, .extraConfig = {"for_window [title=\"^storm\"] floating enable"}});
    // Each terminal retitles itself in a burst once `go`, a pipe, is opened for writing.
    const std::filesystem::path go = desktop.home() / "go";
    if (::mkfifo(go.c_str(), 0666) != 0) {
        std::fprintf(stderr, "storm_bench: cannot make %s\n", go.c_str());
        return false;
    }
    const std::string script = "read -r _ < '" + go.string() + "'; i=0; while [ $i -lt " +
                               std::to_string(kSwayRenamesEach - 1) +
                               " ]; do printf '\\033]2;storm %d\\007' $i; i=$((i+1)); done; "
                               "printf '\\033]2;" +
                               kFinal + "\\007'; exec sleep 600";
    const auto stormWindows = [&] {
        int n = 0;
        nlohmann::json tree;
        try {
            tree = desktop.tree();
        } catch (const std::exception&) {
            return -1; // sway busy: asked again
        }
        std::vector<nlohmann::json> stack{std::move(tree)};
        while (!stack.empty()) {
            nlohmann::json node = std::move(stack.back());
            stack.pop_back();
            if (node.value("name", nlohmann::json()).is_string() &&
                node["name"].get<std::string>() == "storm")
                ++n;
            for (const char* key : {"nodes", "floating_nodes"})
                for (auto& child : node.value(key, nlohmann::json::array()))
                    stack.push_back(std::move(child));
        }
        return n;
    };
    // In rounds of ten: a hundred terminals starting at once keep sway from answering.
    for (int opened = 0; opened < kSwayWindows; opened += 10) {
        for (int i = 0; i < 10; ++i)
            desktop.spawn({"foot", "-T", "storm", "sh", "-c", script});
        if (!desktop.waitFor([&] { return stormWindows() == opened + 10; }, 60s)) {
            std::fprintf(stderr, "storm_bench: sway lists %d of %d windows\n", stormWindows(),
                         opened + 10);
            return false;
        }
    }
    const test::RunResult r =
        desktop.runCapture({self, "--child", "sway", go.string(), std::to_string(kSwayWindows)},
                           300s, {"QT_QPA_PLATFORM=wayland"});
    if (r.status != 0)
        std::fprintf(stderr, "storm_bench --child sway failed (%d): %s%s\n", r.status,
                     r.out.c_str(), r.err.c_str());
    return report("sway: 100 windows retitled 10 times each at once (1000 renames)",
                  figures(r.out, "sway-rename")) &&
           r.status == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--child")
        return child(argc, argv);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    bench::helperOutputToLog("storm_bench");
    const auto run = [&](bool (*storms)(const std::string&), const char* what) {
        try {
            const bool met = storms(self);
            std::fflush(stdout);
            return met;
        } catch (const std::exception& e) {
            std::fprintf(bench::errors, "storm_bench: %s: %s\n", what, e.what());
            return false;
        }
    };
    const bool x11 = run(&x11Storms, "X11");
    const bool sway = run(&swayStorms, "sway");
    return bench::verdict(x11 && sway);
}
