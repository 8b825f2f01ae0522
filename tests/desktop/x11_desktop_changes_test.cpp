// The desktop-changes seam on a real X server and window manager, read by a
// small poll loop standing in for the application's event loop.

#include "platform/x11/x11_desktop_changes.h"
#include "poll_loop.h"
#include "test_desktop.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

std::string describe(const std::vector<DesktopChange>& changes) {
    std::string out;
    for (const DesktopChange& c : changes)
        out +=
            " {" + std::to_string(static_cast<int>(c.kind)) + ", " + std::to_string(c.window) + "}";
    return out;
}

// A change of one window is told as that window's, so that the Grid reads it
// alone; a window that came, or a desktop added, as anything.
TEST(X11DesktopChangesTest, TellsWhichWindowMovedWasRenamedOrWentAndTheRestAsAnything) {
    TestDesktop desktop({.desktops = 3});
    const Window stays = desktop.openWindow({.title = "stays", .desktop = 0});
    PollLoop loop;
    x11::X11DesktopChanges changes(loop, x11::Connection::open(desktop.display().c_str()));
    std::vector<DesktopChange> seen;
    changes.start([&](const DesktopChange& change) { seen.push_back(change); });
    EXPECT_EQ(changes.windowsWatched(), 1u);

    using Kind = DesktopChange::Kind;
    const auto run = [&](std::vector<std::string> argv) {
        ASSERT_EQ(desktop.runCapture(argv).status, 0) << argv[0];
    };
    Window fresh;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<DesktopChange()> expected;
        bool only; // nothing else told meanwhile
    };
    const Step steps[] = {
        {"moved",
         [&] {
             run({"wmctrl", "-i", "-r", std::to_string(stays.id()), "-t", "1"});
         },
         [&] {
             return DesktopChange{Kind::windowSpaces, stays.id()};
         },
         true},
        {"renamed",
         [&] {
             run({"xdotool", "set_window", "--name", "renamed", std::to_string(stays.id())});
         },
         [&] {
             return DesktopChange{Kind::windowTitle, stays.id()};
         },
         true},
        {"opened", [&] { fresh = desktop.openWindow({.title = "fresh", .desktop = 2}); },
         [] { return DesktopChange{}; }, false},
        {"closed", [&] { desktop.closeWindows(fresh); },
         [&] {
             return DesktopChange{Kind::windowGone, fresh.id()};
         },
         true},
        {"a desktop added",
         [&] {
             run({"wmctrl", "-n", "4"});
         },
         [] { return DesktopChange{}; }, false},
    };
    for (const Step& step : steps) {
        loop.runUntil([] { return false; }, 150ms); // the last step's stragglers
        seen.clear();
        step.act();
        const DesktopChange expected = step.expected();
        EXPECT_TRUE(loop.runUntil([&] {
            return std::find(seen.begin(), seen.end(), expected) != seen.end();
        })) << step.what
            << ": told" << describe(seen);
        if (step.only) {
            loop.runUntil([] { return false; }, 150ms);
            for (const DesktopChange& change : seen)
                EXPECT_EQ(change, expected) << step.what << ": told" << describe(seen);
        }
    }
    EXPECT_EQ(changes.windowsWatched(), 1u);

    // Stopped, it tells nothing.
    changes.stop();
    seen.clear();
    run({"wmctrl", "-i", "-r", std::to_string(stays.id()), "-t", "0"});
    loop.runUntil([] { return false; }, 300ms);
    EXPECT_TRUE(seen.empty()) << describe(seen);
}

} // namespace
