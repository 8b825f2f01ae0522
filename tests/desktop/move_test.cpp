// `vantorel --move` on a real X server and window manager, through our `yabai`: what only X11
// has (screens, sticky windows). What both platforms do is in both_cli_test.cpp.

#include "test_desktop.h"
#include "yabai_server.h"

#include <gtest/gtest.h>
#include <string>

namespace vantorel::test {
namespace {

struct MoveTest : ::testing::Test {
    TestDesktop desktop{{.desktops = 4}};
    const std::string vantorel = (desktop.binDir() / "vantorel").string();

    RunResult move(uint32_t window, const std::string& space) {
        return desktop.runCapture({vantorel, "--move", std::to_string(window), space}, 30s);
    }
};

// Each screen of a display has desktops of its own, so a server of its own: a
// client on another screen must not reach screen 0's server and move there.
TEST(MoveOnScreens, AnotherScreenIsNotServedByScreenZero) {
    TestDesktop desktop({.desktops = 4, .screens = 2});
    const std::string vantorel = (desktop.binDir() / "vantorel").string();
    const std::string yabai = (desktop.binDir() / "yabai").string();
    startYabaiServer(desktop); // screen 0, where openbox runs
    Window w = desktop.openWindow({.title = "screen zero", .desktop = 0});
    const std::string wid = std::to_string(w.id());

    for (const std::string screen : {".0", ""}) {
        const auto env = std::vector<std::string>{"DISPLAY=" + desktop.display() + screen};
        EXPECT_EQ(desktop.runCapture({yabai, "-m", "query", "--spaces"}, 10s, env).status, 0)
            << screen;
    }
    const auto other = std::vector<std::string>{"DISPLAY=" + desktop.display() + ".1"};
    const RunResult query = desktop.runCapture({yabai, "-m", "query", "--spaces"}, 10s, other);
    EXPECT_NE(query.status, 0) << query.out;
    EXPECT_NE(query.err.find("failed to connect"), std::string::npos) << query.err;

    // Screen 1 has no window manager: no Spaces, and the window is not moved.
    const RunResult dump = desktop.runCapture({vantorel, "--dump"}, 10s, other);
    EXPECT_EQ(dump.status, 1);
    EXPECT_EQ(dump.out, "");
    EXPECT_EQ(dump.err,
              "vantorel: no EWMH window manager answers on display " + desktop.display() + ".1\n");
    const RunResult move = desktop.runCapture({vantorel, "--move", wid, "3"}, 30s, other);
    EXPECT_EQ(move.status, 1) << move.out;
    EXPECT_EQ(move.out.rfind("before: wid=" + wid +
                                 " is on spaces=[]\nMOVE FAILED: yabai: yabai "
                                 "not running: ",
                             0),
              0u)
        << move.out;
    EXPECT_EQ(desktop.windowDesktop(w.id()), 0u);
}

// A sticky window is on every Space before and after: still moved. (The move by the state of
// our yabai, and an unknown window, are tested on both platforms in both_cli_test.cpp.)
TEST_F(MoveTest, AStickyWindowIsMoved) {
    startYabaiServer(desktop);
    Window sticky = desktop.openWindow({.title = "sticky", .sticky = true});
    RunResult s = move(sticky.id(), "2");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out.substr(0, s.out.find('\n')),
              "before: wid=" + std::to_string(sticky.id()) + " is on spaces=[1, 2, 3, 4]");
    EXPECT_EQ(desktop.windowDesktop(sticky.id()), 1u);
}

} // namespace
} // namespace vantorel::test
