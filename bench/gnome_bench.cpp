// On a headless GNOME Shell with foot windows (N besides the moved one, 200 by default):
//   - `vantorel --move W S` (with `yabai` running) against its floor: three processes that do
//     nothing (a move is vantorel and two yabai clients) plus the same move made by one direct
//     D-Bus call to the extension (gdbus, less one process) and read back by one call over an
//     open connection (target: at most 1.2x). Paired and interleaved; the ratio is the median
//     of the pairs' ratios.
//   - with the application running: ctrl+alt+super+2 to the window moved (target: median at
//     most 15 ms, from the shell taking the key, as on sway; from the key sent is printed too);
//     and ctrl+alt+super+space to the picker's first frame drawn against a plain
//     Qt process's new window on a key of its own (picker_floor_gnome; target: at most 1.3x
//     its median). Keys go through Mutter's RemoteDesktop API; the shell itself says when it
//     moved the window and when it drew a window's first frame (the test extension keeps the
//     times), so no polling adds to the figures. The picker's figures, and the hot key's from
//     the key sent, include the input helper's passing the keys on.
// The test desktop draws in software: with dozens of windows shown, a frame takes about
// 100 ms here, and a call to the shell made while it draws waits for it. So the other windows
// are on workspaces 2 to 4 (the moved one starts on 1, the one shown), and between
// measurements the shell is left a moment to draw what changed.
// Skips (exit 0) when gnome-shell, foot or python3-gi is missing; exits 1 when a target is
// missed. Usage: gnome_bench [windows] [rounds]

#include "bench_util.h"
#include "gnome_desktop.h"
#include "process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace vantorel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double timed(test::GnomeDesktop& desktop, const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    const test::RunResult r = desktop.runCapture(argv);
    const double took = ms(Clock::now() - start);
    if (r.status != 0)
        std::fprintf(bench::errors, "%s exited %d: %s\n", argv[0].c_str(), r.status, r.err.c_str());
    return took;
}

// The monotonic clock the shell's times are on, in microseconds.
int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// Leaves the shell time to draw what the last step changed.
void settle() {
    std::this_thread::sleep_for(300ms);
}

int workspaceOf(test::GnomeDesktop& desktop, uint32_t window) {
    for (const auto& w : desktop.windowsNow())
        if (w["id"] == window)
            return w["workspace"].get<int>();
    return -2;
}

} // namespace

