// The running application on a test desktop: its own yabai server under its
// supervisor, a private session bus with a notification server, key presses
// typed by xdotool, and what the X server and the bus then show. What both
// platforms do (the digits, a failure's notification, a second start) is
// tested from one table in both_app_test.cpp.

#include "hotkeys/hot_key_adapter.h"
#include "hotkeys/hot_key_manager.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11_hot_keys.h"
#include "session_bus.h"
#include "test_desktop.h"
#include "yabai/socket_path.h"
#include "yabai_server.h"

#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> bodies(const std::vector<NotifyCall>& calls) {
    std::vector<std::string> out;
    for (const NotifyCall& call : calls)
        out.push_back(call.summary + ": " + call.body);
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Application : public ::testing::Test {
  protected:
    explicit Application(int desktops = 4) : desktop(DesktopOptions{.desktops = desktops}) {
        bus.startNotificationServer(desktop);
        bus.startMonitor();
        x = x11::Connection::open(desktop.display().c_str());
    }

    ~Application() override {
        // The application leaves its yabai running; it was ours all the same,
        // also when it has not listened yet.
        stopApplication(desktop, app);
    }

    xcb_keycode_t keycode(std::uint32_t keysym) {
        return x11::keycodeForKeysym(x->xcb(), keysym).value();
    }

    // Holds control-option-command + the key on a connection of the test's own.
    void holdKey(std::uint32_t keysym) {
        xcb_generic_error_t* error = xcb_request_check(
            x->xcb(), xcb_grab_key_checked(
                          x->xcb(), 1, x->root(), x11::xModifiers(modifiersOf(kHotKeyModifiers)),
                          keycode(keysym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        ASSERT_EQ(error, nullptr);
    }

    bool yabaiAnswers() {
        const auto yabai = (desktop.binDir() / "yabai").string();
        return desktop.runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0;
    }

    std::string appLog() const { return (desktop.home() / "app.log").string(); }

    // Starts `vantorel` and waits until the yabai server it supervises answers.
    // The supervisor starts after every shortcut is registered and reported,
    // so the shortcuts are in place by then. (Probing them with grabs of our
    // own could take one away from the application.)
    // Its standard error goes to appLog().
    void start(const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> env{bus.envEntry()};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        app = desktop.spawn({"sh", "-c", "exec \"$0\" 2>>\"$1\"",
                             (desktop.binDir() / "vantorel").string(), appLog()},
                            env);
        ASSERT_TRUE(desktop.waitFor([&] { return yabaiAnswers(); }, 15s))
            << "no yabai server came up";
        ASSERT_FALSE(desktop.wait(app, 0ms)) << "the application ended";
    }

    void press(const std::string& keys) {
        ASSERT_EQ(desktop.runCapture({"xdotool", "key", keys}).status, 0);
    }

    // Waits (bounded) until the bus has seen `count` notifications; all of them.
    std::vector<std::string> notifications(std::size_t count,
                                           std::chrono::milliseconds bound = 5s) {
        std::vector<std::string> seen;
        desktop.waitFor([&] { return (seen = bodies(bus.notifyCalls())).size() >= count; }, bound);
        return seen;
    }

    void focus(std::uint32_t window) {
        ASSERT_EQ(desktop.runCapture({"wmctrl", "-i", "-a", hexWindowID(window)}).status, 0);
        ASSERT_TRUE(desktop.waitFor([&] { return desktop.activeWindow() == window; }));
    }

    // A run of `program` under strace: what it printed and every program
    // executed in it, its children's too, in order.
    struct ExecTrace {
        RunResult run;
        std::vector<std::string> programs;
    };
    ExecTrace traceExecs(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {}) {
        const std::string log = (desktop.home() / "execs.strace").string();
        std::vector<std::string> argv = {"strace", "-f",          "-qq", "-e", "trace=execve",
                                         "-e",     "signal=none", "-o",  log,  program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = extraEnv;
        env.push_back(bus.envEntry());
        // Braces: the run first, then its log.
        return ExecTrace{desktop.runCapture(argv, 10s, env), executedPrograms(log)};
    }

    TestDesktop desktop;
    SessionBus bus;
    std::unique_ptr<x11::Connection> x;
    pid_t app = -1;
};

class NineDesktops : public Application {
  protected:
    NineDesktops() : Application(9) {}
};

// A digit moving the focused window, and a failure as a notification, are tested on both
// platforms in both_app_test.cpp. On X11 the window manager may leave nothing focused.
TEST_F(Application, ADigitWithNothingFocusedSaysSo) {
    const Window mail = desktop.openWindow({.title = "Mail", .focus = true});
    start();
    press("ctrl+alt+super+3");
    ASSERT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(mail.id()) == 2u; }));
    // The window left the current desktop, so nothing has the focus now.
    ASSERT_TRUE(desktop.waitFor([&] { return !desktop.activeWindow(); }));
    press("ctrl+alt+super+2");
    EXPECT_THAT(notifications(1), ElementsAre("Vantorel: Move to Space 2 failed: noFrontmostApp"));
    EXPECT_EQ(desktop.windowDesktop(mail.id()), 2u);
}

TEST_F(NineDesktops, AShortcutHeldByAnotherClientIsReportedOnceAndTheOthersWork) {
    holdKey(XK_5);
    const Window mail = desktop.openWindow({.title = "Mail", .focus = true});
    start();
    EXPECT_THAT(notifications(1), ElementsAre("Vantorel: These shortcuts are taken by another "
                                              "app and will not work: ⌃⌥⌘ 5"));

    for (int digit : {3, 1, 2, 4, 6, 7, 8, 9}) {
        focus(mail.id());
        press("ctrl+alt+super+" + std::to_string(digit));
        EXPECT_TRUE(desktop.waitFor([&] {
            return desktop.windowDesktop(mail.id()) == static_cast<std::uint32_t>(digit - 1);
        })) << "digit "
            << digit;
    }
    // Five reaches the other client, not us: the window stays.
    focus(mail.id());
    press("ctrl+alt+super+5");
    EXPECT_FALSE(desktop.waitFor([&] { return desktop.windowDesktop(mail.id()) != 8u; }, 500ms));
    EXPECT_EQ(notifications(1).size(), 1u);
}

// A client that grabs Super_L with any modifier (some window managers do, for
// their own menu) gets the keyboard whenever Super goes down: none of our
// grabs is refused, yet no ctrl+alt+super shortcut can arrive. All of them
// are reported as taken, and the log names the cause.
TEST_F(Application, ASuperKeyGrabbedWithAnyModifierMakesEveryShortcutTaken) {
    xcb_generic_error_t* error =
        xcb_request_check(x->xcb(), xcb_grab_key_checked(x->xcb(), 1, x->root(), XCB_MOD_MASK_ANY,
                                                         keycode(XK_Super_L), XCB_GRAB_MODE_ASYNC,
                                                         XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    start();
    const auto seen = notifications(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(seen[0], ::testing::HasSubstr("These shortcuts are taken by another app and will "
                                              "not work: ⌃⌥⌘ 1, 2, 3, 4, 5, 6, 7, 8, 9"));
    EXPECT_THAT(readFile(appLog()),
                ::testing::HasSubstr("another client grabs the command (Super) key with any "
                                     "modifier"));
}

TEST_F(Application, AKilledYabaiIsRestartedAndCtrlCLeavesItRunning) {
    start();
    const auto first = yabaiServerPid(desktop);
    ASSERT_TRUE(first);
    ASSERT_EQ(::kill(*first, SIGKILL), 0);

    EXPECT_THAT(notifications(1), ElementsAre("Vantorel: yabai stopped (exit 9). Restarting it."));
    std::optional<pid_t> second;
    ASSERT_TRUE(desktop.waitFor(
        [&] { return (second = yabaiServerPid(desktop)) && *second != *first && yabaiAnswers(); },
        15s));

    // SIGINT ends the application cleanly; its yabai stays, and as it leads a
    // process group of its own, a terminal's Ctrl-C does not reach it either.
    EXPECT_EQ(::getpgid(*second), *second);
    ASSERT_EQ(::kill(app, SIGINT), 0);
    const auto status = desktop.wait(app, 5s);
    app = -1;
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(yabaiServerPid(desktop), second);
    EXPECT_TRUE(yabaiAnswers());
}

// The next start uses the yabai the last one left running, and watches it as
// its own: killed, it is restarted and the digits move windows again.
TEST_F(Application, AYabaiLeftRunningIsRestartedByTheNextStart) {
    const Window mail = desktop.openWindow({.title = "Mail", .focus = true});
    start();
    ASSERT_EQ(::kill(app, SIGTERM), 0);
    ASSERT_TRUE(desktop.wait(app, 5s));
    app = -1;
    const auto left = yabaiServerPid(desktop);
    ASSERT_TRUE(left);

    start();
    ASSERT_TRUE(desktop.waitFor([&] {
        return readFile(appLog()).find("watching yabai pid=" + std::to_string(*left)) !=
               std::string::npos;
    })) << readFile(appLog());
    ASSERT_EQ(::kill(*left, SIGKILL), 0);

    EXPECT_THAT(notifications(1), ElementsAre("Vantorel: yabai stopped (exit -1). Restarting it."));
    ASSERT_TRUE(desktop.waitFor(
        [&] {
            const auto now = yabaiServerPid(desktop);
            return now && *now != *left && yabaiAnswers();
        },
        15s));
    focus(mail.id());
    press("ctrl+alt+super+3");
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(mail.id()) == 2u; }))
        << "the window is on " << desktop.windowDesktop(mail.id()).value_or(99);
}

// The X server dies while the supervisor's thread reports on the yabai that
// died with it: the process must end with a log line and status 1, never by a
// crash in teardown.
TEST_F(Application, LosingTheDisplayEndsTheProcessWithStatusOne) {
    start();
    desktop.killXServer();
    const auto status = desktop.wait(app, 10s);
    ASSERT_TRUE(status) << "the application outlived its display";
    app = -1;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
        << "wait status " << *status << (WIFSIGNALED(*status) ? " (signal)" : "");
    EXPECT_THAT(readFile(appLog()), ::testing::HasSubstr("lost the X display"));
}

// The lock is for one X display: a second display whose user shares the runtime folder runs an
// application of its own, and the first goes on.
TEST_F(Application, ASecondDisplayRunsItsOwn) {
    start();
    TestDesktop other(DesktopOptions{.desktops = 3});
    std::filesystem::remove_all(other.home() / "runtime");
    std::filesystem::create_directory_symlink(desktop.home() / "runtime", other.home() / "runtime");
    const std::string log = (other.home() / "app.log").string();
    const pid_t second = other.spawn(
        {"sh", "-c", "exec \"$0\" 2>>\"$1\"", (other.binDir() / "vantorel").string(), log},
        {bus.envEntry()});
    const auto yabai = (other.binDir() / "yabai").string();
    EXPECT_TRUE(other.waitFor(
        [&] {
            return other.runCapture({yabai, "-m", "query", "--spaces"}, 5s).status == 0;
        },
        15s))
        << readFile(log);
    const std::optional<int> ended = other.wait(second, 0ms);
    EXPECT_FALSE(ended) << "the second display's application ended: " << readFile(log);
    EXPECT_THAT(readFile(log), ::testing::Not(::testing::HasSubstr("already running")));
    EXPECT_FALSE(desktop.wait(app, 0ms)) << "the first application ended";
    EXPECT_TRUE(yabaiAnswers());
    stopApplication(other, ended ? -1 : second);
}

// A sway socket left behind by a sway that ended names no session on X11: the application, the
// yabai it starts and a second start all go by the X display that answered, so that a yabai
// client that knows nothing of sway finds the application's, and the second start finds the
// application over its activation socket.
TEST_F(Application, AStaleSwaySocketNamesNoSession) {
    const std::filesystem::path stale = desktop.home() / "sway-ipc.0.1.sock";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, stale.c_str(), sizeof(addr.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd); // the file stays: a socket nobody listens on
    }
    const std::string staleEnv = "SWAYSOCK=" + stale.string();
    start({staleEnv});
    const std::string vantorel = (desktop.binDir() / "vantorel").string();
    const ExecTrace second = traceExecs(vantorel, {}, {staleEnv});
    EXPECT_EQ(second.run.status, 0) << second.run.err;
    EXPECT_THAT(second.run.err, ::testing::HasSubstr("Vantorel is already running on display " +
                                                     desktop.display() + ".0\n"));
    EXPECT_THAT(second.programs, ElementsAre(vantorel)) << "asked without the application program";
    for (const auto& entry :
         std::filesystem::directory_iterator(desktop.home() / "runtime" / "vantorel"))
        EXPECT_EQ(entry.path().filename().string().find("sway"), std::string::npos) << entry.path();
}

