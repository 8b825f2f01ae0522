// The desktop-changes seam on a real X server and window manager, read by a
// small poll loop standing in for the application's event loop.

#include "platform/x11/x11_desktop_changes.h"
#include "poll_loop.h"
#include "test_desktop.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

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
// alone; a desktop added as anything.
TEST(X11DesktopChangesTest, TellsWhichWindowMovedWasRenamedCameOrWentAndTheRestAsAnything) {
    TestDesktop desktop({.desktops = 3});
    const Window stays = desktop.openWindow({.title = "stays", .desktop = 0});
    PollLoop loop;
    x11::X11DesktopChanges changes(loop, x11::Connection::open(desktop.display().c_str()));
    std::vector<DesktopChange> seen;
    changes.start([&](const DesktopChange& change) { seen.push_back(change); });
    EXPECT_EQ(changes.windowsWatched(), 1u);

    using Kind = DesktopChange::Kind;
    const auto run = [&](const std::vector<std::string>& argv) {
        ASSERT_EQ(desktop.runCapture(argv).status, 0) << argv[0];
    };
    // What else may be told meanwhile.
    enum class Others { any, none, ofThatWindow };
    // Runs `act`, and waits until `expected` is told.
    const auto expectTold = [&](const char* what, const std::function<void()>& act,
                                const std::function<DesktopChange()>& expected, Others others) {
        loop.runUntil([] { return false; }, 150ms); // the last step's stragglers
        seen.clear();
        act();
        const DesktopChange change = expected();
        EXPECT_TRUE(loop.runUntil([&] {
            return std::find(seen.begin(), seen.end(), change) != seen.end();
        })) << what
            << ": told" << describe(seen);
        if (others == Others::any)
            return;
        loop.runUntil([] { return false; }, 150ms);
        for (const DesktopChange& c : seen)
            if (others == Others::none)
                EXPECT_EQ(c, change) << what << ": told" << describe(seen);
            else
                EXPECT_TRUE(c.kind != Kind::anything && c.window == change.window)
                    << what << ": told" << describe(seen);
    };
    const std::string id = std::to_string(stays.id());
    expectTold(
        "moved",
        [&] {
            run({"wmctrl", "-i", "-r", id, "-t", "1"});
        },
        [&] {
            return DesktopChange{Kind::windowSpaces, stays.id()};
        },
        Others::none);
    expectTold(
        "renamed",
        [&] {
            run({"xdotool", "set_window", "--name", "renamed", id});
        },
        [&] {
            return DesktopChange{Kind::windowTitle, stays.id()};
        },
        Others::none);
    // A program that sets no _NET_WM_NAME names its window through WM_NAME alone.
    run({"xprop", "-id", id, "-remove", "_NET_WM_NAME"});
    expectTold(
        "renamed through WM_NAME alone",
        [&] {
            run({"xprop", "-id", id, "-f", "WM_NAME", "8s", "-set", "WM_NAME", "legacy"});
        },
        [&] {
            return DesktopChange{Kind::windowTitle, stays.id()};
        },
        Others::none);
    // The window manager may set the new window's desktop once it is listed.
    Window fresh;
    expectTold(
        "opened", [&] { fresh = desktop.openWindow({.title = "fresh", .desktop = 2}); },
        [&] {
            return DesktopChange{Kind::windowAdded, fresh.id()};
        },
        Others::ofThatWindow);
    expectTold(
        "closed", [&] { desktop.closeWindows(fresh); },
        [&] {
            return DesktopChange{Kind::windowGone, fresh.id()};
        },
        Others::none);
    expectTold(
        "a desktop added",
        [&] {
            run({"wmctrl", "-n", "4"});
        },
        [] { return DesktopChange{}; }, Others::any);
    EXPECT_EQ(changes.windowsWatched(), 1u);

    // Stopped, it tells nothing.
    changes.stop();
    seen.clear();
    run({"wmctrl", "-i", "-r", id, "-t", "0"});
    loop.runUntil([] { return false; }, 300ms);
    EXPECT_TRUE(seen.empty()) << describe(seen);
}

// A busy X server (here one another client holds grabbed) never holds up the main thread: the
// client list is asked for without waiting, and the window gone is told once the server answers.
TEST(X11DesktopChangesTest, AChangedClientListIsAskedForWithoutWaiting) {
    TestDesktop desktop;
    const Window gone = desktop.openWindow({.title = "gone"});
    PollLoop loop;
    x11::X11DesktopChanges changes(loop, x11::Connection::open(desktop.display().c_str()));
    std::vector<DesktopChange> seen;
    changes.start([&](const DesktopChange& change) { seen.push_back(change); });
    desktop.closeWindows(gone);

    xcb_connection_t* holder = xcb_connect(desktop.display().c_str(), nullptr);
    xcb_grab_server(holder);
    std::free(xcb_get_input_focus_reply(holder, xcb_get_input_focus(holder), nullptr));
    std::atomic<bool> released{false};
    std::thread release([&] {
        std::this_thread::sleep_for(3s);
        released = true;
        xcb_ungrab_server(holder);
        xcb_flush(holder);
    });
    loop.runUntil([] { return false; }, 200ms);
    EXPECT_FALSE(released) << "the main thread waited for the grabbed server";
    EXPECT_TRUE(seen.empty()) << describe(seen);
    release.join();
    const DesktopChange told{DesktopChange::Kind::windowGone, gone.id()};
    EXPECT_TRUE(loop.runUntil([&] {
        return std::find(seen.begin(), seen.end(), told) != seen.end();
    })) << describe(seen);
    EXPECT_EQ(changes.windowsWatched(), 0u);
    xcb_disconnect(holder);
}

} // namespace
