/*
 * Runs a headless GNOME session for tests and drives it over D-Bus, through an input helper
 * process and with client programs spawned inside it. start() launches the session script first,
 * because the environment it writes out is what the helper, the clients and the bus connection
 * need to reach that session. The D-Bus methods share one connection, opened by the first call and
 * kept in bus_. Actions whose effect shows later, such as opening a window or switching the
 * extension, are followed by polling until the shell reports the result. shutdown() releases
 * everything, after a start that failed halfway too.
 */
#include "gnome_desktop.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace vantorel::test {

namespace fs = std::filesystem;

namespace {

constexpr auto kStartTimeout = 60s;
constexpr auto kWindowTimeout = 15s;
constexpr const char* kTestBus = "com.quillon.VantorelTest";
constexpr const char* kTestPath = "/com/quillon/VantorelTest";
constexpr const char* kTestInterface = "com.quillon.VantorelTest1";
constexpr const char* kUuid = "vantorel@quillon.com";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("GnomeDesktop: " + what);
}

// One line from `fd`, waiting at most `timeout`; nothing when none came.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
    // Reads a byte at a time, so whatever follows the line break stays in the pipe for the next
    // call; no buffer is kept between calls.
    std::string line;
    // The deadline is fixed once, so bytes that trickle in cannot prolong the wait.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        // End of file counts as no line, and a partial line read before it is dropped.
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

std::optional<std::string> GnomeDesktop::unavailable() {
    for (const char* program : {"gnome-shell", "foot", "dbus-daemon", "gsettings"})
        if (!onPath(program))
            return std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
    // This is a Python module and not a program, so its installed directory is looked up instead
    // of the PATH.
    if (access("/usr/lib/python3/dist-packages/gi", F_OK) != 0)
        return std::string("python3-gi is not installed");
    return std::nullopt;
}

GnomeDesktop::GnomeDesktop() {
    try {
        start();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so what start() got
        // going has to be stopped here.
        shutdown();
        throw;
    }
}

GnomeDesktop::~GnomeDesktop() {
    shutdown();
}

void GnomeDesktop::start() {
    if (auto why = unavailable())
        fail(*why);
    const fs::path envFile = work_.path() / "session.env";
    const fs::path log = work_.path() / "shell.log";
    // The session's standard input. The session lasts until the write end closes, and O_CLOEXEC
    // keeps that end out of other spawned programs, which would otherwise hold it open.
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        fail("pipe");
    sessionIn_ = in[1];
    std::vector<std::string> env = withEnv(currentEnv(), {"VANTOREL_GNOME_LOG=" + log.string()});
    // Inside the session, sh gets the path of envFile as $0. It writes the environment to a
    // ".part" file and renames it, so once envFile exists it is complete. Then cat keeps the
    // session alive until its input ends.
    session_ =
        spawnProcess({"bash", std::string(VANTOREL_SOURCE_DIR) + "/scripts/gnome-session.sh",
                      VANTOREL_GNOME_DATA_DIRS, "sh", "-c",
                      "env >\"$0.part\" && mv \"$0.part\" \"$0\"; exec cat", envFile.string()},
                     env, {{0, in[0]}});
    ::close(in[0]);
    const Waited started = waitUntil(
        [&] {
            // A status here means the process has been reaped, so session_ is cleared before
            // fail() throws; shutdown() must not wait for or signal that pid again. Throwing from
            // the condition also ends the wait at once instead of using up the whole timeout.
            if (waitProcess(session_, 0ms)) {
                session_ = -1;
                fail("the session ended at start: " + readFile(log));
            }
            return fs::exists(envFile);
        },
        kStartTimeout, 50ms);
    if (!started)
        fail("the shell did not start in time: " + readFile(log));
    std::ifstream vars(envFile);
    for (std::string line; std::getline(vars, line);)
        if (line.find('=') != std::string::npos)
            env_.push_back(line);
    for (const std::string& v : env_) {
        // The offsets are the prefix lengths: 5 for "HOME=", 16 for "XDG_RUNTIME_DIR=".
        if (v.starts_with("HOME="))
            home_ = v.substr(5);
        if (v.starts_with("XDG_RUNTIME_DIR="))
            runtime_ = v.substr(16);
    }

    int toInput[2], fromInput[2];
    if (::pipe2(toInput, O_CLOEXEC) != 0 || ::pipe2(fromInput, O_CLOEXEC) != 0)
        fail("pipe");
    // The helper talks over its standard input and output. Our copies of its ends are closed
    // afterwards, so that reading sees end of file if it exits.
    input_ = spawnProcess(
        {"/usr/bin/python3", std::string(VANTOREL_SOURCE_DIR) + "/tests/support/gnome_input.py"},
        env_, {{0, toInput[0]}, {1, fromInput[1]}});
    ::close(toInput[0]);
    ::close(fromInput[1]);
    inputIn_ = toInput[1];
    inputOut_ = fromInput[0];
    // This line has to be consumed before the first command, or input() would take it for an
    // answer. A timeout gives an empty optional, which also differs from "ready".
    if (readLine(inputOut_, 15s) != "ready")
        fail("the input helper did not start");
}

