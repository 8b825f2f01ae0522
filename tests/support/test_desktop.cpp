/*
 * Runs a private X desktop for tests: an Xvfb server on a display of its own, optionally openbox
 * as window manager, and testwin processes that provide windows. start() builds the environment,
 * launches Xvfb, connects through xcb and then starts the window manager, while shutdown() undoes
 * this in reverse, with clients first. The single connection conn_ carries both the property
 * queries and the events that wake waits, so waitOnX() is written to handle events that a query
 * left queued. Windows have to be watched before a wait can be woken by their changes, which
 * openWindow() does for the ids testwin prints. Pids started here are kept in children_, wmPid_
 * and xvfbPid_, and a pid leaves its place once it has been stopped.
 */
#include "test_desktop.h"

#include "common/fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>
#include <xcb/xcb.h>

#ifndef VANTOREL_BIN_DIR
// Last resort of the constructor's search for testwin. With the empty default, binDir_ / "testwin"
// is just the bare name "testwin".
#define VANTOREL_BIN_DIR ""
#endif

namespace vantorel::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Applies separately to Xvfb and to openbox, so a start that brings up both may take close to 20 s
// before it fails.
constexpr auto kStartTimeout = 10s;
// testwin gives up waiting for the WM after 5 s + 30 ms a window; this only catches a hung one.
constexpr auto kWindowTimeout = 30s;
// Added to the base for each window. For 100 windows the limit is 30 s + 5 s = 35 s, well above
// testwin's own 5 s + 3 s, so testwin gets to report its failure first.
constexpr auto kWindowTimePerWindow = 50ms;

// Being noreturn, it lets callers such as atom() use a reply right after the null check, with no
// else branch.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("TestDesktop: " + what);
}

// Goes through the input once, so the ampersands it writes are not escaped again: R&D <1> becomes
// R&amp;D &lt;1&gt;.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// Reads from `fd` until `lines` newlines arrived, EOF, or the deadline.
std::string readLines(int fd, size_t lines, Clock::time_point deadline) {
    // May end up holding more than the wanted lines, or a last line without its newline after EOF
    // or a timeout. Callers have to check what they got.
    std::string text;
    while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < lines) {
        // The cast rounds down, so with less than 1 ms left the loop ends instead of calling poll
        // with a zero timeout. The remaining time is computed anew on each pass, so a signal or a
        // partial line does not extend the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        char buf[4096];
        // Comes after poll reported the descriptor ready, so a blocking pipe cannot hold the
        // caller past the deadline. A closed write end also wakes poll, and read then returns 0,
        // which ends the loop.
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buf, static_cast<size_t>(got));
    }
    return text;
}

// Handles X events (handing each to `onEvent`) and re-checks `condition` after each batch, or
// every 100 ms for conditions no event announces (such as a process ending).
// Waits until `condition` holds, handing every event read on `c` to `onEvent` first; wakes when
// the connection turns readable, at the latest every 100 ms.
Waited waitOnX(xcb_connection_t* c, const std::function<bool()>& condition,
               std::chrono::milliseconds timeout,
               const std::function<void(xcb_generic_event_t*)>& onEvent,
               std::source_location where = std::source_location::current()) {
    auto handle = [&](xcb_generic_event_t* ev) {
        if (onEvent)
            onEvent(ev);
        // xcb hands out events allocated with malloc and leaves freeing them to the caller, so
        // onEvent must not keep the pointer.
        std::free(ev);
    };
    return waitUntil(
        [&] {
            // Drains the events before looking at the condition, so a condition that depends on
            // what onEvent recorded, like the one in closeWindows(), sees the latest state.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c))
                handle(ev);
            // On a broken connection queries give null replies, which helpers such as
            // windowExists() would report as a missing window. Without this check a wait for a
            // window to vanish would succeed because the server died.
            if (xcb_connection_has_error(c))
                fail("lost the X connection");
            return condition();
        },
        timeout,
        [&](std::chrono::milliseconds left) {
            // condition()'s round trips may have queued events: handle those before sleeping.
            if (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c)) {
                handle(ev);
                // Returns without sleeping. The queued event has already been read off the socket,
                // so poll would not see it and could sleep although there is news. The next pass
                // drains the rest and checks the condition again.
                return;
            }
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            // The cap of 100 ms bounds the delay for changes that send nothing over X. The result
            // is ignored because a timeout, a signal and a readable socket all lead to the same
            // new check.
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        },
        where);
}

} // namespace

