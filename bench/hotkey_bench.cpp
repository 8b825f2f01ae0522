// The running application on a test desktop with 200 other windows: the time
// from a control-option-command digit press (sent through XTest) to the
// focused window being on the digit's desktop, then the application's
// resident memory and what it does while idle: CPU time, and wake-ups counted
// thread by thread.

#include "bench_util.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_hot_keys.h"
#include "session_bus.h"
#include "yabai_server.h"

#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace vantorel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// _NET_WM_DESKTOP of `window`, from a PropertyNotify-driven wait.
class DesktopWatch {
  public:
    DesktopWatch(x11::Connection& conn, xcb_window_t window) : conn_(conn), window_(window) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn_.xcb(), window_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_.xcb());
    }

    std::optional<uint32_t> read() {
        return conn_.cardinal(window_, conn_.atom(x11::Atom::NET_WM_DESKTOP));
    }

    // Waits until the window is on `desktop`; false after `bound`.
    bool waitFor(uint32_t desktop, std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        while (read() != desktop) {
            // Sleep until some property of the window changes.
            for (;;) {
                xcb_generic_event_t* event = xcb_poll_for_event(conn_.xcb());
                if (event) {
                    std::free(event);
                    break;
                }
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    return false;
                pollfd fd{xcb_get_file_descriptor(conn_.xcb()), POLLIN, 0};
                ::poll(&fd, 1, static_cast<int>(left.count()));
            }
        }
        return true;
    }

  private:
    x11::Connection& conn_;
    xcb_window_t window_;
};

// Presses and releases control + alt + super + `keysym` through XTest.
void pressHotKey(x11::Connection& conn, uint32_t keysym) {
    xcb_connection_t* c = conn.xcb();
    const xcb_keycode_t keys[] = {
        *x11::keycodeForKeysym(c, XK_Control_L), *x11::keycodeForKeysym(c, XK_Alt_L),
        *x11::keycodeForKeysym(c, XK_Super_L), *x11::keycodeForKeysym(c, keysym)};
    for (xcb_keycode_t key : keys)
        xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (int i = 3; i >= 0; --i)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, keys[i], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

std::string statusField(pid_t pid, const std::string& task, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + task + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(name.size() + 1);
    return {};
}

// User + system CPU time of the whole process, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// A thread's context switches (voluntary and not): each one is a wake-up.
struct ThreadCount {
    std::string name;
    long switches = 0;
};
using ThreadCounts = std::map<std::string, ThreadCount>; // by thread id

// Every thread of `pid` as it stands now; empty once the process is gone.
ThreadCounts threadCounts(pid_t pid) {
    ThreadCounts out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (!tasks)
        return out;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = std::string("/task/") + entry->d_name;
        ThreadCount count;
        count.name = statusField(pid, task, "Name");
        count.name.erase(0, count.name.find_first_not_of(" \t"));
        bool read = false;
        for (const char* name : {"voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"}) {
            const std::string value = statusField(pid, task, name);
            if (!value.empty()) {
                count.switches += std::stol(value);
                read = true;
            }
        }
        if (read) // a thread that ended while we read it has no counters left
            out[entry->d_name] = count;
    }
    ::closedir(tasks);
    return out;
}

// Wake-ups per thread over an interval. Reading /proc wakes none of them.
// Each thread counts from the first reading that saw it to the last: a thread
// already there at the start from its count then; one that appears later from
// zero (it did all its switching inside the interval); one that ends from its
// last reading before it went, sampled every 50 ms (what it did in its last
// 50 ms or less is not seen).
class WakeUps {
  public:
    explicit WakeUps(pid_t pid) : pid_(pid), start_(Clock::now()) {
        for (auto& [tid, count] : threadCounts(pid_))
            threads_[tid] = {count.name, count.switches, count.switches, Kind::throughout, {}};
    }

    void sample() {
        const ThreadCounts now = threadCounts(pid_);
        const double at = std::chrono::duration<double>(Clock::now() - start_).count();
        for (auto& [tid, thread] : threads_)
            if (thread.kind != Kind::ended && !now.count(tid))
                thread.kind = thread.kind == Kind::appeared ? Kind::appearedAndEnded : Kind::ended;
        for (const auto& [tid, count] : now) {
            Thread& thread = threads_.try_emplace(tid, Thread{count.name, 0, 0, Kind::appeared, {}})
                                 .first->second;
            if (count.switches != thread.last && thread.seen.size() < 5)
                thread.seen.push_back(at);
            thread.last = count.switches;
        }
    }

