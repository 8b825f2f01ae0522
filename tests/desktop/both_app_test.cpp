// The running application on each platform from one table: the digit shortcuts, a failure as a
// notification (on a private session bus with a notification server) and a second start.

#include "any_desktop.h"
#include "atspi_controls.h"
#include "session_bus.h"

#include <array>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> bodies(const std::vector<NotifyCall>& calls) {
    std::vector<std::string> out;
    for (const NotifyCall& call : calls)
        out.push_back(call.summary + ": " + call.body);
    return out;
}

std::string sessionBusOf(const std::vector<std::string>& env) {
    for (const std::string& entry : env)
        if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS="))
            return entry.substr(std::string("DBUS_SESSION_BUS_ADDRESS=").size());
    return {};
}

struct App : ::testing::TestWithParam<Platform> {
    void SetUp() override {
        if (auto why = AnyDesktop::unavailable(GetParam()))
            GTEST_SKIP() << platformName(GetParam()) << " tests skipped: " << *why;
        desktop = AnyDesktop::start(GetParam(), {.spaces = 4});
        if (GetParam() == Platform::gnome) {
            // GNOME Shell is the notification server on the session's own bus.
            bus.emplace(sessionBusOf(desktop->env()));
        } else {
            bus.emplace();
            bus->startNotificationServer(desktop->env());
        }
        bus->startMonitor();
    }
    void TearDown() override {
        // The application leaves its yabai running by design; it was ours all the same.
        if (desktop)
            desktop->stopApplication(app);
    }

    std::string appLog() const { return (desktop->home() / "app.log").string(); }

    bool yabaiAnswers() {
        return desktop->runCapture({AnyDesktop::program("yabai"), "-m", "query", "--spaces"}, 5s)
                   .status == 0;
    }

    // Starts `vantorel` and waits until the yabai it supervises answers: the supervisor starts
    // after every shortcut is in place and reported. Its standard error goes to appLog().
    void start(const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> env{bus->envEntry()};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        app = desktop->spawn(
            {"sh", "-c", "exec \"$0\" 2>>\"$1\"", AnyDesktop::program("vantorel"), appLog()}, env);
        ASSERT_TRUE(desktop->waitFor([&] { return yabaiAnswers(); }, 15s))
            << "no yabai server came up: " << readFile(appLog());
        ASSERT_FALSE(desktop->wait(app, 0ms)) << "the application ended: " << readFile(appLog());
    }

    // Waits (bounded) until the bus has seen `count` notifications; all of them.
    std::vector<std::string> notifications(std::size_t count,
                                           std::chrono::milliseconds bound = 5s) {
        std::vector<std::string> seen;
        desktop->waitFor([&] { return (seen = bodies(bus->notifyCalls())).size() >= count; },
                         bound);
        return seen;
    }

    // A run of `program` under strace: what it printed and every program executed in it, its
    // children's too, in order.
    struct ExecTrace {
        RunResult run;
        std::vector<std::string> programs;
    };
    ExecTrace traceExecs(const std::string& program, const std::vector<std::string>& args) {
        const std::string log = (desktop->home() / "execs.strace").string();
        std::vector<std::string> argv = {"strace", "-f",          "-qq", "-e", "trace=execve",
                                         "-e",     "signal=none", "-o",  log,  program};
        argv.insert(argv.end(), args.begin(), args.end());
        // Braces: the run first, then its log.
        return ExecTrace{desktop->runCapture(argv, 10s, {bus->envEntry()}), executedPrograms(log)};
    }

    std::shared_ptr<AnyDesktop> desktop;
    std::optional<SessionBus> bus;
    pid_t app = -1;
};

