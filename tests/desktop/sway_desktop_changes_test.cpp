// The desktop-changes seam on a real headless sway, read by a small poll loop
// standing in for the application's event loop.

#include "platform/sway/sway_desktop_changes.h"
#include "poll_loop.h"
#include "sway_desktop.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

using namespace vantorel;
using namespace vantorel::test;

namespace {

TEST(SwayDesktopChangesTest, ReportsMovesOpensClosesAndWorkspacesOnlyWhileStarted) {
    if (auto why = SwayDesktop::unavailable())
        GTEST_SKIP() << "sway tests skipped: " << *why;
    SwayDesktop desktop({.workspaces = 2});
    PollLoop loop;
    sway::SwayDesktopChanges changes(loop, desktop.swaySocket());
    EXPECT_EQ(loop.watched(), 0u); // nothing subscribed before start()

    int seen = 0;
    std::vector<DesktopChange> told;
    changes.start([&](const DesktopChange& change) {
        ++seen;
        told.push_back(change);
    });
    ASSERT_TRUE(changes.subscribed());
    EXPECT_EQ(loop.watched(), 1u);

    const SwayWindow& one = desktop.initialWindows().at(0);
    SwayWindow fresh;
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"a window moved",
         [&] {
             desktop.command("[con_id=" + std::to_string(one.id) +
                             "] move container to workspace number 2");
         }},
        {"a window opened", [&] { fresh = desktop.openWindow("fresh", 2); }},
        {"a window closed", [&] { desktop.closeWindow(fresh); }},
        {"a workspace renamed", [&] { desktop.command("rename workspace number 2 to 2:mail"); }},
        {"a workspace focused", [&] { desktop.command("workspace number 3"); }},
    };
    for (const auto& [what, step] : steps) {
        loop.runUntil([] { return false; }, 150ms); // the last step's stragglers
        const int before = seen;
        step();
        EXPECT_TRUE(loop.runUntil([&] { return seen > before; })) << what << " was not reported";
    }
    // A window closed is told as that window's: the Grid drops it without a read.
    EXPECT_NE(std::find(told.begin(), told.end(),
                        DesktopChange{DesktopChange::Kind::windowGone, fresh.id}),
              told.end());

    // Stopped: the subscription is gone, and with it every event.
    changes.stop();
    EXPECT_FALSE(changes.subscribed());
    EXPECT_EQ(loop.watched(), 0u);
    const int stopped = seen;
    desktop.command("[con_id=" + std::to_string(one.id) + "] move container to workspace number 1");
    loop.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(seen, stopped);

    // Started again, it follows again.
    changes.start([&](const DesktopChange&) { ++seen; });
    desktop.command("[con_id=" + std::to_string(one.id) + "] move container to workspace number 2");
    EXPECT_TRUE(loop.runUntil([&] { return seen > stopped; }));
}

// A client that falls behind is dropped by sway ("Client write buffer too big"); following goes
// on over a new subscription, with one change of anything for what was lost.
TEST(SwayDesktopChangesTest, ASubscriptionSwayDropsIsOpenedAgainAndToldAsAnything) {
    if (auto why = SwayDesktop::unavailable())
        GTEST_SKIP() << "sway tests skipped: " << *why;
    SwayDesktop desktop({.workspaces = 2});
    PollLoop loop;
    sway::SwayDesktopChanges changes(loop, desktop.swaySocket());
    std::vector<DesktopChange> told;
    changes.start([&](const DesktopChange& change) { told.push_back(change); });
    ASSERT_TRUE(changes.subscribed());

    // Not read meanwhile: sway's buffer for us passes its limit of 4 MiB.
    const std::string one = std::to_string(desktop.initialWindows().at(0).id);
    std::string back_and_forth;
    for (int i = 0; i < 250; ++i)
        back_and_forth += "[con_id=" + one +
                          "] move container to workspace number 2; [con_id=" + one +
                          "] move container to workspace number 1; ";
    for (int round = 0; round < 40; ++round)
        desktop.command(back_and_forth);

    const auto dropped = [&] {
        std::ifstream log(desktop.home() / "sway.log");
        const std::string text{std::istreambuf_iterator<char>(log), {}};
        return text.find("Client write buffer too big") != std::string::npos;
    };
    ASSERT_TRUE(desktop.waitFor(dropped, 20s)) << "sway did not drop the subscription";
    // What came before the drop, then the new subscription's change of anything.
    std::size_t seen = 0;
    do {
        seen = told.size();
        loop.runUntil([] { return false; }, 300ms);
    } while (told.size() != seen);
    ASSERT_TRUE(changes.subscribed()) << "stopped following after the drop";
    EXPECT_EQ(loop.watched(), 1u);
    EXPECT_EQ(told.back(), DesktopChange{});
    // And it follows on.
    loop.runUntil([] { return false; }, 300ms);
    told.clear();
    desktop.command("[con_id=" + one + "] move container to workspace number 2");
    EXPECT_TRUE(loop.runUntil([&] { return !told.empty(); }));
}

TEST(SwayDesktopChangesTest, OnlyChangesTheGridShowsCount) {
    using sway::EventType;
    struct Case {
        EventType type;
        const char* change;
        bool counts;
    };
    for (const Case& c :
         {Case{EventType::window, "new", true}, Case{EventType::window, "close", true},
          Case{EventType::window, "move", true}, Case{EventType::window, "title", true},
          Case{EventType::window, "focus", false},
          Case{EventType::window, "fullscreen_mode", false}, Case{EventType::window, "mark", false},
          Case{EventType::workspace, "focus", true}, Case{EventType::workspace, "rename", true},
          Case{EventType::workspace, "empty", true}, Case{EventType::workspace, "urgent", false},
          Case{EventType::binding, "run", false}})
        EXPECT_EQ(sway::changesWhatTheGridShows(c.type, c.change), c.counts)
            << sway::eventName(c.type) << " " << c.change;
}

} // namespace
