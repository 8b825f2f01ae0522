// The Grid window with many windows on the test desktop: show to first
// paint (first show of the process and later shows), refresh with redraw,
// a keystroke in its filter field, and the resident memory with the Grid open. The parent opens the
// windows and runs this program again with --child for each sample, so that every first show is a
// real first show. Text has been drawn once before (as the running application has drawn its menu
// by the time the Grid is asked for), so the font set-up is not counted. Next to each wall time it
// prints the process's CPU time for the same span: on a loaded machine the wall time mostly
// measures waiting for the processor.
//
// The floor, measured in the same run and the same way: a process that
// shows a plain window of the Grid's size and flags, which paints nothing.
// With 1000 desktops it also prints the longest time the event loop stayed
// blocked from the show until every cell is built, against one frame, with a
// plain window's first show beside it; split into the show() call, the turn of
// the first paint (a new window's buffer filled for the first time, with a
// plain window's beside it) and the turns while the cells are built.
//
//   grid_bench                 prints the figures; exits 1 when a target is missed
//   grid_bench --child         (on a test desktop) one sample, printed as one line
//   grid_bench --child-floor   (on a test desktop) one sample of the floor
//   grid_bench --child-blocks  (on a test desktop) the longest block while the Grid builds
//   grid_bench --child-blocks-floor  the same for a plain window
//   grid_bench --child-filter  (on a test desktop) keystrokes in the filter field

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
#include <QKeyEvent>
#include <QLineEdit>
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

// Records when a Space cell (or, for the floor, the plain window) is next painted.
class PaintWatch : public QObject {
  public:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted &&
            (dynamic_cast<SpaceCellView*>(target) || (floor && target == floor))) {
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
    QObject* floor = nullptr;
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
    ReadingSeams reading(platform.value()->windowSystem());
    installSeams(reading.seams());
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

// The floor: a plain top-level window of the Grid's size, shown first and
// then again, to its first paint.
int childFloor(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    PaintWatch watch;
    app.installEventFilter(&watch);
    (void)QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Vantorel"));
    auto start = Clock::now();
    double cpuStart = cpuMs();
    auto* window =
        new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    watch.floor = window;
    window->setWindowTitle(QStringLiteral("Floor"));
    window->resize(700, 500);
    window->show();
    const double cold = watch.waitSince(start);
    const double coldCpu = cpuMs() - cpuStart;
    settle();
    std::vector<double> warm, warmCpu;
    for (int i = 0; i < 5; ++i) {
        window->hide();
        settle();
        watch.painted.reset();
        start = Clock::now();
        cpuStart = cpuMs();
        window->show();
        warm.push_back(watch.waitSince(start));
        warmCpu.push_back(cpuMs() - cpuStart);
        settle();
    }
    std::printf("cold %.1f %.1f warm %.1f %.1f refresh 0 0 scroll 0 rss %.1f rows 0\n", cold,
                coldCpu, bench::median(warm), bench::median(warmCpu), residentMB());
    std::fflush(stdout);
    std::_Exit(0);
}

// Keystrokes in the Grid's filter field with every window listed: from the key
// to the cells painted with the rows that match. It types "125", a key at a
// time (narrowing), then takes it back with Backspace (widening, the dearer
// way: rows come back), twice. Prints the median of the keystrokes, the
// slowest, and how many painted (each should: each changes the rows).
int childFilter(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const Result<Platform*, std::string> platform = openPlatform();
    if (!platform) {
        std::fprintf(stderr, "grid_bench: %s\n", platform.error().c_str());
        return 1;
    }
    ReadingSeams reading(platform.value()->windowSystem());
    installSeams(reading.seams());
    PaintWatch watch;
    app.installEventFilter(&watch);
    GridPanel& panel = GridPanel::shared();
    const auto start = Clock::now();
    panel.show();
    watch.waitSince(start);
    // Every cell built and filled before the first key.
    const auto settled = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < settled)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    auto* field = panel.window()->findChild<QLineEdit*>();
    if (!field) {
        std::fprintf(stderr, "grid_bench: the Grid has no filter field\n");
        return 1;
    }
    // Each keystroke changes the rows: "1" keeps about a third of the windows,
    // "125" one a desktop, and each Backspace brings rows back.
    std::vector<std::pair<Qt::Key, QString>> keys;
    for (int round = 0; round < 2; ++round) {
        for (const QChar c : QStringLiteral("125"))
            keys.emplace_back(static_cast<Qt::Key>(c.unicode()), QString(c));
        for (int i = 0; i < 3; ++i)
            keys.emplace_back(Qt::Key_Backspace, QString());
    }
    std::vector<double> times;
    int painted = 0;
    for (const auto& [key, text] : keys) {
        const int before = panel.view()->redrawCount();
        watch.painted.reset();
        const auto pressed = Clock::now();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &release);
        while (panel.view()->redrawCount() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Then its paint; a redraw that changed no cell paints nothing.
        const auto redrawn = Clock::now();
        const auto until = redrawn + std::chrono::milliseconds(200);
        while (!watch.painted && Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        painted += watch.painted ? 1 : 0;
        const auto done = watch.painted.value_or(redrawn);
        times.push_back(std::chrono::duration<double, std::milli>(done - pressed).count());
        settle();
    }
    std::printf("filter %.1f %.1f painted %d of %zu\n", bench::median(times),
                *std::max_element(times.begin(), times.end()), painted, keys.size());
    std::fflush(stdout);
    std::_Exit(0);
}

// Notes the time a window first paints.
class FirstPaint : public QObject {
  public:
    std::optional<Clock::time_point> at;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !at)
            at = Clock::now();
        return false;
    }
};

