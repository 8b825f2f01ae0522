// Times `vantorel --move` (query, move and verification) on a test desktop
// with 200 other windows against two others, in turn (A, B, A, C, ...):
//   - `wmctrl -i -r WID -t N`, which verifies nothing (target: at most 1.2x);
//   - the same followed by `xprop -id WID _NET_WM_DESKTOP`, a move verified
//     by reading the window's desktop back (target: at most 0.5x).
// The ratios are medians of the pairs' ratios, so that the machine's speed
// drifting during the run does not count. It also counts how many of our
// moves were verified on the first read of the window's Spaces. Exits 1 when a
// target is missed.

#include "bench_util.h"
#include "common/clock.h"
#include "common/log.h"
#include "mover/space_move.h"
#include "mover/yabai.h"
#include "platform/x11/x11_window_server.h"
#include "yabai_server.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace vantorel;

namespace {

// The system clock, counting the verification's sleeps.
class QuietLog final : public Log::Sink {
  public:
    void write(const Log::Entry&) override {}
};

class CountingClock final : public Clock {
  public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::nanoseconds d) override {
        ++sleeps;
        std::this_thread::sleep_for(d);
    }
    int sleeps = 0;
};

} // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::atoi(argv[1]) : 200;

    bench::helperOutputToLog("move_bench");
    test::TestDesktop desktop({.desktops = 4});
    desktop.openWindow({.title = "other", .desktop = 0, .count = 200});
    const uint32_t wid = desktop.openWindow({.title = "moved", .desktop = 0}).id();
    test::startYabaiServer(desktop);

    // Every command moves the window: ours to Spaces 2 and 4, the others to
    // desktops 2 and 0 (Spaces 3 and 1).
    const std::string id = std::to_string(wid);
    const std::string vantorel = bench::binDir() + "/vantorel";
    std::vector<double> ours, bare, verified, bareRatios, verifiedRatios;
    for (int i = 0; i < moves; ++i) {
        const double a1 = bench::timedRun(desktop, {vantorel, "--move", id, "2"});
        const double b = bench::timedRun(desktop, {"wmctrl", "-i", "-r", id, "-t", "2"});
        const double a2 = bench::timedRun(desktop, {vantorel, "--move", id, "4"});
        const double c = bench::timedRun(desktop, {"wmctrl", "-i", "-r", id, "-t", "0"}) +
                         bench::timedRun(desktop, {"xprop", "-id", id, "_NET_WM_DESKTOP"});
        ours.push_back(a1);
        ours.push_back(a2);
        bare.push_back(b);
        verified.push_back(c);
        bareRatios.push_back(a1 / b);
        verifiedRatios.push_back(a2 / c);
    }

    // The same move in this process, to see how often verification needed a sleep.
    for (const std::string& var : desktop.env())
        if (var.rfind("DISPLAY=", 0) == 0 || var.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
            var.rfind("HOME=", 0) == 0)
            ::putenv(const_cast<char*>(var.c_str()));
    auto conn = x11::Connection::open(desktop.display().c_str());
    x11::X11WindowServer server(conn.get());
    installWindowServer(&server);
    CountingClock clock;
    installClock(&clock);
    QuietLog quiet;
    Log::installSink(&quiet);
    Yabai::setExecutableDirForTesting(bench::binDir());
    int firstRead = 0, failed = 0;
    for (int i = 0; i < moves; ++i) {
        const int before = clock.sleeps;
        if (!SpaceManager::move(wid, i % 2 ? 3 : 2))
            ++failed;
        else if (clock.sleeps == before)
            ++firstRead;
    }

    const double bareRatio = bench::median(bareRatios);
    const double verifiedRatio = bench::median(verifiedRatios);
    const double firstReadShare = 100.0 * firstRead / moves;
    std::printf("pairs: %d of each, 200 other windows\n", moves);
    std::printf("vantorel --move median:              %.2f ms\n", bench::median(ours));
    std::printf("wmctrl -i -r -t median:              %.2f ms\n", bench::median(bare));
    std::printf("wmctrl -t + xprop read-back median:  %.2f ms\n", bench::median(verified));
    std::printf("ratio to wmctrl -t (median of pairs):   %.2f (target: at most 1.2)\n", bareRatio);
    std::printf("ratio to the verified pipeline:         %.2f (target: at most 0.5)\n",
                verifiedRatio);
    std::printf(
        "verified on the first read: %d of %d (%.1f %%, target: at least 99 %%); failed: %d\n",
        firstRead, moves, firstReadShare, failed);
    return bench::verdict(bareRatio <= 1.2 && verifiedRatio <= 0.5 && firstReadShare >= 99 &&
                          !failed);
}
