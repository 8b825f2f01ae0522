// The command-line modes and our `yabai` on a real headless sway, with no X
// server: the platform is chosen from $SWAYSOCK.

#include "sway_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/wait.h>

namespace vantorel::test {
namespace {

const std::string kVantorel = std::string(VANTOREL_BIN_DIR) + "/vantorel";
const std::string kYabai = std::string(VANTOREL_BIN_DIR) + "/yabai";

struct SwayCli : ::testing::Test {
    void SetUp() override {
        if (auto why = SwayDesktop::unavailable())
            GTEST_SKIP() << "sway tests skipped: " << *why;
        // Two outputs, so that display numbers and Space indices differ from workspace ids.
        desktop.emplace(SwayDesktopOptions{.outputs = 2, .workspaces = 4});
    }

    // Workspace name -> sway's node id, the Space id the modes print.
    std::map<std::string, uint64_t> spaceIDs() {
        std::map<std::string, uint64_t> ids;
        for (const auto& ws : desktop->workspaces())
            ids[ws["name"].get<std::string>()] = ws["id"].get<uint64_t>();
        return ids;
    }

    RunResult vantorel(const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{kVantorel};
        argv.insert(argv.end(), args.begin(), args.end());
        return desktop->runCapture(argv, 30s, env);
    }

    // Starts our yabai under sway; returns its pid once a client query answers.
    pid_t startYabai() {
        const pid_t pid = desktop->spawn({kYabai});
        const auto answers = desktop->waitFor(
            [&] {
                if (desktop->wait(pid, 0ms))
                    throw std::runtime_error("yabai ended at start");
                return desktop->runCapture({kYabai, "-m", "query", "--spaces"}, 5s).status == 0;
            },
            10s);
        EXPECT_TRUE(answers) << answers.message();
        return pid;
    }