TestDesktop::TestDesktop(Options options) : options_(std::move(options)) {
    // Checked before anything is started, so this throw leaves nothing to stop.
    // startWindowManager() also relies on it: a count of 0 could not be told from a count that
    // openbox has not published yet.
    if (options_.desktops < 1)
        throw std::invalid_argument("TestDesktop: desktops must be at least 1");
    binDir_ = options_.binDir;
    if (binDir_.empty()) {
        const char* fromEnv = std::getenv("VANTOREL_BIN_DIR");
        // The order is the option, then a non-empty environment variable, then the path compiled
        // in.
        binDir_ = fromEnv && *fromEnv ? fromEnv : VANTOREL_BIN_DIR;
    }
    try {
        start();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so processes started
        // before the failure have to be stopped here.
        shutdown();
        throw;
    }
}

TestDesktop::~TestDesktop() {
    shutdown();
}

void TestDesktop::start() {
    std::vector<std::string> vars = {"HOME=" + home_.path().string()};
    for (auto [var, dir] : {std::pair{"XDG_CONFIG_HOME", ".config"},
                            {"XDG_STATE_HOME", ".local/state"},
                            {"XDG_CACHE_HOME", ".cache"},
                            {"XDG_DATA_HOME", ".local/share"},
                            {"XDG_RUNTIME_DIR", "runtime"}}) {
        fs::create_directories(home_.path() / dir);
        // Sets exactly 0700, whatever the umask gave. XDG_RUNTIME_DIR has to be accessible to its
        // owner alone, and some programs refuse it otherwise.
        fs::permissions(home_.path() / dir, fs::perms::owner_all);
        vars.push_back(std::string(var) + "=" + (home_.path() / dir).string());
    }
    for (const char* drop :
         {"XAUTHORITY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"})
        vars.emplace_back(drop);
    // Entries of the form NAME=value set a variable, while a bare name drops it, so programs under
    // test do not reach the session of whoever runs the tests.
    env_ = withEnv(currentEnv(), vars);

    // Xvfb picks a free display itself and writes its number to the pipe once it accepts
    // clients; EOF means it died.
    int pipeFds[2];
    // Close-on-exec keeps the original descriptors out of the programs started. Xvfb gets the
    // write end as descriptor 3 through the spawn mapping below, which must agree with the number
    // given to -displayfd.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
    {
        Fd devNull{openFile("/dev/null", O_RDONLY)};
        Fd log{openFile(home_.path() / "xvfb.log", O_WRONLY | O_CREAT | O_APPEND)};
        // By default an X server resets when its last client disconnects. -noreset prevents that,
        // so server state does not depend on which clients happen to be connected.
        std::vector<std::string> xvfb{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
        for (int screen = 0; screen < std::max(options_.screens, 1); ++screen)
            xvfb.insert(xvfb.end(), {"-screen", std::to_string(screen), "1280x800x24"});
        xvfbPid_ = spawnProcess(
            xvfb, env_, {{0, devNull.get()}, {1, log.get()}, {2, log.get()}, {3, writeEnd.get()}});
    }
    // The parent's copy must be closed before reading. While it is open, the death of Xvfb gives
    // no EOF, and readLines() would wait out the full 10 s.
    writeEnd.reset();
    std::string number = readLines(readEnd.get(), 1, Clock::now() + kStartTimeout);
    // The newline proves that the number is complete. A partial number, cut off by a timeout or a
    // crash, would point to the wrong display.
    if (number.empty() || number.back() != '\n')
        fail("Xvfb did not start:\n" + readFile(home_.path() / "xvfb.log"));
    number.pop_back();
    // For example, "99" and a newline from the pipe become the display ":99".
    display_ = ":" + number;
    env_ = withEnv(env_, {"DISPLAY=" + display_});

    int screen = 0;
    conn_ = xcb_connect(display_.c_str(), &screen);
    if (xcb_connection_has_error(conn_))
        fail("cannot connect to Xvfb on " + display_);
    // Takes the first screen's root, whatever options_.screens says, so the root queries and the
    // window manager checks here look at screen 0.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    // Property changes on the root, such as a new client list or active window, now send an event
    // and wake waitFor() before its 100 ms fallback.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);

    if (options_.startWindowManager)
        startWindowManager();
}

// Simulates a server crash: SIGKILL gives Xvfb no chance to clean up. conn_ stays set but broken,
// so later waits through waitOnX() throw, and shutdown() still frees it.
void TestDesktop::killXServer() {
    if (xvfbPid_ <= 0)
        return;
    ::kill(xvfbPid_, SIGKILL);
    ::waitpid(xvfbPid_, nullptr, 0);
    // The pid is reaped and may be reused by the system, so shutdown() must not signal it again.
    xvfbPid_ = -1;
}

// Runs from the destructor and from a failed constructor, so it copes with a half-finished start.
// It resets what it has handled and lets no exception from stopping a process escape.
void TestDesktop::shutdown() {
    // Clients and the WM first, so they end on SIGTERM rather than on a lost display.
    std::vector<pid_t> pids = children_.takeAll();
    if (wmPid_ > 0)
        pids.push_back(wmPid_);
    wmPid_ = -1;
    try {
        stopProcesses(pids);
    } catch (const std::exception&) {
        // A pid reaped behind our back: the others were handled before and after it.
    }
    // xcb_connect returns an object even when the connection fails, and that object needs
    // xcb_disconnect too.
    if (conn_)
        xcb_disconnect(conn_);
    conn_ = nullptr;
    if (xvfbPid_ > 0) {
        try {
            stopProcess(xvfbPid_);
        } catch (const std::exception&) {
        }
    }
    xvfbPid_ = -1;
}

void TestDesktop::writeOpenboxConfig() const {
    std::ofstream rc(home_.path() / "rc.xml");
    // focusNew is off, so a newly mapped window does not take the focus by itself and the active
    // window stays predictable for tests.
    rc << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
          "  <focus><focusNew>no</focusNew><followMouse>no</followMouse></focus>\n"
          "  <placement><policy>Smart</policy></placement>\n"
          "  <desktops>\n"
          "    <number>"
       << options_.desktops
       << "</number>\n"
          "    <firstdesk>1</firstdesk>\n"
          "    <popupTime>0</popupTime>\n"
          "    <names>\n";
    // Names come from the caller and may hold markup characters, hence the escaping. Their number
    // need not match options_.desktops.
    for (const auto& name : options_.desktopNames)
        rc << "      <name>" << xmlEscape(name) << "</name>\n";
    rc << "    </names>\n"
          "  </desktops>\n"
          "</openbox_config>\n";
    // The stream buffers its output, so a full disk may show up only at the flush. Checking here
    // reports it before openbox reads a cut-off file.
    if (!rc.flush())
        fail("cannot write " + (home_.path() / "rc.xml").string());
}

void TestDesktop::startWindowManager() {
    if (wmPid_ > 0)
        return;
    writeOpenboxConfig();
    // Clear what a previous WM published, so the readiness check sees this openbox's values.
    for (const char* prop :
         {"_NET_NUMBER_OF_DESKTOPS", "_NET_DESKTOP_NAMES", "_NET_SUPPORTING_WM_CHECK"})
        xcb_delete_property(conn_, root_, atom(prop));
    // A round trip whose answer is not needed. The server handles one client's requests in order,
    // so the reply proves that the deletions are done before openbox starts; otherwise a late
    // deletion could wipe out its new values.
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));

    {
        Fd devNull{openFile("/dev/null", O_RDONLY)};
        Fd log{openFile(home_.path() / "openbox.log", O_WRONLY | O_CREAT | O_APPEND)};
        wmPid_ = spawnProcess(
            {"openbox", "--config-file", (home_.path() / "rc.xml").string(), "--sm-disable"}, env_,
            {{0, devNull.get()}, {1, log.get()}, {2, log.get()}});
    }
    // Ready = the wanted desktop count is published and openbox's main loop answers. Openbox
    // 3.6 can leave events that arrive during its startup unhandled until a later event wakes
    // it, so a window mapped right after the desktop count appears may never be managed. Hence a
    // probe: _NET_REQUEST_FRAME_EXTENTS, re-sent until openbox sets _NET_FRAME_EXTENTS on it.
    xcb_window_t probe = xcb_generate_id(conn_);
    // One pixel placed off-screen and never mapped, so openbox does not manage it and it does not
    // show up in the client list.
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, probe, root_, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // Selects property events on the probe, so the wait wakes as soon as openbox answers.
    watch({probe});
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = probe;
    request.type = atom("_NET_REQUEST_FRAME_EXTENTS");

    auto wanted = static_cast<uint32_t>(options_.desktops);
    bool died = false;
    Clock::time_point lastSent;
    const bool ready = static_cast<bool>(waitOnX(
        conn_,
        [&] {
            // Checked first, so a crash at startup ends the wait at once instead of after 10 s.
            died = waitProcess(wmPid_, 0ms).has_value();
            // Returns true only when openbox died, which ends the wait early. The wait then counts
            // as successful, so died has to be tested besides ready below.
            if (died || numberOfDesktops() != wanted)
                return died;
            if (cardinal(probe, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL))
                return true;
            // lastSent starts at the clock's epoch, so the first request goes out at once. Later
            // ones are at least 100 ms apart, however often other events wake the loop.
            if (Clock::now() - lastSent >= 100ms) {
                // EWMH requests go to the root window with these two masks, which delivers them to
                // the client that selected substructure redirection, the window manager.
                xcb_send_event(conn_, 0, root_,
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&request));
                xcb_flush(conn_);
                lastSent = Clock::now();
            }
            return false;
        },
        kStartTimeout, nullptr));
    xcb_destroy_window(conn_, probe);
    xcb_flush(conn_);
    if (died || !ready) {
        // When openbox died, waitProcess() has already collected its exit status, so there is no
        // process left to stop.
        if (!died)
            stopProcess(wmPid_);
        wmPid_ = -1;
        fail(std::string("openbox ") + (died ? "exited" : "did not get ready") + ":\n" +
             readFile(home_.path() / "openbox.log"));
    }
}

