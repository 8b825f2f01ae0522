// Times `vantorel --move` (query, move and verification) against
// `wmctrl -i -r WID -t N` (which verifies nothing) on a test desktop with 200
// other windows, alternating, and counts how many of our moves were verified
// on the first read of the window's Spaces.

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench_util.h"
#include "common/clock.h"
#include "common/log.h"
#include "mover/space_move.h"
#include "mover/yabai.h"
#include "platform/x11/x11_window_server.h"
#include "yabai_server.h"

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

    // Processes: ours to Spaces 2 and 3 in turn, wmctrl to desktops 3 and 0.
    std::vector<double> ours, theirs;
    for (int i = 0; i < moves; ++i) {
        const std::string space = i % 2 ? "3" : "2";
        ours.push_back(bench::timedRun(
            desktop, {bench::binDir() + "/vantorel", "--move", std::to_string(wid), space}));
        theirs.push_back(bench::timedRun(
            desktop, {"wmctrl", "-i", "-r", std::to_string(wid), "-t", i % 2 ? "0" : "3"}));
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

    const double a = bench::median(ours), b = bench::median(theirs);
    std::printf("moves: %d each, 200 other windows\n", moves);
    std::printf("vantorel --move median:      %.2f ms\n", a);
    std::printf("wmctrl -i -r -t median:      %.2f ms\n", b);
    std::printf("ratio: %.2f (target: at most 1.5)\n", a / b);
    std::printf("verified on the first read: %d of %d (%.1f %%, target: at least 99 %%); failed: %d\n",
                firstRead, moves, 100.0 * firstRead / moves, failed);
    return bench::verdict(a / b <= 1.5 && firstRead >= 0.99 * moves);
}
