// `vantorel --move` on a real X server and window manager, through our `yabai`.

#include "test_desktop.h"
#include "yabai_server.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>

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

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

enum class Helper { absent, answering, frozen };

// A move of a window on the first Space, by the state of our yabai.
struct HelperCase {
    const char* name;
    Helper helper;
    const char* space;
    int status;
    // After the "before:" line; {wid} is the window, {client error} what the client alone says.
    std::string out;
    uint32_t endsOn;      // the window's desktop afterwards (0-based)
    std::string errHas{}; // a line the log on standard error holds
};

std::ostream& operator<<(std::ostream& os, const HelperCase& c) {
    return os << c.name;
}

struct MoveByHelperState : MoveTest, ::testing::WithParamInterface<HelperCase> {};

TEST_P(MoveByHelperState, MovesOrReportsAndLeavesNoClientBehind) {
    const HelperCase& c = GetParam();
    // Orphans of the vantorel run come to us, so we can see whether any is left.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Window w = desktop.openWindow({.title = c.name, .desktop = 0});
    const std::string wid = std::to_string(w.id());
    // Quoted without its final newline: no blank line follows.
    std::string clientErr = desktop.runCapture({yabai, "-m", "query", "--spaces"}).err;
    if (!clientErr.empty() && clientErr.back() == '\n')
        clientErr.pop_back();
    std::optional<pid_t> server;
    if (c.helper != Helper::absent)
        server = startYabaiServer(desktop);
    if (c.helper == Helper::frozen) {
        ASSERT_EQ(kill(*server, SIGSTOP), 0);
    }

    RunResult r = move(w.id(), c.space);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "before: wid=" + wid + " is on spaces=[1]\n" +
                         replaced(replaced(c.out, "{wid}", wid), "{client error}", clientErr));
    if (!c.errHas.empty()) {
        EXPECT_NE(r.err.find(replaced(c.errHas, "{wid}", wid)), std::string::npos) << r.err;
    }
    EXPECT_EQ(desktop.windowDesktop(w.id()), c.endsOn);

    EXPECT_TRUE(waitUntil(
        [&] {
            auto live = liveChildren("yabai");
            if (server)
                std::erase(live, *server);
            return live.empty();
        },
        5s));
    // Reap the orphans handed to us; the fixture's own children are all alive.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (server)
        kill(*server, SIGCONT);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, MoveByHelperState,
    ::testing::Values(
        HelperCase{"Answering", Helper::answering, "3", 0,
                   "after:  wid={wid} is on spaces=[3]\nmoved=true\n", 2,
                   "move: wid={wid} target_sid=3 yabai_index=3"},
        HelperCase{"AnsweringWithoutTheSpace", Helper::answering, "99", 1,
                   "MOVE FAILED: yabai has no index for CGS space 99\n", 0},
        // The client's own error text follows.
        HelperCase{"Absent", Helper::absent, "3", 1,
                   "MOVE FAILED: yabai: yabai not running: {client error}\n", 0},
        HelperCase{"Frozen", Helper::frozen, "2", 1,
                   "MOVE FAILED: yabai: yabai did not answer within 5s (-m query --spaces)\n", 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MoveTest, StickyAndUnknownWindows) {
    startYabaiServer(desktop);
    // A sticky window is on every Space before and after: still moved.
    Window sticky = desktop.openWindow({.title = "sticky", .sticky = true});
    RunResult s = move(sticky.id(), "2");
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out.substr(0, s.out.find('\n')),
              "before: wid=" + std::to_string(sticky.id()) + " is on spaces=[1, 2, 3, 4]");
    EXPECT_EQ(desktop.windowDesktop(sticky.id()), 1u);

    // A window id nobody knows: "[]" before, then yabai refuses the move.
    RunResult ghost = move(4242, "3");
    EXPECT_EQ(ghost.status, 1);
    EXPECT_EQ(
        ghost.out.rfind("before: wid=4242 is on spaces=[]\nMOVE FAILED: yabai: yabai exit ", 0), 0u)
        << ghost.out;
}

} // namespace
} // namespace vantorel::test