// Returns once the server shows no trace of openbox, so a test may start another window manager or
// check for the absence of one right away.
void TestDesktop::stopWindowManager() {
    if (wmPid_ <= 0)
        return;
    // Watch the check window so its destruction wakes the wait below.
    auto check = supportingWmCheck();
    if (check) {
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, *check, XCB_CW_EVENT_MASK, &mask);
    }
    stopProcess(wmPid_);
    wmPid_ = -1;
    // The process is gone, but the server may not yet have processed its disconnect.
    if (!waitFor([&] { return !rootRedirected() && !(check && windowExists(*check)); }))
        fail("the X server still shows a window manager after openbox ended");
}

Window TestDesktop::openWindow(const WindowSpec& spec) {
    // A title with a NUL byte cannot be an argument: it goes as hex.
    const bool hexTitle = spec.title.find('\0') != std::string::npos;
    std::string title = spec.title;
    if (hexTitle) {
        static constexpr char kHex[] = "0123456789abcdef";
        title.clear();
        // unsigned char matters here: bytes of 0x80 and above, as in UTF-8 titles, would be
        // negative where char is signed and index outside kHex.
        for (unsigned char ch : spec.title)
            title += {kHex[ch >> 4], kHex[ch & 0xF]};
    }
    std::vector<std::string> argv = {(binDir_ / "testwin").string(),
                                     hexTitle ? "--title-hex" : "--title",
                                     title,
                                     "--size",
                                     std::to_string(spec.width) + "x" + std::to_string(spec.height),
                                     "--count",
                                     std::to_string(spec.count)};
    auto add = [&](std::initializer_list<std::string> args) {
        argv.insert(argv.end(), args.begin(), args.end());
    };
    if (!spec.wmClass.empty())
        add({"--class", spec.wmClass});
    if (!spec.type.empty())
        add({"--type", spec.type});
    if (spec.opacity)
        add({"--opacity", std::to_string(*spec.opacity)});
    // sticky wins over desktop, as a window shown on all desktops has no single one.
    if (spec.sticky)
        add({"--sticky"});
    else if (spec.desktop)
        add({"--desktop", std::to_string(*spec.desktop)});
    if (spec.noPid)
        add({"--no-pid"});
    if (spec.noNetName)
        add({"--no-net-name"});
    if (spec.noClass)
        add({"--no-class"});
    if (!spec.icon.empty())
        add({"--icon", spec.icon});
    if (spec.above)
        add({"--above"});
    if (spec.focus)
        add({"--focus"});
    if (!spec.record.empty())
        add({"--record", spec.record.string()});

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
    pid_t pid;
    {
        Fd devNull{openFile("/dev/null", O_RDONLY)};
        // stderr stays the test's own, so testwin's warnings show in the test log.
        pid = spawnProcess(argv, env_, {{0, devNull.get()}, {1, writeEnd.get()}});
    }
    writeEnd.reset();
    // Registered before reading the ids, so that stop() below and shutdown() can end testwin if it
    // fails or hangs.
    children_.add(pid);

    auto count = static_cast<size_t>(std::max(spec.count, 1));
    std::istringstream lines(readLines(
        readEnd.get(), count, Clock::now() + kWindowTimeout + count * kWindowTimePerWindow));
    Window result{{pid}, {}};
    for (std::string line; std::getline(lines, line);)
        result.ids.push_back(static_cast<uint32_t>(std::stoul(line)));
    // Too few ids mean that testwin ended early or ran out of time. It is stopped first, which
    // also yields the exit status for the message.
    if (result.ids.size() != count) {
        int status = stop(pid);
        fail("testwin printed " + std::to_string(result.ids.size()) + " of " +
             std::to_string(count) + " window ids (exit status " +
             std::to_string(exitCode(status)) + ")");
    }
    // Needed by closeWindows(), which learns of destroyed windows from the DestroyNotify events
    // selected here.
    watch(result.ids);
    return result;
}