// Each handle is reset once released, so a second call finds nothing left to do. Clients and the
// helper go before the session they run in.
void GnomeDesktop::shutdown() {
    if (bus_)
        sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    children_.stopAll();
    windows_.clear();
    if (inputIn_ >= 0)
        ::close(inputIn_);
    if (inputOut_ >= 0)
        ::close(inputOut_);
    inputIn_ = inputOut_ = -1;
    if (input_ > 0)
        stopProcess(input_);
    input_ = -1;
    if (sessionIn_ >= 0)
        ::close(sessionIn_); // the session script stops everything it started
    sessionIn_ = -1;
    // The session gets 20 s to wind down by itself; stopping it earlier could cut its own cleanup
    // short.
    if (session_ > 0 && !waitProcess(session_, 20s))
        stopProcess(session_, 10s);
    session_ = -1;
}

// Returns a reply the caller must unref, or nullptr with the reason in `error`. `append` adds the
// arguments to the message before it is sent.
sd_bus_message* GnomeDesktop::rawCall(const std::string& dest, const std::string& path,
                                      const std::string& interface, const std::string& method,
                                      const std::function<void(sd_bus_message*)>& append,
                                      std::string& error) {
    // One connection for the fixture's life: a poll must not cost a connection each time.
    if (!bus_) {
        // The address comes from the session's environment, not from that of the test program,
        // which may belong to another desktop.
        std::string address;
        for (const std::string& v : env_)
            if (v.starts_with("DBUS_SESSION_BUS_ADDRESS="))
                address = v.substr(25);
        sd_bus* raw = nullptr;
        if (sd_bus_new(&raw) < 0)
            fail("sd_bus_new");
        sd_bus_set_address(raw, address.c_str());
        // Makes sd-bus register with the bus daemon by its Hello call, which a client must do
        // before it can send to other names.
        sd_bus_set_bus_client(raw, 1);
        if (sd_bus_start(raw) < 0) {
            sd_bus_unref(raw);
            fail("cannot reach the session bus " + address);
        }
        bus_ = raw;
    }
    sd_bus_message* m = nullptr;
    sd_bus_message_new_method_call(bus_, &m, dest.c_str(), path.c_str(), interface.c_str(),
                                   method.c_str());
    append(m);
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The timeout is in microseconds: 5 s.
    const int r = sd_bus_call(bus_, m, 5'000'000, &e, &reply);
    sd_bus_message_unref(m);
    if (r < 0) {
        error = e.message ? e.message : "no answer";
        sd_bus_error_free(&e);
        // An error reply leaves the connection usable, so it is kept. Only a closed one is
        // dropped, and the next call then opens a new one.
        if (!sd_bus_is_open(bus_)) {
            sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
        }
        return nullptr;
    }
    return reply;
}

