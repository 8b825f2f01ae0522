/*
 * Runs a private dbus-daemon out of a temporary folder and works it through command-line tools
 * instead of a D-Bus library. start() writes the config, spawns the daemon and reads its address
 * from a pipe; each later child is given that address. startMonitor() has dbus-monitor write to a
 * file, and notifyCalls() turns that text back into structs through messages() and arguments(), so
 * it needs the monitor running first. The three pid members hold -1 while nothing runs, and
 * shutdown() resets them as it stops the processes.
 */
#include "session_bus.h"

#include "common/fd.h"
#include "process.h"
#include "test_desktop.h"
#include "wait_until.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vantorel::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds each start-up step on its own: the daemon's address, dunst's name, the monitor's start,
// and also each wait for a marker.
constexpr auto kStartTimeout = 10s;
// Between two looks at a bus or file that has not changed yet.
constexpr const char* kNotifications = "org.freedesktop.Notifications";
// notifyCalls() drops any call whose app name begins with this, so no program under test may use
// such a name.
constexpr const char* kMarkerPrefix = "vantorel-marker-";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("SessionBus: " + what);
}

// Reads `fd` up to the first newline, EOF or the deadline.
std::string readLine(int fd, Clock::time_point deadline) {
    // Read one byte at a time, so nothing after the newline is consumed. On a time-out, an error
    // or EOF the caller gets whatever came so far, possibly nothing.
    std::string out;
    char c;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The deadline can pass between the loop's check and this line. A negative time-out would
        // make poll() wait forever, hence the floor of 0.
        const int r = poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0 || c == '\n')
            break;
        out += c;
    }
    return out;
}