TEST_P(App, DigitsMoveTheFocusedWindowAndLeaveTheUserWhereTheyWere) {
    const AnyWindow mail = desktop->openWindow("Mail", 1);
    const AnyWindow notes = desktop->openWindow("Notes", 1);
    start();
    desktop->focus(mail);
    EXPECT_THAT(notifications(0, 0ms), IsEmpty()) << "a clean start says nothing";

    desktop->pressKeys("ctrl+alt+super+3");
    EXPECT_TRUE(desktop->waitFor([&] { return desktop->spaceOf(mail.id) == 3; }))
        << "Mail is on " << desktop->spaceOf(mail.id).value_or(0) << "\n"
        << readFile(appLog());
    EXPECT_EQ(desktop->focusedSpace(), 1);

    // Four Spaces: the seventh does not exist, and nothing moves.
    desktop->focus(notes);
    desktop->pressKeys("ctrl+alt+super+7");
    EXPECT_THAT(notifications(1),
                ElementsAre("Vantorel: Move to Space 7 failed: there are only 4 Spaces"));
    EXPECT_EQ(desktop->spaceOf(notes.id), 1);
    EXPECT_EQ(desktop->spaceOf(mail.id), 3);
    EXPECT_EQ(desktop->focusedSpace(), 1);

    ASSERT_EQ(::kill(app, SIGTERM), 0);
    const auto status = desktop->wait(app, 5s);
    app = -1;
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// Shift follows the window to its Space, focused there; Z takes the last move back, once.
TEST_P(App, ShiftFollowsTheWindowAndZTakesTheMoveBack) {
    const AnyWindow mail = desktop->openWindow("Mail", 1);
    desktop->openWindow("Notes", 1);
    desktop->openWindow("Holds Space 2", 2);
    desktop->openWindow("Holds Space 3", 3);
    desktop->focus(mail);
    start();

    desktop->pressKeys("ctrl+alt+super+shift+3");
    EXPECT_TRUE(desktop->waitFor([&] {
        return desktop->spaceOf(mail.id) == 3 && desktop->focusedSpace() == 3;
    })) << "Mail is on "
        << desktop->spaceOf(mail.id).value_or(0) << ", the user on " << desktop->focusedSpace()
        << "; " << readFile(appLog());

    desktop->pressKeys("ctrl+alt+super+z");
    EXPECT_TRUE(desktop->waitFor([&] { return desktop->spaceOf(mail.id) == 1; }))
        << "Mail is on " << desktop->spaceOf(mail.id).value_or(0) << "; " << readFile(appLog());
    // A second press takes nothing further back: the way back is no move of its own to undo.
    desktop->pressKeys("ctrl+alt+super+z");
    EXPECT_FALSE(desktop->waitFor([&] { return desktop->spaceOf(mail.id) != 1; }, 1s));
    EXPECT_THAT(notifications(0, 0ms), IsEmpty());
}

// A second start, with no options or with a malformed --move (which starts the application
// too), touches nothing: no shortcut, no notification, no second yabai, and no toolkit: strace
// sees vantorel executed and nothing after it. It asks the running one to show its Grid window
// and ends with status 0.
TEST_P(App, ASecondStartShowsTheGridOfTheRunningOne) {
    start();
    const auto server = desktop->yabaiServerPid();
    ASSERT_TRUE(server);
    const std::string vantorel = AnyDesktop::program("vantorel");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--move", "", "2"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        const ExecTrace second = traceExecs(vantorel, options);
        EXPECT_EQ(second.run.status, 0) << second.run.err;
        EXPECT_THAT(second.run.err,
                    HasSubstr("Vantorel is already running on " + desktop->sessionName() + "\n"));
        EXPECT_THAT(second.programs, ElementsAre(vantorel));
        // The running one shows its Grid window; closed, it hides for the next row.
        std::optional<uint32_t> grid;
        ASSERT_TRUE(desktop->waitFor([&] {
            return (grid = desktop->findWindow(app, "Vantorel Grid")).has_value();
        })) << readFile(appLog());
        desktop->close(*grid);
        ASSERT_TRUE(desktop->waitFor([&] { return !desktop->findWindow(app, "Vantorel Grid"); }));
    }
    EXPECT_THAT(notifications(1, 500ms), IsEmpty());
    EXPECT_EQ(desktop->yabaiServerPid(), server);
    EXPECT_FALSE(desktop->wait(app, 0ms)) << "the first application ended";

    const RunResult help = desktop->runCapture({vantorel, "--help"}, 10s);
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, ::testing::StartsWith("usage: vantorel "));
}

INSTANTIATE_TEST_SUITE_P(Platforms, App,
                         ::testing::Values(Platform::x11, Platform::sway, Platform::gnome),
                         [](const ::testing::TestParamInfo<Platform>& param) {
                             return std::string(platformName(param.param));
                         });

// What GNOME alone has: the extension the application waits for, the picker placed by the
// shell, the tray through the AppIndicator extension's watcher.
struct GnomeApp : App {
    // A second start shows the running application's Grid; once it has the keyboard, its window.
    std::optional<uint32_t> showGrid() {
        if (desktop->runCapture({AnyDesktop::program("vantorel")}, 10s, {bus->envEntry()}).status !=
            0)
            return std::nullopt;
        std::optional<uint32_t> grid;
        desktop->waitFor([&] {
            grid = desktop->findWindow(app, "Vantorel Grid");
            return grid && desktop->focusedWindow() == grid;
        });
        return grid && desktop->focusedWindow() == grid ? grid : std::nullopt;
    }
};

