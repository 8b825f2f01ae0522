// The command-line modes, our `yabai` and a start that cannot show windows, on a real headless
// sway with no X server: what only sway has. The platform is chosen from $SWAYSOCK; what both
// platforms do is tested from one table in both_cli_test.cpp.

#include "common/app_info.h"
#include "sway_desktop.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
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

// What both platforms print is tested from one table (both_cli_test.cpp); sway's own: a
// window in the scratchpad is on no Space, and a workspace lists the window focused last first.
TEST_F(SwayCli, TheWindowDumpLeavesOutTheScratchpadAndListsTheWindowFocusedLastFirst) {
    const SwayWindow first = desktop->initialWindows().at(1);
    const SwayWindow second = desktop->openWindow("second on 2", 2);
    const SwayWindow hidden = desktop->openWindow("hidden");
    desktop->command("[con_id=" + std::to_string(hidden.id) + "] move scratchpad");
    const RunResult windows = vantorel({"--dump-windows"});
    EXPECT_EQ(windows.status, 0) << windows.err;
    const auto line = [](const SwayWindow& w) {
        return "  wid=" + std::to_string(w.id) + "  foot \u00B7 " + w.title + "\n";
    };
    EXPECT_THAT(windows.out, ::testing::HasSubstr("space " + std::to_string(spaceIDs().at("2")) +
                                                  ": 2 windows\n" + line(second) + line(first)));
    EXPECT_THAT(windows.out, ::testing::Not(::testing::HasSubstr(hidden.title)));
}

// sway passes a terminal's Latin-1 title through as raw bytes: that window is listed with its
// bytes shown as on X11, and the rest of the answer is not lost.
TEST_F(SwayCli, AWindowTitleThatIsNotUtf8IsListedWithItsBytes) {
    const std::filesystem::path go = desktop->home() / "go";
    // The title changes only once the window is listed (the fixture reads sway's tree as JSON).
    const SwayWindow latin1 =
        desktop->openWindow("plain", 2,
                            "while [ ! -e " + go.string() +
                                " ]; do sleep 0.05; done; printf '\033]2;caf\351\007'; "
                                "sleep 600");
    std::ofstream(go).put('\n');
    ASSERT_TRUE(desktop->waitFor([&] {
        return desktop->runCapture({"swaymsg", "-r", "-s", desktop->swaySocket(), "-t", "get_tree"})
                   .out.find("\"caf\xe9\"") != std::string::npos;
    }));
    const RunResult windows = vantorel({"--dump-windows"});
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_THAT(windows.out, ::testing::HasSubstr("  wid=" + std::to_string(latin1.id) +
                                                  "  foot \u00B7 caf\\xe9\n"));
    for (const SwayWindow& w : desktop->initialWindows())
        EXPECT_THAT(windows.out, ::testing::HasSubstr("  wid=" + std::to_string(w.id) + "  "));
}

// The list leaves out windows under 100 by 100 (tiny utility windows); 45 windows tiled side
// by side are narrower than that only because sway's layout made them so.
TEST_F(SwayCli, CrowdedTiledWindowsAreAllListed) {
    const SwayWindow& first = desktop->initialWindows().at(0);
    for (int i = 1; i < 45; ++i)
        desktop->openWindow("tiled " + std::to_string(i), 1);
    const nlohmann::json node = desktop->node(first.id);
    ASSERT_LT(node["rect"]["width"].get<int>(), 100) << "the windows are not crowded";
    const RunResult windows = vantorel({"--dump-windows"});
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_THAT(windows.out, ::testing::HasSubstr("space " + std::to_string(spaceIDs().at("1")) +
                                                  ": 45 windows\n"));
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
    const std::string bothUnset =
        "vantorel: no window system: $SWAYSOCK is not set; $XDG_CURRENT_DESKTOP is not set, so "
        "this is no GNOME session; cannot open the X display (DISPLAY is not set)\n";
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

// Started where sway answers but its Wayland display cannot be reached (from an ssh or tty
// shell), the application says why in one line and ends before the toolkit would abort.
TEST_F(SwayCli, TheApplicationWithoutItsWaylandDisplaySaysWhyInOneLine) {
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::string says;
    } cases[] = {
        {"WAYLAND_DISPLAY unset",
         {"WAYLAND_DISPLAY"},
         "vantorel: sway answers on $SWAYSOCK, but WAYLAND_DISPLAY is not set: "},
        {"WAYLAND_DISPLAY naming no display",
         {"WAYLAND_DISPLAY=wayland-99"},
         "vantorel: cannot reach the Wayland display " +
             (desktop->runtimeDir() / "wayland-99").string() + " ($WAYLAND_DISPLAY): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = vantorel({}, c.env);
        EXPECT_EQ(r.status, 1) << r.err;
        // Besides the log's own lines (on standard error where no journal runs): that one.
        std::vector<std::string> said;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with(std::string(kAppID) + "["))
                said.push_back(line);
        ASSERT_EQ(said.size(), 1u) << r.err;
        EXPECT_THAT(said[0], ::testing::StartsWith(c.says));
    }
}

} // namespace
} // namespace vantorel::test