// A lock that cannot be taken (here its file is a folder) cannot tell whether another instance
// runs: the application runs all the same rather than leave the user with nothing.
TEST_F(Application, RunsWhenItsLockCannotBeTaken) {
    const auto folder = desktop.home() / "runtime" / "vantorel";
    std::filesystem::create_directories(folder /
                                        ("display-" + desktop.display().substr(1) + ".0.lock"));
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    start();
    EXPECT_THAT(readFile(appLog()), ::testing::Not(::testing::HasSubstr("already running")));
    const Window mail = desktop.openWindow({.title = "Mail", .focus = true});
    press("ctrl+alt+super+2");
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.windowDesktop(mail.id()) == 1u; }));
}

// The X server arbitrates, whatever the environment: a start without a
// runtime folder (so with a lock folder of its own) still finds the running
// one, and ends.
TEST_F(Application, AStartWithoutARuntimeFolderStillFindsTheRunningOne) {
    start();
    const auto server = yabaiServerPid(desktop);
    const std::string vantorel = (desktop.binDir() / "vantorel").string();
    const ExecTrace second = traceExecs(vantorel, {}, {"XDG_RUNTIME_DIR="});
    EXPECT_EQ(second.run.status, 0) << second.run.err;
    EXPECT_THAT(second.run.err, ::testing::HasSubstr("Vantorel is already running on display "));
    // Its lock folder holds no lock, so only the application program could ask.
    EXPECT_THAT(second.programs,
                ElementsAre(vantorel, (desktop.binDir() / "vantorel-app").string()));
    EXPECT_EQ(yabaiServerPid(desktop), server);
    EXPECT_FALSE(desktop.wait(app, 0ms)) << "the first application ended";
}

