// Times `vantorel --dump-windows` against `wmctrl -lp` on a test desktop with
// 1000 windows, alternating the two, and prints both medians and their ratio.

#include "bench_util.h"

#include <cstdio>
#include <cstdlib>

using namespace vantorel;

int main(int argc, char** argv) {
    const int windows = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;

    bench::helperOutputToLog("dump_windows_bench");
    test::TestDesktop desktop({.desktops = 4});
    // Four testwin processes of 250 windows each, one per desktop.
    for (uint32_t d = 0; d < 4; ++d)
        desktop.openWindow(
            {.title = "bench " + std::to_string(d), .desktop = d, .count = windows / 4});

    // One untimed run of each first, so that neither pays for cold caches.
    bench::timedRun(desktop, {bench::binDir() + "/vantorel", "--dump-windows"});
    bench::timedRun(desktop, {"wmctrl", "-lp"});

    std::vector<double> ours, theirs;
    test::RunResult sample;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(
            bench::timedRun(desktop, {bench::binDir() + "/vantorel", "--dump-windows"}, &sample));
        theirs.push_back(bench::timedRun(desktop, {"wmctrl", "-lp"}));
    }
    const double a = bench::median(ours), b = bench::median(theirs);
    std::printf("windows: %d, runs: %d each\n", windows, runs);
    std::printf("vantorel --dump-windows median: %.1f ms (fastest %.1f)\n", a,
                *std::min_element(ours.begin(), ours.end()));
    std::printf("wmctrl -lp median:              %.1f ms (fastest %.1f)\n", b,
                *std::min_element(theirs.begin(), theirs.end()));
    std::printf("ratio: %.3f (target: at most 0.2)\n", a / b);
    std::printf("dump first line: %s\n", sample.out.substr(0, sample.out.find('\n')).c_str());
    return bench::verdict(a / b <= 0.2);
}
