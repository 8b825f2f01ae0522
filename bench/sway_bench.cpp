// On a headless sway with foot windows (up to 200 besides the moved one):
//   - `vantorel --move W S` against `swaymsg '[con_id=W] move container to workspace number N'`
//     (target: at most 1.2x) and against that move followed by `swaymsg -t get_tree`, the
//     read-back a script needs to know the move happened (target: at most 0.5x). Paired and
//     interleaved (A, B, A, C, ...); the ratios are medians of the pairs' ratios, so that the
//     machine's speed drifting during the run does not count.
//   - with the application running: ctrl+alt+super+2 to the window moved (target: median at
//     most 15 ms) and ctrl+alt+super+space to the picker painted (target: at most 50 ms).
//     Times come from sway's own events on an IPC subscription: the binding event (the key
//     reached sway) to the window's move event, and to the picker's new-window event (a Wayland
//     window is mapped only with its first frame committed, so that is its first paint).
// Floors measured in the same run: three processes that do nothing (a move is vantorel and two
// yabai clients), and a sway binding of its own that runs swaymsg for the same move.
// Skips (exit 0) when sway, foot or wtype is missing; exits 1 when a target is missed.

#include "bench_util.h"
#include "process.h"
#include "session_bus.h"
#include "sway_desktop.h"
#include "yabai/socket_path.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace vantorel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A subscription to sway's window and binding events, read with the time each arrived.
class SwayEvents {
  public:
    struct Event {
        uint32_t type = 0;
        nlohmann::json body;
        Clock::time_point at;
    };
    static constexpr uint32_t kWindow = 0x80000003, kBinding = 0x80000005;

    explicit SwayEvents(const std::string& socketPath) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot connect to sway at " + socketPath);
        send(2, R"(["window","binding"])");
        const auto reply = read(5s);
        if (!reply || !reply->body.value("success", false))
            throw std::runtime_error("sway refused the subscription");
    }
    ~SwayEvents() { ::close(fd_); }

    // The next event, or nothing after `timeout`.
    std::optional<Event> read(std::chrono::milliseconds timeout) {
        char header[14];
        if (!readAll(header, sizeof header, timeout))
            return std::nullopt;
        const Clock::time_point at = Clock::now();
        uint32_t length = 0, type = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        std::string payload(length, '\0');
        if (!readAll(payload.data(), length, 5s))
            throw std::runtime_error("sway's event was cut short");
        return Event{type, nlohmann::json::parse(payload), at};
    }

    // Throws away what has arrived so far.
    void drain() {
        while (read(0ms)) {
        }
    }

    // The first event that `match` accepts within `timeout`.
    template <class Match>
    std::optional<Event> waitFor(Match match, std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            auto e = read(std::max(left, 1ms));
            if (e && match(*e))
                return e;
        }
        return std::nullopt;
    }

  private:
    void send(uint32_t type, const std::string& payload) {
        std::string msg = "i3-ipc";
        const auto length = static_cast<uint32_t>(payload.size());
        msg.append(reinterpret_cast<const char*>(&length), 4);
        msg.append(reinterpret_cast<const char*>(&type), 4);
        msg += payload;
        if (::write(fd_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size()))
            throw std::runtime_error("cannot write to sway");
    }
    bool readAll(char* out, size_t n, std::chrono::milliseconds timeout) {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, got ? 5000 : static_cast<int>(timeout.count())) <= 0)
                return false;
            const ssize_t r = ::read(fd_, out + got, n - got);
            if (r <= 0)
                throw std::runtime_error("sway closed its socket");
            got += r;
        }
        return true;
    }
    int fd_ = -1;
};

double timedRun(test::SwayDesktop& desktop, const std::vector<std::string>& argv,
                const std::vector<std::string>& env = {}) {
    const auto start = Clock::now();
    const test::RunResult r = desktop.runCapture(argv, 30s, env);
    const double took = ms(Clock::now() - start);
    if (r.status != 0)
        std::fprintf(bench::errors, "%s exited %d: %s\n", argv[0].c_str(), r.status, r.err.c_str());
    return took;
}

struct Run {
    double ours = 0, bare = 0, verified = 0, bareRatio = 0, verifiedRatio = 0;
    double floor = 0; // vantorel --help + 2 x yabai --help: three processes that do nothing
};