// Both addresses are removed, so the tools can reach only the bus named in their own arguments.
std::vector<std::string> busEnv() {
    return withEnv(currentEnv(), {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"});
}

// One monitored message: its header line and the lines of its arguments.
struct Message {
    std::string header, args;
};

// Groups lines under the header before them; lines ahead of the first header are dropped. Each
// argument line gets its newline back, because arguments() searches for it.
std::vector<Message> messages(const std::string& output) {
    std::vector<Message> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // A header starts at column 0; so may the rest of a string with a newline in it.
        const bool header = line.rfind("method ", 0) == 0 || line.rfind("signal ", 0) == 0 ||
                            line.rfind("error ", 0) == 0;
        if (header)
            out.push_back({line, {}});
        else if (!out.empty())
            out.back().args += line + "\n";
    }
    return out;
}

// The top-level arguments as printed: `string "…"`, `uint32 7`, `array [ … ]`.
// dbus-monitor does not escape strings; a string ends at a quote followed by the
// next top-level argument (a newline, three spaces, then a type or ']').
std::vector<std::string> arguments(const std::string& args) {
    // For `   string "app"` followed by a `   uint32 0` line, pos goes from 0 to 3, the closing
    // quote is found at 14, end becomes 15 and characters 3 to 14 are stored. pos is then 16,
    // where the next argument starts.
    std::vector<std::string> out;
    size_t pos = 0;
    // Exactly three spaces mark the top level: a fourth means a nested line, such as an array's
    // element. The size check keeps args[at + 3] in range.
    auto startsArgument = [&](size_t at) {
        return at + 4 <= args.size() && args.compare(at, 3, "   ") == 0 && args[at + 3] != ' ';
    };
    while (pos < args.size() && startsArgument(pos)) {
        pos += 3;
        size_t end;
        if (args.compare(pos, 8, "string \"") == 0) {
            end = pos + 8;
            while (true) {
                end = args.find("\"\n", end);
                // A quote and newline inside the text do not end the string unless they finish the
                // message or an argument follows; otherwise the search resumes one character on.
                if (end == std::string::npos || end + 2 >= args.size() || startsArgument(end + 2))
                    break;
                ++end;
            }
            end = end == std::string::npos ? args.size() : end + 1;
        } else if (args.compare(pos, 7, "array [") == 0) {
            // Nested brackets are indented deeper, so this finds the outer array's own end. The 5
            // added covers the newline, three spaces and bracket.
            end = args.find("\n   ]", pos);
            end = end == std::string::npos ? args.size() : end + 5;
        } else {
            end = args.find('\n', pos);
            end = end == std::string::npos ? args.size() : end;
        }
        out.push_back(args.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// Nine characters are wrapping: eight in front and the closing quote. `string "hi"` has 11,
// leaving 2. An argument of another type gives an empty string too.
std::string stringValue(const std::string& arg) {
    if (arg.size() >= 9 && arg.compare(0, 8, "string \"") == 0 && arg.back() == '"')
        return arg.substr(8, arg.size() - 9);
    return {};
}

// Takes what follows the first space: `uint32 7` gives 7 and `int32 -1` gives -1. The wide return
// type holds both ranges, and the caller narrows it.
long long numberValue(const std::string& arg) {
    const size_t space = arg.find(' ');
    return space == std::string::npos ? 0 : std::stoll(arg.substr(space + 1));
}

} // namespace

SessionBus::SessionBus() {
    try {
        start();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so processes already
        // started must be stopped here.
        shutdown();
        throw;
    }
}

// The config stream is a temporary that closes at the end of its statement, so the file is
// complete before the daemon is spawned to read it.
void SessionBus::start() {
    // No <servicedir> and no standard folders: nothing can be bus-activated.
    std::ofstream(dir_.path() / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << (dir_.path() / "bus").string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";

    int pipeFds[2];
    // Close-on-exec keeps both original ends out of the child; the daemon gets the write end only
    // as fd 3, through the redirect.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
    {
        Fd devNull{openFile("/dev/null", O_RDONLY)};
        Fd log{openFile(dir_.path() / "dbus-daemon.log", O_WRONLY | O_CREAT | O_APPEND)};
        // The number in --print-address must match the redirect to fd 3. With --nofork the spawned
        // pid stays the daemon's, which shutdown() needs.
        daemonPid_ = spawnProcess(
            {"dbus-daemon", "--config-file=" + (dir_.path() / "bus.conf").string(),
             "--print-address=3", "--nofork"},
            busEnv(), {{0, devNull.get()}, {1, log.get()}, {2, log.get()}, {3, writeEnd.get()}});
    }
    // While this process held a write end, a daemon that died would give no EOF, and readLine()
    // would sit out the whole time-out.
    writeEnd.reset();
    // The address is printed once the bus listens.
    address_ = readLine(readEnd.get(), Clock::now() + kStartTimeout);
    if (address_.rfind("unix:", 0) != 0)
        fail("dbus-daemon did not start:\n" + readFile(dir_.path() / "dbus-daemon.log"));
}

SessionBus::~SessionBus() {
    shutdown();
}

// Stops the bus's clients first, then the bus. Each pid is swapped for -1 as it is taken, so a
// second call finds nothing to do. On a bus someone else runs, daemonPid_ was never set and that
// bus is left alone.
void SessionBus::shutdown() {
    std::vector<pid_t> pids;
    for (pid_t* pid : {&serverPid_, &monitorPid_})
        if (*pid > 0)
            pids.push_back(std::exchange(*pid, -1));
    try {
        stopProcesses(pids);
        if (daemonPid_ > 0)
            stopProcess(std::exchange(daemonPid_, -1));
    } catch (const std::exception&) {
        // Already reaped: nothing left to stop.
    }
}

// Nothing means dbus-send exited with an error. With --print-reply that includes an error reply
// from the other side.
std::optional<std::string> SessionBus::dbusSend(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"dbus-send", "--bus=" + address_};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = runCapture(argv, busEnv(), 5s);
    if (r.status != 0)
        return std::nullopt;
    return r.out;
}

// A failed call counts as no owner, so this can be polled while a server is still starting.
bool SessionBus::nameHasOwner(const std::string& name) {
    const auto out =
        dbusSend({"--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus.NameHasOwner", "string:" + name});
    return out && out->find("boolean true") != std::string::npos;
}

std::optional<uint32_t> SessionBus::serverNotificationCount() {
    uint32_t total = 0;
    for (const char* property : {"displayedLength", "waitingLength"}) {
        const auto out =
            dbusSend({"--print-reply", std::string("--dest=") + kNotifications,
                      "/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties.Get",
                      "string:org.dunstproject.cmd0", std::string("string:") + property});
        // The value is the last thing printed, hence the search from the end; 7 is the length of
        // `uint32 `. Two displayed and three waiting add up to 5, but if either property cannot be
        // read there is no count at all.
        const size_t at = out ? out->rfind("uint32 ") : std::string::npos;
        if (at == std::string::npos)
            return std::nullopt;
        total += static_cast<uint32_t>(std::stoul(out->substr(at + 7)));
    }
    return total;
}

void SessionBus::startNotificationServer(TestDesktop& desktop) {
    startNotificationServer(desktop.env());
}

void SessionBus::startNotificationServer(const std::vector<std::string>& env) {
    if (serverPid_ > 0)
        return;
    {
        Fd devNull{openFile("/dev/null", O_RDONLY)};
        Fd log{openFile(dir_.path() / "dunst.log", O_WRONLY | O_CREAT | O_APPEND)};
        // envEntry() is applied over `env`, so dunst joins this bus even if `env` names another.
        serverPid_ = spawnProcess({"dunst"}, withEnv(env, {envEntry()}),
                                  {{0, devNull.get()}, {1, log.get()}, {2, log.get()}});
    }
    if (!waitUntil([&] { return nameHasOwner(kNotifications); }, kStartTimeout))
        fail("dunst did not take " + std::string(kNotifications) + ":\n" +
             readFile(dir_.path() / "dunst.log"));
}

void SessionBus::startMonitor() {
    if (monitorPid_ > 0)
        return;
    {
        Fd devNull{openFile("/dev/null", O_RDONLY)};
        // Truncated, so the NameLost awaited below can only come from this monitor.
        Fd out{openFile(dir_.path() / "monitor.out", O_WRONLY | O_CREAT | O_TRUNC)};
        Fd err{openFile(dir_.path() / "monitor.err", O_WRONLY | O_CREAT | O_APPEND)};
        monitorPid_ = spawnProcess({"dbus-monitor", "--address", address_,
                                    // Addressed by the well-known name (GNOME Shell's own
                                    // service passes each call on once more), or the marker.
                                    "type='method_call',interface='org.freedesktop.Notifications',"
                                    "member='Notify',destination='org.freedesktop.Notifications'",
                                    "type='method_call',interface='org.freedesktop.Notifications',"
                                    "member='Notify',destination='org.freedesktop.DBus'"},
                                   busEnv(), {{0, devNull.get()}, {1, out.get()}, {2, err.get()}});
    }
    // The bus takes its names away once it has made it a monitor.
    if (!waitUntil([&] { return monitorOutput().find("member=NameLost") != std::string::npos; },
                   kStartTimeout))
        fail("dbus-monitor did not start:\n" + readFile(dir_.path() / "monitor.err"));
}

std::string SessionBus::monitorOutput() const {
    return readFile(dir_.path() / "monitor.out");
}

// Returns the calls since the monitor started, not just those since the last time it was asked.
std::vector<NotifyCall> SessionBus::notifyCalls() {
    if (monitorPid_ <= 0)
        fail("notifyCalls() before startMonitor()");
    // A call the bus itself answers, matched by the monitor like any Notify call. The bus
    // hands messages to the monitor in order, so once it is printed so is all before it.
    const std::string marker = kMarkerPrefix + std::to_string(++markers_);
    // The result is ignored: a marker that was not sent shows up as the wait below running out.
    dbusSend({"--type=method_call", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
              "org.freedesktop.Notifications.Notify", "string:" + marker});
    // The closing quote and newline keep marker 1 from matching marker 10, and show that the
    // marker's line is fully written.
    const std::string quoted = "string \"" + marker + "\"\n";
    if (!waitUntil([&] { return monitorOutput().find(quoted) != std::string::npos; },
                   kStartTimeout))
        fail("the monitor did not print its marker:\n" + readFile(dir_.path() / "monitor.err"));

    std::vector<NotifyCall> calls;
    for (const Message& m : messages(monitorOutput())) {
        if (m.header.rfind("method call ", 0) != 0 ||
            m.header.find("member=Notify") == std::string::npos)
            continue;
        const std::vector<std::string> args = arguments(m.args);
        // Markers carry a single argument, so they must be skipped before the count check, which
        // would reject them.
        if (!args.empty() && stringValue(args[0]).rfind(kMarkerPrefix, 0) == 0)
            continue;
        if (args.size() != 8)
            fail("unexpected Notify arguments:\n" + m.args);
        // NotifyCall declares expireTimeout ahead of actions and hints, so the last argument,
        // args[7], is passed before args[5] and args[6].
        calls.push_back({stringValue(args[0]), static_cast<uint32_t>(numberValue(args[1])),
                         stringValue(args[2]), stringValue(args[3]), stringValue(args[4]),
                         static_cast<int32_t>(numberValue(args[7])), args[5], args[6]});
    }
    return calls;
}

} // namespace vantorel::test
