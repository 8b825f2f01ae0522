// Times `vantorel --move` (query, move and verification) on a test desktop
// with 200 other windows against two others, in turn (A, B, A, C, ...), in
// five runs, and states the median of the runs against the targets:
//   - `wmctrl -i -r WID -t N`, which verifies nothing (target: at most 1.2x);
//   - the same followed by `xprop -id WID _NET_WM_DESKTOP`, a move verified
//     by reading the window's desktop back (target: at most 0.5x).
// The ratios are medians of the pairs' ratios, so that the machine's speed
// drifting during the run does not count. It also counts how many of our
// moves were verified on the first read of the window's Spaces, and what
// three processes that do nothing cost: the floor of a move made of three
// processes. Exits 1 when a target is missed.

#include "bench_util.h"
#include "common/clock.h"
#include "common/log.h"
#include "mover/space_move.h"
#include "mover/yabai.h"
#include "platform/x11/x11_window_system.h"
#include "spaces/window_server_adapter.h"
#include "yabai_server.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <tuple>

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

// One run's figures.
struct Run {
    double ours = 0, bare = 0, verified = 0;  // medians, ms
    double bareRatio = 0, verifiedRatio = 0;  // medians of the pairs' ratios
    double vantorelStart = 0, yabaiStart = 0; // processes that do nothing, ms
    double floor() const { return vantorelStart + 2 * yabaiStart; }
};

// `moves` pairs of each, in turn. Every command moves the window: ours to
// Spaces 2 and 4, the others to desktops 2 and 0 (Spaces 3 and 1).
Run timeMoves(test::TestDesktop& desktop, uint32_t wid, int moves) {
    const std::string id = std::to_string(wid);
    const std::string vantorel = bench::binDir() + "/vantorel";
    const std::string yabai = bench::binDir() + "/yabai";
    std::vector<double> ours, bare, verified, bareRatios, verifiedRatios, vantorelStarts,
        yabaiStarts;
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
        if (i % 4 == 0) {
            vantorelStarts.push_back(bench::timedRun(desktop, {vantorel, "--help"}));
            yabaiStarts.push_back(bench::timedRun(desktop, {yabai, "--help"}));
        }
    }
    return {bench::median(ours),       bench::median(bare),           bench::median(verified),
            bench::median(bareRatios), bench::median(verifiedRatios), bench::median(vantorelStarts),
            bench::median(yabaiStarts)};
}

} // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::atoi(argv[1]) : 100;
    constexpr int kRuns = 5;

    bench::helperOutputToLog("move_bench");
    test::TestDesktop desktop({.desktops = 4});
    desktop.openWindow({.title = "other", .desktop = 0, .count = 200});
    const uint32_t wid = desktop.openWindow({.title = "moved", .desktop = 0}).id();
    test::startYabaiServer(desktop);

    std::vector<Run> runs;
    for (int run = 0; run < kRuns; ++run)
        runs.push_back(timeMoves(desktop, wid, moves));

    // The same move in this process, to see how often verification needed a sleep.
    for (const std::string& var : desktop.env())
        if (var.rfind("DISPLAY=", 0) == 0 || var.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
            var.rfind("HOME=", 0) == 0)
            ::putenv(const_cast<char*>(var.c_str()));
    auto conn = x11::Connection::open(desktop.display().c_str());
    x11::X11WindowSystem system(conn.get());
    WindowServerAdapter server(system);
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

    const auto medianOf = [&](double Run::*field) {
        std::vector<double> v;
        for (const Run& r : runs)
            v.push_back(r.*field);
        return bench::median(v);
    };
    std::printf("%d runs of %d pairs each, 200 other windows; per run (ms and ratios):\n", kRuns,
                moves);
    std::printf("  run  vantorel --move  wmctrl -t  wmctrl -t + xprop  ratio to -t  ratio to "
                "verified  3 idle processes\n");
    for (std::size_t i = 0; i < runs.size(); ++i)
        std::printf("  %3zu  %15.2f  %9.2f  %17.2f  %11.2f  %17.2f  %16.2f\n", i + 1, runs[i].ours,
                    runs[i].bare, runs[i].verified, runs[i].bareRatio, runs[i].verifiedRatio,
                    runs[i].floor());
    const double bareRatio = medianOf(&Run::bareRatio);
    const double verifiedRatio = medianOf(&Run::verifiedRatio);
    const double bare = medianOf(&Run::bare), verified = medianOf(&Run::verified);
    std::printf("median of the %d runs:\n", kRuns);
    std::printf("  vantorel --move:              %.2f ms\n", medianOf(&Run::ours));
    std::printf("  wmctrl -i -r -t:              %.2f ms\n", bare);
    std::printf("  wmctrl -t + xprop read-back:  %.2f ms\n", verified);
    std::printf("  ratio to wmctrl -t:           %.2f (target: at most 1.2)\n", bareRatio);
    std::printf("  ratio to the verified pair:   %.2f (target: at most 0.5)\n", verifiedRatio);

    // A move is three processes: vantorel, then a yabai client for the Space
    // list and one for the move. Started and ended with nothing to do, they
    // are the least such a move can cost.
    std::vector<double> floors;
    for (const Run& r : runs)
        floors.push_back(r.floor());
    const double floor = bench::median(floors);
    std::printf("floor of three processes per move: vantorel --help %.2f ms + 2 x yabai --help "
                "%.2f ms = %.2f ms, %.2fx wmctrl -t and %.2fx the verified pair\n",
                medianOf(&Run::vantorelStart), medianOf(&Run::yabaiStart), floor, floor / bare,
                floor / verified);
    // Each target on its own: the floor may lie above one and below the other.
    for (const auto& [name, ratio, target] :
         {std::tuple{"ratio to wmctrl -t", floor / bare, 1.2},
          std::tuple{"ratio to the verified pair", floor / verified, 0.5}})
        if (ratio > target)
            std::printf("  the target for the %s (%.1f) lies below this floor: with a client "
                        "process per yabai command no move can meet it\n",
                        name, target);

    const double firstReadShare = 100.0 * firstRead / moves;
    std::printf(
        "verified on the first read: %d of %d (%.1f %%, target: at least 99 %%); failed: %d\n",
        firstRead, moves, firstReadShare, failed);
    return bench::verdict(bareRatio <= 1.2 && verifiedRatio <= 0.5 && firstReadShare >= 99 &&
                          !failed);
}