// `moves` pairs of each, in turn. Every command moves the window: ours to workspaces 2 and 4
// (by Space id), the others to workspaces 3 and 1.
Run timeMoves(test::SwayDesktop& desktop, uint32_t wid, const std::string& space2,
              const std::string& space4, int moves) {
    const std::string vantorel = bench::binDir() + "/vantorel", id = std::to_string(wid);
    const std::string to = "[con_id=" + id + "] move container to workspace number ";
    const std::string yabai = bench::binDir() + "/yabai";
    std::vector<double> ours, bare, verified, bareRatios, verifiedRatios, floors;
    for (int i = 0; i < moves; ++i) {
        const double a1 = timedRun(desktop, {vantorel, "--move", id, space2});
        const double b = timedRun(desktop, {"swaymsg", to + "3"});
        const double a2 = timedRun(desktop, {vantorel, "--move", id, space4});
        const double c = timedRun(desktop, {"swaymsg", to + "1"}) +
                         timedRun(desktop, {"swaymsg", "-t", "get_tree"});
        ours.insert(ours.end(), {a1, a2});
        bare.push_back(b);
        verified.push_back(c);
        bareRatios.push_back(a1 / b);
        verifiedRatios.push_back(a2 / c);
        if (i % 4 == 0)
            floors.push_back(timedRun(desktop, {vantorel, "--help"}) +
                             2 * timedRun(desktop, {yabai, "--help"}));
    }
    return {bench::median(ours),       bench::median(bare),           bench::median(verified),
            bench::median(bareRatios), bench::median(verifiedRatios), bench::median(floors)};
}

double loadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::atoi(argv[1]) : 20;
    const int presses = argc > 2 ? std::atoi(argv[2]) : 10;
    constexpr int kRuns = 5, kOthers = 200;
    constexpr auto kOpenBudget = 120s;

    if (auto why = test::SwayDesktop::unavailable()) {
        std::printf("sway_bench skipped: %s\n", why->c_str());
        return 0;
    }
    if (!test::onPath("wtype")) {
        std::printf("sway_bench skipped: wtype is not installed\n");
        return 0;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::helperOutputToLog("sway_bench");
    std::printf("load average at start: %.2f on %ld cores\n", loadAverage(),
                ::sysconf(_SC_NPROCESSORS_ONLN));

    // Tabbed, so that sway and the 200 terminals do not redraw 200 tiles on every move.
    test::SwayDesktop desktop({.workspaces = 4, .extraConfig = {"workspace_layout tabbed"}});
    const uint32_t wid = desktop.openWindow("moved").id;
    const auto openStart = Clock::now();
    int others = 0;
    while (others < kOthers && Clock::now() - openStart < kOpenBudget) {
        desktop.openWindow("other " + std::to_string(others));
        ++others;
    }
    std::printf("%d other foot windows opened in %.1f s%s\n", others,
                ms(Clock::now() - openStart) / 1000,
                others < kOthers ? " (stopped at the time budget)" : "");

    std::map<std::string, std::string> spaceIDs;
    for (const auto& ws : desktop.workspaces())
        spaceIDs[ws["name"].get<std::string>()] = std::to_string(ws["id"].get<uint64_t>());

    bool met = true;
    {
        // The command line against a yabai server of its own, as a script would have it.
        const std::string yabai = bench::binDir() + "/yabai";
        const pid_t server = desktop.spawn({yabai});
        if (!desktop.waitFor(
                [&] {
                    return desktop.runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0;
                },
                10s)) {
            std::fprintf(bench::errors, "yabai did not answer on sway\n");
            return 1;
        }
        std::vector<Run> runs;
        for (int run = 0; run < kRuns; ++run)
            runs.push_back(timeMoves(desktop, wid, spaceIDs.at("2"), spaceIDs.at("4"), moves));
        // Where our move's time goes beyond the processes: the two yabai commands it runs.
        std::vector<double> query, command;
        for (int i = 0; i < 10; ++i) {
            query.push_back(timedRun(desktop, {yabai, "-m", "query", "--spaces"}));
            command.push_back(timedRun(desktop, {yabai, "-m", "window", std::to_string(wid),
                                                 "--space", i % 2 ? "1" : "3"}));
        }
        desktop.stop(server);

        const auto medianOf = [&](double Run::*field) {
            std::vector<double> v;
            for (const Run& r : runs)
                v.push_back(r.*field);
            return bench::median(v);
        };
        std::printf("%d runs of %d pairs each; per run (ms and ratios):\n", kRuns, moves);
        std::printf("  run  vantorel --move  swaymsg move  swaymsg move + get_tree  ratio to move"
                    "  ratio to verified\n");
        for (size_t i = 0; i < runs.size(); ++i)
            std::printf("  %3zu  %15.2f  %12.2f  %23.2f  %13.2f  %17.2f\n", i + 1, runs[i].ours,
                        runs[i].bare, runs[i].verified, runs[i].bareRatio, runs[i].verifiedRatio);
        const double bareRatio = medianOf(&Run::bareRatio);
        const double verifiedRatio = medianOf(&Run::verifiedRatio);
        std::printf("median of the %d runs:\n", kRuns);
        std::printf("  vantorel --move:                 %.2f ms\n", medianOf(&Run::ours));
        std::printf("  swaymsg move:                    %.2f ms\n", medianOf(&Run::bare));
        std::printf("  swaymsg move + get_tree:         %.2f ms\n", medianOf(&Run::verified));
        std::printf("  ratio to swaymsg move:           %.2f (target: at most 1.2)%s\n", bareRatio,
                    bareRatio <= 1.2 ? "" : "  MISSED");
        std::printf("  ratio to the verified pipeline:  %.2f (target: at most 0.5)%s\n",
                    verifiedRatio, verifiedRatio <= 0.5 ? "" : "  MISSED");
        // A move is three processes: vantorel, then a yabai client for the Space list and one
        // for the move. Started and ended with nothing to do, they are the least it can cost.
        const double floor = medianOf(&Run::floor);
        std::printf("  floor of three idle processes:   %.2f ms, %.2fx swaymsg move and %.2fx the "
                    "verified pipeline\n",
                    floor, floor / medianOf(&Run::bare), floor / medianOf(&Run::verified));
        std::printf(
            "  yabai -m query --spaces:         %.2f ms; yabai -m window W --space N: %.2f ms "
            "(10 each)\n",
            bench::median(query), bench::median(command));
        met = bareRatio <= 1.2 && verifiedRatio <= 0.5;
    }

    // The application, as the user runs it: a session bus with a tray watcher, and a keyboard
    // that stays (each wtype alone would add one, which clients bind too late for its first key).
    desktop.spawn({"wtype", "-s", "3600000"});
    test::SessionBus bus;
    desktop.spawn(
        {"sh", "-c", "exec \"$0\" > /dev/null", bench::binDir() + "/status-notifier-watcher"},
        {bus.envEntry()});
    const std::string yabai = bench::binDir() + "/yabai";
    const pid_t app = desktop.spawn({bench::binDir() + "/vantorel"}, {bus.envEntry()});
    if (!desktop.waitFor(
            [&] {
                return desktop.runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0;
            },
            15s)) {
        std::fprintf(bench::errors, "the application's yabai did not come up\n");
        desktop.stop(app);
        return 1;
    }
    SwayEvents events(desktop.swaySocket());
    // All presses come from one wtype, `gap` apart: each new virtual keyboard makes sway send
    // its keymap to every client, and 200 terminals compiling it would load the machine during
    // the very press being timed. The first press of each series pays for that and is not counted.
    constexpr int kGapMs = 2000;
    const auto series = [&](std::vector<std::string> key, std::vector<std::string> after) {
        std::vector<std::string> typed{"wtype"};
        for (int i = 0; i <= presses; ++i) {
            typed.insert(typed.end(),
                         {"-s", std::to_string(kGapMs), "-M", "ctrl", "-M", "alt", "-M", "logo"});
            typed.insert(typed.end(), key.begin(), key.end());
            typed.insert(typed.end(), {"-m", "logo", "-m", "alt", "-m", "ctrl"});
            if (!after.empty()) {
                typed.insert(typed.end(), {"-s", std::to_string(kGapMs)});
                typed.insert(typed.end(), after.begin(), after.end());
            }
        }
        return typed;
    };
    const auto isBinding = [](const SwayEvents::Event& e) {
        return e.type == SwayEvents::kBinding;
    };
    const auto gapBound = std::chrono::milliseconds(3 * kGapMs + 15000);

    const std::string con = "[con_id=" + std::to_string(wid) + "] ";
    const std::string reset =
        con + "move container to workspace number 1; workspace number 1; " + con + "focus";
    // A series of `key` presses with the window focused on workspace 1: binding to moved, ms.
    int lost = 0;
    const auto pressesToMoved = [&](std::vector<std::string> key) {
        std::vector<double> times;
        desktop.command(reset);
        events.drain();
        const pid_t typing = desktop.spawn(series(std::move(key), {}));
        for (int i = 0; i <= presses; ++i) {
            const auto pressed = events.waitFor(isBinding, gapBound);
            const auto move = events.waitFor(
                [&](const SwayEvents::Event& e) {
                    return e.type == SwayEvents::kWindow && e.body.value("change", "") == "move" &&
                           e.body["container"].value("id", 0u) == wid;
                },
                5s);
            if (!pressed || !move || desktop.workspaceOf(wid) != "2") {
                std::fprintf(bench::errors, "press %d: %s\n", i,
                             !pressed ? "no binding event"
                             : !move  ? "no move event"
                                      : "not on 2");
                ++lost;
            } else if (i > 0) {
                times.push_back(ms(move->at - pressed->at));
            }
            desktop.command(reset);
            events.drain();
        }
        desktop.wait(typing, 10s);
        return times;
    };
    const std::vector<double> moved = pressesToMoved({"2"});
    // The floor: sway itself starting a swaymsg that makes the same move, on a key of its own.
    desktop.command("bindsym Ctrl+Mod1+Mod4+F12 exec swaymsg '" + con +
                    "move container to workspace number 2'");
    const std::vector<double> floorMoved = pressesToMoved({"-k", "F12"});
    pid_t typing = -1;

    std::vector<double> shown;
    int notShown = 0;
    desktop.command("seat seat0 cursor set 500 300");
    events.drain();
    typing = desktop.spawn(series({"-k", "space"}, {"-k", "Escape"}));
    const auto isPicker = [&](const char* change) {
        return [&, change](const SwayEvents::Event& e) {
            return e.type == SwayEvents::kWindow && e.body.value("change", "") == change &&
                   e.body["container"].value("pid", -1) == app;
        };
    };
    for (int i = 0; i <= presses; ++i) {
        const auto key = events.waitFor(isBinding, gapBound);
        const auto mapped = events.waitFor(isPicker("new"), 5s);
        if (!key || !mapped) {
            std::fprintf(bench::errors, "picker %d: %s\n", i,
                         !key ? "no binding event" : "no new window");
            ++notShown;
        } else if (i > 0) {
            shown.push_back(ms(mapped->at - key->at));
        }
        if (!events.waitFor(isPicker("close"), gapBound))
            std::fprintf(bench::errors, "the picker did not close on Escape\n");
    }
    desktop.wait(typing, 10s);
    desktop.stop(app);
    // The application leaves its yabai running by design; it was started here all the same.
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(desktop.runtimeDir() / "vantorel", ec))
        if (entry.path().extension() == ".socket")
            if (const auto pid = yabai_server::serverPID(entry.path().string()))
                test::stopForeignProcess(*pid);

    const double key = bench::median(moved), picker = bench::median(shown);
    std::printf("hot key with the application running, %d windows on sway, %d presses:\n",
                others + 5, presses);
    std::printf("  ctrl+alt+super+2 to window moved:      %.2f ms median (target: at most 15)%s;"
                " lost %d\n",
                key, key <= 15 && !moved.empty() ? "" : "  MISSED", lost);
    const double floorKey = bench::median(floorMoved);
    std::printf("  floor, a sway binding running swaymsg for the move: %.2f ms median; ours %.2fx "
                "the floor\n",
                floorKey, floorKey > 0 ? key / floorKey : 0.0);
    std::printf("  ctrl+alt+super+space to picker shown:  %.2f ms median (target: at most 50)%s;"
                " not shown %d\n",
                picker, picker <= 50 && !shown.empty() ? "" : "  MISSED", notShown);
    std::printf("load average at the end: %.2f\n", loadAverage());
    met =
        met && !moved.empty() && key <= 15 && !shown.empty() && picker <= 50 && !lost && !notShown;
    return bench::verdict(met);
}