// Waits for both sides to forget the windows: the server by destroying them and, when one runs,
// the window manager by dropping them from its client list. One call may cover several testwin
// processes.
void TestDesktop::closeWindows(const Window& windows) {
    std::unordered_set<uint32_t> alive(windows.ids.begin(), windows.ids.end());
    // Windows already destroyed send no DestroyNotify any more: drop them first (one round trip).
    std::vector<std::pair<uint32_t, xcb_get_window_attributes_cookie_t>> cookies;
    // Sends the requests together and collects the replies afterwards, so 100 windows cost about
    // one round trip rather than 100.
    for (uint32_t w : alive)
        cookies.emplace_back(w, xcb_get_window_attributes(conn_, w));
    for (auto [w, cookie] : cookies) {
        xcb_generic_error_t* err = nullptr;
        auto* reply = xcb_get_window_attributes_reply(conn_, cookie, &err);
        // No reply means that the window is gone. Its DestroyNotify may have been read and dropped
        // by an earlier waitFor(), so waiting for it would run into the timeout.
        if (!reply)
            alive.erase(w);
        std::free(reply);
        std::free(err);
    }

    std::vector<pid_t> pids;
    for (pid_t pid : windows.pids) {
        // Skips processes that were already stopped or waited for. The others leave children_
        // before they are stopped, so shutdown() does not signal them a second time.
        if (children_.has(pid)) {
            children_.forget(pid);
            pids.push_back(pid);
        }
    }
    stopProcesses(pids);

    // Asked once, before the wait. Without a window manager nobody updates _NET_CLIENT_LIST, so an
    // old list could keep gone() false until the timeout.
    bool wm = windowManagerRunning();
    auto gone = [&] {
        if (!alive.empty())
            return false;
        if (!wm)
            return true;
        for (uint32_t w : clientList()) {
            // Compares with the full list of ids, not with alive, which is empty by now.
            if (std::find(windows.ids.begin(), windows.ids.end(), w) != windows.ids.end())
                return false;
        }
        return true;
    };
    auto onEvent = [&](xcb_generic_event_t* ev) {
        // The top bit of response_type marks events sent by another client with SendEvent. Masking
        // it off leaves the plain event type.
        if ((ev->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
            alive.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window);
    };
    auto timeout = kWindowTimeout + windows.ids.size() * kWindowTimePerWindow;
    if (!waitOnX(conn_, gone, std::chrono::duration_cast<std::chrono::milliseconds>(timeout),
                 onEvent))
        fail("windows of a stopped testwin are still there");
}

void TestDesktop::watch(const std::vector<uint32_t>& windows) {
    // An event mask belongs to one client and one window, so this replaces what conn_ selected
    // before and leaves the choices of testwin and openbox alone.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (uint32_t w : windows)
        xcb_change_window_attributes(conn_, w, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);
}

Waited TestDesktop::waitFor(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout, std::source_location where) {
    // Passes no event handler: events read here just wake the wait and are then discarded, so
    // conditions have to query the state themselves.
    return waitOnX(conn_, condition, timeout, nullptr, where);
}

RunResult TestDesktop::runCapture(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout,
                                  const std::vector<std::string>& extraEnv) {
    // The qualified name is needed because this method hides the free function. extraEnv is
    // applied on top of env_ for this run alone.
    return vantorel::test::runCapture(argv, withEnv(env_, extraEnv), timeout);
}

pid_t TestDesktop::spawn(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv) {
    // Adding the pid to children_ makes shutdown() end the process if the test does not.
    return children_.add(spawnProcess(argv, withEnv(env_, extraEnv)));
}

std::optional<int> TestDesktop::wait(pid_t pid, std::chrono::milliseconds timeout) {
    return children_.wait(pid, timeout);
}

int TestDesktop::stop(pid_t pid) {
    return children_.stop(pid);
}

uint32_t TestDesktop::atom(const char* name) {
    // Cached, so a name costs a round trip just the first time. That matters for conditions that
    // waits evaluate again and again.
    auto it = atoms_.find(name);
    if (it != atoms_.end())
        return it->second;
    // The 0 for only_if_exists creates a missing atom, so a name no program has used yet still
    // gives a valid atom and the property simply reads as absent.
    auto* reply = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply)
        fail(std::string("cannot intern ") + name);
    uint32_t a = reply->atom;
    std::free(reply);
    atoms_.emplace(name, a);
    return a;
}

