// The Grid window with many windows on the test desktop: show to first
// paint (first show of the process and later shows), refresh with redraw,
// and the resident memory with the Grid open. The parent opens the windows
// and runs this program again with --child for each sample, so that every
// first show is a real first show. Text has been drawn once before (as the
// running application has drawn its menu by the time the Grid is asked
// for), so the font set-up is not counted. Next to each wall time it prints
// the process's CPU time for the same span: on a loaded machine the wall
// time mostly measures waiting for the processor.
//
//   grid_bench            prints the figures; exits 1 when a target is missed
//   grid_bench --child    (on a test desktop) one sample, printed as one line

#include "bench_util.h"
#include "grid/view/grid_panel.h"
#include "grid/view/grid_view.h"
#include "grid/view/space_cell_view.h"
#include "platform/platform_factory.h"
#include "platform/seams.h"
#include "test_desktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <time.h>
#include <vector>

namespace {

using namespace vantorel;
using Clock = std::chrono::steady_clock;

// Records when a Space cell is next painted.
class PaintWatch : public QObject {
  public:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::Paint && dynamic_cast<SpaceCellView*>(target) && !painted) {
            painted = Clock::now();
            loop.quit();
        }
        return false;
    }
    // Runs the event loop until the next cell paint; its time since `start` in ms.
    double waitSince(Clock::time_point start) {
        if (!painted) {
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const double ms =
            painted ? std::chrono::duration<double, std::milli>(*painted - start).count() : 1e9;
        painted.reset();
        return ms;
    }
    std::optional<Clock::time_point> painted;
    QEventLoop loop;
};

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int child(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const Result<Platform*, std::string> platform = openPlatform();
    if (!platform) {
        std::fprintf(stderr, "grid_bench: %s\n", platform.error().c_str());
        return 1;
    }
    installSeams(platform.value()->commandLineSeams());
    PaintWatch watch;
    app.installEventFilter(&watch);
    GridPanel& panel = GridPanel::shared();
    (void)QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Vantorel"));

    auto start = Clock::now();
    double cpuStart = cpuMs();
    panel.show();
    const double cold = watch.waitSince(start);
    const double coldCpu = cpuMs() - cpuStart;
    settle();

    std::vector<double> warm, warmCpu, refresh, refreshCpu;
    for (int i = 0; i < 5; ++i) {
        panel.window()->hide();
        settle();
        watch.painted.reset();
        start = Clock::now();
        cpuStart = cpuMs();
        panel.show();
        warm.push_back(watch.waitSince(start));
        warmCpu.push_back(cpuMs() - cpuStart);
        settle();
    }
    for (int i = 0; i < 5; ++i) {
        const int before = panel.view()->redrawCount();
        start = Clock::now();
        cpuStart = cpuMs();
        panel.model().refresh();
        while (panel.view()->redrawCount() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(); // the layout the redraw asked for
        refresh.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        refreshCpu.push_back(cpuMs() - cpuStart);
    }
    // Scrolling through the thousand rows: a jump to the far end and back.
    std::vector<double> scroll;
    QScrollBar* bar = panel.view()->scrollArea()->verticalScrollBar();
    for (int i = 0; i < 6; ++i) {
        watch.painted.reset();
        start = Clock::now();
        bar->setValue(i % 2 == 0 ? bar->maximum() : bar->minimum() + bar->pageStep());
        scroll.push_back(watch.waitSince(start));
        settle();
    }
    std::size_t rows = 0;
    for (SpaceCellView* cell : panel.view()->cells())
        rows += cell->rows().size();
    std::printf("cold %.1f %.1f warm %.1f %.1f refresh %.1f %.1f scroll %.1f rss %.1f rows %zu\n",
                cold, coldCpu, bench::median(warm), bench::median(warmCpu), bench::median(refresh),
                bench::median(refreshCpu), bench::median(scroll), residentMB(), rows);
    std::fflush(stdout);
    std::_Exit(0);
}

struct Sample {
    double cold = 0, coldCpu = 0, warm = 0, warmCpu = 0, refresh = 0, refreshCpu = 0, scroll = 0,
           rss = 0;
    std::size_t rows = 0;
};

std::vector<Sample> sample(test::TestDesktop& desktop, const std::string& self, int runs) {
    std::vector<Sample> out;
    for (int i = 0; i < runs; ++i) {
        const test::RunResult r = desktop.runCapture({self, "--child"}, std::chrono::seconds(120),
                                                     {"QT_QPA_PLATFORM=xcb"});
        std::istringstream in(r.out);
        Sample s;
        std::string key;
        in >> key >> s.cold >> s.coldCpu >> key >> s.warm >> s.warmCpu >> key >> s.refresh >>
            s.refreshCpu >> key >> s.scroll >> key >> s.rss >> key >> s.rows;
        std::fprintf(stderr, "  sample: %s", r.out.c_str());
        if (r.status != 0 || !in) {
            std::fprintf(stderr, "grid_bench --child failed (%d): %s%s\n", r.status, r.out.c_str(),
                         r.err.c_str());
            continue;
        }
        out.push_back(s);
    }
    return out;
}

bool report(const char* what, double value, double target, const char* unit,
            std::optional<double> cpu = std::nullopt) {
    const bool ok = value <= target;
    std::printf("  %-30s %8.1f %s (target <= %.0f) %-6s", what, value, unit, target,
                ok ? "ok" : "MISSED");
    if (cpu)
        std::printf("  cpu %.1f ms", *cpu);
    std::printf("\n");
    return ok;
}

double medianOf(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& s : samples)
        values.push_back(s.*field);
    return bench::median(values);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child")
        return child(argc, argv);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    test::TestDesktop desktop;
    bool ok = true;
    constexpr int kRuns = 5;
    int opened = 0;
    for (const int total : {200, 1000}) {
        const int perDesktop = (total - opened) / 4;
        for (std::uint32_t d = 0; d < 4; ++d)
            desktop.openWindow({.title = "bench window",
                                .wmClass = "Bench",
                                .width = 200,
                                .height = 120,
                                .desktop = d,
                                .count = perDesktop});
        opened = total;
        const std::vector<Sample> samples = sample(desktop, self, kRuns);
        if (samples.empty())
            return 1;
        std::printf("grid with %d windows (%zu rows shown), median of %zu processes:\n", total,
                    samples.front().rows, samples.size());
        const double target = total == 200 ? 100 : 250;
        ok &= report("first show -> first paint", medianOf(samples, &Sample::cold), target, "ms",
                     medianOf(samples, &Sample::coldCpu));
        ok &= report("later show -> first paint", medianOf(samples, &Sample::warm), target, "ms",
                     medianOf(samples, &Sample::warmCpu));
        if (total == 1000) {
            ok &= report("refresh -> redrawn", medianOf(samples, &Sample::refresh), 250, "ms",
                         medianOf(samples, &Sample::refreshCpu));
            ok &= report("scroll far -> painted", medianOf(samples, &Sample::scroll), 50, "ms");
            ok &= report("resident memory, grid open", medianOf(samples, &Sample::rss), 120, "MB");
        }
    }
    return ok ? 0 : 1;
}