    // Samples for `interval`, then reads the last time.
    void watch(std::chrono::seconds interval) {
        const auto end = Clock::now() + interval;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            sample();
        }
    }

    long total() const {
        long sum = 0;
        for (const auto& [tid, thread] : threads_)
            sum += thread.last - thread.first;
        return sum;
    }

    void print() const {
        for (const auto& [tid, thread] : threads_) {
            static const char* const kinds[] = {"", " (appeared)", " (ended)",
                                                " (appeared and ended)"};
            std::printf("  thread %s %-16s %ld%s", tid.c_str(), thread.name.c_str(),
                        thread.last - thread.first, kinds[static_cast<int>(thread.kind)]);
            for (std::size_t i = 0; i < thread.seen.size(); ++i)
                std::printf("%s%.2f s", i ? ", " : ", seen by ", thread.seen[i]);
            std::printf("\n");
        }
    }

  private:
    enum class Kind { throughout, appeared, ended, appearedAndEnded };
    struct Thread {
        std::string name;
        long first = 0, last = 0;
        Kind kind = Kind::throughout;
        std::vector<double> seen; // when its count grew, in s from the start (the first few)
    };
    pid_t pid_;
    Clock::time_point start_;
    std::map<std::string, Thread> threads_;
};

} // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 100;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;

    bench::helperOutputToLog("hotkey_bench");
    test::TestDesktop desktop({.desktops = 4});
    test::SessionBus bus; // notifications go nowhere, and nothing reaches a real session
    desktop.openWindow({.title = "other", .desktop = 0, .count = 200});
    const uint32_t wid = desktop.openWindow({.title = "moved", .desktop = 0, .focus = true}).id();

    auto conn = x11::Connection::open(desktop.display().c_str());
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

    DesktopWatch watch(*conn, wid);
    std::vector<double> times;
    int missed = 0;
    for (int i = 0; i < presses; ++i) {
        // Untimed: the window's desktop becomes current and the window active again.
        const uint32_t here = watch.read().value_or(0);
        char id[16];
        std::snprintf(id, sizeof id, "0x%08x", wid);
        desktop.runCapture({"wmctrl", "-i", "-a", id});
        desktop.waitFor([&] { return desktop.activeWindow() == wid; });

        const uint32_t target = here == 1 ? 2 : 1; // digit 3 or 2
        const auto start = Clock::now();
        pressHotKey(*conn, target == 1 ? XK_2 : XK_3);
        if (!watch.waitFor(target, 5s)) {
            ++missed;
            continue;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const std::string rss = statusField(app, "", "VmRSS");

    std::this_thread::sleep_for(1s); // the last move's completion and the window manager's echo
    const long ticksBefore = cpuTicks(app);
    WakeUps idle(app);
    idle.watch(std::chrono::seconds(idleSeconds));
    const long ticks = cpuTicks(app) - ticksBefore, wakes = idle.total();

    std::sort(times.begin(), times.end());
    std::printf("presses: %d, 200 other windows; missed: %d\n", presses, missed);
    if (!times.empty())
        std::printf("key press to window moved: median %.2f ms (target: at most 15), "
                    "fastest %.2f, slowest %.2f\n",
                    bench::median(times), times.front(), times.back());
    std::printf("resident memory after the presses:%s (target: at most 60 MB)\n", rss.c_str());
    std::printf("idle %d s: %ld clock ticks of CPU (%ld per s), %ld wake-ups (target: none), "
                "per thread:\n",
                idleSeconds, ticks, ::sysconf(_SC_CLK_TCK), wakes);
    idle.print();

    desktop.stop(app);
    // The application leaves its yabai running.
    if (const auto server = test::yabaiServerPid(desktop))
        test::stopForeignProcess(*server);
    const double rssMB = std::strtod(rss.c_str(), nullptr) / 1024.0; // VmRSS is in kB
    return bench::verdict(!times.empty() && bench::median(times) <= 15 &&
                          rss.find("kB") != std::string::npos && rssMB <= 60 && wakes == 0);
}