// For methods that take only uint32 arguments and answer with JSON text in a string. A failed call
// gives an object with "error", a reply without a string gives null, and text that is not JSON
// gives a discarded value, which is no object either.
nlohmann::json GnomeDesktop::call(const std::string& dest, const std::string& path,
                                  const std::string& interface, const std::string& method,
                                  const std::vector<uint32_t>& args) {
    std::string error;
    sd_bus_message* reply = rawCall(
        dest, path, interface, method,
        [&](sd_bus_message* m) {
            for (uint32_t a : args)
                sd_bus_message_append(m, "u", a);
        },
        error);
    if (!reply)
        return nlohmann::json{{"error", error}};
    nlohmann::json out = nullptr;
    const char* text = nullptr;
    // `text` points into the reply, so it is parsed before the reply is released.
    if (sd_bus_message_peek_type(reply, nullptr, nullptr) > 0 &&
        sd_bus_message_read(reply, "s", &text) > 0 && text)
        out = nlohmann::json::parse(text, nullptr, false);
    sd_bus_message_unref(reply);
    return out;
}

// Throws when the call fails; a reply that does not start with an int64 leaves the result at 0.
int64_t GnomeDesktop::shellTime(const std::string& method,
                                const std::function<void(sd_bus_message*)>& append) {
    std::string error;
    sd_bus_message* reply = rawCall(kTestBus, kTestPath, kTestInterface, method, append, error);
    if (!reply)
        fail(method + ": " + error);
    int64_t time = 0;
    sd_bus_message_read(reply, "x", &time);
    sd_bus_message_unref(reply);
    return time;
}

int64_t GnomeDesktop::movedAt(uint32_t window) {
    return shellTime("MovedAt", [&](sd_bus_message* m) { sd_bus_message_append(m, "u", window); });
}

int64_t GnomeDesktop::acceleratorAt() {
    return shellTime("AcceleratorAt", [](sd_bus_message*) {});
}

int64_t GnomeDesktop::firstFrameAt(const std::string& title) {
    return shellTime("FirstFrameAt",
                     [&](sd_bus_message* m) { sd_bus_message_append(m, "s", title.c_str()); });
}

// Throws for anything but an object without "error", so callers can look up members directly.
nlohmann::json GnomeDesktop::state() {
    nlohmann::json s = call(kTestBus, kTestPath, kTestInterface, "State", {});
    if (!s.is_object() || s.contains("error"))
        fail("the test extension does not answer: " + s.dump());
    return s;
}

// Null is accepted, since a method without a return value yields it; only a failed call throws.
void GnomeDesktop::testCall(const std::string& method, const std::vector<uint32_t>& args) {
    const nlohmann::json r = call(kTestBus, kTestPath, kTestInterface, method, args);
    if (r.is_object() && r.contains("error"))
        fail(method + ": " + r["error"].get<std::string>());
}

// Null stands for an extension that does not answer. It does not throw, so reset() and
// setExtensionEnabled() can use it as a test.
nlohmann::json GnomeDesktop::extensionDesktop() {
    nlohmann::json d = call("com.quillon.Vantorel.Shell", "/com/quillon/Vantorel/Shell",
                            "com.quillon.Vantorel.Shell1", "GetDesktop", {});
    return d.is_object() && !d.contains("error") ? d : nlohmann::json();
}

nlohmann::json GnomeDesktop::extensionDesktopFor(uint32_t window) {
    nlohmann::json d = call("com.quillon.Vantorel.Shell", "/com/quillon/Vantorel/Shell",
                            "com.quillon.Vantorel.Shell1", "GetDesktopFor", {window});
    return d.is_object() && !d.contains("error") ? d : nlohmann::json();
}

void GnomeDesktop::setExtensionEnabled(bool enabled) {
    const RunResult r = runCapture({"gdbus", "call", "--session", "--dest", "org.gnome.Shell",
                                    "--object-path", "/org/gnome/Shell", "--method",
                                    enabled ? "org.gnome.Shell.Extensions.EnableExtension"
                                            : "org.gnome.Shell.Extensions.DisableExtension",
                                    kUuid});
    if (r.status != 0)
        fail("cannot switch the extension: " + r.err);
    // The call's success is not taken as proof: enabling waits until the extension answers
    // (is_null() false), disabling until it no longer does (is_null() true).
    if (!waitFor([&] { return extensionDesktop().is_null() != enabled; }, 10s))
        fail(std::string("the extension did not ") + (enabled ? "come back" : "go away"));
}