    std::optional<SwayDesktop> desktop;
};

TEST_F(SwayCli, DumpsListSwaysWorkspacesAndWindows) {
    const auto ids = spaceIDs();
    const auto id = [&](const std::string& name) { return std::to_string(ids.at(name)); };
    // Workspaces 1 and 2 on HEADLESS-1, 3 and 4 on HEADLESS-2; 1 and 3 shown, 1 focused.
    const RunResult dump = vantorel({"--dump"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "active space id: " + id("1") + "\n" +
                            "display 1  uuid=HEADLESS-1  current=" + id("1") + "\n" +
                            "  space 1  id=" + id("1") + "  type=user  uuid=\n" +
                            "  space 2  id=" + id("2") + "  type=user  uuid=\n" +
                            "display 2  uuid=HEADLESS-2  current=" + id("3") + "\n" +
                            "  space 1  id=" + id("3") + "  type=user  uuid=\n" +
                            "  space 2  id=" + id("4") + "  type=user  uuid=\n");

    // A second window on workspace 2 and one in the scratchpad, which is on no Space.
    const SwayWindow second = desktop->openWindow("second on 2", 2);
    const SwayWindow hidden = desktop->openWindow("hidden");
    desktop->command("[con_id=" + std::to_string(hidden.id) + "] move scratchpad");
    const RunResult windows = vantorel({"--dump-windows"});
    EXPECT_EQ(windows.status, 0) << windows.err;
    const auto& initial = desktop->initialWindows();
    const auto line = [](const SwayWindow& w) {
        return "  wid=" + std::to_string(w.id) + "  foot \u00B7 " + w.title + "\n";
    };
    // Grouped by Space id, ascending; on workspace 2 the window focused last comes first.
    std::map<uint64_t, int> byID;
    for (int n = 1; n <= 4; ++n)
        byID[ids.at(std::to_string(n))] = n;
    std::string expected;
    for (const auto& [space, n] : byID) {
        expected += "space " + std::to_string(space) + ": " + (n == 2 ? "2" : "1") + " windows\n";
        if (n == 2)
            expected += line(second);
        expected += line(initial[n - 1]);
    }
    EXPECT_EQ(windows.out, expected);
    EXPECT_THAT(windows.out, ::testing::Not(::testing::HasSubstr(hidden.title)));
}

TEST_F(SwayCli, YabaiServesSwaysSpacesAndTheVerifiedMove) {
    startYabai();
    const RunResult query = desktop->runCapture({kYabai, "-m", "query", "--spaces"});
    ASSERT_EQ(query.status, 0) << query.err;
    const nlohmann::json spaces = nlohmann::json::parse(query.out);
    const nlohmann::json truth = desktop->workspaces();
    ASSERT_EQ(spaces.size(), truth.size()) << query.out;
    for (size_t i = 0; i < spaces.size(); ++i) {
        SCOPED_TRACE(query.out);
        EXPECT_EQ(spaces[i]["id"], truth[i]["id"]);
        EXPECT_EQ(spaces[i]["index"], i + 1);
        EXPECT_EQ(spaces[i]["label"], truth[i]["name"]);
        EXPECT_EQ(spaces[i]["display"], truth[i]["output"] == "HEADLESS-1" ? 1 : 2);
        EXPECT_EQ(spaces[i]["has-focus"], truth[i]["focused"]);
    }

    // The first window to workspace 3, on the other output, by its Space id.
    const auto ids = spaceIDs();
    const SwayWindow& w = desktop->initialWindows().at(0);
    const std::string wid = std::to_string(w.id);
    const RunResult moved = vantorel({"--move", wid, std::to_string(ids.at("3"))});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, "before: wid=" + wid + " is on spaces=[" + std::to_string(ids.at("1")) +
                             "]\nafter:  wid=" + wid + " is on spaces=[" +
                             std::to_string(ids.at("3")) + "]\nmoved=true\n");
    EXPECT_EQ(desktop->workspaceOf(w.id), "3");
    // The user stays where they were.
    EXPECT_EQ(desktop->workspaces()[0]["focused"], true);

    // A window sway does not know: refused in sway's words, and nothing moves.
    const SwayWindow& other = desktop->initialWindows().at(1);
    const RunResult ghost = vantorel({"--move", "987654", std::to_string(ids.at("4"))});
    EXPECT_EQ(ghost.status, 1);
    EXPECT_EQ(ghost.out, "before: wid=987654 is on spaces=[]\nMOVE FAILED: yabai: yabai exit 1: No "
                         "matching node.\n");
    EXPECT_EQ(desktop->workspaceOf(other.id), "2");
}

// Answering for a sway that is gone would turn every move into a time-out: the server ends with it.
TEST_F(SwayCli, YabaiEndsWithSway) {
    const pid_t yabai = startYabai();
    desktop->runCapture({"swaymsg", "-s", desktop->swaySocket(), "exit"}, 10s);
    const std::optional<int> status = desktop->wait(yabai, 10s);
    ASSERT_TRUE(status) << "yabai still runs after sway ended";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
}

// sway wins when both are set (Xwayland sets DISPLAY); without either, one line names both.
TEST_F(SwayCli, PlatformChoice) {
    const std::string bothUnset = "vantorel: no window system: $SWAYSOCK is not set; cannot open "
                                  "the X display (DISPLAY is not set)\n";
    struct Case {
        const char* what;
        std::vector<std::string> env;
        int status;
        std::string errHas;
    } cases[] = {
        {"sway with a dead DISPLAY beside it", {"DISPLAY=:9999"}, 0, ""},
        {"neither", {"SWAYSOCK", "DISPLAY"}, 1, bothUnset},
        {"a SWAYSOCK nobody answers on",
         {"SWAYSOCK=" + (desktop->home() / "gone.sock").string(), "DISPLAY"},
         1,
         "vantorel: no window system: sway does not answer on $SWAYSOCK: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = vantorel({"--dump"}, c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_THAT(r.out, ::testing::HasSubstr("uuid=HEADLESS-1"));
        } else {
            EXPECT_EQ(r.out, "");
        }
        if (c.errHas == bothUnset) {
            EXPECT_EQ(r.err, bothUnset);
        } else if (!c.errHas.empty()) {
            EXPECT_THAT(r.err, ::testing::StartsWith(c.errHas));
        }
    }
}

} // namespace
} // namespace vantorel::test
