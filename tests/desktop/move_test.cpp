// `vantorel --move` on a real X server and window manager, through our `yabai`.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "test_desktop.h"
#include "yabai_server.h"

namespace vantorel::test {
namespace {

namespace fs = std::filesystem;

struct MoveTest : ::testing::Test {
    TestDesktop desktop{{.desktops = 4}};
    const std::string vantorel = (desktop.binDir() / "vantorel").string();
    const std::string yabai = (desktop.binDir() / "yabai").string();

    RunResult move(uint32_t window, const std::string& space) {
        return desktop.runCapture({vantorel, "--move", std::to_string(window), space}, 30s);
    }
};

TEST_F(MoveTest, MovesARealWindowAndVerifiesIt) {
    startYabaiServer(desktop);
    Window w = desktop.openWindow({.title = "mover", .desktop = 0});
    const std::string wid = std::to_string(w.id());

    RunResult r = move(w.id(), "3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "before: wid=" + wid + " is on spaces=[1]\n" + "after:  wid=" + wid +
                         " is on spaces=[3]\n" + "moved=true\n");
    EXPECT_EQ(desktop.windowDesktop(w.id()), 2u);
    EXPECT_NE(r.err.find("move: wid=" + wid + " target_sid=3 yabai_index=3"), std::string::npos)
        << r.err;

    // A sticky window is on every Space before and after: still moved.
    Window sticky = desktop.openWindow({.title = "sticky", .sticky = true});
    RunResult s = move(sticky.id(), "2");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out.substr(0, s.out.find('\n')),
              "before: wid=" + std::to_string(sticky.id()) + " is on spaces=[1, 2, 3, 4]");
    EXPECT_EQ(desktop.windowDesktop(sticky.id()), 1u);
}

TEST_F(MoveTest, ReportsFailuresWithStatusOne) {
    Window w = desktop.openWindow({.title = "stays", .desktop = 1});
    const std::string before = "before: wid=" + std::to_string(w.id()) + " is on spaces=[2]\n";

    // No server: the client's own error text follows.
    const RunResult client = desktop.runCapture({yabai, "-m", "query", "--spaces"});
    ASSERT_NE(client.status, 0);
    RunResult down = move(w.id(), "3");
    EXPECT_EQ(down.status, 1);
    EXPECT_EQ(down.out, before + "MOVE FAILED: yabai: yabai not running: " + client.err + "\n");

    startYabaiServer(desktop);
    RunResult unknown = move(w.id(), "99");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, before + "MOVE FAILED: yabai has no index for CGS space 99\n");

    // A window id nobody knows: "[]" before, then yabai refuses the move.
    RunResult ghost = move(4242, "3");
    EXPECT_EQ(ghost.status, 1);
    EXPECT_EQ(ghost.out.rfind("before: wid=4242 is on spaces=[]\nMOVE FAILED: yabai: yabai exit ", 0),
              0u)
        << ghost.out;
    EXPECT_EQ(desktop.windowDesktop(w.id()), 1u);
}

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
    EXPECT_EQ(desktop.runCapture({vantorel, "--dump"}, 10s, other).out, "active space id: 0\n");
    const RunResult move = desktop.runCapture({vantorel, "--move", wid, "3"}, 30s, other);
    EXPECT_EQ(move.status, 1) << move.out;
    EXPECT_EQ(move.out.rfind("before: wid=" + wid + " is on spaces=[]\nMOVE FAILED: yabai: yabai "
                             "not running: ",
                             0),
              0u)
        << move.out;
    EXPECT_EQ(desktop.windowDesktop(w.id()), 0u);
}

// Children of this process named `comm` that have not ended yet.
std::vector<pid_t> liveChildren(const std::string& comm) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
        if (ppid == getpid() && state != 'Z' && line.substr(open + 1, close - open - 1) == comm)
            out.push_back(std::stoi(name));
    }
    return out;
}

TEST_F(MoveTest, AFrozenServerTimesOutAndLeavesNoClientBehind) {
    // Orphans of the vantorel run come to us, so we can see whether any is left.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t server = startYabaiServer(desktop);
    Window w = desktop.openWindow({.title = "frozen", .desktop = 0});
    ASSERT_EQ(kill(server, SIGSTOP), 0);

    RunResult r = move(w.id(), "2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "before: wid=" + std::to_string(w.id()) + " is on spaces=[1]\n" +
                         "MOVE FAILED: yabai: yabai did not answer within 5s (-m query --spaces)\n");

    bool clientsGone = false;
    for (int i = 0; i < 500 && !clientsGone; ++i) {
        auto live = liveChildren("yabai");
        std::erase(live, server);
        clientsGone = live.empty();
        if (!clientsGone)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(clientsGone);
    // Reap the orphans handed to us; the fixture's own children are all alive.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    kill(server, SIGCONT);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
} // namespace vantorel::test