std::vector<uint32_t> TestDesktop::cardinals(uint32_t window, const char* prop, uint32_t type) {
    // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB, or about a million window
    // ids.
    auto* reply = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, atom(prop), type, 0, 1 << 20), nullptr);
    std::vector<uint32_t> out;
    // An absent property has format 0, a destroyed window gives no reply, and a property of
    // another type comes with no value. They all end up as an empty vector.
    if (reply && reply->format == 32) {
        auto* v = static_cast<uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes: three ids take 12 bytes, and 12 / 4 = 3. The values are copied
        // because the reply is freed below.
        out.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

std::optional<uint32_t> TestDesktop::cardinal(uint32_t window, const char* prop, uint32_t type) {
    auto values = cardinals(window, prop, type);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

std::optional<uint32_t> TestDesktop::windowDesktop(uint32_t window) {
    // EWMH uses 0xFFFFFFFF for a window on all desktops. It is returned as it is, so check for it
    // before using the value as an index.
    return cardinal(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
}

std::optional<uint32_t> TestDesktop::windowPid(uint32_t window) {
    return cardinal(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
}

std::optional<std::string> TestDesktop::windowName(uint32_t window) {
    auto* reply = xcb_get_property_reply(
        conn_,
        xcb_get_property(conn_, 0, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1 << 16),
        nullptr);
    std::optional<std::string> name;
    // An empty title gives an empty string, while a property that is not set gives no value, so
    // tests can tell the two apart.
    if (reply && reply->format == 8)
        name.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return name;
}

bool TestDesktop::windowExists(uint32_t window) {
    xcb_generic_error_t* err = nullptr;
    auto* reply =
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), &err);
    std::free(err);
    bool exists = reply != nullptr;
    std::free(reply);
    return exists;
}

std::optional<uint32_t> TestDesktop::activeWindow() {
    auto w = cardinal(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    // EWMH publishes window 0 when nothing is active, which becomes no value here. An absent
    // property fails this comparison and is returned as no value too.
    if (w == 0u)
        return std::nullopt;
    return w;
}

uint32_t TestDesktop::currentDesktop() {
    return cardinal(root_, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL).value_or(0);
}

uint32_t TestDesktop::numberOfDesktops() {
    // 0 stands for not published. startWindowManager() deletes the property first, so a count left
    // by an earlier window manager cannot pass as ready.
    return cardinal(root_, "_NET_NUMBER_OF_DESKTOPS", XCB_ATOM_CARDINAL).value_or(0);
}

std::vector<std::string> TestDesktop::desktopNames() {
    auto* reply =
        xcb_get_property_reply(conn_,
                               xcb_get_property(conn_, 0, root_, atom("_NET_DESKTOP_NAMES"),
                                                atom("UTF8_STRING"), 0, 1 << 16),
                               nullptr);
    std::vector<std::string> names;
    if (reply && reply->format == 8) {
        // NUL-terminated strings, one after another.
        std::string all(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<size_t>(xcb_get_property_value_length(reply)));
        for (size_t pos = 0; pos < all.size();) {
            size_t end = all.find('\0', pos);
            // The last name may lack its NUL and then runs to the end. With "one", NUL, "two",
            // NUL, pos goes 0, 4, 8 and the loop ends with two names, adding no empty one for the
            // final NUL. Empty names in between are kept.
            if (end == std::string::npos)
                end = all.size();
            names.push_back(all.substr(pos, end - pos));
            pos = end + 1;
        }
    }
    std::free(reply);
    return names;
}

std::vector<uint32_t> TestDesktop::clientList() {
    return cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
}

std::optional<uint32_t> TestDesktop::supportingWmCheck() {
    auto w = cardinal(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    // The property can outlive the window manager that set it, so the window it names must still
    // exist.
    if (w && *w != 0 && windowExists(*w))
        return w;
    return std::nullopt;
}

bool TestDesktop::rootRedirected() {
    auto* attrs =
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, root_), nullptr);
    // all_event_masks combines the selections of all clients. X lets one client at a time select
    // substructure redirection on a window, so the bit on the root shows that a window manager is
    // in charge, even one that publishes no properties.
    bool redirected = attrs && (attrs->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(attrs);
    return redirected;
}

} // namespace vantorel::test