TEST_P(GnomeApp, ThePickerOpensUnderThePointerEscapeClosesItAndADigitPicks) {
    const AnyWindow mail = desktop->openWindow("Mail", 1);
    start();
    desktop->focus(mail);
    const auto [px, py] = desktop->movePointerBy(300, 200);
    desktop->pressKeys("ctrl+alt+super+space");
    std::optional<uint32_t> picker;
    ASSERT_TRUE(desktop->waitFor([&] {
        return (picker = desktop->findWindow(app, "Vantorel")).has_value();
    })) << readFile(appLog());
    // Placed once the shell has drawn it: its top edge 10 px below the pointer, centred on it.
    std::optional<AnyDesktop::Frame> frame;
    EXPECT_TRUE(desktop->waitFor([&] {
        frame = desktop->frameOf(*picker);
        return frame && frame->y == py + 10 && std::abs(frame->x + frame->width / 2 - px) <= 1;
    })) << "pointer ("
        << px << ", " << py << "), picker at (" << (frame ? frame->x : -1) << ", "
        << (frame ? frame->y : -1) << ") " << (frame ? frame->width : -1) << " wide; "
        << readFile(appLog());
    desktop->pressKeys("escape");
    EXPECT_TRUE(desktop->waitFor([&] { return !desktop->findWindow(app, "Vantorel"); }));
    EXPECT_EQ(desktop->spaceOf(mail.id), 1);

    // A pick: the picker takes the keyboard, and 3 sends the window to the third Space.
    desktop->pressKeys("ctrl+alt+super+space");
    ASSERT_TRUE(desktop->waitFor([&] {
        picker = desktop->findWindow(app, "Vantorel");
        return picker && desktop->focusedWindow() == picker;
    })) << readFile(appLog());
    desktop->pressKeys("3");
    EXPECT_TRUE(desktop->waitFor([&] { return desktop->spaceOf(mail.id) == 3; }))
        << "Mail is on " << desktop->spaceOf(mail.id).value_or(0) << "; " << readFile(appLog());
    EXPECT_TRUE(desktop->waitFor([&] { return !desktop->findWindow(app, "Vantorel"); }));
    EXPECT_EQ(desktop->focusedSpace(), 1);
}

// The Grid from the keyboard: typed letters narrow its rows to Notes, below Mail without them;
// an arrow and a digit send it.
TEST_P(GnomeApp, TypedLettersNarrowTheGridAndADigitSendsTheSelectedWindow) {
    const AnyWindow notes = desktop->openWindow("Notes", 1);
    const AnyWindow mail = desktop->openWindow("Mail", 1);
    start();
    desktop->focus(mail);
    const std::optional<uint32_t> grid = showGrid();
    ASSERT_TRUE(grid) << readFile(appLog());
    for (const char* key : {"n", "o", "t", "e", "s", "down", "3"})
        desktop->pressKeys(key);
    EXPECT_TRUE(desktop->waitFor([&] { return desktop->spaceOf(notes.id) == 3; }))
        << "Notes is on " << desktop->spaceOf(notes.id).value_or(0) << "; " << readFile(appLog());
    EXPECT_EQ(desktop->spaceOf(mail.id), 1);
    EXPECT_THAT(notifications(0, 0ms), IsEmpty());
}

// The application's control whose accessible name starts with `prefix`, as assistive
// technology sees it: {x, y, width, height} within its window's content.
std::optional<std::array<int, 4>> control(AnyDesktop& desktop, const std::string& role,
                                          const std::string& prefix) {
    const RunResult r = desktop.runCapture(atspiControlsCommand("Vantorel", true), 10s);
    for (const AccessibleControl& c : accessibleControls(r.out))
        if (c.role == role && c.name.starts_with(prefix) && c.width > 0)
            return std::array<int, 4>{c.x, c.y, c.width, c.height};
    return std::nullopt;
}