// The longest span the event loop did not turn, from just before the Grid's
// first show until every cell is built and painted (a timer due every
// millisecond notes each turn), split three ways: the show() call itself; the
// turn of the window's first paint (from show()'s return when that is the same
// turn), which every new window pays; and the turns after it, while the cells
// are built. With `floor`, a plain window's first show instead.
int childBlocks(int argc, char** argv, bool floor) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const Result<Platform*, std::string> platform = openPlatform();
    if (!platform) {
        std::fprintf(stderr, "grid_bench: %s\n", platform.error().c_str());
        return 1;
    }
    ReadingSeams reading(platform.value()->windowSystem());
    installSeams(reading.seams());
    GridPanel& panel = GridPanel::shared();
    (void)QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Vantorel"));

    Clock::time_point last = Clock::now();
    std::optional<Clock::time_point> shown;
    FirstPaint firstPaint;
    double longest = 0, showBlock = 0, paintBlock = 0, buildBlock = 0;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double gap = ms(now - last);
        longest = std::max(longest, gap);
        if (shown && now > *shown) {
            // What of this turn came after the show() call.
            const double after = last < *shown ? ms(now - *shown) : gap;
            if (firstPaint.at && *firstPaint.at >= last)
                paintBlock = std::max(paintBlock, after);
            else
                buildBlock = std::max(buildBlock, after);
        }
        last = now;
    });
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> built;
    std::size_t spaces = 0;
    QWidget* plain = nullptr;
    QTimer::singleShot(0, [&] {
        const Clock::time_point before = Clock::now();
        if (floor) {
            plain = new QWidget(nullptr, Qt::Window);
            plain->resize(700, 500);
            plain->installEventFilter(&firstPaint);
            plain->show();
        } else {
            panel.show();
            panel.window()->installEventFilter(&firstPaint);
        }
        shown = Clock::now();
        showBlock = ms(*shown - before);
    });
    last = Clock::now();
    ticks.start();
    while (!built && Clock::now() - start < std::chrono::seconds(60)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (floor && plain) {
            built = Clock::now();
        } else if (panel.view() && panel.view()->redrawCount() > 0) {
            spaces = 0;
            for (const DisplaySpaces& disp : panel.model().displays.get())
                spaces += disp.spaces.size();
            if (spaces > 0 && panel.view()->cells().size() == spaces)
                built = Clock::now();
        }
    }
    // The layout and paint that follow the last cell count as well.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double buildMs = built ? ms(*built - start) : 1e9;
    std::printf("blocks %.1f %.1f %.1f %.1f built %.1f spaces %zu\n", longest, showBlock,
                paintBlock, buildBlock, buildMs, spaces);
    std::fflush(stdout);
    std::_Exit(0);
}

struct Sample {
    double cold = 0, coldCpu = 0, warm = 0, warmCpu = 0, refresh = 0, refreshCpu = 0, scroll = 0,
           rss = 0;
    std::size_t rows = 0;
};