int main(int argc, char** argv) {
    const int windows = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (auto why = test::GnomeDesktop::unavailable()) {
        std::printf("skipped: %s\n", why->c_str());
        return 0;
    }
    bench::helperOutputToLog("gnome-bench");
    test::GnomeDesktop desktop;
    std::printf("GNOME Shell with %d foot windows besides the moved one\n", windows);
    for (int i = 0; i < windows; ++i)
        desktop.openWindow("filler " + std::to_string(i), 2 + i % 3);
    const test::GnomeWindow moved = desktop.openWindow("moved", 1);
    const std::string bin = VANTOREL_BIN_DIR;
    const std::string id = std::to_string(moved.id);
    const std::string busName = "com.quillon.Vantorel.Shell";

    // The command-line move and its floor.
    const pid_t yabai = desktop.spawn({bin + "/yabai"});
    desktop.waitFor(
        [&] {
            return timed(desktop, {bin + "/yabai", "-m", "query", "--spaces"}) > 0;
        },
        10s);
    std::vector<double> moves, floors, ratios;
    const auto spaceId = [&](int index) {
        return std::to_string(desktop.extensionDesktop()["workspaces"][index].get<uint64_t>());
    };
    const std::string there = spaceId(1);
    for (int r = 0; r < rounds; ++r) {
        settle();
        const double move = timed(desktop, {bin + "/vantorel", "--move", id, there});
        double floor = 0;
        for (int p = 0; p < 3; ++p)
            floor += timed(desktop, {"true"});
        desktop.testCall("Move", {moved.id, 0}); // back, so that each move moves
        settle();
        const auto direct = Clock::now();
        const test::RunResult r2 =
            desktop.runCapture({"gdbus", "call", "--session", "--dest", busName, "--object-path",
                                "/com/quillon/Vantorel/Shell", "--method",
                                "com.quillon.Vantorel.Shell1.MoveWindow", id, "1"});
        const double gdbusTook = ms(Clock::now() - direct);
        if (r2.status != 0)
            std::fprintf(bench::errors, "gdbus: %s\n", r2.err.c_str());
        // The read back, over a connection already open: the least a check can cost.
        const auto reading = Clock::now();
        const nlohmann::json back = desktop.extensionDesktopFor(moved.id);
        const double readTook = ms(Clock::now() - reading);
        bool readBack = false;
        for (const auto& w : back.value("windows", nlohmann::json::array()))
            readBack = readBack || (w["id"] == moved.id && w["workspace"] == 1);
        if (!readBack)
            std::fprintf(bench::errors, "the direct move is not read back: %s\n",
                         back.dump().c_str());
        // One process for the call: count the call alone by taking one do-nothing process off.
        const double oneProcess = timed(desktop, {"true"});
        floor += std::max(0.0, gdbusTook - oneProcess) + readTook;
        desktop.testCall("Move", {moved.id, 0});
        moves.push_back(move);
        floors.push_back(floor);
        ratios.push_back(move / floor);
    }
    const double moveRatio = bench::median(ratios);
    std::printf("vantorel --move: median %.1f ms; floor (3 processes, one D-Bus move, one read "
                "back): %.1f ms; "
                "ratio %.2f (target <= 1.2)\n",
                bench::median(moves), bench::median(floors), moveRatio);
    desktop.stop(yabai);

    // The keys with the application running.
    const pid_t app = desktop.spawn({bin + "/vantorel"});
    desktop.waitFor(
        [&] {
            return desktop.runCapture({bin + "/yabai", "-m", "query", "--spaces"}, 5s).status == 0;
        },
        20s);
    std::this_thread::sleep_for(1s);
    std::vector<double> keys, fromShell;
    for (int r = 0; r < rounds; ++r) {
        desktop.testCall("Focus", {moved.id});
        desktop.waitFor([&] { return desktop.state()["focus"] == moved.id; });
        settle();
        const int64_t start = nowUs();
        desktop.input("keys ctrl+alt+super+2");
        const bool arrived = static_cast<bool>(
            desktop.waitFor([&] { return desktop.movedAt(moved.id) > start; }, 5s));
        if (arrived && workspaceOf(desktop, moved.id) == 1) {
            const int64_t at = desktop.movedAt(moved.id);
            keys.push_back(double(at - start) / 1000.0);
            fromShell.push_back(double(at - desktop.acceleratorAt()) / 1000.0);
        } else
            std::fprintf(bench::errors, "press %d: the window did not move to workspace 2\n", r);
        settle(); // the application reads the move back before it is undone
        desktop.testCall("Move", {moved.id, 0});
        desktop.testCall("ShowWorkspace", {0});
    }
    // As on sway, from the compositor taking the key; the figure from the key sent adds the
    // input helper and Mutter's remote-desktop input.
    const double keyMedian = bench::median(fromShell);
    std::printf("ctrl+alt+super+2 to the window moved: median %.1f ms from the shell taking "
                "the key (target <= 15 ms), %.1f ms from the key sent, over %zu of %d presses\n",
                keyMedian, bench::median(keys), keys.size(), rounds);

    // The picker against a plain Qt window, interleaved; the first of each is a warm-up.
    const pid_t floorApp = desktop.spawn({std::string(VANTOREL_BENCH_DIR) + "/picker_floor_gnome"});
    const auto firstFrame = [&](const std::string& keysOn, const std::string& keysOff,
                                const std::string& title, std::vector<double>& into, bool keep) {
        settle();
        const int64_t start = nowUs();
        desktop.input(keysOn);
        if (!desktop.waitFor([&] { return desktop.firstFrameAt(title) > start; }, 10s)) {
            std::fprintf(bench::errors, "no window %s drawn\n", title.c_str());
            return;
        }
        if (keep)
            into.push_back(double(desktop.firstFrameAt(title) - start) / 1000.0);
        desktop.input(keysOff);
        if (!desktop.waitFor(
                [&] {
                    for (const auto& w : desktop.windowsNow())
                        if (w["title"] == title)
                            return false;
                    return true;
                },
                5s))
            std::fprintf(bench::errors, "window %s did not close\n", title.c_str());
    };
    std::vector<double> pickers, floorsShown;
    for (int r = 0; r <= rounds; ++r) {
        firstFrame("keys ctrl+alt+super+space", "keys Escape", "Vantorel", pickers, r > 0);
        firstFrame("keys ctrl+alt+super+0", "keys ctrl+alt+super+0", "Floor", floorsShown, r > 0);
    }
    const double pickerMedian = bench::median(pickers), floorMedian = bench::median(floorsShown);
    const double pickerRatio = floorMedian > 0 ? pickerMedian / floorMedian : 0;
    std::printf("ctrl+alt+super+space to the picker drawn: median %.1f ms over %zu of %d; "
                "a plain Qt window: %.1f ms over %zu; ratio %.2f (target <= 1.3)\n",
                pickerMedian, pickers.size(), rounds, floorMedian, floorsShown.size(), pickerRatio);
    desktop.stop(floorApp);
    desktop.stop(app);
    return bench::verdict(moveRatio <= 1.2 && keyMedian <= 15 &&
                          keys.size() == static_cast<size_t>(rounds) && pickerRatio > 0 &&
                          pickerRatio <= 1.3 && pickers.size() == static_cast<size_t>(rounds) &&
                          floorsShown.size() == static_cast<size_t>(rounds));
}