// A row of the Grid dragged onto another workspace's cell moves its window there.
TEST_P(GnomeApp, DraggingARowOfTheGridOntoAnotherCellMovesTheWindowThere) {
    const AnyWindow mail = desktop->openWindow("Mail", 1);
    start({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    const std::optional<uint32_t> grid = showGrid();
    ASSERT_TRUE(grid) << readFile(appLog());
    std::optional<std::array<int, 4>> row, cell;
    ASSERT_TRUE(desktop->waitFor(
        [&] {
            row = control(*desktop, "list item", "Foot \u00B7 Mail");
            cell = control(*desktop, "list", "Space 3 ");
            return row && cell;
        },
        10s))
        << "the Grid's rows are not read";
    // The toolkit draws the title bar and borders inside the shell's frame, around the 700x500.
    const AnyDesktop::Frame frame = desktop->frameOf(*grid).value();
    const int left = (frame.width - 700) / 2, top = frame.height - 500 - left;
    const auto centre = [&](const std::array<int, 4>& c) {
        return std::pair{frame.x + left + c[0] + c[2] / 2, frame.y + top + c[1] + c[3] / 2};
    };
    const auto [fromX, fromY] = centre(*row);
    const auto [toX, toY] = centre(*cell);
    const auto [px, py] = desktop->movePointerBy(0, 0);
    desktop->movePointerBy(fromX - px, fromY - py);
    desktop->pointerButton(true);
    constexpr int kSteps = 8;
    for (int i = 0; i < kSteps; ++i) {
        std::this_thread::sleep_for(30ms);
        desktop->movePointerBy((toX - fromX) / kSteps, (toY - fromY) / kSteps);
    }
    std::this_thread::sleep_for(200ms);
    desktop->pointerButton(false);
    EXPECT_TRUE(desktop->waitFor([&] { return desktop->spaceOf(mail.id) == 3; }))
        << "Mail is on " << desktop->spaceOf(mail.id).value_or(0) << "; " << readFile(appLog());
    EXPECT_EQ(desktop->focusedSpace(), 1);
    EXPECT_THAT(notifications(0, 0ms), IsEmpty());
}

TEST_P(GnomeApp, WithoutTheExtensionTheUserIsToldAndTheKeysWorkOnceItComes) {
    const AnyWindow mail = desktop->openWindow("Mail", 1);
    desktop->setExtensionEnabled(false);
    app = desktop->spawn(
        {"sh", "-c", "exec \"$0\" 2>>\"$1\"", AnyDesktop::program("vantorel"), appLog()},
        {bus->envEntry()});
    EXPECT_THAT(notifications(1, 15s),
                ElementsAre("Vantorel: Vantorel's GNOME Shell extension vantorel@quillon.com is "
                            "not running: enable it with `gnome-extensions enable "
                            "vantorel@quillon.com` (a newly installed extension loads at the "
                            "next login)"))
        << readFile(appLog());
    // No restart: the shortcuts are grabbed as soon as the extension is there.
    desktop->setExtensionEnabled(true);
    desktop->focus(mail);
    EXPECT_TRUE(desktop->waitFor(
        [&] {
            desktop->pressKeys("ctrl+alt+super+2");
            return static_cast<bool>(
                desktop->waitFor([&] { return desktop->spaceOf(mail.id) == 2; }, 1s));
        },
        15s))
        << readFile(appLog());
    EXPECT_FALSE(desktop->wait(app, 0ms)) << "the application ended";
}

TEST_P(GnomeApp, TheTrayItemRegistersWithTheAppIndicatorWatcherAndItsMenuActs) {
    start();
    // The watcher may still list the items of applications gone before: ours is the one whose
    // bus name this application owns.
    RunResult items;
    std::string service;
    EXPECT_TRUE(desktop->waitFor([&] {
        items = desktop->runCapture(
            {"gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
             "--object-path", "/StatusNotifierWatcher", "--method",
             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
             "RegisteredStatusNotifierItems"},
            5s);
        const std::regex item(R"('([^'/@]+)@?/StatusNotifierItem')");
        for (auto it = std::sregex_iterator(items.out.begin(), items.out.end(), item);
             it != std::sregex_iterator(); ++it) {
            const RunResult owner = desktop->runCapture(
                {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method",
                 "org.freedesktop.DBus.GetConnectionUnixProcessID", (*it)[1].str()},
                5s);
            if (owner.out == "(uint32 " + std::to_string(app) + ",)\n")
                service = (*it)[1].str();
        }
        return !service.empty();
    })) << items.out
        << items.err;
    ASSERT_FALSE(service.empty());

    // A click on "Show Grid…", as the shell's tray sends it, runs its action.
    const auto menuCall = [&](const std::vector<std::string>& methodAndArgs) {
        std::vector<std::string> argv = {"gdbus", "call",          "--session", "--dest",
                                         service, "--object-path", "/MenuBar",  "--method"};
        argv.insert(argv.end(), methodAndArgs.begin(), methodAndArgs.end());
        return desktop->runCapture(argv, 10s);
    };
    menuCall({"com.canonical.dbusmenu.AboutToShow", "0"});
    const RunResult layout =
        menuCall({"com.canonical.dbusmenu.GetLayout", "0", "--", "-1", "@as []"});
    ASSERT_EQ(layout.status, 0) << layout.err;
    std::smatch showGrid;
    ASSERT_TRUE(std::regex_search(layout.out, showGrid,
                                  std::regex(R"(\((\d+), \{[^{}]*'label': <'Show Grid…'>)")))
        << layout.out;
    const RunResult clicked =
        menuCall({"com.canonical.dbusmenu.Event", showGrid[1].str(), "'clicked'", "<0>", "0"});
    ASSERT_EQ(clicked.status, 0) << clicked.err;
    EXPECT_TRUE(desktop->waitFor([&] {
        return desktop->findWindow(app, "Vantorel Grid").has_value();
    })) << readFile(appLog());
}

INSTANTIATE_TEST_SUITE_P(Gnome, GnomeApp, ::testing::Values(Platform::gnome),
                         [](const ::testing::TestParamInfo<Platform>&) {
                             return std::string("gnome");
                         });

} // namespace
} // namespace vantorel::test