// Without a runtime folder the files go to the user's cache. A socket left
// there by a killed one is replaced, and a clean exit takes its own away.
TEST_F(Application, WithoutARuntimeFolderItsSocketsLiveInTheCacheUntilAQuit) {
    const std::filesystem::path folder = desktop.home() / ".cache" / "vantorel";
    const std::string screen = desktop.display().substr(1) + ".0";
    const std::filesystem::path activation = folder / ("display-" + screen + ".sock");
    const std::string yabaiSocket = (folder / ("yabai-" + screen + ".socket")).string();
    const std::vector<std::string> noRuntime = {"XDG_RUNTIME_DIR=", bus.envEntry()};
    const std::string vantorel = (desktop.binDir() / "vantorel").string();
    std::optional<pid_t> yabai;
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "after SIGKILL" : "after SIGTERM");
        // Until the X server has dropped the killed one's claim on the session, a start finds
        // it claimed and ends at once: start again until one stays.
        for (int tries = 0; tries < 20; ++tries) {
            app = desktop.spawn({vantorel}, noRuntime);
            if (!desktop.wait(app, 500ms))
                break;
            app = -1;
        }
        ASSERT_GT(app, 0) << "no start stayed";
        ASSERT_TRUE(desktop.waitFor(
            [&] { return (yabai = yabai_server::serverPID(yabaiSocket)).has_value(); }, 15s));
        ASSERT_TRUE(std::filesystem::is_socket(activation));
        const RunResult second = desktop.runCapture({vantorel}, 10s, noRuntime);
        EXPECT_THAT(second.err, ::testing::HasSubstr("already running"));
        ASSERT_EQ(::kill(app, signal), 0);
        ASSERT_TRUE(desktop.wait(app, 5s));
        app = -1;
        EXPECT_EQ(std::filesystem::is_socket(activation), signal == SIGKILL);
    }
    // yabai outlives the application by design, and keeps its socket until it ends.
    ASSERT_EQ(::kill(*yabai, SIGTERM), 0);
    EXPECT_TRUE(desktop.waitFor([&] { return !std::filesystem::exists(yabaiSocket); }));
}

