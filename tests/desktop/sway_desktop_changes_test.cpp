// The desktop-changes seam on a real headless sway, its events read on a thread of its own and
// taken on a main queue the test drains.

#include "platform/sway/sway_desktop_changes.h"
#include "sway_desktop.h"
#include "tests/fakes/fake_services.h"
#include "tests/fakes/fake_sway_server.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <vector>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Drains the main queue until `done` holds, or `bound` has passed; whether it held.
bool drainUntil(ManualMainQueue& mainQueue, const std::function<bool()>& done,
                std::chrono::milliseconds bound = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        mainQueue.drain(0, 0s);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

TEST(SwayDesktopChangesTest, ReportsMovesOpensClosesAndWorkspacesOnlyWhileStarted) {
    if (auto why = SwayDesktop::unavailable())
        GTEST_SKIP() << "sway tests skipped: " << *why;
    SwayDesktop desktop({.workspaces = 2});
    ManualMainQueue mainQueue;
    sway::SwayDesktopChanges changes(desktop.swaySocket());
    EXPECT_FALSE(changes.subscribed()); // nothing subscribed before start()

    int seen = 0;
    std::vector<DesktopChange> told;
    changes.start([&](const DesktopChange& change) {
        ++seen;
        told.push_back(change);
    });
    ASSERT_TRUE(changes.subscribed());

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
        drainUntil(
            mainQueue, [] { return false; }, 150ms); // the last step's stragglers
        const int before = seen;
        step();
        EXPECT_TRUE(drainUntil(mainQueue, [&] { return seen > before; }))
            << what << " was not reported";
    }
    // A window closed is told as that window's: the Grid drops it without a read.
    EXPECT_NE(std::find(told.begin(), told.end(),
                        DesktopChange{DesktopChange::Kind::windowGone, fresh.id}),
              told.end());

    // Stopped: the subscription is gone, and with it every event.
    changes.stop();
    EXPECT_FALSE(changes.subscribed());
    const int stopped = seen;
    desktop.command("[con_id=" + std::to_string(one.id) + "] move container to workspace number 1");
    drainUntil(
        mainQueue, [] { return false; }, 300ms);
    EXPECT_EQ(seen, stopped);

    // Started again, it follows again.
    changes.start([&](const DesktopChange&) { ++seen; });
    desktop.command("[con_id=" + std::to_string(one.id) + "] move container to workspace number 2");
    EXPECT_TRUE(drainUntil(mainQueue, [&] { return seen > stopped; }));
}

// A storm while the main thread is busy: sway's events are read all the same (sway drops a
// client that falls behind, "Client write buffer too big"), and the main thread takes them in
// one go when it comes back.
TEST(SwayDesktopChangesTest, AStormIsReadWhileTheMainThreadIsBusyAndTakenInOneGo) {
    if (auto why = SwayDesktop::unavailable())
        GTEST_SKIP() << "sway tests skipped: " << *why;
    SwayDesktop desktop({.workspaces = 2});
    ManualMainQueue mainQueue;
    sway::SwayDesktopChanges changes(desktop.swaySocket());
    std::vector<DesktopChange> told;
    changes.start([&](const DesktopChange& change) { told.push_back(change); });
    ASSERT_TRUE(changes.subscribed());

    // Over 4 MiB of events, the limit of sway's buffer for a client.
    const std::string one = std::to_string(desktop.initialWindows().at(0).id);
    std::string back_and_forth;
    for (int i = 0; i < 250; ++i)
        back_and_forth += "[con_id=" + one +
                          "] move container to workspace number 2; [con_id=" + one +
                          "] move container to workspace number 1; ";
    for (int round = 0; round < 40; ++round)
        desktop.command(back_and_forth);
    // sway has written the last of them; give the reader a moment to take them.
    std::this_thread::sleep_for(500ms);

    std::ifstream log(desktop.home() / "sway.log");
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    EXPECT_EQ(text.find("Client write buffer too big"), std::string::npos)
        << "sway dropped the subscription";
    EXPECT_TRUE(changes.subscribed());
    EXPECT_EQ(mainQueue.drain(0, 0s), 1u) << "taken in more than one go";
    EXPECT_EQ(told, std::vector<DesktopChange>{DesktopChange{}});

    // And it follows on.
    told.clear();
    desktop.command("[con_id=" + one + "] move container to workspace number 2");
    EXPECT_TRUE(drainUntil(mainQueue, [&] { return !told.empty(); }));
}

// A subscription that ends (sway cut it off) is opened again, and told as a change of anything
// for what was lost in between.
TEST(SwayDesktopChangesTest, ASubscriptionThatEndsIsOpenedAgainAndToldAsAnything) {
    FakeSwayServer sway;
    const std::string acknowledged = R"({"success":true})";
    const auto ack =
        sway::encodeHeader(uint32_t(sway::MessageType::subscribe), uint32_t(acknowledged.size())) +
        acknowledged;
    sway.replyOnce(ack); // then hangs up
    ManualMainQueue mainQueue;
    sway::SwayDesktopChanges changes(sway.path());
    std::vector<DesktopChange> told;
    changes.start([&](const DesktopChange& change) { told.push_back(change); });
    sway.serve([](uint32_t, const std::string&) { return nlohmann::json{{"success", true}}; });

    EXPECT_TRUE(drainUntil(mainQueue, [&] { return !told.empty(); }))
        << "the subscription's end was not told";
    EXPECT_EQ(told, std::vector<DesktopChange>{DesktopChange{}});
    EXPECT_TRUE(changes.subscribed()) << "stopped following after the end";
    const std::vector<std::string> requests = sway.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& raw) {
                                return raw.find(R"(["window","workspace"])") != std::string::npos;
                            }),
              2);
    changes.stop();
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
