// A second start of `vantorel` while the application runs, on a test desktop
// with 200 other windows: how long the second process lives, and the time from
// its start to the Grid painted on screen, against a floor measured in the
// same run, in turn (A, B, C, A, B, C, ...):
//   A. `vantorel`, which asks the running application over its activation
//      socket (targets: its process at most 5 ms, timed alone beside
//      /bin/true, and the Grid painted at most 1.3x the floor; both medians);
//   B. the floor: the same request sent by this already-running process, so
//      the running Qt process shows its Grid with no process started at all;
//   C. `vantorel-app`, which loads the toolkit first: what a second start cost
//      when `vantorel` replaced itself with it.
// Between rounds the Grid is closed (it hides). Usage: second_start_bench
// [ROUNDS] (30 by default). Exits 1 when a target is missed.

#include "bench_util.h"
#include "platform/linux/single_instance.h"
#include "platform/x11/connection.h"
#include "session_bus.h"
#include "yabai_server.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <xcb/xcb.h>

using namespace vantorel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The screen's pixels in a rectangle, to see when something is painted there.
std::string pixels(xcb_connection_t* c, xcb_window_t root, int x, int y, int w, int h) {
    x11::Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), ~0u),
        nullptr));
    if (!image)
        return {};
    return std::string(reinterpret_cast<const char*>(xcb_get_image_data(image.get())),
                       xcb_get_image_data_length(image.get()));
}

struct Figures {
    std::vector<double> times;
    int missed = 0;
    double median() const { return bench::median(times); }
    void print(const char* what) const {
        std::printf("%-52s median %7.2f ms, fastest %7.2f, slowest %7.2f, missed %d of %zu\n", what,
                    median(), times.empty() ? 0.0 : *std::min_element(times.begin(), times.end()),
                    times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), missed,
                    times.size() + missed);
    }
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    constexpr double kProcessTarget = 5, kPaintedRatioTarget = 1.3;

    bench::helperOutputToLog("second_start_bench");
    test::TestDesktop desktop({.desktops = 4});
    test::SessionBus bus;
    desktop.openWindow({.title = "other", .desktop = 0, .count = 200});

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

    const std::filesystem::path folder = desktop.home() / "runtime" / "vantorel";
    const std::string key = desktop.display().substr(1) + ".0";
    auto conn = x11::Connection::open(desktop.display().c_str());
    xcb_connection_t* c = conn->xcb();

    const auto gridWindow = [&]() -> std::optional<std::uint32_t> {
        for (std::uint32_t w : desktop.clientList())
            if (desktop.windowName(w) == "Vantorel Grid")
                return w;
        return std::nullopt;
    };
    // Untimed: the Grid closed and what lies under it painted again.
    const auto closeGrid = [&] {
        if (const auto grid = gridWindow())
            desktop.runCapture({"wmctrl", "-i", "-c", test::hexWindowID(*grid)});
        desktop.waitFor([&] { return !gridWindow(); }, 5s);
        std::this_thread::sleep_for(150ms);
    };
    // The area the Grid covers once shown (centred, 700 x 500 on 1280 x 800).
    constexpr int ax = 600, ay = 392, aw = 64, ah = 16;
    const auto awaitPainted = [&](const std::string& before, Clock::time_point start,
                                  Figures& painted) {
        const auto deadline = start + 5s;
        while (pixels(c, conn->root(), ax, ay, aw, ah) == before) {
            if (Clock::now() > deadline) {
                ++painted.missed;
                return;
            }
            std::this_thread::sleep_for(200us);
        }
        painted.times.push_back(since(start));
    };
    // A second start by `program`: its life and its Grid painted, both from its start.
    const auto secondStart = [&](const std::string& program, Figures& process, Figures& painted) {
        closeGrid();
        const std::string before = pixels(c, conn->root(), ax, ay, aw, ah);
        const auto start = Clock::now();
        const pid_t pid = desktop.spawn({program}, {bus.envEntry()});
        std::optional<double> ended;
        const auto deadline = start + 5s;
        bool shown = false;
        while ((!ended || !shown) && Clock::now() < deadline) {
            if (!ended && desktop.wait(pid, 0ms))
                ended = since(start);
            if (!shown && pixels(c, conn->root(), ax, ay, aw, ah) != before) {
                painted.times.push_back(since(start));
                shown = true;
            }
            std::this_thread::sleep_for(200us);
        }
        if (!shown)
            ++painted.missed;
        if (ended)
            process.times.push_back(*ended);
        else {
            ++process.missed;
            desktop.stop(pid);
        }
    };

    Figures ours, oursPainted, floorPainted, oldProcess, oldPainted, alone, bare;
    for (int i = 0; i < rounds; ++i) {
        secondStart(bench::binDir() + "/vantorel", ours, oursPainted);
        // The process alone, waited for and nothing else watched, with the
        // Grid shown: beside a process that does nothing at all.
        alone.times.push_back(bench::timedRun(desktop, {bench::binDir() + "/vantorel"}));
        bare.times.push_back(bench::timedRun(desktop, {"/bin/true"}));

        closeGrid();
        const std::string before = pixels(c, conn->root(), ax, ay, aw, ah);
        const auto start = Clock::now();
        if (sys::requestShowGrid(folder, key))
            awaitPainted(before, start, floorPainted);
        else
            ++floorPainted.missed;

        secondStart(bench::binDir() + "/vantorel-app", oldProcess, oldPainted);
    }
    closeGrid();

    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("rounds: %d, 200 other windows; load average %.1f (%ld CPUs)\n", rounds, load[0],
                ::sysconf(_SC_NPROCESSORS_ONLN));
    ours.print("vantorel, second start: the process");
    alone.print("vantorel, second start: the process alone");
    bare.print("/bin/true: a process that does nothing");
    oursPainted.print("vantorel, second start: start to Grid painted");
    floorPainted.print("floor: request from a running process to Grid painted");
    oldProcess.print("vantorel-app, second start: the process");
    oldPainted.print("vantorel-app, second start: start to Grid painted");
    const double ratio =
        floorPainted.median() > 0 ? oursPainted.median() / floorPainted.median() : 0;
    std::printf("second start's process: %.2f ms, alone %.2f ms (target: at most %.0f); "
                "/bin/true %.2f ms\n",
                ours.median(), alone.median(), kProcessTarget, bare.median());
    std::printf("second start to Grid painted: %.2fx the floor (target: at most %.1f); "
                "by vantorel-app %.2fx\n",
                ratio, kPaintedRatioTarget,
                floorPainted.median() > 0 ? oldPainted.median() / floorPainted.median() : 0);

    desktop.stop(app);
    if (const auto server = test::yabaiServerPid(desktop))
        test::stopForeignProcess(*server);
    return bench::verdict(ours.missed == 0 && oursPainted.missed == 0 && floorPainted.missed == 0 &&
                          ours.median() <= kProcessTarget && ratio > 0 &&
                          ratio <= kPaintedRatioTarget);
}