void GnomeDesktop::input(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(inputIn_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        fail("the input helper is gone");
    // Each command is answered before the next is sent, so answers cannot be matched to the wrong
    // command.
    const std::optional<std::string> answer = readLine(inputOut_, 10s);
    if (answer != "ok")
        fail("input " + command + ": " + answer.value_or("no answer"));
}

void GnomeDesktop::reset() {
    if (extensionDesktop().is_null())
        setExtensionEnabled(true);
    // The pids are noted before windows_ is cleared, because the wait below needs them to
    // recognise the old windows.
    std::vector<pid_t> pids;
    for (const GnomeWindow& w : windows_)
        pids.push_back(w.pid);
    children_.stopAll();
    windows_.clear();
    // The shell may still list a window after its process has ended, and the next test would find
    // it there.
    waitFor([&] {
        for (const auto& w : windowsNow())
            if (std::find(pids.begin(), pids.end(), w.value("pid", -1)) != pids.end())
                return false;
        return true;
    });
    // The shell counts workspaces from 0, so this is the user's first.
    testCall("ShowWorkspace", {0});
}

namespace {

// A missing frame or size counts as 0 and so as not showing.
bool shows(const nlohmann::json& listedWindow) {
    const nlohmann::json frame = listedWindow.value("frame", nlohmann::json::object());
    return frame.value("width", 0) > 0 && frame.value("height", 0) > 0;
}

} // namespace

GnomeWindow GnomeDesktop::openWindow(const std::string& title, int workspace) {
    // The sleep keeps foot, and with it the window, open until it is stopped.
    const pid_t pid = spawn({"foot", "--title", title, "sleep", "3600"});
    GnomeWindow w{pid, 0, title};
    // An id of 0 means not found yet. Both pid and title must match.
    const Waited listed = waitFor(
        [&] {
            // The shell lists a window from its first commit, before it has a buffer and so
            // a size: wait until it shows, as a user's window would be before anything moves it.
            for (const auto& listedWindow : windowsNow())
                if (listedWindow.value("pid", -1) == pid &&
                    listedWindow.value("title", "") == title && shows(listedWindow))
                    w.id = listedWindow["id"].get<uint32_t>();
            return w.id != 0;
        },
        kWindowTimeout);
    if (!listed)
        fail("foot " + title + " (" + std::to_string(pid) + ") did not appear: " + state().dump());
    // `workspace` counts from 1 and must be at least that: 3 becomes index 2, while 0 would wrap
    // around in the unsigned conversion.
    testCall("Move", {w.id, static_cast<uint32_t>(workspace - 1)});
    // Polls the listing until the move shows there; a window that is no longer listed counts as
    // not moved.
    const Waited moved = waitFor([&] {
        for (const auto& listedWindow : windowsNow())
            if (listedWindow["id"] == w.id)
                return listedWindow["workspace"] == workspace - 1;
        return false;
    });
    if (!moved)
        fail(title + " did not go to workspace " + std::to_string(workspace));
    windows_.push_back(w);
    return w;
}

RunResult GnomeDesktop::runCapture(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout,
                                   const std::vector<std::string>& extraEnv) {
    // The qualifier is needed: the member hides the free function of the same name, so a plain
    // call would come back here.
    return test::runCapture(argv, withEnv(env_, extraEnv), timeout);
}

pid_t GnomeDesktop::spawn(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extraEnv) {
    // Registered in children_, so reset() and shutdown() stop it if the test does not.
    return children_.add(spawnProcess(argv, withEnv(env_, extraEnv)));
}

std::optional<int> GnomeDesktop::wait(pid_t pid, std::chrono::milliseconds timeout) {
    return children_.wait(pid, timeout);
}

int GnomeDesktop::stop(pid_t pid) {
    return children_.stop(pid);
}

Waited GnomeDesktop::waitFor(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout, std::source_location where) {
    // `where` is passed on so that waitUntil() gets the place of the original call and not this
    // line.
    return waitUntil(condition, timeout, 20ms, where);
}

} // namespace vantorel::test