std::vector<Sample> sample(test::TestDesktop& desktop, const std::string& self, int runs,
                           const char* mode = "--child") {
    std::vector<Sample> out;
    for (int i = 0; i < runs; ++i) {
        const test::RunResult r =
            desktop.runCapture({self, mode}, std::chrono::seconds(120), {"QT_QPA_PLATFORM=xcb"});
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
    if (argc > 1 && std::string(argv[1]) == "--child-floor")
        return childFloor(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--child-blocks")
        return childBlocks(argc, argv, false);
    if (argc > 1 && std::string(argv[1]) == "--child-filter")
        return childFilter(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--child-blocks-floor")
        return childBlocks(argc, argv, true);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    bool ok = true;
    constexpr int kRuns = 5;
    {
        test::TestDesktop desktop;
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
            // Grid and floor processes taken in turn, so that both see the same load.
            std::vector<Sample> samples, floors;
            for (int i = 0; i < kRuns; ++i) {
                for (Sample& s : sample(desktop, self, 1))
                    samples.push_back(s);
                for (Sample& s : sample(desktop, self, 1, "--child-floor"))
                    floors.push_back(s);
            }
            if (samples.empty() || floors.empty())
                return 1;
            std::printf("grid with %d windows (%zu rows), median of %zu processes:\n", total,
                        samples.front().rows, samples.size());
            const double coldTarget = total == 200 ? 100 : 150;
            const double warmTarget = total == 200 ? 100 : 60;
            ok &= report("first show -> first paint", medianOf(samples, &Sample::cold), coldTarget,
                         "ms", medianOf(samples, &Sample::coldCpu));
            report("  floor: plain window", medianOf(floors, &Sample::cold), coldTarget, "ms",
                   medianOf(floors, &Sample::coldCpu));
            ok &= report("later show -> first paint", medianOf(samples, &Sample::warm), warmTarget,
                         "ms", medianOf(samples, &Sample::warmCpu));
            report("  floor: plain window", medianOf(floors, &Sample::warm), warmTarget, "ms",
                   medianOf(floors, &Sample::warmCpu));
            if (total == 1000) {
                ok &= report("refresh -> redrawn", medianOf(samples, &Sample::refresh), 250, "ms",
                             medianOf(samples, &Sample::refreshCpu));
                ok &= report("scroll far -> painted", medianOf(samples, &Sample::scroll), 50, "ms");
                // The Grid with one widget per window row, measured with this benchmark.
                constexpr double kRowWidgetsMB = 34.5;
                ok &= report("resident memory, grid open", medianOf(samples, &Sample::rss),
                             kRowWidgetsMB, "MB");
                std::printf("  %-30s %8.1f MB (one widget per row: %.1f MB)\n",
                            "  floor: plain window", medianOf(floors, &Sample::rss), kRowWidgetsMB);
                // A keystroke in the filter: one frame.
                std::vector<double> keystroke, slowest;
                for (int i = 0; i < kRuns; ++i) {
                    const test::RunResult r =
                        desktop.runCapture({self, "--child-filter"}, std::chrono::seconds(120),
                                           {"QT_QPA_PLATFORM=xcb"});
                    std::fprintf(stderr, "  sample: %s", r.out.c_str());
                    std::istringstream in(r.out);
                    std::string key;
                    double median = 0, worst = 0;
                    if (r.status == 0 && in >> key >> median >> worst) {
                        keystroke.push_back(median);
                        slowest.push_back(worst);
                    }
                }
                if (keystroke.empty())
                    return 1;
                ok &= report("filter keystroke -> painted", bench::median(keystroke), 16, "ms");
                std::printf("  %-30s %8.1f ms\n", "  slowest keystroke", bench::median(slowest));
            }
        }
    }
    {
        // A thousand desktops: the Grid's first show must leave the event loop turning.
        test::TestDesktop desktop({.desktops = 1000});
        for (std::uint32_t d = 0; d < 4; ++d)
            desktop.openWindow({.title = "bench window", .wmClass = "Bench", .desktop = d * 300});
        struct Blocks {
            double longest = 0, show = 0, paint = 0, build = 0, built = 0;
        };
        std::size_t spaces = 0;
        const auto run = [&](const char* mode) -> std::optional<Blocks> {
            const test::RunResult r = desktop.runCapture({self, mode}, std::chrono::seconds(120),
                                                         {"QT_QPA_PLATFORM=xcb"});
            std::fprintf(stderr, "  sample: %s", r.out.c_str());
            std::istringstream in(r.out);
            std::string key;
            Blocks b;
            std::size_t n = 0;
            in >> key >> b.longest >> b.show >> b.paint >> b.build >> key >> b.built >> key >> n;
            if (r.status != 0 || !in)
                return std::nullopt;
            spaces = std::max(spaces, n);
            return b;
        };
        std::vector<double> longest, show, paint, build, built, floorLongest, floorShow, floorPaint;
        for (int i = 0; i < kRuns; ++i) {
            if (const auto b = run("--child-blocks")) {
                longest.push_back(b->longest);
                show.push_back(b->show);
                paint.push_back(b->paint);
                build.push_back(b->build);
                built.push_back(b->built);
            }
            if (const auto f = run("--child-blocks-floor")) {
                floorLongest.push_back(f->longest);
                floorShow.push_back(f->show);
                floorPaint.push_back(f->paint);
            }
        }
        if (longest.empty() || floorShow.empty())
            return 1;
        std::printf("grid with %zu desktops, median of %zu processes:\n", spaces, longest.size());
        // One frame at most, the show() call included: there the plain
        // window's own first show is the floor, printed beside it.
        constexpr double kFrameMs = 16;
        ok &= report("longest event-loop block", bench::median(longest), kFrameMs, "ms");
        std::printf("  %-30s %8.1f ms\n", "  floor: plain window's", bench::median(floorLongest));
        std::printf("  %-30s %8.1f ms\n", "  in the first show() call", bench::median(show));
        std::printf("  %-30s %8.1f ms\n", "    floor: plain window's", bench::median(floorShow));
        // The new window's first paint: its buffer is filled for the first time.
        std::printf("  %-30s %8.1f ms\n", "  in the first paint's turn", bench::median(paint));
        std::printf("  %-30s %8.1f ms\n", "    floor: plain window's", bench::median(floorPaint));
        // After it, a frame at a time.
        ok &= report("  while the cells are built", bench::median(build), kFrameMs, "ms");
        std::printf("  %-30s %8.1f ms\n", "show -> every cell built", bench::median(built));
    }
    return ok ? 0 : 1;
}