TEST(ApplicationWithoutDisplay, SaysWhyAndEnds) {
    const std::string vantorel = std::string(VANTOREL_BIN_DIR) + "/vantorel";
    const auto noDisplay = withEnv(currentEnv(), {"DISPLAY", "SWAYSOCK"});
    const RunResult run = runCapture({vantorel}, noDisplay, 10s);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, ::testing::HasSubstr(
                             "vantorel: no window system: $SWAYSOCK is not set; $WAYLAND_DISPLAY "
                             "is not set, so this is no GNOME Wayland session; cannot "
                             "open the X display (DISPLAY is not set)\n"));

    // What was not understood is said once, first, although vantorel-app
    // reads the same arguments again.
    const std::string complaint = "vantorel: unknown option '--frobnicate'; starting the "
                                  "application (`vantorel --help` lists the options)\n";
    const RunResult unknown = runCapture({vantorel, "--frobnicate"}, noDisplay, 10s);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.err, ::testing::StartsWith(complaint));
    EXPECT_EQ(unknown.err.find(complaint, 1), std::string::npos) << unknown.err;
    EXPECT_THAT(unknown.err, ::testing::HasSubstr("cannot open the X display"));
}

TEST(ApplicationWithoutDisplay, HelpAndVersionNeedNone) {
    const std::string vantorel = std::string(VANTOREL_BIN_DIR) + "/vantorel";
    for (const char* option : {"--help", "-h", "--version"}) {
        const RunResult r = runCapture({vantorel, option}, withEnv(currentEnv(), {"DISPLAY"}), 10s);
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_THAT(r.out, ::testing::StartsWith(std::string_view(option) == "--version"
                                                     ? "vantorel "
                                                     : "usage: vantorel "))
            << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

} // namespace
} // namespace vantorel::test
